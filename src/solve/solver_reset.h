// One reset of every process-global record of the solvers that belongs to
// the current problem: the simplex iteration state, the factor, the primal
// and dual engines' lists, running averages and counters, ranging results,
// the IIS sets, the parametric and driver state, the crossover phase, and
// the attributes the last run left (objective, infeasibilities, the global
// search's node and solution counts, best solution and bound).
//
// Positions and rows kept in these records (the last leaving variable, the
// candidate list, the saved leaving row, ranging per position) index the
// problem they were made for; read against another problem they run past
// its arrays; a running average or a count left by the last run would steer
// the next solve of a newly loaded problem (the same file loaded and solved
// twice would not repeat its first run). Start-up, shutdown, a load, a slot
// switch and a restore from the save file run it through the state registry
// (the "problem replaced" event). Nothing below calls it by name: this file
// is in every program because the core is linked whole
// (runtime/state_registry.h).
//
// Each record registers its own reset beside its definition, by stage
// (ResetStage: the factor first, the presolve last); this walks them. The
// check every_global_is_registered refuses a new global that is neither
// registered nor listed as process-wide.
#ifndef KLSOL_SOLVE_SOLVER_RESET_H
#define KLSOL_SOLVE_SOLVER_RESET_H

namespace kl {

// Back to the state of a library that has never optimised. Touches no
// numbered array (the caller frees or keeps those) and no control.
void reset_solver_state();

}  // namespace kl

#endif
