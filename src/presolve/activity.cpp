#include "presolve/activity.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "factor/basis.h"
#include "factor/simplex_state.h"
#include "factor/starting_basis.h"
#include "presolve/presolve_bits.h"
#include "presolve/reduce_pass.h"
#include "presolve/round_work.h"
#include "presolve/rounding_check.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/messages.h"

namespace kl {

namespace {

// Lays the row copy out for count(i) live entries and `spare` free slots a
// row, and fills it column by column. checked: the counts may be wrong; a
// row that meets more or fewer entries than its count makes the result
// false, with no slot written beyond its row (the copy is then unusable).
template <class Count>
bool lay_out_row_copy(Count count, int32_t spare, bool checked) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  PresolveRowCopy& copy = presolve_row_copy;
  copy.start.assign(static_cast<size_t>(nrow) + 2, 0);
  copy.start[1] = 1;
  for (int32_t i = 1; i <= nrow; ++i) copy.start[i + 1] = copy.start[i] + count(i) + spare;
  const size_t entries = static_cast<size_t>(copy.start[nrow + 1]);
  copy.column.assign(entries, 0);
  copy.element.assign(entries, 0);
  std::vector<int32_t> next(copy.start.begin(), copy.start.end());
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((status[j] & PS_FIXED) != 0) continue;
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
      if (checked && next[i] == copy.start[i + 1] - spare) return false;
      copy.column[next[i]] = j;
      copy.element[next[i]] = e;
      ++next[i];
    }
  }
  if (checked)
    for (int32_t i = 1; i <= nrow; ++i)
      if (next[i] != copy.start[i + 1] - spare) return false;
  // Unfilled slots (the spare ones) already hold column 0, the end marker.
  return true;
}

}  // namespace

std::vector<double> row_term_magnitudes(const OneBased<double>& rhs, bool live_columns) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  std::vector<double> magnitude(static_cast<size_t>(nrow) + 1, 0.0);
  for (int32_t i = 1; i <= nrow; ++i) magnitude[static_cast<size_t>(i)] = std::fabs(rhs[i]);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if (!live_columns && (status[j] & PS_FIXED) == 0) continue;
    // A fixed column keeps its elements and sits at its lower bound.
    double reach = 0.0;
    for (const double b : {lower[j], upper[j]})
      if (std::fabs(b) < kPresolveInfinity) reach = std::max(reach, std::fabs(b));
    if (reach == 0.0) continue;
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
      double& m = magnitude[static_cast<size_t>(i)];
      m = std::max(m, std::fabs(elem_value[e]) * reach);
    }
  }
  return magnitude;
}

bool rounding_excuses_conflicts() { return presolve_cost_fixings == 0; }

bool crossing_excused(double crossing, double tolerance, double lower_error, double upper_error) {
  if (!(crossing <= crossing_tolerance(tolerance, lower_error, upper_error)) || !rounding_excuses_conflicts()) return false;
  ++presolve_rounding_passes;
  return true;
}

void take_row_terms(const OneBased<double>& rhs) {
  std::vector<double>& terms = presolve_rounding.row_terms;
  terms = row_term_magnitudes(rhs, false);
  for (int32_t r = 1; r <= nrow; ++r)
    terms[static_cast<size_t>(r)] =
        std::max(terms[static_cast<size_t>(r)], rounding_entry(presolve_rounding.folded_terms, r));
}

double row_term_scale(int32_t i) {
  if (presolve_rounding.row_terms.size() != static_cast<size_t>(nrow) + 1) take_row_terms(work_vector());
  return presolve_rounding.row_terms[static_cast<size_t>(i)];
}

namespace {

// The largest term row i's limits are made of.
double limit_magnitude(int32_t i) {
  const double limits = row_term_scale(i);
  // A lower limit below the right-hand side is the range away from it.
  if ((int_array(ARR_POS_STATUS)[i] & PS_BOTH_FINITE) == PS_BOTH_FINITE)
    return std::max(limits, std::fabs(real_array(ARR_UPPER)[i]));
  return limits;
}

// What row i's right-hand side and slack bounds took in.
double limit_inherited(int32_t i) { return rhs_error(i) + limit_error(i); }

}  // namespace

double row_limit_error(int32_t i) { return kTermRoundingShare * limit_magnitude(i) + limit_inherited(i); }

