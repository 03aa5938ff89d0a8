// The last word on every run's outcome. Whatever method ran (the dual, the
// primal, the barrier with or without its crossover, a judge of an earlier
// outcome), what it ended with is ruled on here, once, by one policy:
//   stands        the outcome is the answer: an optimum whose point passes
//                 the check every optimum passes (solve/optimum_check.h),
//                 an infeasibility that a certificate proves
//                 (solve/infeasibility_certificate.h) or that every judge
//                 reaches beyond the caller's tolerance, an unboundedness
//                 with a feasible point and a ray that stands
//                 (simplex/ray_check.h), a stop the caller asked for
//                 (a callback, an interrupt, ITRLIM, MAXTIM, MAXITER);
//   judged again  by one of the runs below, whose own outcome is ruled on
//                 in turn;
//   unfinished    no run could settle it within the call: no answer rather
//                 than a wrong one.
// The runs that judge again, each at most once a call (the tightened primal
// from the point's own basis twice, and twice again for an optimum another
// run reached since), in the order the policy tries them:
//   - an optimum refused: the primal from the point's basis with its
//     tolerances tightened to the offenders (a wrong-signed reduced cost is
//     its entering candidate, a missed row its phase 1); without a basis,
//     the crossover from the barrier's point (a linear objective) or the
//     primal from a slack basis; then the primal from a slack basis, then
//     the dual from one. A point that passes the check's lenient standard
//     (its wrong-signed reduced costs within ZTOLDJ of the terms that make
//     them) stands once the repairs are spent, and a repair that leaves a
//     worse point gives way to it (OutcomeJudge::kept). A point the check
//     passes only because the rounding allowance of a row's terms covers
//     its miss is refused there unless the basis' own point, in two
//     doubles, holds the rows and bounds (refuse_point_held_by_rounding);
//   - an infeasibility without a certificate: every judge's point is
//     measured (rows and bounds in the check's measure; where the values
//     one double gives miss them, with the basic values refined in two,
//     wide_basis_violation), and so is the point a primal run held feasible
//     before it ended infeasible (feasible_basis_seen: a phase 2 carried to
//     values where rounding breaks the rows loses it), and one within the
//     caller's tolerance is gone on from by the primal, whichever judge
//     reached it: on rows moved to hold it (outside a global search), then
//     with its feasibility tolerance widened to take it in; else the
//     dual from a slack basis (a linear objective), then the primal with
//     pure phase-1 pricing from a slack basis; when every one of them calls
//     it infeasible and still no certificate stands, the primal goes on
//     from the last point pricing finer, then the dual runs from a slack
//     basis taking finer pivots (a linear objective), and the verdict
//     stands where the least violation of every judge's point lies beyond
//     the caller's tolerance; where a point within it was reached and the
//     run from it settled nothing, the finer-priced primal and the dual
//     taking finer pivots run too (and after a run that gave up), and what
//     they settle stands; else it is unfinished. The order the judges ran in
//     decides nothing. A node of a search is judged the same way but for
//     that last case: there no finer run goes on, and the node is pruned
//     only where the 113-bit phase 1 finds no point of its rows and bounds
//     as they stand (nodes_pruned_exactly); else it has no verdict and the
//     search stops with it kept (nodes_unsettled_within_tolerance);
//   - an unboundedness without a feasible point or a ray: the primal from a
//     slack basis, every entry of its columns kept (with no direction at all,
//     the barrier's, first as it is); where its point held the rows by the
//     rounding of their terms alone, then the dual and phase 1 from a slack
//     basis, which can prove the problem infeasible;
//   - a run that gave up (numerical trouble, a state repeated, an engine's
//     unfinished end): the primal from a slack basis, then the dual;
//   - last, where an optimum refused, a run that gave up or an
//     infeasibility would leave the call unfinished: the point every judge
//     called infeasible, each beyond the tolerance, where no point within it
//     was reached since (kAgreedPoint: the runs after their agreement
//     settled nothing, and their verdict stands); else a judge's
//     multipliers that proved the problem infeasible on its limits and
//     bounds as they stand, though not beyond the tolerance (no certificate
//     stands), make that judge's infeasible point the answer (kProvedPoint;
//     counted in infeasible_exactly). Such a problem is infeasible, and a
//     point the check passes may exist; the judges looked for one first.
//     So too multipliers whose proof covers every point but those with
//     values beyond a reach short of the infinite value (a coefficient of
//     y'A taken for zero on an infinite bound): the judges look beyond it
//     first, and a point they reach within it that the check passes by the
//     rounding of its terms is refused (refuse_point_within_reach). Not on
//     a presolved form, not in a global search. Last of all, where every
//     point a run ended at lies beyond the tolerance (the optima refused
//     for the rows they miss among them) and the 113-bit phase 1 finds no
//     point within the tolerance, the first infeasible point a judge kept
//     is the answer (kJudgePointNoneHolds; counted in
//     infeasible_by_every_point): the problem is infeasible beyond the
//     tolerance, and no run can end at a point that holds it. Where the
//     problem is infeasible as stored but that phase 1 finds a point within
//     the tolerance, the primal goes on from the vertices it ends at (with
//     room for the basic positions only, then with the limits widened), one
//     after another, on rows moved to hold them (kVertexWithinTolerance),
//     before a call would end unfinished, before the judges' agreement
//     stands and before a proof on the limits as they stand makes its
//     point the answer; what that run ends with stands only as any answer
//     would, and otherwise the verdict it came before stands (or the call
//     is unfinished).
// An infeasible verdict that no proof reaching the infinite value carries,
// however it came to stand, is decided once more on a small problem as
// loaded by a phase 1 in 113-bit arithmetic (solve/extended_feasibility.h):
// a point it finds within the infinite value leaves the call unfinished
// (feasible_beyond_reach). A ray's point at or beyond the infinite value
// that the check passes by rounding alone is refused where that phase 1
// finds no point within it (refuse_point_beyond_every_point).
// The LP driver runs the judges (solve/lp_driver.cpp); the barrier's verdict
// asks the same policy what follows a point it cannot accept
// (solve/barrier_verdict.h), and so does a search node (global/).
#ifndef KLSOL_SOLVE_OUTCOME_JUDGE_H
#define KLSOL_SOLVE_OUTCOME_JUDGE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "simplex/ray_check.h"
#include "solve/extended_feasibility.h"
#include "solve/infeasibility_certificate.h"
#include "solve/optimum_check.h"

