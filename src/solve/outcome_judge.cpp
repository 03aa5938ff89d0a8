#include "solve/outcome_judge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "factor/basis.h"
#include "factor/starting_basis.h"
#include "problem/solve_outcome.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/state_registry.h"
#include "simplex/objective_value.h"
#include "simplex/primal_engines.h"
#include "solve/infeasibility_certificate.h"
#include "solve/lp_driver_state.h"
#include "solve/verdict_checks.h"

namespace kl {

OutcomeJudgeStats outcome_judge_stats;

const char* rejudge_text(Rejudge by) {
  switch (by) {
    case Rejudge::kNone: return "nothing";
    case Rejudge::kPrimalFromPoint: return "the primal simplex from its basis";
    case Rejudge::kCrossover: return "the crossover from the barrier's point";
    case Rejudge::kPrimalFromSlack: return "the primal simplex from a slack basis";
    case Rejudge::kPrimalEveryEntry: return "the primal simplex from a slack basis, every entry kept";
    case Rejudge::kDualFromSlack: return "the dual simplex from a slack basis";
    case Rejudge::kPhaseOneFromSlack: return "phase 1 of the primal simplex from a slack basis";
    case Rejudge::kKeptPoint: return "the point before its repair";
    case Rejudge::kPrimalWidened: return "the primal simplex from its point, its feasibility tolerance widened to it";
    case Rejudge::kPrimalFinePricing: return "the primal simplex from its point, its pricing tolerance narrowed";
    case Rejudge::kPrimalRowsMoved: return "the primal simplex from its point, the rows moved to hold it";
    case Rejudge::kDualFinePivots: return "the dual simplex from a slack basis, its pivot tolerance narrowed";
    case Rejudge::kAgreedPoint: return "the point every judge called infeasible";
    case Rejudge::kProvedPoint: return "the infeasible point whose multipliers prove it";
    case Rejudge::kOtherPointFinePricing:
      return "the primal simplex from another judge's point, its pricing tolerance narrowed";
    case Rejudge::kPrimalFromCrash: return "the primal simplex from a crash basis";
    case Rejudge::kJudgePointNoneHolds: return "a judge's infeasible point, no point within the tolerance in 113 bits";
    case Rejudge::kVertexWithinTolerance:
      return "the primal simplex from a vertex within the tolerance found in 113 bits, the rows moved to hold it";
  }
  return "unknown";
}

const char* doubt_text(Doubt doubt) {
  switch (doubt) {
    case Doubt::kNone: return "none";
    case Doubt::kOptimumRefused: return "optimum refused by its check";
    case Doubt::kBeyondInfinity: return "optimum at or beyond the infinite value";
    case Doubt::kNoCertificate: return "infeasible without a certificate";
    case Doubt::kNoRay: return "unbounded without a ray";
    case Doubt::kInfeasiblePoint: return "unbounded at a point outside the rows or bounds";
    case Doubt::kGaveUp: return "ended without a verdict";
    case Doubt::kFeasibleBeyondReach: return "infeasible by every run, though a point exists beyond their reach";
  }
  return "unknown";
}

RunOutcome current_run_outcome() {
  switch (status_letter) {
    case kLetterOptimal: return RunOutcome::kOptimal;
    case kLetterInfeasible: return RunOutcome::kInfeasible;
    case kLetterUnbounded: return RunOutcome::kUnbounded;
    case kLetterCutOff: return RunOutcome::kCutOff;
    case kLetterStopped: return RunOutcome::kStopped;
    default: break;
  }
  // An engine at the iteration limit ends without a letter of its own.
  return itcnt >= icv(ic::ITRLIM) ? RunOutcome::kStopped : RunOutcome::kGaveUp;
}

void KeptPoint::take() {
  OneBased<int32_t> s = int_array(ARR_POS_STATUS);
  OneBased<double> values = real_array(ARR_X);
  OneBased<double> costs = real_array(ARR_REDUCED_COSTS);
  OneBased<int32_t> h = int_array(ARR_BASIS_HEADER);
  if (!s || !values || !costs || !h) return;
  status.assign(s.data(), s.data() + nseq);
  x.assign(values.data(), values.data() + nseq);
  d.assign(costs.data(), costs.data() + nseq);
  header.assign(h.data(), h.data() + nrow);
  objective = objval;
  letter = status_letter;
  held = true;
}

void KeptPoint::put_back() const {
  if (!held) return;
  OneBased<int32_t> s = int_array(ARR_POS_STATUS);
  OneBased<double> values = real_array(ARR_X);
  OneBased<double> costs = real_array(ARR_REDUCED_COSTS);
  OneBased<int32_t> h = int_array(ARR_BASIS_HEADER);
  std::copy(status.begin(), status.end(), s.data());
  std::copy(x.begin(), x.end(), values.data());
  std::copy(d.begin(), d.end(), costs.data());
  std::copy(header.begin(), header.end(), h.data());
  objval = objective;
  // The factor in hand is the repair's: the kept basis is factorised again.
  problem_flags &= ~(PF_FACTOR_VALID | PF_SOLUTION_CURRENT | PF_NO_BASIS);
  status_letter = letter;
}

Rejudge OutcomeJudge::next_of(std::initializer_list<Rejudge> order) const {
  for (const Rejudge by : order)
    if (!has_run(by)) return by;
  return Rejudge::kNone;
}

void OutcomeJudge::ran(Rejudge by) {
  stood_ = false;
  refined_ = false;
  caller_limit_ = false;
  if (by == Rejudge::kDualFinePivots || by == Rejudge::kPrimalFromCrash) {
    probing_ = true;
    probe_counts_point_ = by == Rejudge::kDualFinePivots;
  }
  judged_since_point_repair_ = by != Rejudge::kPrimalFromPoint;
  if (by == Rejudge::kPrimalFromPoint) {
    // The tightened primal may go on from its own point once more.
    if (++primal_passes_ < kPrimalPointPasses) return;
  }
  ran_ |= bit(by);
}

// The repair of a refused optimum from its own basis. Its passes are spent
// on the point they started from: an optimum another run reached since is
// a point of its own, and the primal goes on from it too, so that which
// judge's optimum came first does not decide the verdict (scaled LP 553525
// {7,9}: by `p` the primal goes on from the dual's refused optimum at
// -9.1e18 to the ray; by the barrier its passes went first to the optimum
// of the run on moved rows, and the call ended unfinished). Every other
// run runs once, so the passes open again a bounded number of times.
Rejudge OutcomeJudge::point_repair() {
  if (has_run(Rejudge::kPrimalFromPoint) && judged_since_point_repair_) {
    ran_ &= ~bit(Rejudge::kPrimalFromPoint);
    primal_passes_ = 0;
  }
  return next_of({Rejudge::kPrimalFromPoint});
}

namespace {

bool has_basis() { return (problem_flags & PF_NO_BASIS) == 0 && lp_driver.no_basis == 0; }

// The point holds every row and bound by the caller's tolerance, no row
// passing by the rounding of its terms alone (OptimumCheck::row_rounding).
bool holds_rows_by_tolerance(const OptimumCheck& c) {
  const double tolerance = dcv(dc::ZTOLZE);
  return c.row <= tolerance && c.bound <= tolerance && c.row_rounding <= 1.0;
}

// The share of the caller's tolerance within which the basis a run held
// feasible must hold the rows and bounds in two doubles to count.
constexpr double kExactShare = 1e-3;

Judgement judged_again(Doubt doubt, Rejudge by) {
  Judgement j;
  j.doubt = doubt;
  if (by == Rejudge::kNone) {
    j.ruling = Ruling::kUnfinished;
  } else {
    j.ruling = Ruling::kJudgedAgain;
    j.by = by;
  }
  return j;
}

}  // namespace

// Where no run settled the call: the point every judge called infeasible,
// each beyond the tolerance, where no point within it was reached since;
// else the infeasible point whose multipliers proved it on the limits and
// bounds as they stand (kept only where such a proof counts: see
// judge_infeasible).
Rejudge OutcomeJudge::last_resort() {
  // Put back again while runs from it are left (judge_infeasible): a run
  // of those that gives up gives way to it, and the next one goes on.
  const bool crash_left = context_.check_optima && !has_run(Rejudge::kPrimalFromCrash);
  const bool runs_left =
      other_judge_point_left() || (!context_.quadratic && (crash_left || !has_run(Rejudge::kDualFinePivots)));
  if (agreed_.held && least_violation_ > dcv(dc::ZTOLZE) && (!has_run(Rejudge::kAgreedPoint) || runs_left))
    return Rejudge::kAgreedPoint;
  if (!proved_.held || has_run(Rejudge::kProvedPoint)) return Rejudge::kNone;
  // A proof on the limits as they stand leaves room for a point within the
  // tolerance: the vertex the 113-bit phase 1 finds there is looked at
  // first (scaled LP 551323 {7,9}: optimal by `p` at a point within it,
  // infeasible on such a proof by the default, `d` and `b`).
  const Rejudge vertex = from_vertex_within_tolerance();
  return vertex != Rejudge::kNone ? vertex : Rejudge::kProvedPoint;
}

// Where a judge reached a point within the caller's tolerance the problem
// is feasible: before the call is left unfinished, the primal pricing finer
// and the dual taking finer pivots judge too (the runs from that point may
// have stopped where the way on prices below ZTCOST or pivots on entries
// below ZTOLPV: 6401 reaches its optimum only by finer pivots). Whatever
// they end with but an answer that stands leaves the call unfinished
// (judge_probe). So too where the last optimum was refused for a row or a
// bound it misses (`missed`, a linear objective): the way from it to a
// point that holds them may price or pivot below the tolerances as well
// (scaled LPs 100671, 120889 and 210235, optimal by an exact solve, were
// left unfinished with every other judge spent). Not at a node of a
// search.
Rejudge OutcomeJudge::finer_runs_left(bool missed) const {
  const bool linear_miss = missed && !context_.quadratic;
  if (!context_.check_optima || !(linear_miss || least_violation_ <= dcv(dc::ZTOLZE))) return Rejudge::kNone;
  if (has_basis() && !has_run(Rejudge::kPrimalFinePricing)) return Rejudge::kPrimalFinePricing;
  if (!context_.quadratic && !has_run(Rejudge::kDualFinePivots)) return Rejudge::kDualFinePivots;
  return Rejudge::kNone;
}

// Unfinished would serve no caller where the problem is infeasible beyond
// its tolerance and no run can show it: every run ends at an optimum the
// check refuses for a row it misses far out, or at a point it calls
// infeasible, each beyond the tolerance, and the judges never all agree
// (scaled LP 550124 {7,9}: the runs from a slack basis reach a vertex
// missing a row by 29% of its limit, the primal from there ends
// infeasible, and round it goes). The 113-bit phase 1 on the rows and
// bounds widened by the tolerance decides: where it finds no point, the
// first infeasible point a judge kept stands. Infeasible as stored is not
// enough: scaled LP 550974 {8,10} is, by the rounding of its data, while
// its optimum holds every row within the tolerance and no judge without
// presolve reached a point within it. Not at a node of a search or on a
// presolved form (as for feasible_beyond_reach), and never once a point
// within the tolerance was seen.
Rejudge OutcomeJudge::infeasible_by_every_point() {
  if (judge_points_.empty() || has_run(Rejudge::kJudgePointNoneHolds) || least_violation_ <= dcv(dc::ZTOLZE) ||
      !context_.check_optima || (problem_flags & (PF_PRESOLVED_LP | PF_SEARCH_RUNNING)) != 0 ||
      feasibility_within_tolerance() != ExtendedFeasibility::kInfeasible)
    return Rejudge::kNone;
  // The point put back is judged as the call's, not as a probe's outcome.
  probing_ = false;
  return Rejudge::kJudgePointNoneHolds;
}

// Unfinished serves no caller either where the problem is infeasible as
// stored, by the rounding of its data, while a point holds every row and
// bound within the tolerance and no run reached one (scaled LP 550974
// {8,10} without presolve: every run stops at a vertex 3.4e-4 of a row's
// limit out, the optimum holds every row to 1e-6). The 113-bit phase 1
// shows the way there: a vertex whose basic positions lie within a share
// of the tolerance of their bounds, the nonbasic ones on them (else one of
// the limits widened by as much), from which the primal goes on, on rows
// moved to hold it. Only an outcome that stands is the answer: an
// infeasible end without a certificate leaves the call unfinished
// (judge_infeasible). Not on a quadratic objective, at a node of a search
// or on a presolved form.
Rejudge OutcomeJudge::from_vertex_within_tolerance() {
  if (vertex_form_ >= kVertexForms || context_.quadratic || !context_.check_optima ||
      (problem_flags & (PF_PRESOLVED_LP | PF_SEARCH_RUNNING)) != 0 ||
      extended_feasibility() == ExtendedFeasibility::kFeasible ||
      feasibility_within_tolerance() != ExtendedFeasibility::kFeasible)
    return Rejudge::kNone;
  // Each vertex is a start of its own, and a run from one may end where a
  // run from another does not: the one with room for the basic positions
  // only first, its nonbasic ones on the limits as stored; then those of
  // the limits widened by the same share and by the whole tolerance (where
  // a point was found already), whose nonbasic positions the doubles put
  // back on the limits as stored. A vertex met before is not run again.
  const double room = kVertexRoomShare * dcv(dc::ZTOLZE);
  while (vertex_form_ < kVertexForms) {
    const int32_t form = vertex_form_++;
    ExtendedFeasibilityResult v = form == 0   ? current_problem_feasibility(room, Widening::kBasicRoom)
                                  : form == 1 ? current_problem_feasibility(room, Widening::kLimits)
                                              : *feasibility_within_tolerance_;
    if (v.verdict != ExtendedFeasibility::kFeasible || v.basic.empty()) continue;
    std::sort(v.basic.begin(), v.basic.end());
    std::sort(v.at_upper.begin(), v.at_upper.end());
    const auto met = [&v](const VertexStart& s) { return s.basic == v.basic && s.at_upper == v.at_upper; };
    if (std::any_of(vertices_run_.begin(), vertices_run_.end(), met)) continue;
    vertices_run_.push_back({std::move(v.basic), std::move(v.at_upper)});
    probing_ = false;
    return Rejudge::kVertexWithinTolerance;
  }
  return Rejudge::kNone;
}

// Judges' points kept for the finer-priced primal beyond the last one: the
// judges from a slack basis and the method's own run.
constexpr size_t kJudgePointsKept = 4;

OutcomeJudge::JudgeStart OutcomeJudge::start_in_hand() {
  JudgeStart start{{}, dcv(dc::BIGM), bigm_mode};
  if (const OneBased<int32_t> h = int_array(ARR_BASIS_HEADER)) {
    start.basis.assign(h.data(), h.data() + nrow);
    std::sort(start.basis.begin(), start.basis.end());
  }
  return start;
}

void OutcomeJudge::keep_judge_point() {
  if (judge_points_.size() >= kJudgePointsKept) return;
  JudgePoint p{{}, start_in_hand()};
  if (p.start.basis.empty()) return;
  for (const JudgePoint& q : judge_points_)
    if (q.start == p.start) return;
  p.point.take();
  if (p.point.held) judge_points_.push_back(std::move(p));
}

bool OutcomeJudge::other_judge_point_left() const {
  for (const JudgePoint& p : judge_points_)
    if (std::find(fine_priced_.begin(), fine_priced_.end(), p.start) == fine_priced_.end()) return true;
  return false;
}

bool OutcomeJudge::put_back_other_judge_point() {
  for (const JudgePoint& p : judge_points_) {
    if (std::find(fine_priced_.begin(), fine_priced_.end(), p.start) != fine_priced_.end()) continue;
    fine_priced_.push_back(p.start);
    p.point.put_back();
    dcv(dc::BIGM) = p.start.bigm;
    bigm_mode = p.start.bigm_mode;
    return true;
  }
  return false;
}

Rejudge OutcomeJudge::repair_without_basis() const {
  if (!context_.quadratic && context_.crossover_start && !has_run(Rejudge::kCrossover)) return Rejudge::kCrossover;
  return next_of({Rejudge::kPrimalFromSlack});
}

// A point an optimum or a ray starts from, which holds the rows by the
// tolerance and not by the rounding of its terms, proves the problem
// feasible: it counts among the judges' points, though no judge called it
// infeasible, and no infeasible verdict stands after it. Its violation,
// where a row passes by rounding alone that of the basis' own point in two
// doubles.
double OutcomeJudge::note_point(const OptimumCheck& c) {
  const double held = holds_rows_by_tolerance(c) ? std::max(c.row, c.bound) : wide_basis_violation();
  least_violation_ = std::min(least_violation_, held);
  return held;
}

namespace {

// The check made to refuse its point at the row whose miss the rounding
// allowance of its terms covered, by that miss summed exactly.
void refuse_at_rounding_row(OptimumCheck& c) {
  ++outcome_judge_stats.points_held_by_rounding;
  c.refused_by = OptimumMeasure::kRow;
  c.position = c.row_rounding_position;
  c.row = std::max(c.row, c.row_rounding_miss);
  c.lenient = false;
}

}  // namespace

// A point the check passed only because the rounding of its terms hid how
// far it misses a row (values of 1e17 whose terms cancel) is no point of
// the problem unless the basis' own point, in two doubles, holds the rows
// and bounds: `held` (note_point) says whether it does. Where it does not,
// the check is made to refuse the point at that row, by its miss summed
// exactly, and true is returned. Where the measure in two doubles finds no
// point (a value it reaches lies beyond the infinite value: the optimum
// at 5.5e19 of scaled LP 1414 and the rays of 1107 and 3022 have such
// bases), the point stands on the check, as does a presolved form's,
// judged once mapped back, and a point without a basis or a valid factor.
bool OutcomeJudge::refuse_point_held_by_rounding(OptimumCheck& c, double held) const {
  if (c.row_rounding <= 1.0 || held <= dcv(dc::ZTOLZE) || !std::isfinite(held) || !has_basis() ||
      (problem_flags & (PF_PRESOLVED_LP | PF_FACTOR_VALID)) != PF_FACTOR_VALID)
    return false;
  refuse_at_rounding_row(c);
  return true;
}

// A point the check passed with a row passed by the rounding of its terms
// alone, where a judge's multipliers prove that no point lies within the
// reach of its values (a proof short of the infinite value): the rounding
// hid a miss, and the check is made to refuse it there as above. Scaled
// LP 7205 {7,9}, infeasible by 5% of a row's limit, shows the kind: the
// dual taking finer pivots reaches an optimum there at values of 7.7e19,
// which the measure in two doubles cannot judge, within its proof's reach
// of 9.8e19.
bool OutcomeJudge::refuse_point_within_reach(OptimumCheck& c) const {
  if (!short_proof_ || c.row_rounding <= 1.0 || !has_basis() || (problem_flags & PF_PRESOLVED_LP) != 0 ||
      !point_within_reach(*short_proof_))
    return false;
  ++outcome_judge_stats.points_within_reach;
  refuse_at_rounding_row(c);
  return true;
}

// A ray's point with a value at or beyond the infinite value, which the
// check passes by the rounding of a row's terms alone, on a problem with no
// point within that value (the 113-bit phase 1 finds none): no point the
// library can report starts the ray, and the check's pass rests on terms
// grown past every point of the problem. Refused at that row, as above,
// and not counted as a point that held the rows. Scaled LP 231064 {7,9},
// met only at values of 5.4e23, was unbounded by `p` from such a point and
// infeasible by every other setting.
bool OutcomeJudge::refuse_point_beyond_every_point(OptimumCheck& c) const {
  if (c.row_rounding <= 1.0 || !has_basis() || !context_.check_optima ||
      (problem_flags & (PF_PRESOLVED_LP | PF_SEARCH_RUNNING)) != 0 || largest_point_value() < kInfinity ||
      extended_feasibility() != ExtendedFeasibility::kInfeasible)
    return false;
  ++outcome_judge_stats.points_beyond_every_point;
  refuse_at_rounding_row(c);
  return true;
}

namespace {

// Puts the point in hand back, its factor made again; infinity.
double put_back_point(const KeptPoint& point) {
  point.put_back();
  reinvert_and_recompute();
  return std::numeric_limits<double>::infinity();
}

}  // namespace

// The basis the last primal run held feasible before it ended infeasible
// (feasible_basis_seen): where it counts (below) it becomes the point in
// hand, for the primal to go on from; else the point in hand is put back.
// Its violation in two doubles (infinity where it does not count).
double OutcomeJudge::measure_feasible_basis_seen(double caller) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const FeasibleBasisSeen& seen = feasible_basis_seen();
  if (!seen.held || seen.status.size() != static_cast<size_t>(nseq) ||
      seen.header.size() != static_cast<size_t>(nrow))
    return kNone;
  KeptPoint now;
  now.take();
  if (!now.held) return kNone;
  KeptPoint then = now;
  then.status = seen.status;
  then.x = seen.x;
  then.header = seen.header;
  forget_feasible_basis();
  then.put_back();
  reinvert_and_recompute();
  if (!has_basis() || (problem_flags & PF_FACTOR_VALID) == 0) return put_back_point(now);
  // It counts where the basis' own point, in two doubles, holds the rows
  // and bounds exactly but for rounding: one that holds them within the
  // tolerance only (51157, infeasible by an exact solve by less than the
  // tolerance of a row whose limit is 2.5e9) is no proof against the
  // judges' agreement, which stands there as before. Nor does one whose
  // column lies beyond the infinite value (wide_basis_violation measures
  // none): a problem can be feasible only out there, and then no finite
  // point is (scaled LP 455 needs a column at -1.9e23, and a primal judge's
  // phase 1 reaches it).
  const double violation = wide_basis_violation();
  if (!(violation <= kExactShare * caller)) return put_back_point(now);
  return violation;
}