RowRounding row_rounding(int32_t i) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const PresolveRowCopy& copy = presolve_row_copy;
  const double limits = limit_magnitude(i);
  const double min_terms = std::max(limits, rounding_entry(presolve_rounding.min_history, i));
  const double max_terms = std::max(limits, rounding_entry(presolve_rounding.max_history, i));
  RowRounding rounding;
  const bool copied = copy.start.size() > static_cast<size_t>(i) + 1;
  for (int32_t k = copied ? copy.start[i] : 0; copied && k < copy.start[i + 1]; ++k) {
    const int32_t j = copy.column[k];
    if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
    const double a = std::fabs(elem_value[copy.element[k]]);
    const bool positive = elem_value[copy.element[k]] > 0.0;
    if ((status[j] & kImpliedLowerFinite) != 0)
      (positive ? rounding.min_side : rounding.max_side) += a * working_bound_error(j, false);
    if ((status[j] & kImpliedUpperFinite) != 0)
      (positive ? rounding.max_side : rounding.min_side) += a * working_bound_error(j, true);
  }
  const double from_rhs = limit_inherited(i);
  rounding.limit_terms = kTermRoundingShare * limits + from_rhs;
  rounding.min_terms = kTermRoundingShare * min_terms + from_rhs;
  rounding.max_terms = kTermRoundingShare * max_terms + from_rhs;
  return rounding;
}

double implied_bound_error(double terms, double side_error, double a, double own_error) {
  const double others = std::max(0.0, side_error - std::fabs(a) * own_error);
  return (terms + others) / std::fabs(a);
}

ImpliedStep implied_step(int32_t i, const RowLimits& limits, int32_t k, double a, RowRoundingOnDemand& rounding) {
  const int32_t status = int_array(ARR_POS_STATUS)[k];
  const OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  const OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  const PresolveActivityCounts& counts = presolve_activity;
  const double tol = dcv(dc::ZTOLZE);
  const bool l_finite = (status & kImpliedLowerFinite) != 0;
  const bool u_finite = (status & kImpliedUpperFinite) != 0;
  const double l = search_lower[k];
  const double u = search_upper[k];
  ImpliedStep step;
  step.lower = l;
  step.upper = u;
  // The errors of k's own bounds are looked up only for a bound that would
  // move: in most calls none does. They are kept apart from the step's, which
  // a first implied bound overwrites while the second still needs the own.
  bool errors_known = false;
  double l_error = 0.0, u_error = 0.0;
  const auto know_errors = [&] {
    if (errors_known) return;
    l_error = l_finite ? working_bound_error(k, false) : 0.0;
    u_error = u_finite ? working_bound_error(k, true) : 0.0;
    step.lower_error = l_error;
    step.upper_error = u_error;
    errors_known = true;
  };
  // Own term of k in the minimum and in the maximum activity.
  const bool min_own_finite = a > 0.0 ? l_finite : u_finite;
  const double min_own = a > 0.0 ? l : u;
  const bool max_own_finite = a > 0.0 ? u_finite : l_finite;
  const double max_own = a > 0.0 ? u : l;
  // A bound implied through one side of the row's activity: `minimum` says
  // which, `lower` which of k's bounds it is.
  const auto take = [&](double t, bool minimum, bool lower) {
    if (lower ? t <= l + tol : t >= u - tol) return;
    know_errors();
    const RowRounding& sums = rounding.get();
    const double own_error = (a > 0.0) == minimum ? l_error : u_error;
    const double error = minimum ? implied_bound_error(sums.min_terms, sums.min_side, a, own_error)
                                 : implied_bound_error(sums.max_terms, sums.max_side, a, own_error);
    if (lower ? accuracy_lost(t, error, u, u_finite, tol) : accuracy_lost(t, error, l, l_finite, tol)) {
      ++presolve_rounding_passes;
      return;
    }
    if (lower) {
      step.lower = t;
      step.lower_error = error;
      step.code |= 1;
    } else {
      step.upper = t;
      step.upper_error = error;
      step.code |= 2;
    }
  };
  if (limits.has_upper && counts.min_infinite[i] == (min_own_finite ? 0 : 1)) {
    const double t = (limits.upper - search_lower[i]) / a + (min_own_finite ? min_own : 0.0);
    if (a > 0.0) take(t, true, false);
    else if (a < 0.0) take(t, true, true);
  }
  if (limits.has_lower && counts.max_infinite[i] == (max_own_finite ? 0 : 1)) {
    const double t = (limits.lower - search_upper[i]) / a + (max_own_finite ? max_own : 0.0);
    if (a > 0.0) take(t, false, true);
    else if (a < 0.0) take(t, false, false);
  }
  if (step.code == 0) return step;
  const bool lower_finite = (step.code & 1) != 0 ? step.lower > -kPresolveInfinity : l_finite;
  const bool upper_finite = (step.code & 2) != 0 ? step.upper < kPresolveInfinity : u_finite;
  const double crossing = step.lower - step.upper;
  if (lower_finite && upper_finite && crossing > tol && crossing_excused(crossing, tol, step.lower_error, step.upper_error))
    step.code = 0;
  return step;
}

