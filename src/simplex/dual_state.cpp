#include "simplex/dual_state.h"

namespace kl {

int32_t dual_pricing_mode = kDualPricingDevex;
Phase1FlipPairs phase1_flip_pairs;
int32_t phase1_values_current = 0;
int32_t weight_check_count = 0;
double cost_magnitude = 1.0;

void record_phase1_flip(int32_t position, int32_t sign) {
  Phase1FlipPairs& pairs = phase1_flip_pairs;
  if (pairs.count >= kFlipPairLimit) {
    pairs.position[kFlipPairLimit - 1] = position;
    pairs.sign[kFlipPairLimit - 1] = sign;
    return;
  }
  pairs.position[pairs.count] = position;
  pairs.sign[pairs.count] = sign;
  ++pairs.count;
}

}  // namespace kl