namespace {

// The values of a point that misses a row or bound solved once more, its
// residuals summed in two doubles: on a basis whose values are what is
// left of terms many magnitudes larger (a row of terms of 1e10 that pins a
// value of 4e-5), the values in one double are their rounding, and the
// refinement in one double moves them as much again. The wider values
// stand where `holds` takes their check; else the values as they were are
// put back, with their check `c`.
template <class Holds>
OptimumCheck check_with_wide_values(const OptimumCheck& c, Holds holds) {
  refresh_basic_values(true);
  OptimumCheck wide = check_optimum();
  if (holds(wide)) {
    ++outcome_judge_stats.points_widened;
    return wide;
  }
  refresh_basic_values();
  return c;
}

// A basic column beyond a bound whose basis pins its value through rows of
// terms many magnitudes larger (a row of terms of 1e11 that pins a value of
// 6e-4 through an entry of 5e-5): its value is what is left of those terms'
// rounding, in two doubles too, and where the data hold no point exactly no
// basis gives it a better one (scaled LP 547905 {7,9} was unfinished by
// most settings and infeasible by one, though a point within the tolerance
// exists). Put on that bound, the rows it enters take up the move, and the
// point may hold them within their tolerance. The constructor puts every
// basic column beyond a bound on it (ARR_X and the basic values) and takes
// the objective at the values as they then stand; put_back() restores them.
class BasicColumnsOnBounds {
 public:
  BasicColumnsOnBounds() {
    if (nqelem > 0) return;
    OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    OneBased<double> values = real_array(ARR_BASIC_VALUES);
    OneBased<double> x = real_array(ARR_X);
    OneBased<double> lower = real_array(ARR_LOWER);
    OneBased<double> upper = real_array(ARR_UPPER);
    if (!header || !status || !values || !x || !lower || !upper) return;
    for (int32_t i = 1; i <= nrow; ++i) {
      const int32_t j = header[i];
      if (j < store.first_col || (status[j] & PS_FREE) != 0) continue;
      double to = values[i];
      if ((status[j] & PS_FINITE_LOWER) != 0 && to < lower[j]) to = lower[j];
      if ((status[j] & PS_FINITE_UPPER) != 0 && to > upper[j]) to = upper[j];
      if (to == values[i]) continue;
      moved_.emplace_back(i, values[i]);
      values[i] = to;
      x[j] = to;
    }
    if (moved_.empty()) return;
    // On the costs as given: a dual's working costs may carry its
    // perturbation.
    objective_ = objval;
    const int32_t algorithm = lp_algorithm;
    lp_algorithm = kAlgorithmPrimal;
    compute_objective_value();
    lp_algorithm = algorithm;
  }
  bool any() const { return !moved_.empty(); }
  void put_back() {
    if (moved_.empty()) return;
    OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
    OneBased<double> values = real_array(ARR_BASIC_VALUES);
    OneBased<double> x = real_array(ARR_X);
    for (const auto& [i, v] : moved_) {
      values[i] = v;
      x[header[i]] = v;
    }
    objval = objective_;
    moved_.clear();
  }

