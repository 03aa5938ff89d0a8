// The barrier's iteration driver: from a prepared barrier problem (scaled,
// presolved, normalised, finite lower bounds at 0, matrix rows named by
// their slack positions n + i) to a barrier status with the iterate.
//
// Interface summary
// -----------------
// iterate_barrier(params, arrays, work, status, primal_objective, counters,
//                 objective_constant, objective_scale)
//
//   One primal-dual predictor-corrector run: classification of the
//   positions, choice of the system (normal equations or augmented system,
//   with one retry by the length rule when the normal analysis fails), the
//   analysis and a trial factorisation, the starting point, then the
//   iterations until a barrier status. On every exit the arrays are back in
//   the order they had on entry, with the final var_state (-1 for free
//   columns and for equality slacks whose diagonal is within TZER), boxed
//   positions carrying z - w in z, and the seven keys SETLAM, MAXCCORR,
//   MAXREF, BARGROW, TOPT1, REGULARIZE, MINCORR back at their entry values.
//   REFMET is set to 4 when the regularised mode begins and stays so.
//
//   status (out): a barrier status (barrier_params.h): 0 after a stop by the
//     user's barrier-log callback or the interrupt in a pass whose test said
//     go on, 1 to 4 from the convergence test, 6 numerical failure of the
//     factorisation, -1 / -2 the analysis or factor lists do not fit.
//   primal_objective (out): the primal objective of the last convergence
//     test in the problem's own sense (times objective_scale plus
//     objective_constant), written on every end that came from the test or
//     from a failure after it; NOT written after a callback or interrupt stop
//     nor after a set-up failure, so a stop never passes for an optimum.
//   counters: iteration_count, corrector_count (out);
//     removed_col_count, removed_row_count (in/out): the counts so far;
//     factor_nonzeros (out): of the analysis; budget_nonzeros (out): the
//     copy the corrector and refinement budgets were taken from;
//     factor_time (out): hundredths of a second of processor time spent in
//     the numeric factorisations of the iterations (last attempt per pass).
//   objective_constant (in/out: fixing an upper-bounded column folds its
//     bound into it), objective_scale (in).
//
//   Log (print_word < 0 only): the analysis line "Matrix ordering - Dense
//   cols.: ...", the iteration header and one line per iteration; the
//   problem attributes 3001, 4001..4005 are stored after every convergence
//   test, 3003 and 3004 with the analysis line. After every iteration the
//   user's barrier-log callback is called (a nonzero answer stops), then the
//   interrupt flag is polled (set: stop).
//
// Sizes: N = n + m; every array is 1-based, so the caller allocates one
// element more than the length given here.
#ifndef KLSOL_BARRIER_ITERATE_ITERATION_DRIVER_H
#define KLSOL_BARRIER_ITERATE_ITERATION_DRIVER_H

#include <cstdint>

#include "barrier/barrier_params.h"

namespace kl {

// A quadratic objective about the caller's origin. The bound shift
// x = x' + v folds Q v into the costs and v'Qv/2 into the objective
// constant. With bounds far from the origin (1e8) both grow far beyond
// what is left of them near the optimum, and the gradient c + Q x' and the
// objectives computed from them keep only their rounding of it: the dual
// residual cannot fall below some 1e-7, the objectives lose whole units,
// and the duals of the point returned are off by as much. The iterations
// take both from the unshifted terms instead: the gradient c_o + Q (x' + v)
// and the objective c_o'x' + (x' + v)'Q(x' + v)/2 + constant, where x' + v
// is exact near the origin. x' itself, some 1e8, keeps the value only to
// 1e-8, and Q times that is more than the dual tolerance: what a step adds
// below the rounding of x' is kept in `low`, and the value of a column is
// x' + v + low, in the gradient, the rows and the point returned.
struct QuadraticOrigin {
  double* shift = nullptr;  // n, by current position: v (0 for a column without a finite lower bound)
  double* low = nullptr;    // n, by current position: what the steps added that the shifted value lost to rounding
  double* cost = nullptr;   // n, by current position: the gradient at the caller's origin, with the columns
                            // removed so far at their values
  double constant = 0.0;    // the objective constant without v'Qv/2, in the caller's units (times the
                            // objective scale, like objective_constant)
  double objective_scale = 1.0;  // what the constant's terms are multiplied by
  double row_scale = 0.0;        // the norm of the rows' right-hand sides about the origin, b + A v
};

// The problem and the iterate, by the names every barrier routine uses.
struct BarrierIterateArrays {
  // Doubles.
  double* cost;             // n
  double* quad_diag;        // n
  double* rhs;              // m
  double* upper;            // N
  double* diag;             // N
  double* diag_copy;        // N
  double* x;                // N
  double* dx;               // N
  double* q_dx;             // N
  double* s;                // N
  double* z;                // N
  double* dz;               // N
  double* q_x;              // N
  double* w;                // N
  double* dw;               // N
  double* push_work;        // N
  double* y;                // m
  double* dy;               // m
  double* slack_diag;       // m
  double* primal_residual;  // m
  double* upper_residual;   // N
  double* dual_residual;    // N
  double* factor_value;     // factor_space
  double* pivot_inverse;    // N + 2: the inverse pivots, and the callees' double scratch
  // Ints.
  int32_t* col_bound_code;        // n
  int32_t* slack_bound_code;      // m
  int32_t* matrix_start;          // n + 1
  int32_t* quad_start;            // n + 1
  int32_t* matrix_end;            // n
  int32_t* factor_first;          // N
  int32_t* factor_last;           // N
  int32_t* var_state;             // N
  int32_t* pivot_order;           // N
  int32_t* pivot_rank;            // N + 2
  int32_t* factor_index;          // factor_space
  int32_t* barrier_class_ranges;  // 16
  // Null: the shifted terms alone (a linear problem, or no column shifted).
  QuadraticOrigin* origin = nullptr;
};

// Counters of one solve, written by iterate_barrier and solve_barrier_problem.
struct BarrierSolveCounters {
  int32_t iteration_count = 0;
  int32_t corrector_count = 0;
  int32_t removed_col_count = 0;  // var_state -2 or below at the end of the preparation
  int32_t removed_row_count = 0;
  int64_t factor_nonzeros = 0;
  int64_t budget_nonzeros = 0;
  int32_t factor_time = 0;        // hundredths of a second in the numeric factorisations
};

// Ints of the driver's int work block: the permutation of the classes, the
// dense-column marks and ordering-graph arrays, the cache blocks, the
// factorisation's lists, and the scratch of the analysis, the augmented
// factorisation and the symbolic recomputation (whichever is largest).
int64_t iterate_barrier_work_ints(const barrier_params& params);

void iterate_barrier(barrier_params& params, const BarrierIterateArrays& arrays, int32_t* int_work,
                     int32_t& status, double& primal_objective, BarrierSolveCounters& counters,
                     double& objective_constant, double objective_scale);

}  // namespace kl

#endif
