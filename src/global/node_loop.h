// The node loop: takes one node (restored from its record, or the child
// just made), solves its LP by re-optimisation, fixes binaries by their
// reduced costs, runs the cut-manager callbacks, and then records an integer
// solution, drops the node (infeasible or cut off) or branches; it dives on
// until the dive decision sends it back to the active-node table, or until
// a limit, a stop request or an error ends it with a node stop code.
//
// Interface summary:
//   branch_and_bound_loop(code)        the loop; code: NodeStopCode, negated
//                                      for the codes that are errors or stops
//   solve_node(cut_off)                the current node's LP; cut_off = 1 when
//                                      the node is dropped without its result;
//                                      otherwise lp_status is a verdict that
//                                      stands (an optimum that passes the
//                                      check of an optimum, a confirmed
//                                      infeasibility, the dual's cut-off),
//                                      or one that stops the search
//   node_lp_unsettled()                after solve_node: no verdict, even with
//                                      the LP solved again (lp_status
//                                      LP_UNFINISHED, letter Z)
//   run_node_callbacks(mode)           CM (0) or TCM (1) until it returns 0
//                                      (rows it added then go to the pool)
//   measure_integer_infeasibilities()  search.fractional_count at the values
//   set_nonbasic_values()              the value of every position (ARR_X)
//                                      (these two in node_values.cpp, below
//                                      the cut rounds that measure too)
//   settle_integer_columns()           an integer node's point with every
//                                      integer column within ZTOLIS of its
//                                      integer, or refused
//   fix_by_reduced_cost()              binaries fixed against the cut-off
//   record_integer_solution(code)      the incumbent, its file and copies
//   write_solution_copy()              the previous solution file kept under
//                                      a numbered name (IPKEEP; the names
//                                      are runtime/result_files.h's)
//
// Every objective comparison is made in the internal objective units:
// objval against search.scaled_cutoff (CUTOFF times the objective scale).
#ifndef KLSOL_GLOBAL_NODE_LOOP_H
#define KLSOL_GLOBAL_NODE_LOOP_H

#include <cstdint>
#include <string>

namespace kl {

// The loop's pending work when it leaves a dive (see choose_next_node).
enum PendingWork : int32_t {
  PENDING_NOTHING = 0,
  PENDING_IMAGE = 1,                  // the image
  PENDING_IMAGE_AND_PAIR = 2,         // the image and the current node's pair
  PENDING_OTHER_CHILD = 3,            // the image's other child
  PENDING_IMAGE_AND_SWAPPED_PAIR = 4, // the image and the current pair after a swap
  PENDING_PAIR = 5,                   // the current node's pair only
};

void branch_and_bound_loop(int32_t& code);
void solve_node(int32_t& cut_off);
bool node_lp_unsettled();
void run_node_callbacks(int32_t mode);
void measure_integer_infeasibilities();
void set_nonbasic_values();

// What an integer node's point becomes before it is an integer solution.
// A column the node's bounds fix may lie off its integer by what the LP's
// bound tolerance allows (relative to the bound's size), beyond ZTOLIS:
// such columns take their integers, the row slacks, basic values and
// objective follow, and the point stands only if its rows and bounds still
// pass the check of an optimum in the caller's units; otherwise every value
// is put back and the point is refused (the node yields no solution).
enum class IntegerSettlement : int32_t {
  kIntegral,  // every integer column already within ZTOLIS: nothing moved
  kMoved,     // columns moved to their integers, and the point holds
  kRefused,   // the point at the integers breaks a row or bound
};
IntegerSettlement settle_integer_columns();
void fix_by_reduced_cost();
void write_solution_copy();

}  // namespace kl

#endif