 private:
  std::vector<std::pair<int32_t, double>> moved_;
  double objective_ = 0.0;
};

// An optimum refused for a bound: where the point with its basic columns
// on their bounds passes the check, it stands so, with the values as left
// (true, `c` its check). Else the values as they were are put back.
bool check_with_basic_columns_on_bounds(OptimumCheck& c) {
  if (c.refused_by != OptimumMeasure::kBound) return false;
  BasicColumnsOnBounds on_bounds;
  if (!on_bounds.any()) return false;
  const OptimumCheck moved = check_optimum();
  if (!moved.passes()) {
    on_bounds.put_back();
    return false;
  }
  ++outcome_judge_stats.basic_columns_put_on_bounds;
  c = moved;
  return true;
}

// How far the point misses a row or bound once its basic columns are put
// on their bounds, in the check's measure; nothing changes. Infinite where
// no basic column lies beyond a bound.
double violation_with_basic_columns_on_bounds() {
  BasicColumnsOnBounds on_bounds;
  if (!on_bounds.any()) return std::numeric_limits<double>::infinity();
  const OptimumCheck moved = check_optimum();
  on_bounds.put_back();
  return std::max(moved.row, moved.bound);
}

}  // namespace

Judgement OutcomeJudge::judge_optimum() {
  if (optimum_beyond_infinity()) {
    // Values the library cannot tell from infinite ones: the primal from a
    // slack basis, every entry kept, finds the ray or an optimum of its own.
    ++verdict_check_stats.optima_beyond_infinity;
    return judged_again(Doubt::kBeyondInfinity, next_of({Rejudge::kPrimalEveryEntry}));
  }
  Judgement j;
  if (!context_.check_optima) return j;
  refresh_basic_values();
  j.check = check_optimum();
  // Duals whose solve left a residual are refined, and the point judged on
  // them; the values the caller reads are then these (refined_point).
  if (j.check.refused_by == OptimumMeasure::kDualResidual && refine_reduced_costs()) {
    ++outcome_judge_stats.duals_refined;
    refined_ = true;
    j.check = check_optimum();
  }
  if (j.check.refused_by == OptimumMeasure::kRow || j.check.refused_by == OptimumMeasure::kBound)
    j.check = check_with_wide_values(j.check, [](const OptimumCheck& c) { return c.passes(); });
  if (has_basis() && check_with_basic_columns_on_bounds(j.check)) refined_ = true;
  if (!refuse_point_within_reach(j.check)) refuse_point_held_by_rounding(j.check, note_point(j.check));
  j.lenient_passes = j.check.lenient;
  // The objective reported is the point's: an engine that kept it step by
  // step while values the objective reads lay elsewhere is corrected.
  if (j.check.objective_known && std::fabs(objval - j.check.objective) > rounding_of(j.check.objective_terms)) {
    ++outcome_judge_stats.objectives_corrected;
    objval = j.check.objective;
  }
  if (j.check.passes()) return j;
  j.doubt = Doubt::kOptimumRefused;
  // A point no worse than its repair may leave is kept for it.
  const bool basis = has_basis();
  if (j.lenient_passes && basis && !kept_.held) kept_.take();
  // The repair that can cure what the check found: a wrong-signed reduced
  // cost is an entering candidate of the primal from the basis it has, a
  // missed row its phase 1; a point without a basis crosses over.
  const Rejudge by = basis ? point_repair() : repair_without_basis();
  if (by != Rejudge::kNone) {
    j.ruling = Ruling::kJudgedAgain;
    j.by = by;
    return j;
  }
  // The repairs are spent: a point within the lenient standard is no wrong
  // answer, nor is the one kept before a repair that left a worse one.
  if (j.lenient_passes) {
    ++outcome_judge_stats.lenient_stood;
    j.ruling = Ruling::kStands;
    return j;
  }
  if (kept_.held && !has_run(Rejudge::kKeptPoint)) {
    j.ruling = Ruling::kJudgedAgain;
    j.by = Rejudge::kKeptPoint;
    return j;
  }
  j.by = context_.quadratic ? next_of({Rejudge::kPrimalFromSlack})
                            : next_of({Rejudge::kPrimalFromSlack, Rejudge::kDualFromSlack});
  // No run reached a point the check passes: where every judge agreed on
  // an infeasibility, or a judge's multipliers proved one on the limits as
  // they stand, that verdict is the answer, not none.
  if (j.by == Rejudge::kNone) j.by = last_resort();
  if (j.by == Rejudge::kNone)
    j.by = finer_runs_left(j.check.refused_by == OptimumMeasure::kRow || j.check.refused_by == OptimumMeasure::kBound);
  if (j.by == Rejudge::kNone) j.by = infeasible_by_every_point();
  if (j.by == Rejudge::kNone) j.by = from_vertex_within_tolerance();
  j.ruling = j.by == Rejudge::kNone ? Ruling::kUnfinished : Ruling::kJudgedAgain;
  return j;
}

