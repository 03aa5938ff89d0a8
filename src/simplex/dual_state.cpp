/*
 * Holds the shared settings, flags and scale of a dual run as plain globals, each with a start
 * value. Flips collect in a fixed buffer through one function, and a registration puts the same
 * start values back at the dual reset stage.
 */
#include "simplex/dual_state.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t dual_pricing_mode = kDualPricingDevex;
Phase1FlipPairs phase1_flip_pairs;
int32_t phase1_values_current = 0;
int32_t weight_check_count = 0;
double cost_magnitude = 1.0;

void record_phase1_flip(int32_t position, int32_t sign) {
  Phase1FlipPairs& pairs = phase1_flip_pairs;
  // The twentieth flip brings count to 20; the twenty-first overwrites index 19 and leaves count
  // at 20, so the arrays are not overrun.
  if (pairs.count >= kFlipPairLimit) {
    pairs.position[kFlipPairLimit - 1] = position;
    pairs.sign[kFlipPairLimit - 1] = sign;
    return;
  }
  pairs.position[pairs.count] = position;
  pairs.sign[pairs.count] = sign;
  ++pairs.count;
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kDual, dual_pricing_mode, [] { dual_pricing_mode = kDualPricingDevex; }),
        state_reset(ResetStage::kDual, phase1_flip_pairs, [] { phase1_flip_pairs = Phase1FlipPairs{}; }),
        state_reset(ResetStage::kDual, phase1_values_current, [] { phase1_values_current = 0; }),
        state_reset(ResetStage::kDual, weight_check_count, [] { weight_check_count = 0; }),
        state_reset(ResetStage::kDual, cost_magnitude, [] { cost_magnitude = 1.0; }),
    }};

}  // namespace

}  // namespace kl
