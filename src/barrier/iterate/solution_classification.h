// The classification of the barrier's solution, once after the iterations,
// on the problem in its entry order.
//
// Interface summary
//   classify_barrier_solution(params, problem, solution, out, presolve_list,
//       removal_count, infinity, removed_quadratic, row_operations)
//       -> unrecovered count
//     Undoes the sign flips (scale < 0) and the lower-bound shifts of the
//     barrier problem, recomputes the slack values x[n+k] = a_k x - rhs_k of
//     the kept rows, gives the columns fixed during the iterations (state
//     -2) and the columns removed before the presolve (state -3) their
//     reduced cost c_j - y'a_j, and writes every position's crossover class:
//     for a column 1 primal value dominant, -1 free, 0 at a bound; for a
//     slack 1 interior, 0 at a bound, -1 basic and degenerate. A position
//     never removed keeps the state the driver ended with.
//   Arrays (1-based): problem.matrix_start 1..n+1 with row indices 1..m in
//     factor_index; solution.col_state = var_state[1..n], slack_state =
//     var_state[n+1..n+m] (pass var_state + n); col_upper / col_lower and
//     slack_upper / slack_lower the two parts of `upper` and `lower`;
//     x, z over n+m positions, y over m rows; scale over n+m (negative:
//     flipped); crossover_class, removal_index n+m ints; row_activity m
//     doubles; work n+m doubles. A bound is finite when its magnitude is
//     below 0.9 x infinity.
//
// Positions removed by the barrier presolve (presolve_list[1..
// removal_count], in removal order) are recovered by walking that list
// backwards: each removal code gives the position its value, the removed
// rows their duals and slack values, and every position its class. The
// routine returns the number of list entries it could not recover (a
// position whose code it does not know); a caller receiving a positive
// count must not report the solution as optimal.
//
// Quadratic problems: the iterations drop the quadratic entries of removed
// columns, so the caller saves them beforehand (`removed_quadratic`: one
// term per stored entry, col == row for a diagonal one, in the problem's own
// units). The reduced cost of a removed column is then c_j + (Qx)_j - y'a_j,
// and the duals recovered from it (singleton and forcing rows) are right.
// `cost` of a removed column must then be its own linear cost. Null when
// the problem is linear or nothing quadratic was removed.
//
// Row operations: the presolve's sparsification adds multiples of equality
// rows to other rows (`row_operations`, null when none were made). With
// E = I + t e_target e_source' the solve sees E A and E b, so the reduced
// costs c - (EA)'y' it returns are those of the original problem with
// y = E'y': y_source += t y_target, replayed from the last operation to the
// first. The slack the modified row reports carries t times the source
// row's residual, which is taken back out. The operations are undone at
// their place in the removal list (list_position: the list's length when
// they were made), so the positions removed after them are recovered on
// the modified rows and those removed before them see the original duals.
#ifndef KLSOL_BARRIER_ITERATE_SOLUTION_CLASSIFICATION_H
#define KLSOL_BARRIER_ITERATE_SOLUTION_CLASSIFICATION_H

#include <cstdint>
#include <vector>

#include "barrier/barrier_params.h"

namespace kl {

struct RemovedQuadraticTerms {
  const int32_t* col = nullptr;  // 1..count
  const int32_t* row = nullptr;
  const double* value = nullptr;
  int32_t count = 0;
};

// One row operation: row `target` += `multiplier` x row `source`, in the
// problem's own units (unscaled, before any sign flip). `source_slack` is
// the fixed slack value of the source row, an equality row.
struct RowOperation {
  int32_t target = 0;
  int32_t source = 0;
  double multiplier = 0.0;
  double source_slack = 0.0;
};

// The operations in the order they were made (entry 0 first).
struct RowOperationLog {
  std::vector<RowOperation> operations;
  int32_t list_position = 0;
};

// The barrier problem as the classification reads it; the bounds, rhs,
// cost and matrix values are taken back to the problem's own signs and
// shifts.
struct ClassifiedProblem {
  const int32_t* matrix_start;
  const int32_t* factor_index;
  double* factor_value;
  const int32_t* col_bound_code;
  double* col_upper;
  double* col_lower;
  double* slack_upper;
  double* slack_lower;
  double* rhs;
  double* cost;
  const double* scale;
};

// The barrier's solution: x, y, z completed in place, the states read.
struct ClassifiedSolution {
  double* x;
  double* y;
  double* z;
  const int32_t* col_state;
  const int32_t* slack_state;
  // Not null: what a kept column's value holds below the rounding of its
  // shifted value (QuadraticOrigin), added once the shift is undone.
  const double* x_low = nullptr;
};

// What the classification writes besides the solution, and its scratch.
struct ClassificationOutput {
  int32_t* crossover_class;
  int32_t* removal_index;
  double* row_activity;
  double* work;
};

int32_t classify_barrier_solution(const barrier_params& params, const ClassifiedProblem& problem,
                                  const ClassifiedSolution& solution, const ClassificationOutput& out,
                                  const int32_t* presolve_list, int32_t removal_count, double infinity,
                                  const RemovedQuadraticTerms* removed_quadratic = nullptr,
                                  const RowOperationLog* row_operations = nullptr);

}  // namespace kl

#endif
