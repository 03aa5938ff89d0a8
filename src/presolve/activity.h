// What presolve derives about rows: a row-wise copy of the live matrix and
// every row's activity range over its columns' working bounds, kept up to
// date as column bounds tighten.
//
// Working bounds of a column j: search_upper(j), search_lower(j)
// (ARR_WORK_UPPER, ARR_WORK_LOWER), clipped to +-1e8; status bits 0x8000 /
// 0x800 say whether they are finite. At a row position i the same arrays hold
// the finite parts of the row's maximum and minimum activity; the counts
// below say how many terms those sums leave out because the bound they need
// is infinite.
#ifndef KLSOL_PRESOLVE_ACTIVITY_H
#define KLSOL_PRESOLVE_ACTIVITY_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "presolve/rounding.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/page_allocator.h"

namespace kl {

struct RowLimits;

// Row-wise copy of the live matrix: per entry the column position and the
// index of the element in the column-wise arrays (4, 5), so that it stays
// valid while coefficient values change. Rows count from 1: row i's entries
// are start[i] .. start[i + 1] - 1 (1-based entry numbers; index 0 unused).
struct PresolveRowCopy {
  std::vector<int32_t> start;
  PageVector<int32_t> column;
  PageVector<int32_t> element;
};
extern PresolveRowCopy presolve_row_copy;

// Per row (index 1..nrow; 0 unused).
struct PresolveActivityCounts {
  std::vector<int32_t> max_infinite;  // row_max_infinite_count
  std::vector<int32_t> min_infinite;  // row_min_infinite_count
  std::vector<int32_t> positive;      // row_positive_count: live entries > 0
  std::vector<int32_t> negative;      // row_negative_count: live entries <= 0
};
extern PresolveActivityCounts presolve_activity;

// Working bounds beyond this magnitude count as infinite.
inline constexpr double kPresolveInfinity = 1e8;

// For every live row (index 1..nrow; 0 unused), the largest magnitude of
// the terms that made or make its activity and its limits: |a| times the
// value of a column fixed in it or the larger finite bound of a live one
// (unless live_columns is false: then what made its limits only), and its
// right-hand side rhs[i]. The scale of the rounding those carry.
std::vector<double> row_term_magnitudes(const OneBased<double>& rhs, bool live_columns = true);

// Row i's entry of row_terms (rounding.h), computed for every row over the
// work vector when first asked for.
double row_term_scale(int32_t i);
// row_terms taken now over these right-hand sides (the elimination's,
// whose work vector holds shifted ones).
void take_row_terms(const OneBased<double>& rhs);
// What row i's limits may be off by: kTermRoundingShare of the largest
// term that made them (row_terms, its range) and the errors its
// right-hand side and slack bounds took in.
double row_limit_error(int32_t i);

// A row's limits alone (an empty row's right-hand side, a singleton row's
// bound), or its minimum or maximum activity with them.
enum class ActivitySide { none, minimum, maximum };

// What row i's limits and activity sums may be off by. limit_terms:
// row_limit_error; min_terms and max_terms the same with the
// terms that activity took in (min_history, max_history); min_side and
// max_side, the errors of the working bounds summed into that activity,
// each times its coefficient.
struct RowRounding {
  double limit_terms = 0.0;
  double min_terms = 0.0;
  double max_terms = 0.0;
  double min_side = 0.0;
  double max_side = 0.0;
  double terms(ActivitySide side) const {
    return side == ActivitySide::minimum ? min_terms : side == ActivitySide::maximum ? max_terms : limit_terms;
  }
  double inherited(ActivitySide side) const {
    return side == ActivitySide::minimum ? min_side : side == ActivitySide::maximum ? max_side : 0.0;
  }
};
RowRounding row_rounding(int32_t i);
// A row's rounding, worked out the first time a bound step through the row
// needs it: most rows of a pass give no step, and the sums walk the row.
// Nothing a walk changes comes before the first need, so the sums are those
// the row had when the walk began.
class RowRoundingOnDemand {
 public:
  explicit RowRoundingOnDemand(int32_t row) : row_(row) {}
  RowRounding& get() {
    if (!ready_) {
      value_ = row_rounding(row_);
      ready_ = true;
    }
    return value_;
  }

