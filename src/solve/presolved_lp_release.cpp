#include "solve/presolved_lp_release.h"

#include <cstdint>

#include "klsol/message_ids.h"
#include "presolve/array_switch.h"
#include "presolve/postsolve.h"
#include "problem/store.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "simplex/primal_driver.h"
#include "solve/lp_driver.h"

namespace kl {

bool release_presolved_lp() {
  if (!loaded_problem_waits()) return true;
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