Judgement OutcomeJudge::judge_infeasible() {
  // A proof short of the infinite value is weighed where a point beyond
  // its reach can be looked for and the proved point kept: on the problem
  // as loaded, outside a search.
  const bool weighed = has_basis() && context_.check_optima &&
                       (problem_flags & (PF_PRESOLVED_LP | PF_SEARCH_RUNNING)) == 0;
  proof_reaches_infinity_ = false;
  if (infeasibility_certified(weighed)) {
    proof_reaches_infinity_ = !certificate_short_of_infinity(infeasibility_certificate_stats.last);
    return Judgement{};
  }
  const InfeasibilityCertificateStats& certificates = infeasibility_certificate_stats;
  if (certificates.last_short_proof && (!short_proof_ || certificates.last_short_proof->reach() > short_proof_->reach()))
    short_proof_ = certificates.last_short_proof;
  // The multipliers may prove the problem infeasible on its limits and
  // bounds as they stand though not beyond the tolerance: a point the check
  // passes may still exist, and the judges go on to find one, but where
  // none is found this point's verdict is the one that stands. Only on the
  // problem as loaded (a presolved problem's limits carry presolve's
  // rounding) and outside a global search.
  if (has_run(Rejudge::kProvedPoint)) {
    ++outcome_judge_stats.infeasible_exactly;
    return Judgement{};
  }
  if (has_run(Rejudge::kJudgePointNoneHolds)) {
    ++outcome_judge_stats.infeasible_by_every_point;
    return Judgement{};
  }
  // The run from the vertex within the tolerance was the last: ending
  // infeasible without a certificate, it settles nothing (judge).
  if (has_run(Rejudge::kVertexWithinTolerance) && !vertex_gave_way_)
    return judged_again(Doubt::kNoCertificate, Rejudge::kNone);
  if ((certificates.last_exactly_proved || certificates.last_short_proof) && !proved_.held && weighed)
    proved_.take();
  // Every judge's point counts, whichever ran last: each is measured, in
  // the check's measure, on a fresh factor of its basis, and the least of
  // their violations is kept. A point without a basis (the barrier's) has
  // no run to go on from it and is not measured.
  const double caller = dcv(dc::ZTOLZE);
  double violation = std::numeric_limits<double>::infinity();
  if (has_basis()) {
    reinvert_and_recompute();
    const OptimumCheck c = check_optimum();
    violation = std::max(c.row, c.bound);
    if (violation > caller) violation = std::min(violation, wide_basis_violation());
    if (violation > caller && c.bound > caller)
      violation = std::min(violation, violation_with_basic_columns_on_bounds());
    // The run may have held a point feasible before it ended here: that
    // point counts too, and the primal goes on from it where it holds.
    // Not on a presolved form, whose columns taken out may have values
    // there that the library cannot tell from infinite ones.
    if (violation > caller && context_.check_optima &&
        (problem_flags & (PF_SEARCH_RUNNING | PF_PRESOLVED_LP)) == 0)
      violation = std::min(violation, measure_feasible_basis_seen(caller));
    least_violation_ = std::min(least_violation_, violation);
    if (violation > caller && !has_run(Rejudge::kPrimalFinePricing)) keep_judge_point();
  }
  // A point that holds the rows and bounds to the caller's tolerance, which
  // only the optimisers' scaled tolerance calls infeasible, is feasible to
  // the caller: the primal goes on from it, and what it ends with is judged
  // as any outcome. First on rows moved for the run to hold the point's
  // basic values, so that its phase 2 keeps them where they were; then
  // with its feasibility tolerance widened to take them in. The judges
  // that would follow could only call it infeasible from elsewhere. In a
  // global search (its first LP and its nodes) only the widened run goes
  // on: the search checks its integer points on the rows it searches,
  // which presolve may have combined from the loaded ones, and an integer
  // point of moved rows that held those to the tolerance has been seen to
  // miss a loaded row by more than its own once mapped back.
  if (violation <= caller) {
    const bool search = (problem_flags & PF_SEARCH_RUNNING) != 0 || !context_.check_optima;
    const Rejudge from_point = search ? next_of({Rejudge::kPrimalWidened})
                                      : next_of({Rejudge::kPrimalRowsMoved, Rejudge::kPrimalWidened});
    if (from_point != Rejudge::kNone) return judged_again(Doubt::kNoCertificate, from_point);
  }
  // The dual prices the linear costs only: on a quadratic objective it is
  // no judge, the primal is.
  Rejudge by = next_of({Rejudge::kPhaseOneFromSlack});
  if (!context_.quadratic)
    by = context_.dual_ran ? next_of({Rejudge::kPhaseOneFromSlack, Rejudge::kDualFromSlack})
                           : next_of({Rejudge::kDualFromSlack, Rejudge::kPhaseOneFromSlack});
  if (by != Rejudge::kNone) return judged_again(Doubt::kNoCertificate, by);
  // Every judge has called it infeasible, and no certificate stands: on
  // data spread over many magnitudes the multipliers a basis gives can lean
  // on a free column by a share no rounding explains while the problem is
  // plainly infeasible, and where a point lies within the tolerance of
  // every limit, though none holds them exactly, no certificate can exist.
  // The verdict stands where every judge's point breaks a row or a bound
  // beyond the caller's tolerance, once a run that prices finer has gone on
  // from the last of them (the judges' phase 1 may each have stopped where
  // the way on prices below ZTCOST) and the dual has run again taking finer
  // pivots. The same holds at a node of a search: a node pruned is a
  // verdict as final as the call's.
  if (least_violation_ > caller) {
    // The point the judges agreed on is kept: a run after it that gives up
    // or leaves the call unfinished gives way to it (last_resort).
    if (!agreed_.held && has_basis()) agreed_.take();
    if (has_basis() && !has_run(Rejudge::kPrimalFinePricing)) {
      fine_priced_.push_back(start_in_hand());
      return judged_again(Doubt::kNoCertificate, Rejudge::kPrimalFinePricing);
    }
    // The last judge's point is not the only one: the finer-priced primal
    // goes on from each of theirs, so that the order the judges ran in does
    // not decide the verdict (scaled LP 60332, unbounded, is left by `p` at
    // a point from which the way on stays hidden, and by `d` at one from
    // which it finds the ray).
    if (other_judge_point_left()) return judged_again(Doubt::kNoCertificate, Rejudge::kOtherPointFinePricing);
    // The way to a feasible point can start from the crash basis a primal
    // call starts from and not from a slack basis: scaled LP 250046,
    // unbounded from a point of norm 3e16 that a row's entry of 1.6e-6
    // against one of 3.4e4 reaches, was unbounded by p and infeasible by
    // every other method. Only an answer that stands overturns the verdict
    // (judge_probe): a point within the tolerance this run stops at is no
    // proof against the judges' agreement. Not at a node of a search, whose
    // runs start from the basis of the node before it.
    if (!context_.quadratic && context_.check_optima && !has_run(Rejudge::kPrimalFromCrash) && agreed_.held)
      return judged_again(Doubt::kNoCertificate, Rejudge::kPrimalFromCrash);
    // A basic value the runs drove beyond its bound along entries below the
    // pivot tolerance (a step of 1e8 in a column whose entry in its row is
    // 3e-12) is a miss none of them sees to repair; the dual from a slack
    // basis taking such entries as pivots does not make it. Such pivots
    // can also carry a run to values so large that the rounding of their
    // terms hides what they break: only an optimum the check passes
    // overturns the verdict, whatever else that run ends with gives way to
    // this point (judge_probe).
    if (!context_.quadratic && !has_run(Rejudge::kDualFinePivots) && agreed_.held)
      return judged_again(Doubt::kNoCertificate, Rejudge::kDualFinePivots);
    // The judges' points are not the only ones: where the problem is
    // infeasible as stored only by the rounding of its data and a vertex
    // within the tolerance exists, the run from it may end where no judge
    // did (scaled LP 553112 {8,10}, its optimum within the tolerance
    // reached by eight settings, was infeasible by the default and `d`
    // without presolve). Its outcome stands only as any other answer
    // would; else the agreement stands.
    const Rejudge vertex = from_vertex_within_tolerance();
    if (vertex != Rejudge::kNone) return judged_again(Doubt::kNoCertificate, vertex);
    ++outcome_judge_stats.infeasible_by_consensus;
    return Judgement{};
  }
  // A judge reached a point within the tolerance and the run from it
  // settled nothing: no verdict rather than a wrong one. So too at a node
  // of a search (and in the other runs that reoptimise as the problem
  // stands), unless its rows and bounds as they stand, its cut rows among
  // them, admit no point at all in 113 bits: then no integer point lies
  // under the node and it is pruned. Without a verdict the search stops
  // with the node kept (global/node_loop.cpp), as a call ends unfinished.
  if (!context_.check_optima) {
    if (extended_feasibility() == ExtendedFeasibility::kInfeasible) {
      ++outcome_judge_stats.nodes_pruned_exactly;
      return Judgement{};
    }
    ++outcome_judge_stats.nodes_unsettled_within_tolerance;
    return judged_again(Doubt::kNoCertificate, Rejudge::kNone);
  }
  if (proved_.held) {
    const Rejudge vertex = from_vertex_within_tolerance();
    if (vertex != Rejudge::kNone) return judged_again(Doubt::kNoCertificate, vertex);
    ++outcome_judge_stats.infeasible_exactly;
    return Judgement{};
  }
  Rejudge last = finer_runs_left();
  if (last == Rejudge::kNone) last = from_vertex_within_tolerance();
  return judged_again(Doubt::kNoCertificate, last);
}

