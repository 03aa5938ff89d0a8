// The state of one primal run that the driver, the engines and the kernels
// under them share. It sits below all of them, so a kernel that reads a mark
// of the run does not call back into the engine that keeps it.
#ifndef KLSOL_SIMPLEX_PRIMAL_STATE_H
#define KLSOL_SIMPLEX_PRIMAL_STATE_H

#include <cstdint>

namespace kl {

// Engine state kept between calls of one primal run (candidate_mode, which
// the iteration log reads, is in factor/simplex_state.h).
// ninf when phase 1 was entered; 0 in phase 2.
extern int32_t phase1_marker;
// leaving_row saved at the last return for refactorisation.
extern int32_t saved_leaving_row;
// itcnt and shift_count at the last remove_rhs_shift.
extern int64_t itcnt_at_removal;
extern int32_t shifts_at_removal;
// Set by the dual when it boxed free columns: remove_rhs_shift then calls
// clear_candidate_flags.
extern int32_t free_columns_boxed;

// Counters a test can read: every fall-back of the engines counts here.
struct PrimalEngineStats {
  int64_t refactor_returns = 0;    // returns for refactorisation
  int64_t rejected_columns = 0;    // entering columns given the mark 0x20
  int64_t rhs_shifts = 0;          // apply_rhs_shift
  int64_t shift_removals = 0;      // remove_rhs_shift
  int64_t absorptions = 0;         // absorb_infeasibility
  int64_t dual_cleanups = 0;       // dual clean-ups started
  int64_t list_refills = 0;        // price_refill_list calls
  int64_t idle_refactors = 0;      // refactorisations asked for after many rounds without an iteration
  int64_t subspace_steps = 0;      // quadratic engine: joint steps over the variables held between bounds
  int64_t subspace_exchanges = 0;  // ... that ended in a basis exchange
  int64_t subspace_flat_moves = 0; // ... along a direction of zero curvature
  int64_t subspace_too_wide = 0;   // ... skipped: more held variables than the dense step takes
  int64_t subspace_unsettled = 0;  // ... full Newton steps in a row at their limit: single moves until the next pivot
  int64_t quadratic_handovers = 0; // a feasible quadratic problem left to the quadratic engine by another engine
  int64_t rounding_prices = 0;     // quadratic engine: moves not made, their reduced costs within the rounding
                                   // of the gradients they sum
  int64_t repeat_perturbations = 0; // right-hand-side perturbations for a state the run came back to
  int64_t repeated_states = 0;     // runs ended unfinished on coming back to an earlier state
  int64_t careful_runs = 0;        // runs whose steps keep every entry after a repeat, a stall or a step past a bound
  int64_t careful_blockers = 0;    // ... steps cut by an entry too small to have taken part
  int64_t guarded_iterations = 0;  // iterations the run's guard was told of: every one the engines make
};
extern PrimalEngineStats primal_engine_stats;

// Set by note_residual_refused (remove_rhs_shift found a small residual
// infeasibility outside the caller's tolerance): an infeasible verdict of
// this run then becomes unfinished. Cleared at the start of every run.
extern bool residual_refused;
void note_residual_refused();

// Set once a primal run has come back to a basis it held, or stalled
// (simplex/basis_cycle_guard.h): for the rest of the run the factor and its
// solves drop no entry (ZTETA at kFullSolveDropTolerance) and the ratio test
// lets no entry too small to be a pivot carry its basic variable past a
// bound. Cleared at the start of every run.
extern bool primal_careful_steps;

// Set for a run that prices finer than ZTCOST to remove a miss of the
// caller's tolerance (a judge's run from a refused point): in its phase 1
// a column whose pull comes only of entries below the pivot tolerance
// steps through the nearest of them, since those are what its finer
// prices see.
extern bool primal_fine_pricing;

// The drop tolerance of the factor and its solves where every entry counts:
// down to the least normal doubles and well beyond, since an entry of 1e-15
// beside entries of 1 can be what keeps a row of badly scaled data within
// its limits.
inline constexpr double kFullSolveDropTolerance = 1e-20;

// BIGM is double control 18; the fall-back weight bigm_fallback is kept by
// problem/setup.h. bigm_at_start is BIGM as it was just before the last
// simplex or barrier run: the LP driver sets it before each run, a
// re-optimisation starts from it and a run that ends sets it. A slot and
// the save file keep it with the problem.
extern double bigm_at_start;

// The phase-1 weight ladder -2M, -M, 0, M, 2M (M = BIGM), indexed by the
// change code -2..2 of a basis position's phase-1 state (entry code + 2).
// Refreshed by set_bigm_ladder whenever BIGM changes.
extern double bigm_ladder[5];

}  // namespace kl

#endif