WorkingBounds working_bounds_of(int32_t k) {
  WorkingBounds bounds;
  bounds.lower = real_array(ARR_WORK_LOWER)[k];
  bounds.upper = real_array(ARR_WORK_UPPER)[k];
  bounds.lower_error = working_bound_error(k, false);
  bounds.upper_error = working_bound_error(k, true);
  return bounds;
}

void restore_working_bounds(int32_t k, const WorkingBounds& bounds) {
  set_working_bound(k, false, bounds.lower, bounds.lower_error);
  set_working_bound(k, true, bounds.upper, bounds.upper_error);
}

void apply_implied_step(int32_t k, const ImpliedStep& step) {
  if ((step.code & 1) != 0) set_working_bound(k, false, step.lower, step.lower_error);
  if ((step.code & 2) != 0) set_working_bound(k, true, step.upper, step.upper_error);
}

void note_implied_step(RowRounding& rounding, int32_t k, double a, const ImpliedStep& step,
                       const WorkingBounds& before, bool lower_was_finite, bool upper_was_finite) {
  const double size = std::fabs(a);
  // A tightened bound's term is within the one the sums took before, when
  // that was finite; one that became finite is new to them.
  if ((step.code & 1) != 0) {
    (a > 0.0 ? rounding.min_side : rounding.max_side) +=
        size * (step.lower_error - (lower_was_finite ? before.lower_error : 0.0));
    double& terms = a > 0.0 ? rounding.min_terms : rounding.max_terms;
    terms = std::max(terms, kTermRoundingShare * size * std::fabs(real_array(ARR_WORK_LOWER)[k]));
  }
  if ((step.code & 2) != 0) {
    (a > 0.0 ? rounding.max_side : rounding.min_side) +=
        size * (step.upper_error - (upper_was_finite ? before.upper_error : 0.0));
    double& terms = a > 0.0 ? rounding.max_terms : rounding.min_terms;
    terms = std::max(terms, kTermRoundingShare * size * std::fabs(real_array(ARR_WORK_UPPER)[k]));
  }
}

void build_presolve_row_copy(int32_t spare) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  std::vector<int32_t> count(static_cast<size_t>(nrow) + 2, 0);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((status[j] & PS_FIXED) != 0) continue;
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i >= 1 && i <= nrow && (status[i] & kRowRemoved) == 0) ++count[i];
    }
  }
  lay_out_row_copy([&](int32_t i) { return count[static_cast<size_t>(i)]; }, spare, false);
}

void build_presolve_row_copy_after_sweep() {
  // The sweep counted every live entry of a live row by its sign, over the
  // same columns and rows the copy takes; with nothing changed since, the
  // counts are the copy's, and its own counting pass is not needed. A count
  // that no longer holds is found as the copy fills, and the copy is built
  // whole.
  const PresolveActivityCounts& counts = presolve_activity;
  const bool laid_out = counts.positive.size() == static_cast<size_t>(nrow) + 1 &&
                        counts.negative.size() == static_cast<size_t>(nrow) + 1 &&
                        lay_out_row_copy(
                            [&](int32_t i) {
                              return counts.positive[static_cast<size_t>(i)] + counts.negative[static_cast<size_t>(i)];
                            },
                            0, true);
  if (!laid_out) build_presolve_row_copy(0);
}