Judgement OutcomeJudge::judge_unbounded() {
  Judgement j;
  // A quadratic objective's ray is the quadratic engine's to test (its
  // curvature must vanish along it); a linear one's is judged here. A
  // verdict with no direction at all (the barrier's) is judged again by the
  // primal as it is; one whose direction is no ray, with every entry of the
  // columns kept, since the entries the iteration's solves dropped are what
  // hid a blocking move from its ratio test.
  bool direction = has_basis();
  if (!direction) {
    j.doubt = Doubt::kNoRay;
  } else if (!context_.quadratic) {
    j.ray = unbounded_ray();
    if (j.ray.fault != RayFault::kNone) j.doubt = Doubt::kNoRay;
    direction = j.ray.fault != RayFault::kNoDirection;
  }
  if (j.doubt == Doubt::kNoRay) {
    const Rejudge by = direction ? next_of({Rejudge::kPrimalEveryEntry, Rejudge::kPrimalFromSlack})
                                 : next_of({Rejudge::kPrimalFromSlack, Rejudge::kPrimalEveryEntry});
    Judgement again = judged_again(j.doubt, by);
    again.ray = j.ray;
    return again;
  }
  // The ray starts from a point that holds the rows and bounds: the values
  // the basis gives, every one of them (an engine keeps the values of the
  // positions at a bound in their status words only). A point the engine
  // took for feasible in its scaled terms that is not in the caller's is
  // moved onto the rows by the primal from it, its feasibility tolerance
  // tightened to the offenders; the ray stays a ray.
  reinvert_and_recompute();
  refresh_basic_values();
  j.check = check_optimum();
  const double tolerance = dcv(dc::ZTOLZE);
  const auto holds_rows = [tolerance](const OptimumCheck& c) { return c.row <= tolerance && c.bound <= tolerance; };
  if (!holds_rows(j.check)) j.check = check_with_wide_values(j.check, holds_rows);
  const bool held_by_rounding = refuse_point_beyond_every_point(j.check) || refuse_point_within_reach(j.check) ||
                                refuse_point_held_by_rounding(j.check, note_point(j.check));
  if (!held_by_rounding && j.check.row <= tolerance && j.check.bound <= tolerance) return j;
  j.doubt = Doubt::kInfeasiblePoint;
  Rejudge by = next_of({Rejudge::kPrimalFromPoint, Rejudge::kPrimalFromSlack, Rejudge::kPrimalEveryEntry});
  // Where every primal run reached the same ray from a point the rounding
  // alone let pass, the problem may be infeasible: the judges of an
  // infeasibility run before the call is left unfinished (scaled LP 4450,
  // infeasible by 0.32 of a row's limit, is proved so by phase 1).
  if (by == Rejudge::kNone && held_by_rounding && !context_.quadratic)
    by = next_of({Rejudge::kDualFromSlack, Rejudge::kPhaseOneFromSlack});
  // Where every primal run came back to a ray whose point misses a row or
  // bound, the dual from a slack basis may reach the ray from another
  // point (scaled LP 280324, unbounded: the primal's basis leaves a value
  // pinned by rows whose limits are 8e10 at 5.8e-5 below its bound, and the
  // dual's point holds them).
  if (by == Rejudge::kNone && !context_.quadratic) by = next_of({Rejudge::kDualFromSlack});
  if (by == Rejudge::kNone) by = from_vertex_within_tolerance();
  j.ruling = by == Rejudge::kNone ? Ruling::kUnfinished : Ruling::kJudgedAgain;
  j.by = by;
  return j;
}

