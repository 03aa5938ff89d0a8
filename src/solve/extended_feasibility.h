// Whether the rows and bounds of a small problem admit a point at all,
// decided by a phase 1 carried in 113-bit arithmetic: the last word on an
// infeasible verdict that no certificate reaching the infinite value
// proves.
//
// The optimisers work in doubles. Where a problem's only points lie far
// out along rows that part by less than a double's rounding of their
// terms (scaled LP 240098 {8,10}: parallel to 1e-17 of their entries, its
// points start at values of 2.3e18), every run and every judge stands at
// values of some 50, the phase-1 multipliers there prove no point exists
// short of 1.5e14, and nothing the doubles can pivot on leads further. A
// problem truly infeasible with a proof of that reach looks the same in
// doubles; 113 bits tell them apart.
//
// The phase 1 is a dense bounded simplex on the tableau of the rows
// a x + s = b (the library's own form: each row's slack s between the
// limits its stored bounds give), started from the slack basis, pricing by
// the largest reduced cost and by the lowest index (which cannot cycle)
// once a run of steps has moved nothing. Every column is held within the
// infinite value as well as its bounds: a point the library cannot report
// (a value of 1e20 reads as infinite) is no point here. The point it ends
// with is refined, put within its bounds and checked afresh on the data:
// only one that holds every row to 1e-26 of its terms, far below the
// rounding of the doubles the data are stored in, counts as feasible; a
// phase 1 that ends short of one, or is cut off, decides nothing. A
// problem infeasible only by the rounding of its data (1e-17 of a row's
// terms) is infeasible here.
//
// Only small problems are taken (the tableau is dense and each step costs
// rows x positions operations in software arithmetic): up to
// kExtendedFeasibilityCells entries, and at most a bounded number of steps.
#ifndef KLSOL_SOLVE_EXTENDED_FEASIBILITY_H
#define KLSOL_SOLVE_EXTENDED_FEASIBILITY_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kl {

// Rows x (rows + columns + 1): 40 rows of 60 columns is 4,040.
inline constexpr size_t kExtendedFeasibilityCells = 6000;

enum class ExtendedFeasibility {
  kNotDecided,  // too large, cut off, or the point it ended with failed its check
  kFeasible,    // a point within the infinite value holds every row and bound
  kInfeasible,  // phase 1 ended with a least sum of infeasibilities above the rounding
};

struct ExtendedFeasibilityResult {
  ExtendedFeasibility verdict = ExtendedFeasibility::kNotDecided;
  int32_t steps = 0;
  double largest_value = 0.0;  // of the point's columns in the caller's units, where it is feasible
  // The vertex a feasible end stands at: the positions basic there, and the
  // nonbasic ones at their upper bound (the others at their lower bound, a
  // free one at zero). decide_feasibility numbers them as its tableau does
  // (the columns, then the rows' slacks, from 0); current_problem_feasibility
  // as the library does.
  std::vector<int32_t> basic;
  std::vector<int32_t> at_upper;
};

// A problem in the library's form: rows a x + s = rhs with each slack s
// within [slack_lower, slack_upper], columns within [col_lower, col_upper]
// and, whatever their bounds, within +-col_limit. A bound of magnitude
// 1e20 or more is absent. a is dense, row by row.
// A basic position may lie beyond a bound by its room (slack_room,
// col_room; none where they are empty): a nonbasic one sits on the bound
// itself, so that the vertex found misses each limit by no more than its
// room when its nonbasic positions are put on the limits as stored.
struct DenseFeasibilityProblem {
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<double> a;
  std::vector<double> rhs, slack_lower, slack_upper;
  std::vector<double> col_lower, col_upper, col_limit;
  std::vector<double> slack_room, col_room;
};

ExtendedFeasibilityResult decide_feasibility(const DenseFeasibilityProblem& p);

// How a problem is widened: each finite limit of a row and bound of a
// column moved out (kLimits: feasible exactly where a point within that
// tolerance exists), or given as room to the basic positions only
// (kBasicRoom: a vertex found holds the limits as stored to that
// tolerance, its nonbasic positions on them).
enum class Widening { kLimits, kBasicRoom };

// The current problem as stored (spare rows left out, integrality too),
// each column held within the infinite value in the caller's units. With
// `widen` > 0 it is widened as `how` says, by widen x max(1, |limit|) in
// the caller's units, the room the optimum check allows.
DenseFeasibilityProblem current_feasibility_problem(double widen = 0.0, Widening how = Widening::kLimits);

// decide_feasibility of the current problem (widened as above), or
// kNotDecided without building it where it is too large.
ExtendedFeasibilityResult current_problem_feasibility(double widen = 0.0, Widening how = Widening::kLimits);

struct ExtendedFeasibilityStats {
  int64_t decided_feasible = 0;
  int64_t decided_infeasible = 0;
  int64_t not_decided = 0;
};
extern ExtendedFeasibilityStats extended_feasibility_stats;

}  // namespace kl

#endif
