/*
 * Two zero-initialised globals share one reset function, registered once for each at the analysis
 * stage; it only stores zeros, so repeated calls change nothing.
 */
#include "factor/crossover_state.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t crossover_mode = 0;
int32_t crossover_phase = 0;

void reset_crossover_state() {
  crossover_mode = 0;
  crossover_phase = 0;
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, crossover_mode, &reset_crossover_state),
        state_reset(ResetStage::kAnalysis, crossover_phase, &reset_crossover_state),
    }};

}  // namespace

}  // namespace kl