Judgement OutcomeJudge::judge_gave_up() {
  Rejudge by = has_basis() ? Rejudge::kNone : repair_without_basis();
  if (by == Rejudge::kNone)
    by = context_.quadratic ? next_of({Rejudge::kPrimalFromSlack})
                            : next_of({Rejudge::kPrimalFromSlack, Rejudge::kDualFromSlack});
  if (by == Rejudge::kNone) by = last_resort();
  if (by == Rejudge::kNone) by = finer_runs_left();
  if (by == Rejudge::kNone) by = infeasible_by_every_point();
  if (by == Rejudge::kNone) by = from_vertex_within_tolerance();
  return judged_again(Doubt::kGaveUp, by);
}

// The outcomes of the run that took finer pivots after every judge called
// the problem infeasible, and of the repairs that follow it: an optimum
// that stands as any would is the answer, and so is an unboundedness whose
// point holds the rows by their tolerance, not by the rounding of terms
// grown along its ray (a feasible problem has a feasible point short of
// that), or which follows such a point of this run; anything else gives
// way to the point the judges agreed on, unless this run reached such a
// point: that proves the problem feasible, and no verdict stands rather
// than a wrong one. The same for the primal from a crash basis run then,
// but that a point it stops at within the tolerance, not an optimum or a
// ray's, is not counted (probe_counts_point_). A presolved form's optimum
// is judged once mapped back, as any.
Judgement OutcomeJudge::judge_probe(RunOutcome outcome) {
  if (outcome == RunOutcome::kStopped || outcome == RunOutcome::kCutOff) {
    probing_ = false;
    // The caller's stop stands on the point the judges agreed on: this
    // run's own may lie far out along a direction, where a solve that goes
    // on from it sees the rows by their rounding only.
    if (outcome == RunOutcome::kStopped && agreed_.held) {
      const int32_t letter = status_letter;
      agreed_.put_back();
      status_letter = letter;
      reinvert_and_recompute();
    }
    return Judgement{};
  }
  if (outcome == RunOutcome::kOptimal && (problem_flags & PF_PRESOLVED_LP) != 0) {
    probing_ = false;
    return Judgement{};
  }
  // The judges agreed with every point beyond the tolerance: the least
  // violation falls within it only by a point of this run that held the
  // rows (note_point; an optimum the check refused for its duals alone is
  // still such a point).
  const double caller = dcv(dc::ZTOLZE);
  Judgement j;
  if (outcome == RunOutcome::kOptimal || outcome == RunOutcome::kUnbounded) {
    j = outcome == RunOutcome::kOptimal ? judge_optimum() : judge_unbounded();
    // An optimum beyond the infinite value is no point the library can
    // report, but it shows the problem feasible in the run's own terms:
    // unless its repair ends with an answer that stands, the call is
    // unfinished, not infeasible (scaled LP 110004, feasible at a point of
    // norm 5.1e6, has its maximum at 3.1e21; 350114 at 1.4e20).
    if (j.doubt == Doubt::kBeyondInfinity) probe_beyond_infinity_ = true;
    if (j.ruling == Ruling::kJudgedAgain) return j;
    if (j.doubt == Doubt::kBeyondInfinity) {
      probing_ = false;
      return j;
    }
    if (j.ruling == Ruling::kStands && (outcome == RunOutcome::kOptimal || least_violation_ <= caller)) {
      probing_ = false;
      return j;
    }
  }
  // Whatever else the run ended with, its point may hold the rows.
  if (probe_counts_point_ && least_violation_ > caller && outcome != RunOutcome::kOptimal &&
      outcome != RunOutcome::kUnbounded && has_basis() && context_.check_optima) {
    reinvert_and_recompute();
    note_point(check_optimum());
    least_violation_ = std::min(least_violation_, wide_basis_violation());
  }
  probing_ = false;
  // Where nothing is left to run but the vertex within the tolerance, the
  // call's doubt is this run's own: an optimum its check refused is no
  // infeasibility without a certificate. An optimum beyond the infinite
  // value shows the problem feasible: no vertex is sought for it.
  const auto unsettled = [this, &j](bool vertex) {
    const Rejudge by = vertex ? from_vertex_within_tolerance() : Rejudge::kNone;
    Judgement u = judged_again(j.doubt == Doubt::kOptimumRefused ? j.doubt : Doubt::kNoCertificate, by);
    u.check = j.check;
    return u;
  };
  if (probe_beyond_infinity_) return unsettled(false);
  // Nor does a basis that run held feasible on its way.
  if (!probe_counts_point_) forget_feasible_basis();
  // Without an agreement (the finer runs after a refused optimum) there is
  // no point to give way to.
  if (least_violation_ <= caller || !agreed_.held) return unsettled(true);
  return judged_again(Doubt::kNoCertificate, Rejudge::kAgreedPoint);
}

