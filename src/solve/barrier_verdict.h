// The barrier's verdict on a run that left no basis: whether its point is
// the answer, what its status says about the problem, or how the run goes
// on. decide_barrier_verdict takes the point as the caller's problem holds
// it (after postsolve when the barrier solved a presolved problem) and
// decides once; the LP driver acts on the verdict.
//
// The point is in the library's arrays (stored, scaled terms; every
// position p, rows 1..nrow then the columns):
//   ARR_X[p]              the value (a row's slack of a_i x + s_i = b_i)
//   ARR_REDUCED_COSTS[p]  the reduced cost of the minimisation the simplex
//                         solves: sense_factor x (c + Qx - A'y) at a column,
//                         -sense_factor x y_i at a row
//
// The verdicts:
// - kOptimal: an optimal status whose point passes the checks below and,
//   where the crossover's start is at hand, the check every optimum passes
//   (solve/optimum_check.h; the LP driver checks the others).
// - kInfeasible, kUnbounded: the barrier's verdict on the problem (or a run
//   that stopped far out along a ray of the objective, judged unbounded).
//   Neither is a proof: the driver has the simplex judge it.
// - kCrossOver: no verified optimum, but a point of a linear problem with
//   the crossover's starting basis at hand: a refused optimum, or a run
//   stopped short of the iteration limit or on numerical trouble. The
//   crossover and the primal simplex go on from it.
// - kPrimalFromSlack: the same ends of a run without that start (a
//   quadratic objective has no vertex to cross over to, CROSS 0 asked for
//   none): the primal simplex solves the problem from a slack basis.
// Which of the two follows is the one policy of every outcome's
// (solve/outcome_judge.h): a point that fails is carried to a verified
// optimum, not left.
// - kUnfinished: nothing to go on with; the outcome says what the caller
//   reads. The iteration limit MAXITER is the caller's and ends the run
//   here, as does every failure of the barrier's own.
// - kStopped: the caller stopped the run (a callback or an interrupt).
#ifndef KLSOL_SOLVE_BARRIER_VERDICT_H
#define KLSOL_SOLVE_BARRIER_VERDICT_H

#include <cstdint>

#include "problem/store.h"
#include "solve/optimum_check.h"
#include "solve/outcome_judge.h"

