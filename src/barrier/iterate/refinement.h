// Solves with the barrier factor that measure and improve their accuracy:
// iterative refinement and two Krylov refinements preconditioned by the
// factor itself.
//
// Interface summary
//   solve_with_refinement(params, factor, point, v, reduced_rhs, residual,
//       upper_residual, solve)
//     On entry v holds the right-hand side over all positions. On return the
//     Cholesky-part positions of v (ranks in_place_count+1..pivot_count) hold
//     the solution, the in-place column positions still their right-hand side
//     after the in-place elimination; the caller finishes them with
//     solve_backward_supernodal over ranks 1..in_place_count.
//   refine_by_krylov(params, factor, point, v, reduced_rhs, work,
//       upper_residual, solve), refine_by_krylov_alt(...)
//     Improve the Cholesky-part solution in v of K~ v = reduced_rhs (K~ as
//     multiply_reduced_system applies it): preconditioned conjugate
//     gradients returning their best iterate, and a quasi-minimal-residual
//     Lanczos variant returning its last one.
//
// Arguments (1-based arrays):
//   factor             the factor (BarrierFactorView): inverse pivots by
//                      rank, the diagonal of K by position, the lists
//   point              upper, x, s: what upper_residual is restored from
//   v, reduced_rhs     by position; reduced_rhs (b~) is an output of
//                      solve_with_refinement (v after the in-place ranks are
//                      eliminated, over the active positions) and an input of
//                      the Krylov refinements
//   residual, work     by position, n+m+1 doubles each; solve_with_refinement
//                      also lends `residual` to the supernodal solves
//   upper_residual     scratch (n+m+1 doubles); on return it holds
//                      upper - x - s again over the boxed positions (class
//                      ranges 3..12), except after a plain solve (mode 4 from
//                      MAXREF < 1 or a negative mode), which leaves it alone
//   solve              RefinementSolve, see there
// params.MAXREF is the driver's limit of refinement steps for this solve.
#ifndef KLSOL_BARRIER_ITERATE_REFINEMENT_H
#define KLSOL_BARRIER_ITERATE_REFINEMENT_H

#include <cstdint>

#include "barrier/barrier_params.h"

namespace kl {

// Refinement mode. On entry: -1 plain solve, 0 measure and set the targets
// and then solve plainly, 1 iterative refinement. On return: 0 both reached
// accuracies below their targets, 1 within 1/TRES1 of them, 2 stopped by
// MAXREF or its own test, 3 the residual grew and the previous solution was
// put back (iterative refinement) or the Krylov iteration ended short, 4 no
// refinement was done.
enum RefinementMode : int32_t {
  REFINE_PLAIN_SOLVE = -1,
  REFINE_TARGETS_MET = 0,
  REFINE_NEAR_TARGETS = 1,
  REFINE_STOPPED = 2,
  REFINE_FELL_SHORT = 3,
  REFINE_NOT_DONE = 4,
};

// What a solve with the barrier factor reads: the factor as the numeric
// factorisation leaves it, and the matrix and quadratic lists for the
// products with the reduced system. All 1-based.
struct BarrierFactorView {
  const double* inverse_pivots;  // by rank (the factorisation leaves them in `diag`)
  const double* diag_copy;       // by position, the diagonal of K
  const int32_t* pivot_order;
  const int32_t* factor_first;
  const int32_t* factor_last;
  const int32_t* factor_index;
  const double* factor_value;
  const int32_t* matrix_start;
  const int32_t* matrix_end;
  const int32_t* quad_start;
  const int32_t* supernode_end;
  const int32_t* supernode_mark;
  const int32_t* class_ranges;
};

// The point whose upper residual u - x - s the refinements put back after
// borrowing the vector.
struct BoxedPoint {
  const double* upper;
  const double* x;
  const double* s;
};

// The accuracy side of one refined solve.
struct RefinementSolve {
  // Out: reached accuracies over the row and the column positions
  // (max-norms for iterative refinement, 2-norms for the Krylov ones).
  double primal_accuracy = 0.0;
  double dual_accuracy = 0.0;
  // Accuracy targets. solve_with_refinement reads and writes them (a
  // negative target is fixed and used as its magnitude, otherwise it is
  // raised to TRES2 times the right-hand side's scale); the Krylov
  // refinements only read them.
  double primal_target = 0.0;
  double dual_target = 0.0;
  // In and out, RefinementMode.
  int32_t mode = REFINE_PLAIN_SOLVE;
  // In and out: raised by the refinement or Krylov steps.
  int32_t step_count = 0;
  // One target for both parts: the dual target starts from the primal one
  // as raised, and both end as the larger.
  bool one_target = false;
};

void solve_with_refinement(const barrier_params& params, const BarrierFactorView& factor, const BoxedPoint& point,
                           double* v, double* reduced_rhs, double* residual, double* upper_residual,
                           RefinementSolve& solve);

// The three work vectors of a Krylov refinement.
struct KrylovWork {
  double* first;
  double* second;
  double* third;
};

void refine_by_krylov(const barrier_params& params, const BarrierFactorView& factor, const BoxedPoint& point,
                      double* v, const double* reduced_rhs, const KrylovWork& work, double* upper_residual,
                      RefinementSolve& solve);

void refine_by_krylov_alt(const barrier_params& params, const BarrierFactorView& factor, const BoxedPoint& point,
                          double* v, const double* reduced_rhs, const KrylovWork& work, double* upper_residual,
                          RefinementSolve& solve);

}  // namespace kl

#endif
