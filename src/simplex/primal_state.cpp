/*
 * Defines the storage for the state shared during a primal run and hands the state registry one
 * record to keep and a list of resets, so that code elsewhere can restore the start values through
 * the registry.
 */
#include "simplex/primal_state.h"

#include <algorithm>
#include <iterator>

#include "runtime/state_registry.h"

namespace kl {

int32_t phase1_marker = 0;
int32_t saved_leaving_row = 0;
int64_t itcnt_at_removal = 0;
int32_t shifts_at_removal = 0;
int32_t free_columns_boxed = 0;
PrimalEngineStats primal_engine_stats;
bool residual_refused = false;
bool primal_careful_steps = false;
bool primal_fine_pricing = false;
// All weights are zero until set_bigm_ladder fills them. With BIGM at 100 the entries are -200,
// -100, 0, 100, 200, and change code -1 reads index 1, which is -100.
double bigm_ladder[5] = {};
double bigm_at_start = 0.0;

// Only raises the mark, so repeated calls change nothing more.
void note_residual_refused() { residual_refused = true; }

namespace {

const StateRegistration kPrimalStateRecords{{state_record(StateRecordId::kBigmAtStart, kKeptByBoth, bigm_at_start)}};

// Each reset repeats the initial value given at the definition above, so the two must change
// together. The counters are replaced by a fresh struct, which covers newly added fields too.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kPrimal, phase1_marker, [] { phase1_marker = 0; }),
        state_reset(ResetStage::kPrimal, saved_leaving_row, [] { saved_leaving_row = 0; }),
        state_reset(ResetStage::kPrimal, itcnt_at_removal, [] { itcnt_at_removal = 0; }),
        state_reset(ResetStage::kPrimal, shifts_at_removal, [] { shifts_at_removal = 0; }),
        state_reset(ResetStage::kPrimal, free_columns_boxed, [] { free_columns_boxed = 0; }),
        state_reset(ResetStage::kPrimal, primal_engine_stats, [] { primal_engine_stats = PrimalEngineStats{}; }),
        state_reset(ResetStage::kPrimal, bigm_ladder,
                    [] { std::fill(std::begin(bigm_ladder), std::end(bigm_ladder), 0.0); }),
        state_reset(ResetStage::kPrimal, bigm_at_start, [] { bigm_at_start = 0.0; }),
        state_reset(ResetStage::kPrimal, primal_careful_steps, [] { primal_careful_steps = false; }),
        state_reset(ResetStage::kPrimal, primal_fine_pricing, [] { primal_fine_pricing = false; }),
    }};

}  // namespace

}  // namespace kl
