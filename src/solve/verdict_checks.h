// Two tests of a run's verdict that the judge of every outcome makes
// (solve/outcome_judge.h): an unbounded verdict stands only on a ray
// (simplex/ray_check.h), an optimum only within the library's infinity.
//
// Why an optimum beyond the infinity is no answer: bounds and values at or
// beyond 5e19 are infinite to the library (stored as 1e20), so such an
// objective comes of values the library cannot tell from infinite ones,
// usually a run far out along a ray that a presolved or rounded problem no
// longer showed. Judged again, the problem is unbounded when its primal
// finds a ray that stands; otherwise there is no answer the caller can use.
#ifndef KLSOL_SOLVE_VERDICT_CHECKS_H
#define KLSOL_SOLVE_VERDICT_CHECKS_H

#include <cstdint>

#include "factor/simplex_state.h"
#include "simplex/primal_state.h"
#include "simplex/ray_check.h"

namespace kl {

// Counters a test can read.
struct VerdictCheckStats {
  int64_t rays_refused = 0;              // unbounded verdicts without a ray, judged again
  int64_t optima_beyond_infinity = 0;    // optima at or beyond the infinity, judged again
};
extern VerdictCheckStats verdict_check_stats;

// An optimum (status letter O) whose objective in the caller's units is at
// or beyond the infinity.
bool optimum_beyond_infinity();

// The ray of the primal's unbounded verdict, judged (simplex/ray_check.h).
// Counts a refused one.
RayJudgement unbounded_ray();

// The lines of a verdict in doubt: the ray refused (MSG_UNBOUNDED_WITHOUT_RAY
// or, the run unfinished, MSG_UNBOUNDED_WITHOUT_RAY_AGAIN), the optimum
// beyond the infinity (MSG_OPTIMUM_BEYOND_INFINITY, ..._AGAIN).
void report_ray_refused(bool again, const RayJudgement& ray);
void report_optimum_beyond_infinity(bool again);

// The drop tolerance of the factor and its solves (ZTETA) while a verdict
// in doubt is judged again: entries down to the least normal double stay,
// since the entries the iteration's solves dropped are what hid a blocking
// move of the direction from the ratio test (one of 1e-15 can balance a
// row).
inline constexpr double kRejudgeDropTolerance = kFullSolveDropTolerance;

}  // namespace kl

#endif