namespace kl {

// What a run ended with, as the judge reads it.
enum class RunOutcome : int32_t {
  kOptimal,
  kInfeasible,
  kUnbounded,
  kCutOff,    // a re-optimisation cut off by the search's bound: its own proof
  kStopped,   // the caller's stop or limit
  kGaveUp,    // the engine ended without a verdict
};

// The outcome the status letter (and the iteration count against ITRLIM)
// of the last run says.
RunOutcome current_run_outcome();

enum class Ruling : int32_t { kStands, kJudgedAgain, kUnfinished };

// The runs that judge again.
enum class Rejudge : int32_t {
  kNone,
  kPrimalFromPoint,   // the primal from the point's own basis, tolerances tightened to the offenders
  kCrossover,         // the crossover from the barrier's point, then the primal
  kPrimalFromSlack,   // the primal from a slack basis
  kPrimalEveryEntry,  // the primal from a slack basis, the factor and its solves dropping no entry
  kDualFromSlack,     // the dual from a slack basis (a linear objective)
  kPhaseOneFromSlack, // the primal with pure phase-1 pricing from a slack basis
  kKeptPoint,         // the point kept before a repair that left a worse one
  kPrimalWidened,     // the primal from the point's basis, ZTOLZE widened to the infeasibilities left there
  kPrimalFinePricing, // the primal from the point's basis, ZTCOST narrowed to kFinePricingShare of it
  kPrimalRowsMoved,   // the primal from the point's basis, the rows moved for the run to hold its basic values
  kDualFinePivots,    // the dual from a slack basis, ZTOLPV narrowed to kFinePivotShare of it
  kAgreedPoint,       // the infeasible point kept where every judge agreed, before kDualFinePivots
  kProvedPoint,       // the infeasible point kept whose multipliers prove it on the limits as they stand
  kOtherPointFinePricing,  // kPrimalFinePricing from another judge's infeasible point (OutcomeJudge::judge_points_)
  kPrimalFromCrash,        // the primal from the crash basis a primal call starts from (ICRASH)
  kJudgePointNoneHolds,    // the first judge's infeasible point, the 113-bit phase 1 finding none within ZTOLZE
  kVertexWithinTolerance,  // kPrimalRowsMoved from the vertex the 113-bit phase 1 finds within ZTOLZE
};
const char* rejudge_text(Rejudge by);
// How many there are, kNone included: the last is kVertexWithinTolerance.
inline constexpr size_t kRejudgeKinds = static_cast<size_t>(Rejudge::kVertexWithinTolerance) + 1;

// Why an outcome does not stand as it is.
enum class Doubt : int32_t {
  kNone,
  kOptimumRefused,     // the check refused the point
  kBeyondInfinity,     // an optimum at or beyond the library's infinity
  kNoCertificate,      // an infeasibility no certificate proves
  kNoRay,              // an unboundedness whose direction is no ray
  kInfeasiblePoint,    // an unboundedness at a point that breaks the rows
  kGaveUp,             // the engine ended without a verdict
  // infeasible by every run, though a point lies beyond their reach
  kFeasibleBeyondReach,
};
const char* doubt_text(Doubt doubt);

// What the judge knows of the point and the call.
struct JudgeContext {
  bool quadratic = false;        // the objective has quadratic terms
  bool crossover_start = false;  // the barrier's point with the crossover's start at hand
  // The method was the dual: its infeasible verdict is judged by the primal
  // first, and the dual judges last, so that the row it names (KLGETUNB) is
  // the one of the verdict that stands.
  bool dual_ran = false;
  // An optimum is checked: a solve of the problem as loaded, or of a
  // search's presolved problem; a node's optimum is the search's to check.
  bool check_optima = true;
  // The BIGM weight and mode (penalties on, or pure phase 1) the call's
  // first run started with, which the judges from a slack basis start with
  // again; a negative weight: none known.
  double bigm = -1.0;
  int32_t bigm_mode = 0;
};

struct Judgement {
  Ruling ruling = Ruling::kStands;
  Rejudge by = Rejudge::kNone;
  Doubt doubt = Doubt::kNone;
  // An optimum's check (strict), and whether it passes the lenient one.
  OptimumCheck check;
  bool lenient_passes = false;
  // An unbounded verdict's ray as judged (none without a basis).
  RayJudgement ray;
};

// A point saved so that a repair that ends worse can give way to it: the
// status words, the values, the reduced costs and the basis header; the
// factor is made again from the basis when it is put back.
struct KeptPoint {
  std::vector<int32_t> status;
  std::vector<double> x;
  std::vector<double> d;
  std::vector<int32_t> header;
  double objective = 0.0;
  int32_t letter = 0;  // the status letter it had
  bool held = false;
  void take();
  void put_back() const;
};

// Counters a test can read.
struct OutcomeJudgeStats {
  int64_t rulings = 0;
  int64_t stood = 0;
  int64_t judged_again[kRejudgeKinds] = {};  // by Rejudge
  int64_t unfinished = 0;
  int64_t lenient_stood = 0;     // optima that stood on the lenient standard (a fallback) once the repairs were spent
  int64_t kept_points_restored = 0;
  int64_t duals_refined = 0;         // optima whose duals were refined before they were judged
  int64_t points_held_by_rounding = 0;  // optima and rays' points refused: a row passed by rounding alone
  // ... of them within the reach of a proof that stops short of the
  // infinite value (counted apart).
  int64_t points_within_reach = 0;
  // Rays' points beyond the infinite value on problems with no point within it.
  int64_t points_beyond_every_point = 0;
  int64_t objectives_corrected = 0;  // quadratic optima whose reported objective was not the point's
  // Points that missed a row or bound held once their values were refined
  // on residuals summed in two doubles.
  int64_t points_widened = 0;
  // Points that missed a bound held once their basic columns beyond a
  // bound were put on it, the rows they enter taking up the move.
  int64_t basic_columns_put_on_bounds = 0;
  int64_t infeasible_by_consensus = 0;  // infeasible verdicts every judge agreed on, each point beyond the tolerance
  // Infeasible verdicts left unfinished for a point the runs could not reach.
  int64_t feasible_beyond_reach = 0;
  // Where a judge's point lay within the tolerance and the widened run from
  // it settled nothing, in a run that reoptimises as the problem stands (a
  // node of a search): pruned where the 113-bit phase 1 found no point, else
  // left without a verdict.
  int64_t nodes_pruned_exactly = 0;
  int64_t nodes_unsettled_within_tolerance = 0;
  // Infeasible verdicts that stand on multipliers proving it on the limits
  // and bounds as they stand, where no run settled it otherwise.
  int64_t infeasible_exactly = 0;
  // Infeasible verdicts that stand where every run's point lay beyond the
  // tolerance, optima refused among them, and the 113-bit phase 1 found no
  // point within it: a judge's infeasible point made the answer.
  int64_t infeasible_by_every_point = 0;
};
extern OutcomeJudgeStats outcome_judge_stats;

// One call's judge: the policy above, and which runs have judged already.
class OutcomeJudge {
 public:
  explicit OutcomeJudge(JudgeContext context) : context_(context) {}
  // Rules on the outcome of the last run (the library's arrays and status
  // letter). An optimum is checked here (refresh_basic_values first).
  Judgement judge(RunOutcome outcome);
  // The run that repairs a point without a basis (the barrier's) that the
  // judge cannot accept for `doubt` (a refused optimum, a run that gave up):
  // the crossover where the objective is linear and its start is at hand,
  // else the primal from a slack basis; kNone once those have run.
  Rejudge repair_without_basis() const;
  // The run `by` is about to judge again.
  void ran(Rejudge by);
  bool has_run(Rejudge by) const { return (ran_ & bit(by)) != 0; }
  // The next outcome is a probe's (kDualFinePivots, kPrimalFromCrash): whatever it is, it is ruled on.
  bool probing() const { return probing_; }
  // The point kept for a repair that may leave a worse one.
  KeptPoint& kept() { return kept_; }
  // The infeasible point kept whose multipliers proved it exactly, or to a
  // reach short of the infinite value.
  KeptPoint& proved() { return proved_; }
  // The infeasible point every judge agreed on, kept for kDualFinePivots.
  KeptPoint& agreed() { return agreed_; }
  // The first infeasible point a judge kept (kJudgePointNoneHolds).
  const KeptPoint& first_judge_point() const { return judge_points_.front().point; }
  // A vertex within the tolerance the 113-bit phase 1 found: its basic
  // positions and the nonbasic ones at their upper bound.
  struct VertexStart {
    std::vector<int32_t> basic, at_upper;
  };
  // The one kVertexWithinTolerance runs from: the last found.
  const VertexStart& vertex_within_tolerance() const { return vertices_run_.back(); }
  // Puts back the next judge's infeasible point the finer-priced primal has
  // not gone on from (kOtherPointFinePricing); false when none is left.
  bool put_back_other_judge_point();
  void set_context(JudgeContext context) { context_ = context; }
  const JudgeContext& context() const { return context_; }
  // The point that stands had its duals refined or its basic columns put
  // on their bounds: the values as they are are the caller's, not those a
  // factor gives afresh.
  bool refined_point() const { return refined_; }
  // The call was left unfinished for a point beyond the runs' reach: no
  // earlier infeasible verdict (presolve's) stands against it.
  bool point_beyond_reach() const { return point_beyond_reach_; }
  // The last run stopped at a limit the caller set that neither its status
  // letter nor ITRLIM tells (the barrier's MAXITER): what it ended with is
  // the caller's stop, and stands as one until another run follows.
  void caller_limit_reached() { caller_limit_ = true; }
  // The problem judged is another form of the call's (the presolved one
  // given up for the problem as loaded): every judge may run on it again.
  void new_form() {
    ran_ = 0;
    primal_passes_ = 0;
    judged_since_point_repair_ = false;
    kept_ = KeptPoint{};
    proved_ = KeptPoint{};
    short_proof_.reset();
    proof_reaches_infinity_ = false;
    extended_feasibility_.reset();
    feasibility_within_tolerance_.reset();
    vertex_form_ = 0;
    vertices_run_.clear();
    vertex_gave_way_ = false;
    agreed_ = KeptPoint{};
    judge_points_.clear();
    fine_priced_.clear();
    probing_ = false;
    probe_beyond_infinity_ = false;
    stood_ = false;
    unsettled_ = false;
    refined_ = false;
    least_violation_ = kNoViolationMeasured;
  }