void compute_row_activity_bounds() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> max_activity = real_array(ARR_WORK_UPPER);
  OneBased<double> min_activity = real_array(ARR_WORK_LOWER);
  PresolveActivityCounts& counts = presolve_activity;
  const size_t rows = static_cast<size_t>(nrow) + 1;
  counts.max_infinite.assign(rows, 0);
  counts.min_infinite.assign(rows, 0);
  counts.positive.assign(rows, 0);
  counts.negative.assign(rows, 0);
  for (int32_t i = 1; i <= nrow; ++i) {
    max_activity[i] = 0.0;
    min_activity[i] = 0.0;
  }
  // The working bounds start from the columns' own, and so do their errors.
  presolve_rounding.lower_error = presolve_rounding.own_lower_error;
  presolve_rounding.upper_error = presolve_rounding.own_upper_error;
  forget_row_terms();
  std::vector<double>& max_history = presolve_rounding.max_history;
  std::vector<double>& min_history = presolve_rounding.min_history;
  max_history.assign(rows, 0.0);
  min_history.assign(rows, 0.0);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    double u = upper[j];
    double l = lower[j];
    const bool removed = (status[j] & PS_FIXED) != 0;
    const bool u_finite = u < kPresolveInfinity;
    const bool l_finite = l > -kPresolveInfinity;
    if (!u_finite) u = kPresolveInfinity;
    if (!l_finite) l = -kPresolveInfinity;
    max_activity[j] = u;
    min_activity[j] = l;
    if (removed) continue;
    status[j] = u_finite ? (status[j] | kImpliedUpperFinite) : (status[j] & ~kImpliedUpperFinite);
    status[j] = l_finite ? (status[j] | kImpliedLowerFinite) : (status[j] & ~kImpliedLowerFinite);
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
      const double a = elem_value[e];
      // The side of the activity each bound feeds flips with the sign of a.
      const bool negative = a <= 0.0;
      if (negative) ++counts.negative[i];
      else ++counts.positive[i];
      double& from_upper = negative ? min_activity[i] : max_activity[i];
      double& from_lower = negative ? max_activity[i] : min_activity[i];
      int32_t& upper_infinite = negative ? counts.min_infinite[i] : counts.max_infinite[i];
      int32_t& lower_infinite = negative ? counts.max_infinite[i] : counts.min_infinite[i];
      if (u_finite) from_upper += a * u;
      else ++upper_infinite;
      if (l_finite) from_lower += a * l;
      else ++lower_infinite;
      double& upper_history = negative ? min_history[static_cast<size_t>(i)] : max_history[static_cast<size_t>(i)];
      double& lower_history = negative ? max_history[static_cast<size_t>(i)] : min_history[static_cast<size_t>(i)];
      if (u_finite) upper_history = std::max(upper_history, std::fabs(a * u));
      if (l_finite) lower_history = std::max(lower_history, std::fabs(a * l));
    }
  }
  // The columns' working bounds are their own again, errors and all.
  note_rounded_writes(max_activity, store.first_col, nseq);
  note_rounded_writes(min_activity, store.first_col, nseq);
}

namespace {

// Working bound of column j that the row's minimum (or maximum) activity
// leaves out: true when it is the row's only missing term, or when the row
// misses none and j's term is finite.
bool only_missing_term(int32_t infinite_count, bool own_term_finite) {
  return infinite_count == (own_term_finite ? 0 : 1);
}

}  // namespace

