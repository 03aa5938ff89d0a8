// The three primal simplex engines and the perturbations of the working
// right-hand side. Each engine iterates on the current factor until the run
// is over (problem_state PROBLEM_RUN_ENDED, status_letter set) or the factor
// must be rebuilt (problem_state below PROBLEM_RUN_ENDED); the driver then
// refactorises and calls again.
#ifndef KLSOL_SIMPLEX_PRIMAL_ENGINES_H
#define KLSOL_SIMPLEX_PRIMAL_ENGINES_H

#include <cstdint>

#include "factor/simplex_state.h"
#include "simplex/primal_state.h"
#include "simplex/basis_cycle_guard.h"

#include <cstdint>
#include <vector>

namespace kl {

// mode and call: those of the primal run. watch: kept by the driver for the
// run's length, and told of every iteration of the engines: the states of
// the run at its returns for refactorisation and its removals of bound
// shifts (the stall handling sees degenerate steps only, and a run that goes
// round through long steps and shift removals, a pivot whose placements the
// removal takes back on badly scaled data, comes back to the same state with
// no degenerate step counted), and the guard that sees every basis change,
// the quadratic engine's joint steps among them. fatal := 1 only on a factor failure with no update since the
// invert (MSG_SIMPLEX_FACTOR_FAILURE, STATUS_REPORTED).
void candidate_list_simplex(OptimiseMode mode, SimplexCall call, PrimalRunWatch& watch, int32_t& fatal);
void reference_weight_simplex(OptimiseMode mode, SimplexCall call, PrimalRunWatch& watch, int32_t& fatal);
void qp_simplex(OptimiseMode mode, SimplexCall call, PrimalRunWatch& watch, int32_t& fatal);

// Right-hand-side perturbations.
void apply_rhs_shift();
void remove_rhs_shift();
void absorb_infeasibility();
// Clears the free bit of every position with a finite bound, and the flag
// free_columns_boxed.
void clear_candidate_flags();

// Start of every primal run: the engines' per-run marks cleared.
void reset_primal_engine_state();

// Start of every simplex run: no position is rejected as a pivot yet.
void drop_rejection_marks();

// The basis at which the last primal run first held every basic value
// within its bounds on the rows as they stand (no shift in place): the
// status words and values of every position and the basis header, as they
// were then. A run that ends infeasible after such a point lost its
// feasibility on the way (a phase 2 carried to values where the rounding
// of the rows' terms breaks them), and that point is one of its own.
// Emptied at the start of every primal run and of the dual's own runs.
struct FeasibleBasisSeen {
  bool held = false;
  std::vector<int32_t> status;
  std::vector<double> x;
  std::vector<int32_t> header;
};
const FeasibleBasisSeen& feasible_basis_seen();
void forget_feasible_basis();

}  // namespace kl

#endif
