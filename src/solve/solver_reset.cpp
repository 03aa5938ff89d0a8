/*
 * Gives the start, replace and stop steps of the solver the same reset, which runs the resets that
 * the state registry holds.
 */
#include "solve/solver_reset.h"

#include "runtime/state_registry.h"

namespace kl {

void reset_solver_state() { run_state_resets(); }

namespace {

const StateRegistration kSolverResetHooks{{},
                                          {{StateStep::kStartSolver, &reset_solver_state},
                                           {StateStep::kReplaceSolver, &reset_solver_state},
                                           {StateStep::kStopSolver, &reset_solver_state}}};

}  // namespace

}  // namespace kl