 private:
  static uint32_t bit(Rejudge by) { return 1u << static_cast<uint32_t>(by); }
  Judgement judge_optimum();
  Judgement judge_infeasible();
  Judgement judge_unbounded();
  Judgement judge_gave_up();
  Judgement judge_probe(RunOutcome outcome);
  bool feasible_beyond_reach() const;
  double note_point(const OptimumCheck& c);
  bool refuse_point_held_by_rounding(OptimumCheck& c, double held) const;
  bool refuse_point_within_reach(OptimumCheck& c) const;
  bool refuse_point_beyond_every_point(OptimumCheck& c) const;
  double measure_feasible_basis_seen(double caller);
  // The first of `order` not run yet, or nothing.
  Rejudge next_of(std::initializer_list<Rejudge> order) const;
  // The runs left where nothing else settled the call, or nothing.
  Rejudge last_resort();
  // The finer-priced primal and the dual taking finer pivots, where a point
  // within the tolerance was reached, or the optimum judged was refused for
  // a row or bound it misses (`missed`), and they have not run; else
  // nothing.
  Rejudge finer_runs_left(bool missed = false) const;
  // The primal from a refused optimum's own basis while its passes last;
  // they open again for an optimum another run reached since.
  Rejudge point_repair();
  // Where nothing else is left: a judge's infeasible point, where every
  // point seen lies beyond the tolerance and the 113-bit phase 1 finds no
  // point within it; else nothing.
  Rejudge infeasible_by_every_point();
  // Where nothing at all is left and the problem is infeasible as stored
  // but a point lies within the tolerance: the run from the next vertex the
  // 113-bit phase 1 finds there; else nothing.
  Rejudge from_vertex_within_tolerance();