 private:
  int32_t row_;
  bool ready_ = false;
  RowRounding value_;
};
// Error of the bound that a row implies on a column of coefficient a (not
// 0) through one side of its activity, whose error over all its terms is
// side_error: the rounding of the row's terms and the errors of the other
// columns' bounds, over |a|. The column's own term, and its error
// (own_error), cancel out of the bound.
double implied_bound_error(double terms, double side_error, double a, double own_error);

// Whether bounds or limits that meet within their rounding are passed
// over as no conflict. Not once columns have been fixed by their reduced
// costs: a conflict found then sends the problem back to the simplex as
// loaded, while the fixings, which may have cut off the ray of an
// unbounded problem, would otherwise reach the optimiser.
bool rounding_excuses_conflicts();
// Working bounds that cross by no more than this are no conflict: their
// errors may make up the difference.
inline double crossing_tolerance(double tolerance, double lower_error, double upper_error) {
  return std::max(tolerance, lower_error + upper_error);
}
// Whether a crossing (a positive amount by which a lower bound or limit lies
// above its upper one) is within the errors the two carry while rounding may
// excuse a conflict: the caller then passes it over, and the pass is counted
// in presolve_rounding_passes.
bool crossing_excused(double crossing, double tolerance, double lower_error, double upper_error);

// Beyond this share of its scale, a bound's error leaves nothing of what
// the bound says. The errors are far above the roundings they stand for:
// over the Netlib LPs no implied bound's comes within a thirtieth of it.
inline constexpr double kLostAccuracyShare = 1e-2;
// Whether a bound computed with `error` says nothing: its error is above
// the tolerance and above that share of its magnitude and of the width it
// leaves to the column's other bound (when that is finite). Such a bound
// is not used.
inline bool accuracy_lost(double bound, double error, double other_bound, bool other_finite, double tolerance) {
  const double scale = std::max(std::fabs(bound), other_finite ? std::fabs(other_bound - bound) : 0.0);
  return error > std::max(tolerance, kLostAccuracyShare * scale);
}

// One step of a row walk that narrows its columns' working bounds: the
// bounds row i (limits as the walk takes them) implies on column k of
// coefficient a through the finite part of its activity, with their
// errors. code: 1 the lower bound, 2 the upper bound, 3 both tighten by
// more than ZTOLZE. A bound whose accuracy is lost is no part of the step,
// and a step whose bounds would cross within their errors is no step
// (code 0): what the row implies is lost in its rounding.
struct ImpliedStep {
  int32_t code = 0;
  double lower = 0.0;
  double upper = 0.0;
  double lower_error = 0.0;
  double upper_error = 0.0;
};
ImpliedStep implied_step(int32_t i, const RowLimits& limits, int32_t k, double a, RowRoundingOnDemand& rounding);
// Column k's working bounds and their errors, as a walk keeps them to put
// them back when a step's bounds cross.
struct WorkingBounds {
  double lower = 0.0;
  double upper = 0.0;
  double lower_error = 0.0;
  double upper_error = 0.0;
};
WorkingBounds working_bounds_of(int32_t k);
void restore_working_bounds(int32_t k, const WorkingBounds& bounds);
// Writes the step's bounds and errors into column k's working bounds (for
// tighten_column_bound to take up).
void apply_implied_step(int32_t k, const ImpliedStep& step);
// The walk's row, once the step holds: the errors of k's bounds in its
// sums are the step's (a bound that was infinite was in no sum), and its
// terms take k's new ones.
void note_implied_step(RowRounding& rounding, int32_t k, double a, const ImpliedStep& step, const WorkingBounds& before,
                       bool lower_was_finite, bool upper_was_finite);

// spare: free slots after each row's entries (1 for the elimination pass,
// whose end marker is column 0).
void build_presolve_row_copy(int32_t spare);
// The same copy (no spare slots), its rows sized by the live counts of the
// last compute_row_activity_bounds: meant for right after that sweep, when
// they still hold; when they do not, the copy is built as above.
void build_presolve_row_copy_after_sweep();
void compute_row_activity_bounds();
// One sweep of the rows over the working bounds of their columns. Returns 0,
// or the first column whose working bounds crossed (the rows cannot all
// hold), with conflict_row the row that crossed them; the sweep stops there.
// With the round's tracing on, the rows that set each bound are recorded.
int32_t derive_implied_column_bounds(int32_t& conflict_row);

// What one implied-bounds pass dropped: bounds of columns that a row
// implies anyway, and the columns left free by it. ran: false when the
// pass does not apply (dual simplex, global search, IFPRES 2; pass 2 only
// with IFPRES 3 or more).
struct DroppedBounds {
  bool ran = false;
  int32_t lower = 0;
  int32_t upper = 0;
  int32_t freed = 0;
};
// pass 2, then derive_implied_column_bounds, then pass 1.
DroppedBounds derive_implied_bounds_pass(int32_t pass);

// Applies a changed working bound of one column and keeps the activity data
// in step. code: 1 lower changed, 2 upper changed, 4 write the bounds into
// the problem (fixing a column whose bounds meet), 8 leave the row copy's
// order alone. Returns 0 (lower handled), 1 (upper handled), -k (column
// fixed and taken out of k live rows) or -(nrow + 1) (bounds cross).
int32_t tighten_column_bound(int32_t code, int32_t column, double old_lower, double old_upper);
// Whether column j is integer at the value v, so that a bound there rounds
// to an integer inside the search: an integer column, or a partial integer
// below its limit (from the limit up it is continuous).
bool integer_at(int32_t j, double v);

// Releases the row copy and the counts.
void free_presolve_activity();

}  // namespace kl

#endif
