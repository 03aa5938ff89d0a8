#include "solve/presolved_lp_release.h"

#include <cstdint>

#include "klsol/message_ids.h"
#include "presolve/postsolve.h"
#include "presolve/presolve_state.h"
#include "problem/array_ids.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "simplex/primal_driver.h"
#include "solve/lp_driver.h"

namespace kl {

namespace {

// A presolve that ran parks the problem as loaded in the saved registry
// (its column starts always exist) and leaves its records beside it: that
// is what postsolve maps back to. The flag alone has nothing behind it to
// undo: the edit then meets the problem as it stands, and refuses what a
// presolved problem refuses.
bool presolve_left_the_original() {
  return current_slot >= 1 && current_slot <= kSlotCount && presolve_state.original_current == 0 &&
         saved_array_registry[ARR_COL_START][current_slot] != nullptr;
}

}  // namespace

bool release_presolved_lp() {
  if ((problem_flags & PF_PRESOLVED_LP) == 0 || !presolve_left_the_original()) return true;
  int32_t no_basis = lp_driver.no_basis != 0 || (problem_flags & PF_NO_BASIS) != 0 ? 1 : 0;
  status_code = STATUS_OK;
  postsolve(0, no_basis);
  lp_driver.presolve_active = 0;
  // The columns fixed before presolve are in the problem again; their share
  // of the objective is the problem's own.
  if ((problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0) fixed_columns_objective_constant();
  if (status_code != STATUS_OK) return false;
  begin_message(MSG_ALTER_POSTSOLVED);
  emit_message();
  return true;
}

}  // namespace kl
