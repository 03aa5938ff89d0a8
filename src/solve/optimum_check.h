// The check every optimum passes before it stands: the point the caller will
// read is checked in the caller's units against the problem it was asked
// about (the judge of every outcome, solve/outcome_judge.h, decides what
// follows a point that fails).
//
// What the check reads (the library's arrays, stored and scaled; every
// position p, rows 1..nrow then the columns; spare rows skipped):
//   ARR_X[p]              the value (a row's slack of a_i x + s_i = b_i)
//   ARR_REDUCED_COSTS[p]  sense_factor x (c + Qx - A'y) at a column,
//                         -sense_factor x y_i at a row
// and the status words: with a basis (problem flag 0x10000 clear) a
// position is basic, at a bound or between its bounds; without one (the
// barrier's point) every position off a bound reads as between them.
//
// The measures, each the largest over the positions, in the caller's units
// (the scale factors and the objective scale undone) and in the orientation
// of a minimisation:
//   row          Ax beyond the row's limits, over max(1, |limit|): the rows
//                as the caller recomputes them from the columns' values
//   bound        a column's value beyond a bound, over max(1, |bound|)
//   dual_sign    a reduced cost r = c + Qx - A'y, or a row's -y, of the sign
//                its position forbids: with a basis, at a lower bound r < 0,
//                at an upper bound r > 0, basic, between or free r != 0
//                (absolute, the standard the infeasibility queries report
//                by); without one, r pushing against an absent bound, over
//                max(1, |c + Qx|) for a column, whose dual row
//                a_j'y + d_j = c_j + (Qx)_j has the cost for its limit
//   dual_residual  the reduced cost returned against c + Qx - A'y, over
//                max(1, |c + Qx|): it closes the column's dual row
//                a_j'y + d_j = c_j + (Qx)_j, whose limit is the cost
//   gap          without a basis, the sum of |r| x the distance to the bound
//                r pushes against, a row taken at b - Ax, over
//                max(1, |objective|). At a vertex (a linear objective, its
//                factor in hand, every other measure passed) the same for
//                the nonbasic positions whose r has the wrong sign beyond
//                its rounding, each taken as far as the basis lets its move
//                go before a basic variable meets a bound (entries of
//                B^-1 a_p within ZTETA left out, as the simplex leaves
//                them): a reduced cost within ZTOLDJ can hide a long move,
//                and the vertex beyond it a large gain. A vertex refused
//                for it is repaired by the primal pricing below those
//                reduced costs and pivoting on entries down to ZTETA. The
//                lenient standard measures it too, with every entry of
//                the solve (below)
// Each measure allows first for the rounding of the sums it takes: a share
// kRoundingShare of the magnitudes summed (|terms of Ax|, |b|, |bound|;
// |c|, |Qx|, |y_i a_ij|). The tolerance itself is held against the limit's
// size, never the terms': ZTOLZE for the row, bound and gap measures,
// ZTOLDJ for the dual ones. A row of terms 1e9 whose limit is 25 passes at
// 25 x ZTOLZE plus the rounding of 1e9 (some 1e-4), not at 1e9 x ZTOLZE.
//
// The lenient standard measures the dual ones against the terms instead: a
// reduced cost is a difference of its terms, and whether its sign tells an
// improving direction from their rounding depends on their size (1e-7
// beside terms of 1e4 does not). A column's over max(1, T), T the sum of
// the magnitudes of its dual row's terms |c| + |Qx| + sum |y_i a_ij|; a
// row's -y over what y_i weighs in its columns' dual rows, the largest
// |a_ij| / max(1, T_j) (capped at 1; an empty row's absolute). At a vertex
// of a linear objective whose factor is in hand it holds the gap as well,
// each move taken as far as every entry of B^-1 a_p lets it go, those
// within ZTETA too: a point the repairs leave stands only where those
// moves gain within ZTOLZE, whether it failed the strict standard on its
// gap or on its reduced costs. A point that fails the strict standard is
// repaired where it can be (solve/outcome_judge.h). The lenient standard
// is a fallback, not a measure of rounding: ZTOLDJ x T is 1e-7 of the
// terms, far above what the factor's duals carry (on terms of 1e9 it lets
// a reduced cost of 100 stand), so a point stands on it only once every
// repair is spent, and each time it does is counted
// (outcome_judge_stats.lenient_stood), for tests to hold to where it may
// fire.
#ifndef KLSOL_SOLVE_OPTIMUM_CHECK_H
#define KLSOL_SOLVE_OPTIMUM_CHECK_H

#include <cfloat>
#include <cstdint>
#include <vector>

#include "factor/simplex_state.h"
#include "problem/array_ids.h"
#include "runtime/arrays.h"
#include "runtime/rounding_share.h"

