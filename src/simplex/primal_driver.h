// The primal simplex driver: per-run set-up, the loop of invert and engine
// pass, the composite phase-1 objective with its weight BIGM, the candidate-
// list sizing and tuning, and the objective value at the end of a run.
#ifndef KLSOL_SIMPLEX_PRIMAL_DRIVER_H
#define KLSOL_SIMPLEX_PRIMAL_DRIVER_H

#include <cstdint>

#include "factor/simplex_state.h"
#include "simplex/caller_feasibility.h"
#include "simplex/objective_value.h"
#include "simplex/primal_state.h"

namespace kl {

// BIGM and its phase-1 weight ladder: simplex/primal_state.h.

// Running averages of the candidate-list engine (weight 0.01 for the newest
// value), zeroed at the start of every primal_simplex call and read by
// tune_pricing_strategy: nonzeros of the transformed entering column.
extern double column_count_average;

// Counters a test can read: every fall-back of the driver counts here.
struct PrimalDriverStats {
  int64_t bigm_raises = 0;       // BIGM doubled (MSG_BIGM_CHANGED)
  int64_t bigm_drops = 0;        // BIGM set to the fall-back, pure phase 1
  int64_t end_rechecks = 0;      // the end check after flag_infinite_bounds restarted the loop
  int64_t infeasible_optima = 0; // an O verdict with infeasibilities left, not accepted
  int64_t idle_stops = 0;        // runs ended unfinished after engine passes without an iteration
  int64_t held_values_placed = 0;  // non-basic values beyond a bound put on it at the start
};
extern PrimalDriverStats primal_driver_stats;

// Solves the loaded LP from the prepared basis in the driver's mode; call
// kCleanUp after the dual or after postsolve. Sets status_letter,
// problem_state (4 at the end) and objval; the status word is non-zero when
// the invert failed or no problem is loaded (MSG_NO_PROBLEM).
void primal_simplex(OptimiseMode mode, SimplexCall call);

// Per-run resets and defaults shared by the primal, the dual and the
// barrier front end.
void prepare_simplex_tolerances(OptimiseMode mode, SimplexCall call);

// candidate_list_size, candidate_sections and (unless set by the user)
// PPFACT from the problem size.
void size_partial_pricing();

// Decides whether the candidate-list engine goes on (candidate_mode).
void tune_pricing_strategy();

// Phase-1 check of the entering column (its transform alpha in the work
// vector): composite reduced cost, BIGM escalation, consistency with the
// priced value. result: 0 go on; 1 BIGM was raised, price again; 3 the
// priced reduced cost disagrees with the recomputed one
// (MSG_REDUCED_COST_CHECK).
void check_entering_infeasibility(int32_t& result);

void set_bigm_ladder();
// One step of BIGM growth: doubled while within bigm_ceiling, else the
// fall-back weight with pure phase 1; the ladder follows (MSG_BIGM_CHANGED).
void escalate_bigm();

// The verdict O with infeasibilities left: stands (true) when they are
// within tolerance in the caller's units, else status_letter becomes Z
// (unfinished) with MSG_PRIMAL_INFEASIBLE_END.
bool confirm_feasible_optimum();

// End of a run: ADDCUT, the final log line, nonbasic_objective and objval.
void recompute_objective(OptimiseMode mode);
// The second objective constant: cost x lower bound over the fixed columns.
void fixed_columns_objective_constant();
// Finite-bound flags from the bound values, then check_basic_feasibility.
void flag_infinite_bounds();
// Re-invert when needed, then duals and basic values (reinvert_and_recompute).
void refresh_factor();

}  // namespace kl

#endif