// Whether an infeasible verdict about to stand is overturned by a point the
// runs could not reach: where no certificate reaching the infinite value
// proves it, a small problem as loaded is decided in 113-bit arithmetic
// (solve/extended_feasibility.h). Rows parallel but for 1e-17 of their
// entries can meet only at values of 1e16 and more, where every run in
// doubles stands still and its multipliers prove no point short of there;
// a point that holds every row there, within the infinite value, leaves
// the call unfinished rather than wrongly infeasible (generated LP 14
// {8,10}, infeasible as its decimals were written, is feasible in the
// doubles they are stored as at values of 1.4e16). Not at a search's nodes
// or on a presolved form: a node is pruned on its judges' agreement, and
// the form is judged again as loaded after postsolve.
bool OutcomeJudge::feasible_beyond_reach() const {
  if (proof_reaches_infinity_ || !context_.check_optima ||
      (problem_flags & (PF_PRESOLVED_LP | PF_SEARCH_RUNNING)) != 0)
    return false;
  return extended_feasibility() == ExtendedFeasibility::kFeasible;
}

ExtendedFeasibility OutcomeJudge::extended_feasibility() const {
  if (!extended_feasibility_) extended_feasibility_ = current_problem_feasibility().verdict;
  return *extended_feasibility_;
}

