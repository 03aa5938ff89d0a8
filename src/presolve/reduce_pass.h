// One round of presolve reductions on the working copy of the problem.
#ifndef KLSOL_PRESOLVE_REDUCE_PASS_H
#define KLSOL_PRESOLVE_REDUCE_PASS_H

#include <cstdint>

namespace kl {

// round: 1 first, 2.. later, negative for the entity round. change := 1
// when a free column singleton was substituted out of the objective;
// conflict := the row or column behind an infeasible or unbounded outcome.
// activity_current: compute_row_activity_bounds ran last on the problem as
// the round finds it, and the round need not sweep again unless it fixes a
// column first.
void presolve_reduce_pass(int32_t round, int32_t& change, int32_t& conflict, int32_t& outcome,
                          bool activity_current = false);

// True when the last presolve_reduce_pass finished and changed nothing that
// a round reads before writing it itself: no record, removal, row limit,
// bound, cost, right-hand side, rounded-bound count or entity changed, and
// no column carried a setter or singleton mark when it began. What it did
// write is its own working data (activity sums, working bounds, row copy,
// dual bounds, the row types' round flags, the implied-bound flags of live
// columns), which a round rebuilds before reading; the setter, singleton
// and implied-lower marks it clears on every column (the last is read on
// live columns only, after the rebuild); and the objective constant (-0 to
// +0), which no round reads.
bool presolve_round_left_problem_unchanged();

// Columns fixed by the sign of their reduced cost during the current
// presolve. Such a fixing keeps an optimum when there is one, but may cut
// away every feasible point of a problem without one (unbounded): an
// infeasibility found after it proves only that there is no optimum. The
// caller of presolve_problem clears it. Kept with the round's work data
// (round_work.cpp), which the dual reductions count it in.
extern int32_t presolve_cost_fixings;

// Steps of the current presolve that its rounding decided: a bound not
// used for the error it carries, a conflict passed over within rounding, a
// reduction refused for them. The problem handed on then holds rows whose
// limits presolve could not settle, so that an infeasible verdict on it
// proves nothing of the problem as loaded. The caller of presolve_problem
// clears it. Kept beside the rounding estimates (tighten_bound.cpp).
extern int32_t presolve_rounding_passes;

// Prints the chain of rows and bounds behind an infeasibility a round found.
// side: -1 a row's minimum activity exceeds its upper limit, or a column;
// 0 a row's maximum activity is below its lower limit.
void explain_bound_infeasibility(int32_t position, int32_t side);

}  // namespace kl

#endif