int32_t derive_implied_column_bounds(int32_t& conflict_row) {
  conflict_row = 0;
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> range = real_array(ARR_UPPER);
  const OneBased<double> rhs = work_vector();
  const double tol = dcv(dc::ZTOLZE);
  const PresolveRowCopy& copy = presolve_row_copy;
  PresolveActivityCounts& counts = presolve_activity;
  RoundWork& w = round_work;
  const bool tracing = w.tracing && w.trace_lower.size() > static_cast<size_t>(nseq);
  // The bound steps below move columns' working bounds and flags, rows'
  // sums, counts and row-type flags only: no row's status, right-hand side
  // or range, and no array is resized. The row copy, the counts and each
  // row's limits are read once.
  const int32_t rows = nrow;
  const int32_t* const copy_start = copy.start.data();
  const int32_t* const copy_column = copy.column.data();
  const int32_t* const copy_element = copy.element.data();
  const int32_t* const min_infinite = counts.min_infinite.data();
  const int32_t* const max_infinite = counts.max_infinite.data();
  for (int32_t i = 1; i <= rows; ++i) {
    if ((status[i] & kRowRemoved) != 0) continue;
    if (counts.positive[i] + counts.negative[i] == 0) continue;
    if (min_infinite[i] >= 2 && max_infinite[i] >= 2) continue;
    RowLimits limits = row_limits(status[i], rhs[i], range[i]);
    limits.upper += tol;
    limits.lower -= tol;
    RowRoundingOnDemand rounding(i);
    const int32_t end = copy_start[i + 1];
    for (int32_t k = copy_start[i]; k < end; ++k) {
      if (min_infinite[i] >= 2 && max_infinite[i] >= 2) break;
      const int32_t j = copy_column[k];
      if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
      const double a = elem_value[copy_element[k]];
      if (a == 0.0) continue;
      const ImpliedStep step = implied_step(i, limits, j, a, rounding);
      if (step.code == 0) continue;
      const WorkingBounds before = working_bounds_of(j);
      const bool lower_was_finite = (status[j] & kImpliedLowerFinite) != 0;
      const bool upper_was_finite = (status[j] & kImpliedUpperFinite) != 0;
      apply_implied_step(j, step);
      if (tracing) {
        if ((step.code & 1) != 0) w.trace_lower[static_cast<size_t>(j)] = i;
        if ((step.code & 2) != 0) w.trace_upper[static_cast<size_t>(j)] = i;
      }
      if (tighten_column_bound(step.code, j, before.lower, before.upper) < -nrow) {
        // The rows cannot all hold. The working bounds stay crossed for
        // whoever explains the conflict; the problem is not handed on.
        conflict_row = i;
        return j;
      }
      note_implied_step(rounding.get(), j, a, step, before, lower_was_finite, upper_was_finite);
    }
  }
  return 0;
}

namespace {

// Activity of one row: the finite parts of its maximum and minimum and the
// number of terms each leaves out because the bound it needs is infinite.
struct RowActivity {
  double max = 0.0;
  double min = 0.0;
  int32_t max_infinite = 0;
  int32_t min_infinite = 0;
};

// The bounds of column j that a row activity was summed with.
struct SummedBounds {
  double upper = 0.0;
  double lower = 0.0;
  bool upper_finite = false;
  bool lower_finite = false;
};

// Implied bounds one row gives column j, through the activity the row
// keeps of its other columns.
struct RowImplied {
  bool has_lower = false;
  bool has_upper = false;
  double lower = 0.0;
  double upper = 0.0;
};

RowImplied row_implied_bounds(int32_t i, int32_t j, double a, double b, const RowActivity& act,
                              const SummedBounds& own) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> slack_lower = real_array(ARR_LOWER);
  const OneBased<double> slack_upper = real_array(ARR_UPPER);
  const double max_act = b - slack_lower[i];
  const double min_act = b - slack_upper[i];
  RowImplied implied;
  if (a == 0.0) return implied;
  const bool row_upper = (status[i] & PS_FINITE_LOWER) != 0;
  const bool row_lower = (status[i] & PS_FINITE_UPPER) != 0;
  const bool col_lower = (status[j] & PS_FINITE_LOWER) != 0;
  const bool col_upper = (status[j] & PS_FINITE_UPPER) != 0 && (status[j] & PS_AT_UPPER) == 0;
  const double u = own.upper_finite ? own.upper : 0.0;
  const double l = own.lower_finite ? own.lower : 0.0;
  if (a < 0.0) {
    if (row_upper && col_lower && only_missing_term(act.min_infinite, own.upper_finite)) {
      implied.has_lower = true;
      implied.lower = (max_act - act.min) / a + u;
    }
    if (row_lower && col_upper && only_missing_term(act.max_infinite, own.lower_finite)) {
      implied.has_upper = true;
      implied.upper = (min_act - act.max) / a + l;
    }
  } else {
    if (row_lower && col_lower && only_missing_term(act.max_infinite, own.upper_finite)) {
      implied.has_lower = true;
      implied.lower = (min_act - act.max) / a + u;
    }
    if (row_upper && col_upper && only_missing_term(act.min_infinite, own.lower_finite)) {
      implied.has_upper = true;
      implied.upper = (max_act - act.min) / a + l;
    }
  }
  return implied;
}