  JudgeContext context_;
  // An outcome that stood, with no run since: it stands again unjudged.
  bool stood_ = false;
  RunOutcome stood_outcome_ = RunOutcome::kStopped;
  // The call was ruled unfinished: nothing more is judged on this form.
  bool unsettled_ = false;
  bool refined_ = false;
  // The least violation of the rows and bounds (the check's measure) over
  // the points of the infeasible verdicts judged on this form.
  static constexpr double kNoViolationMeasured = 1e300;
  double least_violation_ = kNoViolationMeasured;
  bool caller_limit_ = false;
  uint32_t ran_ = 0;
  int32_t primal_passes_ = 0;
  // Another run has ended since the primal last went on from a refused
  // optimum's basis: an optimum it reaches is a point of its own.
  bool judged_since_point_repair_ = false;
  KeptPoint kept_;
  KeptPoint proved_;
  // The proof short of the infinite value that reaches furthest, of the
  // judges' infeasible verdicts on this form.
  std::optional<CertificateJudgement> short_proof_;
  // The infeasible verdict last ruled on stood on a certificate whose
  // proof reaches the infinite value: no point exists for any arithmetic
  // to find.
  bool proof_reaches_infinity_ = false;
  bool point_beyond_reach_ = false;
  // The 113-bit phase 1's verdict on this form, once decided: its rows and
  // bounds do not change between the runs that judge it.
  mutable std::optional<ExtendedFeasibility> extended_feasibility_;
  ExtendedFeasibility extended_feasibility() const;
  // The same on the rows and bounds widened by the caller's ZTOLZE, as the
  // check allows: infeasible only where no point lies within it.
  mutable std::optional<ExtendedFeasibilityResult> feasibility_within_tolerance_;
  ExtendedFeasibility feasibility_within_tolerance() const;
  // The forms of the widened problem sought for a vertex so far on this
  // form (from_vertex_within_tolerance), and the vertices run from, each
  // once.
  static constexpr int32_t kVertexForms = 3;
  int32_t vertex_form_ = 0;
  std::vector<VertexStart> vertices_run_;
  // The runs from the vertices settled nothing, and the verdict they came
  // before (the judges' agreement, or a proof on the limits as stored) is
  // the answer. Once set, from_vertex_within_tolerance has none left.
  bool vertex_gave_way_ = false;
  KeptPoint agreed_;
  // The infeasible points the judges ended at before the finer-priced
  // primal ran, and where it has gone on from: its phase 1 may find the way
  // on from one judge's point and not from another's, and the verdict must
  // not hang on which judge ran last. A point is its basis (a sorted
  // header) with the BIGM weight and mode its run ended with, since phase 1
  // goes on from it as it would have had that judge run last.
  struct JudgeStart {
    std::vector<int32_t> basis;
    double bigm = 0.0;
    int32_t bigm_mode = 0;
    bool operator==(const JudgeStart&) const = default;
  };
  struct JudgePoint {
    KeptPoint point;
    JudgeStart start;
  };
  std::vector<JudgePoint> judge_points_;
  std::vector<JudgeStart> fine_priced_;
  static JudgeStart start_in_hand();
  void keep_judge_point();
  bool other_judge_point_left() const;
  // The run being judged is kDualFinePivots or kPrimalFromCrash
  // (judge_probe), and whether a point it stops at within the tolerance
  // counts against the judges' agreement (the former's).
  bool probing_ = false;
  bool probe_counts_point_ = true;
  // The probe reached an optimum beyond the infinite value (judge_probe).
  bool probe_beyond_infinity_ = false;
};

// The pricing tolerance of kPrimalFinePricing, as a share of ZTCOST. A
// phase 1 ends where no reduced cost of its infeasibilities passes ZTCOST;
// on rows of terms spread over many magnitudes the way to a feasible point
// can price below it (a column whose step of 1e5 takes 1e-5 off an
// infeasibility prices at 1e-10), and the verdict such a stop gives is
// checked by a run that sees such columns.
inline constexpr double kFinePricingShare = 1e-3;

// The pivot tolerance of kDualFinePivots, as a share of ZTOLPV: entries of
// 1e-12 and less, which a step of 1e8 makes a miss of 1e-4, are pivots to
// it.
inline constexpr double kFinePivotShare = 1e-4;

// The room of kVertexWithinTolerance's vertex, as a share of ZTOLZE: its
// basic positions within this share of the tolerance of their bounds,
// what the doubles make of the vertex and of the run from it staying
// within the rest.
inline constexpr double kVertexRoomShare = 0.5;

// The widened feasibility tolerance of kPrimalWidened, as a share of the
// sum of the infeasibilities the point left: each of them, and then some.
inline constexpr double kWidenedFeasibilityShare = 2.0;
// ... and at most this (stored, scaled terms): an optimum of the widened run
// is checked in the caller's units like any other, and a tolerance wider
// than this lets its phase 2 drift further than any repair brings back.
inline constexpr double kWidestFeasibility = 1e-3;

// The tightened primal from the point's own basis may run this many times.
inline constexpr int32_t kPrimalPointPasses = 2;

}  // namespace kl

#endif
