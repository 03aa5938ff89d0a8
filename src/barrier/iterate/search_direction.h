// The barrier's system diagonal and its predictor-corrector search direction.
//
// Interface summary
//   build_barrier_diagonal(params, arrays, complementarity_level)
//     Reads x, y, s, z, w, var_state and the matrix of `arrays`.
//     diag (by position) := the diagonal of K for this iteration: columns
//     -(z/x + w/s) after the soft and hard floors (free columns from the
//     free-column term), rows x/z or 1/(z/x + w/s), equality rows 0 or their
//     regularisation; slack_diag (by row) := the row regularisation rho.
//     sigma = min(1, max(mean_complementarity, TZER)), from the
//     caller.
//     The caller subtracts Q_jj from the column entries.
//   build_trial_diagonal(params, ranges, diag, quad_diag, weight,
//       regularise_equality)
//     diag := the diagonal of the trial factorisation and of the
//     least-squares start; weight comes in as LSQWEIGHT and goes out as the
//     weight used (1 for a linear objective).
//   compute_search_direction(params, factor, point, residuals, work,
//       direction, var_state, scalars, pair_count, complementarity)
//     One predictor solve, the barrier parameter mu, one corrector solve kept
//     or dropped (a dropped one may be followed by a pure centring solve).
//     Out: the direction, and in `scalars` its step lengths, mu, the
//     corrector count (0 or 1), the two solve tolerances (targets in,
//     tolerances out), the last solve's refinement steps; complementarity
//     (in: the total) := the predicted average complementarity after the
//     step; var_state over the free, lower-bounded and equality classes, and
//     iteration_flags bits 0x10, 0x20, 0x40, 0x100 (bits above 0x8 cleared
//     on entry).
//
// Arrays are 1-based in class order (variable_classes.h); x, s, z, w, dx,
// dz, dw, upper, upper_residual, dual_residual, diag_copy by position; y,
// dy, primal_residual, slack_diag by row. The factor is as the numeric
// factorisation leaves it: inverse pivots by rank in `diag`, diag_copy the
// diagonal of K by position. The lent vectors (DirectionWork) lose their
// contents. dz and dw also serve as work vectors of the Krylov fall-backs.
// upper_residual is rewritten to upper - x - s over the boxed positions by
// refined solves.
#ifndef KLSOL_BARRIER_ITERATE_SEARCH_DIRECTION_H
#define KLSOL_BARRIER_ITERATE_SEARCH_DIRECTION_H

#include <cstdint>

#include "barrier/barrier_params.h"
#include "barrier/iterate/iteration_driver.h"
#include "barrier/iterate/refinement.h"

namespace kl {

inline constexpr int32_t kPredictorSolveGrew = 0x10;
inline constexpr int32_t kCorrectorSolveGrew = 0x20;
inline constexpr int32_t kCorrectorRaisesComplementarity = 0x40;
inline constexpr int32_t kCorrectorSolveMetTargets = 0x100;

// The complementarity level the diagonal is built for.
struct DiagonalLevel {
  double mean_complementarity;
  double sigma;
  int32_t regularise_equality;
};

void build_barrier_diagonal(const barrier_params& params, const BarrierIterateArrays& arrays,
                            const DiagonalLevel& complementarity_level);

void build_trial_diagonal(const barrier_params& params, const int32_t* ranges, double* diag,
                          const double* quad_diag, double& weight, int32_t regularise_equality);

// The iterate a direction is taken from, with the box widths.
struct BarrierPointView {
  const double* x;      // by position
  const double* s;      // by position, boxed positions
  const double* z;      // by position
  const double* w;      // by position, boxed positions
  const double* upper;  // by position, box widths

  BoxedPoint boxed() const { return {.upper = upper, .x = x, .s = s}; }
};

// The residuals of the iterate as the direction's right-hand side reads
// them; `upper` (u - x - s) is also borrowed by the refined solves.
struct DirectionResiduals {
  const double* primal;  // by row
  const double* dual;    // by position
  double* upper;         // by position
};

// The direction: dx, dz, dw by position, dy by row. In and out: the
// correctors start from it and replace it when they improve it.
struct BarrierDirection {
  double* dx;
  double* dy;
  double* dz;
  double* dw;
};

// Vectors lent to the direction's solves; contents lost. Each holds a trial
// direction while it is judged, and a solve's companion vector before.
struct DirectionWork {
  double* trial_dx;  // n + m + 1: the right-hand side, then the solution and trial dx
  double* trial_dy;  // m + 1
  double* trial_dz;  // n + m + 1: the refined solves' reduced right-hand side first
  double* trial_dw;  // n + m + 1: the refined solves' residual first
};

// The scalars one iteration's direction routines pass on to each other.
struct DirectionScalars {
  double mu = 0.0;                // in: the previous barrier parameter; out: the new one
  double alpha_p = 0.0;           // out: step lengths of the direction
  double alpha_d = 0.0;
  double primal_tolerance = 0.0;  // in: solve targets; out: the tolerances reached
  double dual_tolerance = 0.0;
  int32_t refinement_steps = 0;   // in and out: steps of the last refined solve
  int32_t corrector_count = 0;    // out: correctors kept by the call
};

void compute_search_direction(barrier_params& params, const BarrierFactorView& factor, const BarrierPointView& point,
                              const DirectionResiduals& residuals, const DirectionWork& work,
                              const BarrierDirection& direction, int32_t* var_state, DirectionScalars& scalars,
                              int32_t pair_count, double& complementarity);

// At an optimum the directions' solves leave the rows as inexact as their
// targets allow, and those targets follow the whole right-hand side, where
// the complementarity terms outweigh the primal residual. This closes the
// rows with the last factor: a solve for the primal residual alone (0 on
// the columns), dx = D A' dy, a step cut to the bounds, kept only while it
// shrinks the largest row residual (a few rounds, since a regularised
// factor solves a nearby system). x + s = u is kept. Work vectors (n + m +
// 1 doubles each, contents lost): ClosingWork; upper_residual is solve
// scratch and comes back as u - x - s. Returns the change of c'x + x'Qx/2
// (internal units); q_x is Qx of the returned x.
// The problem's data the closing correction reads.
struct ClosingProblem {
  const double* upper;      // by position, box widths
  const double* rhs;        // by row
  const double* cost;       // by column
  const double* quad_diag;  // by column
  // Not null: the costs and Qx about the caller's origin (the change is then
  // of c_o'x + (x + v)'Q(x + v)/2, and q_x is Q (x + v)).
  const QuadraticOrigin* origin = nullptr;
};

// What the closing correction moves: x and s, and with them Qx, the
// primal residual (by row) and upper_residual.
struct ClosingPoint {
  double* x;
  double* s;
  double* q_x;
  double* primal_residual;
  double* upper_residual;
  // A quadratic problem's duals (by position, z against the lower bound, w
  // the upper) and the gap the move may add (internal units): the move of
  // x moves the reduced costs by Q dx, and each such change counts into the
  // point's gap times the distance to the bound it pushes against, far
  // more than itself where the bounds lie far out. The move is kept only
  // while what it adds so stays within gap_room. Null: that test is left
  // out.
  const double* z = nullptr;
  const double* w = nullptr;
  double gap_room = 0.0;
};

struct ClosingWork {
  double* v;
  double* reduced_rhs;
  double* residual;
  double* saved_x;
  double* saved_s;
  double* direction;
};

double close_primal_residual(barrier_params& params, const BarrierFactorView& factor, const ClosingProblem& problem,
                             const ClosingPoint& point, const ClosingWork& work);

}  // namespace kl

#endif
