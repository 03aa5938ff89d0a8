// The barrier's per-iteration convergence test and, after the iterations,
// the classification of the solution for the crossover.
//
// Interface summary
//   test_barrier_convergence(params, arrays, ranges, iteration,
//       objective_scale, pass, verdict, alpha_p, alpha_d, memory)
//     Once per pass of the iteration driver, after the residuals and
//     objectives. The objectives arrive in minimisation form, already times
//     the objective scale plus the constant (BarrierPassMeasures). Writes
//     the verdict: the status (0 go on, 1 stopped, 2 optimal, 3 unbounded,
//     4 infeasible), the relative infeasibilities and the two feasibility
//     flags (2 within tolerance, 1 not). From `arrays` it reads cost, rhs,
//     upper, the three residuals, the last direction dx, dy, dz, dw, q_dx and
//     q_x, and moves the iterate x, s, y, z, w only as below. Three verdicts move things before they report: crossing
//     objectives (2) interpolate the objectives to where they meet and set
//     alpha_p, alpha_d to minus the fraction of the last step, with the
//     iterate already moved back by take_barrier_step (last_move is then its
//     move); a stall near optimality (2) places the objectives symmetrically
//     about their mean; a divergence after a feasible pass (1) undoes the
//     last step and restores the measures of that pass from `memory`.
//     q_dx = Q dx for a quadratic problem; q_x = Q x (may be null).
//   classify_barrier_solution(...)  (solution_classification.h)
//
// The driver owns `memory` (BarrierConvergenceMemory) for the whole call:
// it starts with stall_iteration -1, stall_gap 0 and both saved flags 0;
// the test writes it only in passes that go on, so a divergence is judged
// against, and undone back to, the last pass that went on.
//
// Optimality always needs both feasibility flags at 2 (the tolerances TFEAS1
// and TFEAS2, ten times looser in regularised mode), or relative
// infeasibilities within ten times them with a small gap (which then sets
// both flags to 2).
#ifndef KLSOL_BARRIER_ITERATE_CONVERGENCE_H
#define KLSOL_BARRIER_ITERATE_CONVERGENCE_H

#include <cstdint>

#include "barrier/barrier_params.h"
#include "barrier/iterate/iteration_driver.h"

namespace kl {

// Feasibility flag values.
inline constexpr int32_t kBarrierFeasible = 2;
inline constexpr int32_t kBarrierNotFeasible = 1;

// What the convergence test remembers between passes (kept by the driver).
struct BarrierConvergenceMemory {
  double best_merit = 0.0;        // smallest merit seen (reset at iterations 0 and 1)
  double saved_rel_primal = 0.0;  // relative infeasibilities of the last pass that went on
  double saved_rel_dual = 0.0;
  double saved_primal_norm = 0.0;  // residual norms of that pass
  double saved_dual_norm = 0.0;
  int32_t saved_primal_flag = 0;   // feasibility flags of that pass
  int32_t saved_dual_flag = 0;
  double saved_gap = 1.0;          // g2 of that pass
  double previous_complementarity = 0.0;  // the driver's complementarity of the previous pass
  int32_t stall_iteration = -1;    // iteration at which the current stall window began
  double stall_gap = 0.0;          // gap measure at that iteration
};

// The measures of one pass: read by the test, and the objectives,
// complementarity, residual norms and last_move rewritten where a verdict
// moves the iterate or restores a pass.
struct BarrierPassMeasures {
  double primal = 0.0;
  double dual = 0.0;
  double complementarity = 0.0;
  double primal_norm = 0.0;
  double upper_norm = 0.0;  // read only
  double dual_norm = 0.0;
  double last_move = 1.0;
};

// What the test concludes.
struct BarrierConvergenceVerdict {
  int32_t status = 0;
  int32_t primal_flag = kBarrierNotFeasible;
  int32_t dual_flag = kBarrierNotFeasible;
  double rel_primal = 0.0;
  double rel_dual = 0.0;
};

void test_barrier_convergence(barrier_params& params, const BarrierIterateArrays& arrays, const int32_t* ranges,
                              int32_t iteration, double objective_scale, BarrierPassMeasures& pass,
                              BarrierConvergenceVerdict& verdict, double& alpha_p, double& alpha_d,
                              BarrierConvergenceMemory& memory);

// Whether the row prices `candidate` (by row: candidate[i] for row i)
// prove the rows infeasible within the bounds (positions in class order,
// bounds shifted to 0): with g = A'v (a slack's column being -e_i) taken up
// by the bounds where their sides allow, a positive b'v - u'max(g, 0) that
// no point within the bounds reaches. A dual iterate that has grown along a
// ray, until the costs no longer count beside it, is such a proof.
bool barrier_rows_proved_infeasible(const barrier_params& params, const double* candidate, const double* rhs,
                                    const double* upper, const int32_t* matrix_start, const int32_t* matrix_end,
                                    const int32_t* factor_index, const double* factor_value,
                                    const int32_t* ranges);

// Whether the primal iterate x (columns, bounds shifted to 0) has grown
// along a ray of the objective: far beyond every limit, x / max|x_j| lowers
// c'x by a share of the costs, with Q x and A x vanishing beside its size. Only a hint of an
// unbounded problem, which the caller has the simplex check.
bool barrier_columns_show_a_ray(const barrier_params& params, const double* x, const double* cost, const double* q_x,
                                 const double* rhs, const double* upper, const double* primal_residual,
                                 const int32_t* ranges);

}  // namespace kl

#endif
