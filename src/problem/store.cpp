/*
 * Defines the problem-wide state and scalars, the guard for routines that need a problem, and the
 * registration of records, steps and resets. A store reset leaves problem_state at -1, a separate
 * start step sets it to 0, and the stop step returns it to -1. Both values fail the guard.
 */
#include "problem/store.h"

#include <cstring>

#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/names.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t problem_state = PROBLEM_NONE_SINCE_STARTUP;
StoreScalars store;
OriginalProblem original_problem;

bool require_problem() {
  // States 1 to 6 pass, so a run that ended or was cut off still counts as a loaded problem.
  if (problem_state >= PROBLEM_LOADED) return true;
  report_plain_error(MSG_NO_PROBLEM);
  return false;
}

void reset_problem_store() {
  // Must come before the two statuses below: they are references into this array, and clearing it
  // later would turn their -1 into 0.
  std::memset(integer_attributes, 0, sizeof integer_attributes);
  problem_state = PROBLEM_NONE_SINCE_STARTUP;
  lp_status = LP_NO_PROBLEM;
  global_status = -1;
  // Fresh structs bring back the member defaults, such as first_col 1 and objective_row -2, which
  // zero filling would lose.
  store = StoreScalars{};
  original_problem = OriginalProblem{};
}

// A member added to the struct must be added here too, or the walk passes it by.
void each_field(FieldWalk& f, StoreScalars& s) {
  f(s.first_col), f(s.elem_space), f(s.objective_row), f(s.unpresolvable_count);
}
void each_field(FieldWalk& f, OriginalProblem& s) {
  f(s.nrow), f(s.nseq), f(s.first_col), f(s.nelem), f(s.nqelem), f(s.nglent), f(s.spare_rows), f(s.spare_cols);
  f(s.spare_elems), f(s.objective_row), f(s.presolved_nrow), f(s.presolved_nseq), f(s.presolve_nglent);
  f(s.presolve_nsets), f(s.presolve_nsosm), f(s.objective_constant);
}

namespace {

// The name table's rows and columns part at the store's first column.
[[maybe_unused]] const bool kNameTableBoundary = (name_table_first_column = &store.first_col, true);

const StateRegistration kStoreRecords{
    {
        state_record(StateRecordId::kProblemState, kKeptByBoth, problem_state),
        state_record(StateRecordId::kStoreScalars, kKeptByBoth, store),
        state_record(StateRecordId::kOriginalProblem, kKeptByBoth, original_problem),
    },
    {
        {StateStep::kStartProblemStore, &reset_problem_store},
        {StateStep::kStartedProblemState, [] { problem_state = PROBLEM_NONE; }},
        {StateStep::kStopProblemState, [] { problem_state = PROBLEM_NONE_SINCE_STARTUP; }},
    }};

// What the last run found belongs to its problem.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kIteration, ninf, [] { ninf = 0; }),
        state_reset(ResetStage::kIteration, nnegdj, [] { nnegdj = 0; }),
    }};

}  // namespace

}  // namespace kl
