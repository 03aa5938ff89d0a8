// The LP driver's process-global state, kept below every file that reads it
// (the driver, the barrier front end, the check of every optimum and the
// judge of every outcome), so that none of them calls back into the driver
// for it.
#ifndef KLSOL_SOLVE_LP_DRIVER_STATE_H
#define KLSOL_SOLVE_LP_DRIVER_STATE_H

#include <cstdint>

namespace kl {

// The driver's process-global state. BIGM as it was just before the last
// simplex or barrier run is the primal's (bigm_at_start,
// simplex/primal_state.h); the driver sets it before each run.
struct LpDriverState {
  // CUTOFF in the internal objective scale; read by the global search.
  double search_cutoff = 0.0;
  // 1 from a successful presolve until the full postsolve starts.
  int32_t presolve_active = 0;
  // 1 after a barrier run without crossover: the solution has no basis.
  int32_t no_basis = 0;
  // Set by the bodies of KLMINIM and KLMAXIM: the call treats the problem
  // as global (kept for the global search that follows).
  int32_t global_problem = 0;
};
extern LpDriverState lp_driver;

}  // namespace kl

#endif
