// The LP driver's barrier path: hands the current problem to the
// interior-point optimiser, brings its solution back into the simplex's
// arrays and maps its status to the status letter, lp_status and a message.
//
// With the crossover on (CROSS, by default for a linear problem) a barrier
// result that admits it is turned into a basis by complete_crossover and
// the primal simplex finishes from it; the crossover flag comes back 1. A
// quadratic problem, CROSS 0, a result without a crossover and an early exit
// of the crossover end with the barrier's point and no basis: the flag
// comes back 0 and the LP driver marks the solution as having no basis.
//
// The solution without a basis left in the library's arrays (stored, scaled
// terms; every position p, rows 1..nrow then the columns):
//   ARR_X[p]              the value (a row's slack of a_i x + s_i = b_i)
//   ARR_REDUCED_COSTS[p]  the reduced cost of the minimisation the simplex
//                         solves: sense_factor x (c + Qx - A'y) at a column,
//                         -sense_factor x y_i at a row
//   work vector[i]        the same row values (postsolve maps duals from it)
// Every position off its bounds' exact values is marked nonbasic between its
// bounds, so that the solution queries and postsolve take the values as
// they stand.
//
// A quadratic objective that is not convex is refused before the barrier
// runs (MSG_BARRIER_NOT_CONVEX, STATUS_REPORTED): the barrier's optimality
// conditions hold at its stationary points too, which are no optimum.
//
// The barrier's infeasible and unbounded verdicts are no proof: the LP
// driver has the simplex judge them. A run that stops without a verdict far
// out along a ray of the objective (judged in the caller's units) is given
// the unbounded verdict (MSG_BARRIER_ALONG_A_RAY), to be judged the same way.
//
// An optimal barrier status rests on tolerances the barrier loosens as it
// goes. It stands only when the returned point passes the checks of
// verify_barrier_solution against the LP tolerances (ZTOLZE, relative);
// otherwise it is treated as an unfinished result (BARRIER_ITERATION_LIMIT).
//
// With CROSS 0 a linear problem runs without a crossover, the crossover's
// starting basis kept in reserve (kCrossoverInReserve). A point that is no
// verified optimum (its rows and bounds held to kInteriorRowAccuracy too),
// or a run stopped short of the iteration limit (BARRIER_ITERATION_LIMIT) or
// on numerical trouble (BARRIER_NUMERICAL_FAILURE), has the crossover and the
// primal simplex after all (MSG_BARRIER_CROSSOVER_AFTER_ALL): the answer then
// has a basis. Without the reserve (a quadratic problem) such a point stays
// unfinished.
#ifndef KLSOL_SOLVE_BARRIER_FRONT_H
#define KLSOL_SOLVE_BARRIER_FRONT_H

#include <cstdint>

#include "factor/simplex_state.h"
#include "problem/store.h"

namespace kl {

// What one barrier status becomes. message 0: none; letter 0: the letter
// stays U (the front end's default); lp_status LP_NOT_SOLVED: unchanged;
// status_word: the status word (32) is set.
struct BarrierOutcome {
  int32_t message = 0;
  char letter = 0;
  int32_t lp_status = LP_NOT_SOLVED;
  bool status_word = false;
};

// The table of the barrier's statuses; search: a global search is under way
// (problem flag 0x10), where an unfinished result is a node without a
// solution rather than an error.
BarrierOutcome map_barrier_status(int32_t barrier_status, bool search);

// Measures of a barrier solution, each relative to the magnitudes involved
// (see verify_barrier_solution).
struct BarrierSolutionCheck {
  double row_residual = 0.0;        // b - Ax - s over 1 + |b| + largest |a_ij x_j|
  double bound_violation = 0.0;     // beyond a bound, over 1 + |bound| (a row's: |limit of its activity|)
  double exact_violation = 0.0;     // b - Ax beyond the row's limits, over max(1, |b|, |s|, largest |a_ij x_j|);
                                    // a column beyond its bounds, over max(1, |bound|)
  double dual_residual = 0.0;       // d - (c + Qx - A'y), over the size of its terms
  double dual_infeasibility = 0.0;  // a reduced cost pushing against an absent bound, over 1 + largest |c|
  double gap = 0.0;                 // sum of |d_p| x distance to its bound (a row at b - Ax, d from c + Qx - A'y;
                                    // d against an absent bound times |x_p|, a row's largest term), over
                                    // 1 + |objective| (with and without the constant, the larger)
  double objective = 0.0;           // c'x + x'Qx/2 + the constant, stored terms
  double half_xqx = 0.0;            // x'Qx/2
  bool passed = false;
};

// How closely an interior answer must hold its rows and bounds, where a
// vertex and the simplex can take over from the point: b - Ax within the
// row's limits to this share of its largest term (and of 1), a column
// within its bounds to this share of the bound (and of 1), in the caller's
// units. A vertex holds its rows to the rounding of their sums. A point
// farther off has been seen a visible share of the objective away from the
// optimum where rows nearly parallel at the optimum meet terms far beyond
// their limits (data over 1e-7..1e7), while its residuals, duals and gap
// all pass at the tolerance: such a residual moves the optimum itself, and
// no first-order measure shows by how much.
inline constexpr double kInteriorRowAccuracy = 1e-10;

// Checks the solution in the library's arrays (layout above) against
// tolerance: every measure at most tolerance, and with `exact` the rows and
// bounds within kInteriorRowAccuracy too. constant: the objective constant
// of the problem the barrier solved.
BarrierSolutionCheck verify_barrier_solution(double tolerance, double constant, bool exact);

// Counters a test can read.
struct BarrierFrontStats {
  int64_t runs = 0;                   // run_barrier calls
  int64_t solutions_without_basis = 0;  // runs ended with no basis
  int64_t crossovers = 0;             // complete_crossover calls
  int32_t last_crossover_status = 0;  // as complete_crossover returned it
  int64_t unverified_optima = 0;      // BARRIER_OPTIMAL that failed the checks, treated as BARRIER_ITERATION_LIMIT
  int64_t unverified_postsolved = 0;  // optima whose postsolved solution failed the checks (MSG_BARRIER_POSTSOLVE_UNVERIFIED)
  int64_t stalls_along_a_ray = 0;     // runs without a verdict far out along a ray, called unbounded
  int64_t crossovers_after_all = 0;   // runs without a crossover asked whose point failed: crossed over
  int32_t last_barrier_status = 0;    // as run_barrier returned it
  int32_t last_quadratic_flag = 0;    // quadratic column count run_barrier returned
  BarrierSolutionCheck last_check;    // of the last BARRIER_OPTIMAL
};
extern BarrierFrontStats barrier_front_stats;

// After postsolve of a barrier optimum without a basis: the checks of
// verify_barrier_solution on the original problem (for a linear problem
// with its rows and bounds held to kInteriorRowAccuracy). False
// (MSG_BARRIER_POSTSOLVE_UNVERIFIED) when they fail; the LP driver then has
// the simplex solve the problem.
bool confirm_postsolved_barrier_optimum();

// The barrier path of optimise_lp in its mode. crossover_flag: out, 1
// when a basis was reached by crossover, else 0. Leaves status_letter,
// lp_status (as the table sets it), objval, the solution arrays and the
// status word.
void barrier_front(OptimiseMode mode, int32_t& crossover_flag);

}  // namespace kl

#endif
