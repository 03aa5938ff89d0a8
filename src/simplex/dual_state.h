// The state of one dual run that the driver, the loop and the kernels under
// it (ratio test, pivot update, infeasibility heap) share. It sits below all
// of them, so a kernel reading the pricing mode does not call back into the
// loop that keeps it.
#ifndef KLSOL_SIMPLEX_DUAL_STATE_H
#define KLSOL_SIMPLEX_DUAL_STATE_H

#include <cstdint>

namespace kl {

// dual_pricing_mode: 0 row weights from the pivot-row norm (devex-like), 1
// dual steepest edge on the rows of the basis inverse.
inline constexpr int32_t kDualPricingDevex = 0;
inline constexpr int32_t kDualPricingSteepestEdge = 1;
extern int32_t dual_pricing_mode;

// The phase-1 flip pairs: variables that left the phase-1 set in the last
// step, with +1 when at upper, -1 otherwise. A count of kFlipPairLimit
// means pairs were lost: the auxiliary values must be recomputed.
inline constexpr int32_t kFlipPairLimit = 20;
struct Phase1FlipPairs {
  int32_t count = 0;
  int32_t position[kFlipPairLimit] = {};
  int32_t sign[kFlipPairLimit] = {};
};
extern Phase1FlipPairs phase1_flip_pairs;
void record_phase1_flip(int32_t position, int32_t sign);

// 1 while phase1_values are current and only the flip pairs of the last step
// need applying; cleared whenever they must be recomputed.
extern int32_t phase1_values_current;

// Counter of the row-weight check of the ratio test (reset whenever the
// row weights are reset).
extern int32_t weight_check_count;

// Smallest nonzero |c| (at least 1) of the last scaling decision, times 10
// when the costs are all of one magnitude; it sizes the perturbation and the
// stall test.
extern double cost_magnitude;

}  // namespace kl

#endif