namespace kl {

// The tolerances of the verdict, and why.
//
// The first-order measures (rows, bounds, duals, gap) are held to the
// caller's feasibility tolerance ZTOLZE, in the caller's units: the same
// standard as a simplex optimum's.
//
// An interior point holds its rows to the barrier's feasibility tolerance,
// a vertex to the rounding of their sums. Where the crossover can take over
// from the point, a row off its limits by more than kInteriorRowAccuracy of
// its largest term (and of 1), or a column off its bounds by more than
// that share of the bound (and of 1), is priced: its excess times the most
// that one of its columns' costs puts on a unit of it (a column's: its
// cost and the prices of its rows' excess it causes). On rows nearly
// parallel at the optimum whose terms lie far beyond their limits (data
// over 1e-7..1e7) a point 2e-9 of a row's terms off it, which passes every
// first-order measure, has been seen 0.6 per cent off the optimum: the
// excess moves the optimum itself, through a column of small coefficient
// and large cost. On well-posed data the excess lies on rows whose terms
// are as small as it, and prices at or below 1e-10 of the objective.
inline constexpr double kInteriorRowAccuracy = 1e-10;
// The priced excess, as a share of the objective. The price is the first
// step of the chain of rows an excess runs through, and rows nearly
// parallel lengthen the chain (a point priced at 1.1e-8 has been seen 7e-5
// off the optimum): it is held three orders below ZTOLZE's default.
inline constexpr double kPricedExcessTolerance = 1e-9;
// How far out a point must lie along a ray, against the largest finite
// limit, to be judged unbounded when its run stopped; and the share of its
// size within which the ray must keep the rows, the bounds and a vanishing
// curvature (its descent must reach the square root of that share).
inline constexpr double kRayReach = 1e6;
inline constexpr double kRayTolerance = 1e-6;

// What one barrier status becomes when the run ends with it. message 0:
// none; letter 0: the letter stays as the front end left it (U);
// lp_status LP_NOT_SOLVED: unchanged; status_word: the status word (32) is
// set.
struct BarrierOutcome {
  int32_t message = 0;
  char letter = 0;
  int32_t lp_status = LP_NOT_SOLVED;
  bool status_word = false;
};

// The table of the barrier's statuses; search: a global search is under way
// (problem flag 0x10), where an unfinished result is a node without a
// solution rather than an error.
BarrierOutcome map_barrier_status(int32_t barrier_status, bool search);

// Measures of a barrier point, in the caller's units, each relative to the
// magnitudes it involves.
struct BarrierMeasures {
  double row_residual = 0.0;        // b - Ax - s over 1 + |b| + largest |a_ij x_j|
  double bound_violation = 0.0;     // beyond a bound, over 1 + |bound| (a row's: |limit of its activity|)
  double dual_residual = 0.0;       // d - (c + Qx - A'y), over the size of its terms
  double dual_infeasibility = 0.0;  // a reduced cost pushing against an absent bound, over 1 + largest |c|
  double gap = 0.0;                 // sum of |d_p| x distance to its bound (a row at b - Ax, d from c + Qx - A'y;
                                    // d against an absent bound times |x_p|,
                                    // a row's largest term), over 1 +
                                    // |objective| (with and without the
                                    // constant, the larger)
  double row_excess = 0.0;          // b - Ax beyond the row's limits, over max(1, |b|, |s|, largest |a_ij x_j|);
                                    // a column beyond its bounds, over max(1,
                                    // |bound|)
  double priced_excess = 0.0;       // the excesses beyond kInteriorRowAccuracy priced (see above), over the
                                    // objective as the gap is
  double objective = 0.0;           // c'x + x'Qx/2 + the constant, stored terms
};

// The measure that refused a point.
enum class BarrierMeasure : int32_t {
  kNone,
  kRowResidual,
  kBoundViolation,
  kDualResidual,
  kDualInfeasibility,
  kGap,
  kPricedExcess,
  kOptimumCheck,  // the check every optimum passes (solve/optimum_check.h)
};
const char* barrier_measure_text(BarrierMeasure measure);

// Measures the point in the library's arrays (layout above). constant: the
// objective constant of the problem it is in.
BarrierMeasures measure_barrier_point(double constant);

// The measure that refuses the point, kNone when it passes: every
// first-order measure at most tolerance and, with priced, the priced excess
// at most kPricedExcessTolerance. Of several, the one farthest beyond its
// tolerance.
BarrierMeasure refusing_measure(const BarrierMeasures& measures, double tolerance, bool priced);

// Whether the point in the library's arrays lies far out along a ray of
// the objective (kRayReach, kRayTolerance), judged in the caller's units.
bool barrier_point_runs_along_a_ray();

// The barrier's point and the problem it is in, as the verdict needs them.
struct BarrierPoint {
  int32_t status = 0;              // as run_barrier returned it
  bool quadratic = false;          // the objective has quadratic terms
  bool crossover_start = false;    // the crossover's starting basis is at hand for this point
  double objective_constant = 0.0; // of the problem the point is in
  bool search = false;             // a global search is under way
  // The call's judge, which knows the runs that have judged already; none:
  // a judge of this point alone.
  const OutcomeJudge* judge = nullptr;
};

enum class BarrierVerdictKind : int32_t {
  kOptimal,
  kInfeasible,
  kUnbounded,
  kCrossOver,
  kUnfinished,
  kStopped,
  kPrimalFromSlack,
};
const char* barrier_verdict_text(BarrierVerdictKind kind);

struct [[nodiscard]] BarrierVerdict {
  BarrierVerdictKind kind = BarrierVerdictKind::kUnfinished;
  int32_t barrier_status = 0;  // the status it was decided from
  // What the caller reads (but for kCrossOver, whose crossover and primal
  // simplex decide): the message, status letter, lp_status and status word.
  BarrierOutcome outcome;
  // An optimal status: the measures of its point, and the measure that
  // refused it (kNone when it passed).
  BarrierMeasures measures;
  BarrierMeasure refused_by = BarrierMeasure::kNone;
  // The check of every optimum, once the barrier's own measures pass.
  OptimumCheck check;
  // kUnbounded for a run stopped far out along a ray.
  bool along_a_ray = false;
};

// The verdict on the point in the library's arrays.
[[nodiscard]] BarrierVerdict decide_barrier_verdict(const BarrierPoint& point);

// The verdict's lines (unless IQUIET): a refused optimum with the measure
// that refused it (MSG_BARRIER_OPTIMUM_REFUSED), a run along a ray
// (MSG_BARRIER_ALONG_A_RAY), the crossover after all
// (MSG_BARRIER_CROSSOVER_AFTER_ALL), the primal simplex after all
// (MSG_BARRIER_PRIMAL_FROM_SLACK), an unfinished run's message.
void report_barrier_verdict(const BarrierVerdict& verdict);

// Counters a test can read.
struct BarrierVerdictStats {
  int64_t verdicts = 0;
  int64_t refused_optima = 0;       // optimal statuses whose point failed the checks
  int64_t stalls_along_a_ray = 0;   // runs without a verdict far out along a ray, judged unbounded
  int64_t primal_from_slack_after_all = 0;  // kPrimalFromSlack verdicts
  BarrierVerdictKind last_kind = BarrierVerdictKind::kUnfinished;
  BarrierMeasures last_measures;    // of the last optimal status
  BarrierMeasure last_refused_by = BarrierMeasure::kNone;
};
extern BarrierVerdictStats barrier_verdict_stats;

}  // namespace kl

#endif
