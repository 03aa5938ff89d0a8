// The last word on a run's verdict before the LP driver maps it: an
// unbounded verdict stands only on a ray (simplex/ray_check.h), an optimum
// only within the library's infinity. Anything else is judged again from a
// slack basis by the primal (the LP driver runs it); a verdict that is
// still in doubt after that leaves the run unfinished, with no answer
// rather than a wrong one.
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

namespace kl {

// Counters a test can read.
struct VerdictCheckStats {
  int64_t rays_refused = 0;              // unbounded verdicts without a ray, judged again
  int64_t rays_refused_again = 0;        // ... and still without one: the run unfinished
  int64_t optima_beyond_infinity = 0;    // optima at or beyond the infinity, judged again
  int64_t optima_beyond_infinity_again = 0;  // ... and again: the run unfinished
};
extern VerdictCheckStats verdict_check_stats;

// True when the verdict of the run (status_letter) is in doubt and must be
// judged again from a slack basis: an unbounded verdict of a linear
// objective whose direction is no ray, or an optimum whose objective in the
// caller's units is at or beyond the infinity. Counts it and, when report
// is set, says why (MSG_UNBOUNDED_WITHOUT_RAY, MSG_OPTIMUM_BEYOND_INFINITY).
bool verdict_in_doubt(bool report);

// The drop tolerance of the factor and its solves (ZTETA) while a verdict
// in doubt is judged again: entries down to the least normal double stay,
// since the entries the iteration's solves dropped are what hid a blocking
// move of the direction from the ratio test (one of 1e-15 can balance a
// row).
inline constexpr double kRejudgeDropTolerance = kFullSolveDropTolerance;

// ZTETA lowered to at most `tolerance` for the object's life.
class ScopedDropTolerance {
 public:
  explicit ScopedDropTolerance(double tolerance);
  ~ScopedDropTolerance();
  ScopedDropTolerance(const ScopedDropTolerance&) = delete;
  ScopedDropTolerance& operator=(const ScopedDropTolerance&) = delete;

 private:
  double kept_;
};

// After the verdict was judged again: one still in doubt becomes unfinished
// (status letter Z), with MSG_UNBOUNDED_WITHOUT_RAY_AGAIN or
// MSG_OPTIMUM_BEYOND_INFINITY_AGAIN when report is set.
void refuse_verdict_in_doubt(bool report);

}  // namespace kl

#endif