// The activities of every row over the columns' own finite bounds (the
// finite-bound flags, and magnitudes below the presolve infinity).
class OwnActivity {
 public:
  OwnActivity() : rows_(static_cast<size_t>(nrow) + 1) {
    const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    const OneBased<int32_t> col_start = int_array(ARR_COL_START);
    const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
    for (int32_t j = store.first_col; j <= nseq; ++j) {
      if ((status[j] & PS_FIXED) != 0) continue;
      const SummedBounds own = bounds(j);
      for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
        const int32_t i = elem_row[e];
        if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
        add_term(rows_[static_cast<size_t>(i)], elem_value[e], own);
      }
    }
  }

  static SummedBounds bounds(int32_t j) {
    const int32_t s = int_array(ARR_POS_STATUS)[j];
    SummedBounds own;
    own.upper = real_array(ARR_UPPER)[j];
    own.lower = real_array(ARR_LOWER)[j];
    own.upper_finite = (s & PS_FINITE_UPPER) != 0 && own.upper < kPresolveInfinity;
    own.lower_finite = (s & PS_FINITE_LOWER) != 0 && own.lower > -kPresolveInfinity;
    return own;
  }

  const RowActivity& row(int32_t i) const { return rows_[static_cast<size_t>(i)]; }

  // A dropped bound no longer limits the rows: its term goes infinite.
  void drop(int32_t i, double a, const SummedBounds& own, bool upper_side) {
    RowActivity& act = rows_[static_cast<size_t>(i)];
    const bool to_max = (a > 0.0) == upper_side;
    if (upper_side ? !own.upper_finite : !own.lower_finite) return;
    const double term = a * (upper_side ? own.upper : own.lower);
    if (to_max) {
      act.max -= term;
      ++act.max_infinite;
    } else {
      act.min -= term;
      ++act.min_infinite;
    }
  }

 private:
  static void add_term(RowActivity& act, double a, const SummedBounds& own) {
    const bool negative = a <= 0.0;
    double& from_upper = negative ? act.min : act.max;
    double& from_lower = negative ? act.max : act.min;
    int32_t& upper_infinite = negative ? act.min_infinite : act.max_infinite;
    int32_t& lower_infinite = negative ? act.max_infinite : act.min_infinite;
    if (own.upper_finite) from_upper += a * own.upper;
    else ++upper_infinite;
    if (own.lower_finite) from_lower += a * own.lower;
    else ++lower_infinite;
  }

  std::vector<RowActivity> rows_;
};

RowActivity working_activity(int32_t i) {
  const PresolveActivityCounts& counts = presolve_activity;
  RowActivity act;
  act.max = real_array(ARR_WORK_UPPER)[i];
  act.min = real_array(ARR_WORK_LOWER)[i];
  act.max_infinite = counts.max_infinite[static_cast<size_t>(i)];
  act.min_infinite = counts.min_infinite[static_cast<size_t>(i)];
  return act;
}

SummedBounds working_bounds(int32_t j) {
  const int32_t s = int_array(ARR_POS_STATUS)[j];
  SummedBounds w;
  w.upper = real_array(ARR_WORK_UPPER)[j];
  w.lower = real_array(ARR_WORK_LOWER)[j];
  w.upper_finite = (s & kImpliedUpperFinite) != 0;
  w.lower_finite = (s & kImpliedLowerFinite) != 0;
  return w;
}

}  // namespace

