// The writes of the rounding API: each puts a value into the problem's or
// presolve's arrays and records the error it carries, and shows the write
// to the rounding check's watch.
#include "presolve/rounding.h"

#include "presolve/reduce_pass.h"
#include "presolve/rounding_check.h"
#include "problem/array_ids.h"

namespace kl {

// Stores a value, updates the matching error entry in presolve_rounding, then reports the write to
// the watch. A replaced right-hand side or column bound replaces its error, a folded term adds to
// it, and a slack bound can only raise it. Moving a limit into the right-hand side moves its error
// along. The vectors last for the whole presolve, so begin_presolve_rounding has to run before its
// first write.
PresolveRounding presolve_rounding;

void begin_presolve_rounding() {
  // Empty vectors read as 0 at every index, so no sizing is needed here.
  presolve_rounding = PresolveRounding{};
  presolve_cost_fixings = 0;
  presolve_rounding_passes = 0;
}

void set_rhs(OneBased<double> rhs, int32_t i, double value, double error) {
  rhs[i] = value;
  set_rounding_entry(presolve_rounding.rhs_error, nrow, i, error);
  note_rounded_write(rhs, i);
}

void copy_rhs(OneBased<double> to, OneBased<double> from) {
  for (int32_t i = 1; i <= nrow; ++i) to[i] = from[i];
  note_rounded_writes(to, 1, nrow);
}

// Folding a term of 4 with error 1e-9 into a right-hand side of 10 leaves 6, adds 1e-9 to the
// row's error and raises its folded term to at least 4.
void fold_into_rhs(OneBased<double> rhs, int32_t i, double term, double error, double magnitude) {
  rhs[i] -= term;
  add_rhs_error(i, error);
  set_rounding_entry(presolve_rounding.folded_terms, nrow, i, magnitude, true);
  // The right-hand side now carries the rounding of the term, and of
  // itself as it stands.
  std::vector<double>& row_terms = presolve_rounding.row_terms;
  // An empty row_terms is skipped without losing the term: folded_terms has kept its magnitude for
  // when the vector is next built.
  if (row_terms.size() == static_cast<size_t>(nrow) + 1) {
    double& terms = row_terms[static_cast<size_t>(i)];
    terms = std::max({terms, magnitude, std::fabs(rhs[i])});
  }
  note_rounded_write(rhs, i);
}

void set_slack_bound(int32_t i, bool upper, double value, double error) {
  OneBased<double> bound = upper ? real_array(ARR_UPPER) : real_array(ARR_LOWER);
  bound[i] = value;
  // Both slack bounds of a row share one error entry. It is raised rather than set, so an exact
  // new bound on one side cannot erase the error of the other.
  set_rounding_entry(presolve_rounding.limit_error, nrow, i, error, true);
  note_rounded_write(bound, i);
}

void free_row_limits(int32_t i) {
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  lower[i] = -kInfinity;
  upper[i] = kInfinity;
  // Infinite limits carry no error, so the entry is set to 0 instead of raised.
  set_rounding_entry(presolve_rounding.limit_error, nrow, i, 0.0);
  note_rounded_write(lower, i);
  note_rounded_write(upper, i);
}

// A right-hand side of 10 with range 4 becomes 6 with slack bounds (-infinity, 0): the lower limit
// stays 6 and the upper one is gone. The range must be finite.
void move_range_into_rhs(OneBased<double> rhs, int32_t i) {
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  const double range = upper[i];
  // Reads the range's error before the entry is cleared below; in the other order the error would
  // be lost.
  fold_into_rhs(rhs, i, range, limit_error(i), std::fabs(range));
  lower[i] = -kInfinity;
  upper[i] = 0.0;
  // The limit's error is the right-hand side's now.
  set_rounding_entry(presolve_rounding.limit_error, nrow, i, 0.0);
  note_rounded_write(lower, i);
  note_rounded_write(upper, i);
}

// With right-hand side 10, slack bounds (2, 5) and range 3, the result is 8 with (0, 3), so the
// limits stay 5 and 8. The caller works out the range beforehand, as both bounds are overwritten.
void move_slack_lower_into_rhs(OneBased<double> rhs, int32_t i, double range) {
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  if (lower[i] != 0.0) fold_into_rhs(rhs, i, lower[i], limit_error(i), std::fabs(lower[i]));
  lower[i] = 0.0;
  upper[i] = range;
  note_rounded_write(lower, i);
  note_rounded_write(upper, i);
}

// These entries are magnitudes compared by maximum, so g must be positive. Vectors not yet written
// are passed over.
void divide_row_rounding(int32_t i, double g) {
  PresolveRounding& r = presolve_rounding;
  for (std::vector<double>* entries : {&r.rhs_error, &r.limit_error, &r.folded_terms, &r.row_terms})
    if (static_cast<size_t>(i) < entries->size()) (*entries)[static_cast<size_t>(i)] /= g;
}

void set_column_bound(int32_t j, bool upper, double value, double error) {
  OneBased<double> bound = upper ? real_array(ARR_UPPER) : real_array(ARR_LOWER);
  bound[j] = value;
  set_own_bound_error(j, upper, error);
  note_rounded_write(bound, j);
}

void set_working_bound(int32_t j, bool upper, double value, double error) {
  OneBased<double> bound = upper ? real_array(ARR_WORK_UPPER) : real_array(ARR_WORK_LOWER);
  bound[j] = value;
  set_working_bound_error(j, upper, error);
  note_rounded_write(bound, j);
}

// Both sides receive the same error, so fixed_value_error returns exactly that error for the
// column afterwards.
void pin_column(int32_t j, double value, double error) {
  for (const bool upper : {false, true}) {
    set_column_bound(j, upper, value, error);
    set_working_bound(j, upper, value, error);
  }
}

// The column's own bounds and their errors stay as they are.
void clear_working_bounds(int32_t j) {
  set_working_bound(j, false, 0.0, 0.0);
  set_working_bound(j, true, 0.0, 0.0);
}

}  // namespace kl