namespace kl {

enum class OptimumMeasure : int32_t {
  kNone,
  kRow,
  kBound,
  kDualSign,
  kDualResidual,
  kGap,
};
const char* optimum_measure_text(OptimumMeasure measure);
// The tolerance a measure is held to: ZTOLZE or ZTOLDJ.
double optimum_measure_tolerance(OptimumMeasure measure);

struct OptimumCheck {
  // The measures (above), each beyond its rounding allowance and relative to
  // its limit's size: comparable to its tolerance.
  double row = 0.0;
  double bound = 0.0;
  double dual_sign = 0.0;
  double dual_residual = 0.0;
  double gap = 0.0;
  // The dual measures by the lenient standard (below), and whether every
  // measure passes by it.
  double dual_sign_lenient = 0.0;
  double dual_residual_lenient = 0.0;
  bool lenient = true;
  // A quadratic objective's value at the point (stored terms, the constants
  // included) and the magnitudes of its terms, when objective_known: a
  // linear objective's, and one without the arrays of a point, are not
  // computed.
  double objective = 0.0;
  double objective_terms = 0.0;
  bool objective_known = false;
  // The measure farthest beyond its tolerance (kNone: the point passes) and
  // the position where it was found (0 for the gap).
  OptimumMeasure refused_by = OptimumMeasure::kNone;
  int32_t position = 0;
  // The tolerances on the stored values that keep every offender within
  // the caller's: of the primal values (ZTOLZE's units) and of the reduced
  // costs (ZTCOST's); ZTOLZE and ZTCOST themselves where nothing offends.
  double stored_primal_tolerance = 0.0;
  double stored_dual_tolerance = 0.0;
  // The largest share of a row's tolerance that the rounding allowance of
  // its terms took, over the rows the point misses by more than the
  // tolerance (their activity at its values summed exactly): above 1 the
  // rounding, not the tolerance, passed such a row. At most 1, the point
  // holds every row to within twice its tolerance.
  double row_rounding = 0.0;
  // The row where that share is largest, and how far the point misses it
  // (its activity summed exactly) in the check's measure.
  int32_t row_rounding_position = 0;
  double row_rounding_miss = 0.0;
  bool passes() const { return refused_by == OptimumMeasure::kNone; }
  // The value of the refusing measure (0 when the point passes).
  double refusing_value() const {
    switch (refused_by) {
      case OptimumMeasure::kRow: return row;
      case OptimumMeasure::kBound: return bound;
      case OptimumMeasure::kDualSign: return dual_sign;
      case OptimumMeasure::kDualResidual: return dual_residual;
      case OptimumMeasure::kGap: return gap;
      case OptimumMeasure::kNone: break;
    }
    return 0.0;
  }
  bool primal_offends() const { return row > 0.0 || bound > 0.0; }
  bool dual_offends() const { return dual_sign > 0.0 || dual_residual > 0.0 || gap > 0.0; }
};

// Checks the point in the library's arrays (layout above). Nothing changes.
[[nodiscard]] OptimumCheck check_optimum();

// The arrays a point's measures read (the layout above), by position; the
// matrix by columns.
struct PointArrays {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> row = int_array(ARR_ELEM_ROW);
  OneBased<double> value = real_array(ARR_ELEM_VALUE);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  bool complete() const { return status && lower && upper && x && rhs && cost && start && row && value && d; }
};

// caller_value_factor (problem/scale_exponents.h) by position, entry 0
// unused.
std::vector<double> caller_value_factors(OneBased<int32_t> status);

// Qx over the stored upper lists (an off-diagonal entry is held once there
// and counts for both of its columns), by position; zeros without a
// quadratic objective. With `sizes`, also the sum of the magnitudes of each
// product's terms.
std::vector<double> quadratic_products(OneBased<double> x, std::vector<double>* sizes = nullptr);

// Counters a test can read.
struct OptimumCheckStats {
  int64_t checks = 0;
  int64_t refused = 0;             // optima whose point failed
  int64_t primal_passes = 0;       // tightened primal runs from a refused point
  int64_t restored = 0;            // refused optima that passed after the primal
  int64_t unfinished = 0;          // optima still refused at the end: the run unfinished
  OptimumCheck last;               // of the last check
};
extern OptimumCheckStats optimum_check_stats;

// The basic values of a basis with a valid factor solved afresh and refined
// against the rows, and ARR_X set from them: the values a run updated pivot
// by pivot, on an ill-conditioned basis too, hold the rows in the caller's
// units. The objective follows them. Nothing without a basis or factor, or
// with a quadratic objective. `wide`: refined in two doubles
// (wide_basic_values), each value then rounded to one.
void refresh_basic_values(bool wide = false);

// The largest violation of the rows and bounds, in the check's measure
// (the caller's units, over max(1, |limit|)), at the point a basis makes
// with its basic values carried in two doubles (wide_basic_values): where
// terms of 1e18 round the rows in one double by more than their tolerance,
// the basis' own point may still hold them, and then the problem is
// feasible. The rows are measured by their residual at those values, the
// bounds by the values themselves. Infinity without a basis and a valid
// factor, on a presolved form (the columns presolve took out have no value
// there), and where a column's value (basic, or held between its bounds)
// is one the library cannot tell from an infinite one.
double wide_basis_violation();

// One step of iterative refinement of the duals of a basis with a valid
// factor (not renumbered): the rows' reduced costs corrected so that the
// basic positions price at zero, and every column's priced afresh from
// them. On an ill-conditioned basis the duals a factor gives can leave a
// residual the check refuses, at a point whose values are the optimum's.
// False where nothing was refined (no such factor, a quadratic objective).
bool refine_reduced_costs();

}  // namespace kl

#endif