DroppedBounds derive_implied_bounds_pass(int32_t pass) {
  const RoundingWatch watch("dropping implied bounds");
  DroppedBounds dropped;
  if (algorithm_kind() == kAlgorithmDual) return dropped;
  if ((problem_flags & PF_SEARCH_RUNNING) != 0 || icv(ic::IFPRES) == 2) return dropped;
  const bool barrier = algorithm_kind() == kAlgorithmBarrier && icv(ic::IFPRES) != 4;
  if (pass == 2 && icv(ic::IFPRES) < 3) return dropped;
  dropped.ran = true;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  const OneBased<double> rhs = real_array(ARR_WORK_RHS);
  OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  PresolveActivityCounts& counts = presolve_activity;
  const double tol_drop = dcv(dc::ZTOLDA);
  const double tol = dcv(dc::ZTOLZE);
  // The working bounds that pass 1 starts from may rest on one another
  // (a bound of x from y's working bound, which came from x's own), and
  // when the rows cannot all hold they can imply anything. A bound is
  // therefore dropped only when one row implies it from the own bounds that
  // stay, so that the problem handed on keeps exactly the points it had.
  std::unique_ptr<OwnActivity> own_activity;
  if (pass != 2) own_activity = std::make_unique<OwnActivity>();
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((status[j] & (PS_FIXED | PS_FREE)) != 0) continue;
    if (barrier && (status[j] & PS_BOTH_FINITE) != PS_BOTH_FINITE) continue;
    const SummedBounds summed = pass == 2 ? working_bounds(j) : OwnActivity::bounds(j);
    bool want_upper = (status[j] & PS_FINITE_UPPER) != 0;
    bool want_lower = (status[j] & PS_FINITE_LOWER) != 0;
    if (pass != 2) {
      want_upper = want_upper && (status[j] & PS_AT_UPPER) == 0 && search_upper[j] <= upper[j] - tol;
      want_lower = want_lower && search_lower[j] >= lower[j] + tol;
    }
    bool drop_upper = false;
    bool drop_lower = false;
    for (int32_t e = col_start[j]; e < col_start[j + 1] && (want_upper || want_lower); ++e) {
      const int32_t i = elem_row[e];
      if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
      const RowActivity act = pass == 2 ? working_activity(i) : own_activity->row(i);
      const RowImplied implied = row_implied_bounds(i, j, elem_value[e], rhs[i], act, summed);
      if (want_upper && implied.has_upper && implied.upper <= upper[j] + tol_drop) {
        drop_upper = true;
        want_upper = false;
      }
      if (want_lower && implied.has_lower && implied.lower >= lower[j] - tol_drop) {
        drop_lower = true;
        want_lower = false;
      }
    }
    bool became_free = false;
    if (drop_upper) {
      ++dropped.upper;
      if ((status[j] & PS_FINITE_LOWER) == 0) {
        status[j] = (status[j] & ~(PS_FINITE_UPPER | PS_NONBASIC_BETWEEN | PS_FREE)) | PS_FREE | PS_NONBASIC_BETWEEN;
        became_free = true;
      } else {
        status[j] &= ~PS_FINITE_UPPER;
      }
    }
    if (drop_lower) {
      ++dropped.lower;
      if ((status[j] & PS_FINITE_UPPER) == 0) {
        status[j] = (status[j] & ~(PS_FINITE_LOWER | PS_NONBASIC_BETWEEN | PS_FREE)) | PS_FREE | PS_NONBASIC_BETWEEN;
        became_free = true;
      } else {
        status[j] &= ~PS_FINITE_LOWER;
        if ((status[j] & PS_BASIC) == 0) status[j] |= PS_AT_UPPER;
      }
    }
    if (became_free) {
      ++dropped.freed;
      if (barrier) {
        // The barrier needs one bound on every column: keep the smaller.
        status[j] &= ~(PS_FREE | PS_NONBASIC_BETWEEN);
        status[j] |= std::fabs(upper[j]) <= std::fabs(lower[j]) ? PS_FINITE_UPPER : PS_FINITE_LOWER;
        --dropped.freed;
      }
    }
    if (!drop_upper && !drop_lower) continue;
    // A dropped bound leaves no finite value behind: the problem handed on
    // says infinite by value as well as by flag. The original bounds come
    // back with the original arrays.
    if (drop_upper && (status[j] & PS_FINITE_UPPER) == 0) set_column_bound(j, true, kInfinity, 0.0);
    if (drop_lower && (status[j] & PS_FINITE_LOWER) == 0) set_column_bound(j, false, -kInfinity, 0.0);
    // A dropped bound no longer limits the rows: its term goes infinite,
    // so no other column can lean on it in this pass.
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
      const double a = elem_value[e];
      if (pass != 2) {
        if (drop_upper) own_activity->drop(i, a, summed, true);
        if (drop_lower) own_activity->drop(i, a, summed, false);
        continue;
      }
      if (drop_upper && summed.upper_finite) {
        if (a <= 0.0) {
          ++counts.min_infinite[i];
          search_lower[i] -= a * search_upper[j];
        } else {
          ++counts.max_infinite[i];
          search_upper[i] -= a * search_upper[j];
        }
      }
      if (drop_lower && summed.lower_finite) {
        if (a <= 0.0) {
          ++counts.max_infinite[i];
          search_upper[i] -= a * search_lower[j];
        } else {
          ++counts.min_infinite[i];
          search_lower[i] -= a * search_lower[j];
        }
      }
    }
  }
  return dropped;
}

void free_presolve_activity() {
  presolve_row_copy = PresolveRowCopy{};
  presolve_activity = PresolveActivityCounts{};
  presolve_rounding = PresolveRounding{};
}

}  // namespace kl
