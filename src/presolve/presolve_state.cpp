/*
 * Holds the presolve state that the driver and its passes share, and ties it to the solver's state
 * registry. The reset makes the state describe the current problem as not presolved, so the
 * problem's dimensions and store must be set before it runs. The field walks list the state's
 * contents for the registered record.
 */
#include "presolve/presolve_state.h"

#include "klsol/message_ids.h"
#include "presolve/record_stack.h"
#include "problem/store.h"
#include "runtime/messages.h"
#include "runtime/state_registry.h"

namespace kl {

PresolveState presolve_state;

void reset_presolve_state() {
  // This assignment comes first because it overwrites the whole state, counts included.
  presolve_state = PresolveState{};
  clear_presolve_stack();
  // The progress lines and the dimension words of a problem never presolved
  // describe the problem as it is.
  PresolveCounts& counts = presolve_state.counts;
  counts.rows = nrow;
  // A position, not a column count: with nseq 30 and first_col 11, the driver's progress line
  // starts from 30 - 11 + 1 = 20 columns.
  counts.last_position = nseq;
  counts.elements = nelem;
  counts.entities = nglent;
  counts.sets = nsets;
  counts.set_members = nsosm;
  presolve_state.presolved_first_col = store.first_col;
  presolve_state.presolved_objective_row = store.objective_row;
}

// A negative pass marks an implied-bounds pass: the driver sends -2, then -1.
void print_presolve_progress(int32_t pass, int32_t rows, int32_t columns, int32_t elements, int32_t entities,
                             int32_t sets, int32_t set_members) {
  begin_message(MSG_PRESOLVE_PASS_PROGRESS);
  insert_message_int(pass);
  insert_message_int(rows);
  insert_message_int(columns);
  insert_message_value12(elements);
  insert_message_int(entities);
  insert_message_int(sets);
  insert_message_int(set_members);
  emit_message();
}

void each_field(FieldWalk& f, PresolveCounts& s) {
  f(s.rows), f(s.last_position), f(s.elements), f(s.entities), f(s.set_members), f(s.sets);
}
// A field added to the state must be added here too, or the walk passes it by.
void each_field(FieldWalk& f, PresolveState& s) {
  f(s.outcome), f(s.round_change), f(s.saved_itrace), f(s.removed_rows), f(s.removed_columns);
  f(s.removed_elements), f(s.rounded_bounds), f(s.conflict_stop), f(s.unbounded_position), f(s.counts);
  f(s.presolved_first_col), f(s.presolved_objective_row), f(s.orig_spare_rows_left), f(s.orig_spare_cols_left);
  f(s.orig_spare_elems_left), f(s.orig_typed_entries), f(s.saved_memory_word), f(s.fill_reserve);
  f(s.original_fixed_constant), f(s.orig_nqelem), f(s.presolved_spare_elems_left), f(s.presolved_nqelem);
  f(s.presolved_objective_constant), f(s.original_current), f(s.presolved_nglent), f(s.presolved_nsets);
  f(s.presolved_nsosm);
}

namespace {

const StateRegistration kPresolveRecords{{state_record(StateRecordId::kPresolveState, kKeptByBoth, presolve_state)},
                                         {{StateStep::kSetUpPresolve, &reset_presolve_state}}};

// The same reset as at set-up, so this stage also empties the record stack.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kPresolve, presolve_state, &reset_presolve_state),
    }};

}  // namespace

}  // namespace kl
