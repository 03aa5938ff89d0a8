// The LP driver's barrier path: hands the current problem to the
// interior-point optimiser, brings its solution back into the simplex's
// arrays and, when the crossover is asked for, crosses over and lets the
// primal simplex finish from the basis.
//
// The crossover is asked for by CROSS, by default for a linear problem. A
// quadratic problem has no vertex to go to and gets none, whatever CROSS
// says. A run that ends without a basis (no crossover asked, a status that
// admits none, a quadratic objective) leaves the barrier's point, which the
// LP driver has decide_barrier_verdict judge (solve/barrier_verdict.h). A
// linear problem run without a crossover keeps the crossover's starting
// basis for it, so that a point the verdict refuses can still be crossed
// over (cross_over_barrier_point).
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
#ifndef KLSOL_SOLVE_BARRIER_FRONT_H
#define KLSOL_SOLVE_BARRIER_FRONT_H

#include <cstdint>
#include <vector>

#include "factor/simplex_state.h"
#include "solve/complete_crossover.h"

namespace kl {

// How a barrier run ended for the LP driver.
enum class BarrierEnd : int32_t {
  kPoint,      // the barrier's point without a basis: the verdict decides
  kCrossover,  // the crossover ran: with a basis the primal simplex finished from it
               // (CrossoverResult::kDone); otherwise it ended early, without
               // a basis
  kNoRun,      // no point: no problem to solve (MSG_NO_PROBLEM), or the status
               // word was set before or by the run
};

// The crossover's start for a point the verdict refuses, kept aside while
// the verdict is decided (a postsolve of the point runs meanwhile): the
// barrier's values, row duals and reduced costs as run_barrier returned
// them, the status words before the point was marked without a basis, and
// the starting basis's classes, by position (row duals by row). The
// positions are those of the problem the barrier ran on: the LP driver drops
// the start when it gives a presolved problem up for the one loaded.
struct CrossoverStart {
  bool kept = false;  // a problem without positions has a start too
  std::vector<double> values;
  std::vector<double> row_duals;
  std::vector<double> reduced_costs;
  std::vector<int32_t> status;
  std::vector<int32_t> classes;
};

struct [[nodiscard]] BarrierRun {
  BarrierEnd end = BarrierEnd::kNoRun;
  int32_t status = 0;              // as run_barrier returned it
  bool quadratic = false;
  double objective_constant = 0.0; // of the problem the barrier solved
  CrossoverStart start;            // kPoint of a linear problem without a crossover asked
};

// The barrier path of optimise_lp in its mode. Leaves objval, the solution
// arrays and, after a crossover, the primal's status letter; after an early
// end of the crossover its outcome (letter C, U, or MSG_BARRIER_SPACE_SHORT
// and the status word).
BarrierRun barrier_front(OptimiseMode mode);

// The crossover from the barrier's point after all, from the start kept in
// the run, then the primal simplex from its basis; an early end is reported
// as barrier_front reports it.
void cross_over_barrier_point(OptimiseMode mode, const BarrierRun& run);

// Counters a test can read.
struct BarrierFrontStats {
  int64_t runs = 0;                     // run_barrier calls
  int64_t solutions_without_basis = 0;  // runs ended with no basis
  int64_t crossovers = 0;               // complete_crossover calls
  int64_t crossovers_after_all = 0;     // points without a crossover asked that the verdict refused: crossed over
  int32_t last_barrier_status = 0;      // as run_barrier returned it
  int32_t last_quadratic_flag = 0;      // quadratic column count run_barrier returned
};
extern BarrierFrontStats barrier_front_stats;

}  // namespace kl

#endif
