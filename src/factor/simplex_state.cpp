#include "factor/simplex_state.h"

#include "klsol/message_ids.h"
#include "runtime/controls.h"
#include "runtime/messages.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t entering_column = 0;
int32_t entering_sign = 0;
int32_t leaving_row = 0;
int32_t leaving_variable = 0;
int32_t leaving_direction = 0;
int32_t candidate_rejected = 0;
int32_t update_count = 0;
int32_t candidate_mode = 1;
int32_t candidate_list_size = 5;

int32_t bigm_mode = 0;
int32_t marks_exist = 0;
int32_t factor_accurate = 1;
int32_t inequality_row_count = 0;
int32_t low_value_count = 0;
int32_t previous_ninf = 0;

InfeasibilityChanges infeasibility_changes;

int32_t shift_active = 0;
int32_t shift_count = 0;
int32_t perturbation_phase = PERTURBATION_NONE;
int32_t stall_count = 0;
int32_t primal_end_flags = 0;

int32_t u_active_entries = 0;
int32_t row_eta_entries = 0;

namespace {

// The big-M mode outlives a run: set by a load's set-up and changed by the
// primal when BIGM escalates past its ceiling, it decides how the next
// phase 1 and the clean-up after postsolve price. A problem brought back
// from a slot or the save file goes on with its own.
const StateRegistration kSimplexStateRecords{{state_record(StateRecordId::kBigmMode, kKeptByBoth, bigm_mode)}};

}  // namespace

void clear_infeasibility_changes() { infeasibility_changes.count = 0; }

void record_infeasibility_change(int32_t position, int32_t code) {
  InfeasibilityChanges& list = infeasibility_changes;
  // Once full, the last pair is overwritten: the count stays at the
  // overflow mark, which tells the reader to recompute.
  if (list.count >= kChangeListOverflow) {
    list.items[kChangeListOverflow - 2] = position;
    list.items[kChangeListOverflow - 1] = code;
    return;
  }
  list.items[list.count] = position;
  list.items[list.count + 1] = code;
  list.count += 2;
}

bool update_etas_outweigh_factor(int32_t updates) {
  return kRefactorFillFactor * static_cast<int64_t>(u_active_entries) <
         static_cast<int64_t>(updates) * static_cast<int64_t>(row_eta_entries);
}

bool fill_rule_refactor_due(int32_t updates) {
  if (factor_accurate == 0 && updates >= kInaccurateFactorUpdates) return true;
  return update_etas_outweigh_factor(updates);
}

void report_shift_removal() {
  if (icv(ic::IFMSG) == 0) return;
  if (shift_count != 0) {
    begin_message(MSG_BOUND_SHIFTS_REMOVED);
    insert_message_int(shift_count);
    emit_message();
  }
  if (shift_active != 0) {
    begin_message(MSG_PERTURBATION_REMOVED);
    emit_message();
  }
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kIteration, entering_column, [] { entering_column = 0; }),
        state_reset(ResetStage::kIteration, entering_sign, [] { entering_sign = 0; }),
        state_reset(ResetStage::kIteration, leaving_row, [] { leaving_row = kLeavingNone; }),
        state_reset(ResetStage::kIteration, leaving_variable, [] { leaving_variable = 0; }),
        state_reset(ResetStage::kIteration, leaving_direction, [] { leaving_direction = kLeaveAtLower; }),
        state_reset(ResetStage::kIteration, candidate_rejected, [] { candidate_rejected = 0; }),
        // Whole: clear_infeasibility_changes, for each iteration, leaves the
        // pairs past the count as they were.
        state_reset(ResetStage::kIteration, infeasibility_changes,
                    [] { infeasibility_changes = InfeasibilityChanges{}; }),
        state_reset(ResetStage::kIteration, shift_active, [] { shift_active = 0; }),
        state_reset(ResetStage::kIteration, stall_count, [] { stall_count = 0; }),
        state_reset(ResetStage::kIteration, primal_end_flags, [] { primal_end_flags = 0; }),
        state_reset(ResetStage::kIteration, u_active_entries, [] { u_active_entries = 0; }),
        state_reset(ResetStage::kIteration, row_eta_entries, [] { row_eta_entries = 0; }),
        state_reset(ResetStage::kPrimal, candidate_mode, [] { candidate_mode = 1; }),
    }};

}  // namespace

}  // namespace kl