ExtendedFeasibility OutcomeJudge::feasibility_within_tolerance() const {
  if (!feasibility_within_tolerance_) feasibility_within_tolerance_ = current_problem_feasibility(dcv(dc::ZTOLZE));
  return feasibility_within_tolerance_->verdict;
}

Judgement OutcomeJudge::judge(RunOutcome outcome) {
  if (caller_limit_) outcome = RunOutcome::kStopped;
  if (stood_ && outcome == stood_outcome_) return Judgement{};
  if (unsettled_) {
    Judgement j;
    j.ruling = Ruling::kUnfinished;
    return j;
  }
  ++outcome_judge_stats.rulings;
  Judgement j;
  if (probing_) {
    j = judge_probe(outcome);
  } else {
    switch (outcome) {
      case RunOutcome::kOptimal: j = judge_optimum(); break;
      case RunOutcome::kInfeasible: j = judge_infeasible(); break;
      case RunOutcome::kUnbounded: j = judge_unbounded(); break;
      case RunOutcome::kGaveUp: j = judge_gave_up(); break;
      case RunOutcome::kCutOff:
      case RunOutcome::kStopped: break;
    }
    if (outcome == RunOutcome::kInfeasible && j.ruling == Ruling::kStands && feasible_beyond_reach()) {
      ++outcome_judge_stats.feasible_beyond_reach;
      point_beyond_reach_ = true;
      j = judged_again(Doubt::kFeasibleBeyondReach, Rejudge::kNone);
    }
  }
  // The run from the vertex within the tolerance, or a repair of its
  // outcome, settled nothing: the next vertex, if any; else, where every
  // judge had agreed on an infeasibility beyond the tolerance before it,
  // or a judge's multipliers proved one on the limits as they stand, that
  // verdict stands on its point, as it would have without the vertex.
  if (j.ruling == Ruling::kUnfinished && has_run(Rejudge::kVertexWithinTolerance) && !vertex_gave_way_) {
    const bool agreed = agreed_.held && least_violation_ > dcv(dc::ZTOLZE);
    const Rejudge next = from_vertex_within_tolerance();
    if (next != Rejudge::kNone) {
      j = judged_again(j.doubt == Doubt::kNone ? Doubt::kNoCertificate : j.doubt, next);
    } else if (agreed || proved_.held) {
      vertex_gave_way_ = true;
      j = judged_again(Doubt::kNoCertificate, agreed ? Rejudge::kAgreedPoint : Rejudge::kProvedPoint);
    }
  }
  switch (j.ruling) {
    case Ruling::kStands:
      ++outcome_judge_stats.stood;
      stood_ = true;
      stood_outcome_ = outcome;
      break;
    case Ruling::kJudgedAgain: ++outcome_judge_stats.judged_again[static_cast<int32_t>(j.by)]; break;
    case Ruling::kUnfinished:
      ++outcome_judge_stats.unfinished;
      unsettled_ = true;
      break;
  }
  return j;
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, outcome_judge_stats, [] { outcome_judge_stats = OutcomeJudgeStats{}; }),
    }};

}  // namespace

}  // namespace kl
