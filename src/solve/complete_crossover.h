// The crossover: from the interior solution that the barrier copied back
// into the simplex's arrays to a basis of the simplex's structures that the
// primal simplex can finish from.
//
// On entry (by position): ARR_PIVOT_ROW the barrier's primal values (a row
// holds its slack of a_i x + s_i = b_i), ARR_REDUCED_COSTS sense x row dual
// at rows and sense x reduced cost at columns, ARR_SCALE_WORK the classes
// of the starting basis (2 and 3 basic).
//
// Stages: the start installs the basis, clamps the point to the bounds and
// makes it exactly feasible by taking its activity as the working
// right-hand side; the primal push moves every nonbasic variable strictly
// between its bounds to a bound or into the basis; the dual push pivots the
// basic slacks that still carry a dual out of the basis; the finish puts
// back the true costs and right-hand side and recomputes the basic values.
//
// The finish's restoration of costs, right-hand side and flags runs on
// every exit, the early ones (interrupt, unbounded move, failed
// refactorisation) included, so that no later solve starts from the
// crossover's working data. A basic slack is found at its basis position by
// a lookup, never by its row number, since the primal push may leave a
// slack elsewhere.
#ifndef KLSOL_SOLVE_COMPLETE_CROSSOVER_H
#define KLSOL_SOLVE_COMPLETE_CROSSOVER_H

#include <cstdint>

#include "factor/simplex_state.h"

namespace kl {

// How a crossover ended.
enum class CrossoverResult : int32_t {
  kDone,          // a basis the primal simplex can finish from
  kInterrupted,   // an interrupt seen at a refactorisation
  kUnbounded,     // a move without limit either way
  kFactorFailed,  // a refactorisation failed, or the eta file was full right after one
};

// Crosses over from the point the barrier left (above) in the LP driver's
// optimise mode.
[[nodiscard]] CrossoverResult complete_crossover(OptimiseMode mode);

// The pushes' refactorisation test on the library's update counters: after
// a small pivot, more than 75 updates; otherwise once the update etas
// outweigh the live factor. A factor that once failed its accuracy check
// does not shorten this to the engines' 74 updates: that would hold for the
// rest of the crossover and multiply the refactorisations of a large one.
bool crossover_refactor_due(bool small_pivot);

// True only when the rounded quotient num / a (a nonzero) is above t, found
// without dividing: most entries of a ratio test lose by far, and a
// division costs several multiplications. False when it cannot tell.
bool quotient_above(double num, double a, double t);

// The same claim for many quotients against one t, each with |a| above a
// least magnitude: where t is positive and t times that magnitude normal,
// every t x a is normal too, and one multiplication by t widened past its
// rounding and a compare decide; elsewhere quotient_above does.
class QuotientBound {
 public:
  QuotientBound(double t, double least_magnitude)
      : t_(t), wide_(t * kWiden), direct_(t > 0.0 && least_magnitude > 0.0 && t * least_magnitude >= kFloor) {}
  bool above(double num, double a) const {
    if (!direct_) return quotient_above(num, a, t_);
    const double p = wide_ * a;
    return a > 0.0 ? num > p : num < p;
  }
  // Whether above() decides by the one multiplication; where it does,
  // above_direct(s x num, |a|), s the sign of a, is its answer.
  bool direct() const { return direct_; }
  bool above_direct(double signed_num, double magnitude) const { return signed_num > wide_ * magnitude; }

 private:
  // 2e-14 over t: the roundings of the widening, of the product and of the
  // quotient together stay far below it.
  static constexpr double kWiden = 1.0 + 2e-14;
  static constexpr double kFloor = 1e-290;
  double t_;
  double wide_;
  bool direct_;
};

// Counters a test can read, and two switches that let a test force the
// early exits.
struct CrossoverStats {
  int64_t runs = 0;
  int64_t refactorisations = 0;
  int64_t primal_pivots = 0;     // accepted primal push steps
  int64_t bound_flips = 0;
  int64_t first_sweep_pivots = 0;   // dual push without the factor
  int64_t second_sweep_pivots = 0;  // dual push through the factor
  int64_t second_primal_sweeps = 0;
  int64_t unfinished_pushes = 0;  // candidates left between their bounds by the step cap
  CrossoverResult last_result = CrossoverResult::kDone;
  // Tests: an interrupt seen at this refactorisation of the call (0 never);
  // a refactorisation failing at this one (0 never).
  int32_t interrupt_at_refactorisation = 0;
  int32_t fail_at_refactorisation = 0;
};
extern CrossoverStats crossover_stats;

}  // namespace kl

#endif
