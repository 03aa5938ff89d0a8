// Reductions by a row's activity range: forcing rows fix their columns,
// redundant sides and empty rows go, singleton rows become column bounds,
// and rows narrow the working bounds of their columns.
#include <cmath>
#include <algorithm>
#include <cstdio>

#include "factor/basis.h"
#include "presolve/activity.h"
#include "presolve/presolve_bits.h"
#include "presolve/reduce_pass.h"
#include "presolve/presolve_state.h"
#include "presolve/round_work.h"
#include "presolve/rounding_check.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/sink.h"

namespace kl {

namespace {

// Problems this large keep the row copy's order while forcing rows fix
// columns, and rebuild it once after the pass.
constexpr int32_t kLargeProblemRows = 10000;
constexpr int32_t kLargeProblemDensity = 100;
// A forcing row with a coefficient below this many zero tolerances is left:
// fixing through it would rest on noise.
constexpr double kForcingCoefficientFactor = 10.0;

RowLimits limits_of(int32_t i) {
  return row_limits(int_array(ARR_POS_STATUS)[i], work_vector()[i], real_array(ARR_UPPER)[i]);
}

void make_row_type(int32_t i, int32_t type) {
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  row_type[i] = (row_type[i] & ~(ROW_E | ROW_G | ROW_L | kRowEquality | kRowElimination)) | type;
}

// The largest |coefficient| of column j in its live rows other than i.
double largest_other_coefficient(int32_t j, int32_t i) {
  double largest = 0.0;
  for_live_rows(j, [&](int32_t r, double a) {
    if (r != i) largest = std::max(largest, std::fabs(a));
    return true;
  });
  return largest;
}

// Whether forcing row i (mode 2 at its minimum, 1 at its maximum; its
// activity `slack` short of the limit) pins every live column at its
// bound. The row leaves a column the room of its slack and its rounding
// over the coefficient. Where that room says nothing of the bound (terms
// of 3e3 and a coefficient of 1e-6), or matters in the column's other rows
// (a room of 2.6e-7 beside a coefficient of 3e4 elsewhere), the column is
// not the row's to fix.
bool forcing_pins_columns(int32_t i, int32_t mode, double slack) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  const OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  const PresolveRowCopy& copy = presolve_row_copy;
  const double tol = dcv(dc::ZTOLZE);
  const RowRounding rounding = row_rounding(i);
  const ActivitySide side = mode == 2 ? ActivitySide::minimum : ActivitySide::maximum;
  for (int32_t k = copy.start[i]; k < copy.start[i + 1]; ++k) {
    const int32_t j = copy.column[k];
    if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
    const double a = elem_value[copy.element[k]];
    const bool at_upper = (a >= 0.0 ? mode : 3 - mode) == 1;
    const double bound = at_upper ? search_upper[j] : search_lower[j];
    const double other = at_upper ? search_lower[j] : search_upper[j];
    const bool other_finite = (status[j] & (at_upper ? kImpliedLowerFinite : kImpliedUpperFinite)) != 0;
    const double room =
        implied_bound_error(rounding.terms(side), rounding.inherited(side), a, working_bound_error(j, at_upper));
    if (accuracy_lost(bound, room, other, other_finite, tol) ||
        (room + slack / std::fabs(a)) * largest_other_coefficient(j, i) > tol) {
      ++presolve_rounding_passes;
      return false;
    }
  }
  return true;
}

// Forcing row i: every live column goes to the bound that gives the
// activity the row's limit demands (mode 2 the minimum, 1 the maximum).
void apply_forcing_row(int32_t i, int32_t mode, double slack, bool large) {
  RoundWork& w = round_work;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  const OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  const PresolveRowCopy& copy = presolve_row_copy;
  const double min_coefficient = kForcingCoefficientFactor * dcv(dc::ZTOLZE);
  int32_t basic = (status[i] & PS_BASIC) != 0 ? 1 : 0;
  for (int32_t k = copy.start[i]; k < copy.start[i + 1]; ++k) {
    const int32_t j = copy.column[k];
    if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
    if ((status[j] & kKeepOrQuadratic) != 0) return;
    if (std::fabs(elem_value[copy.element[k]]) < min_coefficient) return;
    if ((status[j] & PS_BASIC) != 0) ++basic;
  }
  if (basic != 1) {
    w.basis_refused = true;
    return;
  }
  if (!forcing_pins_columns(i, mode, slack)) return;
  const int32_t entries = live_entries(i);
  remove_round_row(i, entries);
  struct Fix {
    int32_t column;
    int32_t side;
    double value;
  };
  std::vector<Fix> fixes;
  PresolveRecord record;
  for (int32_t k = copy.start[i]; k < copy.start[i + 1]; ++k) {
    const int32_t j = copy.column[k];
    if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
    const double a = elem_value[copy.element[k]];
    const int32_t side = a >= 0.0 ? mode : 3 - mode;
    const double v = side == 2 ? search_lower[j] : search_upper[j];
    if (w.later) append_column_list(record, j, 0, true);
    record.ints.push_back(j);
    record.reals.push_back(v);
    record.reals.push_back(a);
    fixes.push_back({.column = j, .side = side, .value = v});
  }
  for (int32_t v : {static_cast<int32_t>(fixes.size()), w.later ? -mode : mode, i,
                    static_cast<int32_t>(REC_FORCING_ROW)})
    record.ints.push_back(v);
  if (!push_round_record(record)) return;
  for (const Fix& fix : fixes) {
    const int32_t j = fix.column;
    const double old_l = search_lower[j];
    const double old_u = search_upper[j];
    // The column is fixed at that bound, with the error it carries.
    pin_column(j, fix.value, working_bound_error(j, fix.side == 1));
    if (w.tracing) (fix.side == 2 ? w.trace_upper : w.trace_lower)[j] = i;
    const int32_t result = tighten_column_bound(fix.side + 4 + (large ? 8 : 0), j, old_l, old_u);
    ++w.columns_removed;
    if (result < 0 && result >= -nrow) w.elements_removed += -result;
  }
}

// What a row whose activity reaches `passed` beyond a limit is (passed
// above -ZTOLDA): forcing within ZTOLZE, or within the rounding of its own
// terms; infeasible beyond what its activity may be off by; in between, the
// miss rests on working bounds that rows implied with errors too large to
// fix its columns at, and the row is left as it is.
enum class PassedLimit { forcing, left, infeasible };
PassedLimit judge_passed_limit(int32_t i, double passed, ActivitySide side) {
  if (passed <= dcv(dc::ZTOLZE)) return PassedLimit::forcing;
  if (passed > row_miss_tolerance(i, side)) return PassedLimit::infeasible;
  if (passed <= row_miss_tolerance(i, side, false)) return PassedLimit::forcing;
  ++presolve_rounding_passes;
  return PassedLimit::left;
}

}  // namespace

void apply_forcing_rows() {
  const RoundingWatch watch("forcing rows");
  RoundWork& w = round_work;
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const OneBased<double> max_activity = real_array(ARR_WORK_UPPER);
  const OneBased<double> min_activity = real_array(ARR_WORK_LOWER);
  const PresolveActivityCounts& counts = presolve_activity;
  const bool large = nrow > kLargeProblemRows || nelem > kLargeProblemDensity * static_cast<int64_t>(nrow);
  const double drop = dcv(dc::ZTOLDA);
  const int32_t rows_before = w.rows_removed;
  for (int32_t i = 1; i <= nrow && !w.stop; ++i) {
    if ((row_type[i] & kRowExamine) == 0 || (status[i] & kRowRemoved) != 0) continue;
    if ((status[i] & kKeepOrQuadratic) != 0) continue;
    const RowLimits limits = limits_of(i);
    int32_t mode = 0;
    double slack = 0.0;
    if (counts.min_infinite[i] == 0 && limits.has_upper) {
      const double d = min_activity[i] - limits.upper;
      if (d > -drop) {
        const PassedLimit passed = judge_passed_limit(i, d, ActivitySide::minimum);
        if (passed == PassedLimit::infeasible) {
          row_infeasible(i, -1);
          return;
        }
        if (passed == PassedLimit::forcing) mode = 2;
        slack = std::max(0.0, -d);
      }
    }
    if (mode == 0 && counts.max_infinite[i] == 0 && limits.has_lower) {
      const double d = max_activity[i] - limits.lower;
      if (d < drop) {
        const PassedLimit passed = judge_passed_limit(i, -d, ActivitySide::maximum);
        if (passed == PassedLimit::infeasible) {
          row_infeasible(i, 0);
          return;
        }
        if (passed == PassedLimit::forcing) mode = 1;
        slack = std::max(0.0, d);
      }
    }
    if (mode != 0) apply_forcing_row(i, mode, slack, large);
  }
  if (w.rows_removed != rows_before && large) build_presolve_row_copy(0);
}

namespace {

// One side of singleton row i (side 1: its lower limit, 2: its upper
// limit) turned into a bound of its column. Returns false when the row
// must stay as it is; pushed := a record was written.
bool singleton_row_side(int32_t i, bool lower_side, bool& pushed, bool& column_fixed) {
  RoundWork& w = round_work;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  const OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  const OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  const PresolveRowCopy& copy = presolve_row_copy;
  int32_t k = 0;
  double a = 0.0;
  for (int32_t e = copy.start[i]; e < copy.start[i + 1]; ++e) {
    const int32_t j = copy.column[e];
    if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
    k = j;
    a = real_array(ARR_ELEM_VALUE)[copy.element[e]];
    break;
  }
  if (k == 0 || (status[k] & PS_PROTECTED) != 0 || a == 0.0) return false;
  const RowLimits limits = limits_of(i);
  const double limit = lower_side ? limits.lower : limits.upper;
  // side 1: the row sets k's lower bound, 2: its upper bound.
  int32_t side = 0;
  if (lower_side) {
    if (a > 0.0 && a * lower[k] < limit) side = 1;
    else if (a < 0.0 && a * upper[k] < limit) side = 2;
  } else {
    if (a > 0.0 && a * upper[k] > limit) side = 2;
    else if (a < 0.0 && a * lower[k] > limit) side = 1;
  }
  if (side == 0) {
    // The column's own bound already keeps this side: it goes, but a row
    // with a nonbasic slack is left, its basis is not ours to change.
    return (status[i] & PS_BASIC) != 0 || pushed;
  }
  double bound = limit / a;
  const double tol = dcv(dc::ZTOLZE);
  // The limit may be what is left of terms far larger than it (columns
  // fixed out of the row), and the bound that much off.
  const double bound_error = row_rounding(i).limit_terms / std::fabs(a);
  const double other = side == 1 ? search_upper[k] : search_lower[k];
  const bool other_finite = (status[k] & (side == 1 ? kImpliedUpperFinite : kImpliedLowerFinite)) != 0;
  if (accuracy_lost(bound, bound_error, other, other_finite, tol)) {
    // The bound says nothing: the row stays, for the optimiser to hold
    // within its own tolerances.
    ++presolve_rounding_passes;
    return false;
  }
  // Beyond the presolve's infinity a working bound is only a placeholder,
  // but k's own bound there (an earlier singleton row's, or the caller's)
  // still ends it: crossed by more than both errors, it is this row that
  // cannot be met, not a value to fix k at.
  if (!other_finite && (status[k] & (side == 1 ? PS_FINITE_UPPER : PS_FINITE_LOWER)) != 0) {
    const double own_crossing = side == 1 ? bound - upper[k] : lower[k] - bound;
    if (own_crossing > tol && !crossing_excused(own_crossing, tol, bound_error, own_bound_error(k, side == 1))) {
      row_infeasible(i, lower_side ? 0 : -1);
      return false;
    }
  }
  const double crossing = side == 1 ? bound - other : other - bound;
  const double other_error = working_bound_error(k, side == 1);
  double error = bound_error;
  if (other_finite && crossing > tol && crossing_excused(crossing, tol, bound_error, other_error)) {
    // The row meets k's other bound within those errors (a second row that
    // fixes k, its limit rounded otherwise): it holds there.
    bound = other;
    error = std::max(error, other_error);
  }
  const WorkingBounds before = working_bounds_of(k);
  if (side == 1 && bound > -kPresolveInfinity) {
    set_working_bound(k, false, bound, error);
    if (w.tracing) w.trace_lower[k] = i;
  }
  if (side == 2 && bound < kPresolveInfinity) {
    set_working_bound(k, true, bound, error);
    if (w.tracing) w.trace_upper[k] = i;
  }
  const double new_width = side == 1 ? upper[k] - bound : bound - lower[k];
  if (((status[i] ^ status[k]) & PS_BASIC) == 0 && search_upper[k] - search_lower[k] >= -tol &&
      new_width <= dcv(dc::ZTOLDA)) {
    // Fixing k here would leave the basis one short or one over.
    return false;
  }
  if (lower_side) {
    if ((status[i] & PS_AT_UPPER) != 0 && (status[k] & PS_BASIC) != 0) {
      status[i] = (status[i] & ~PS_AT_UPPER) | PS_BASIC;
      status[k] &= ~(PS_BASIC | PS_AT_UPPER);
      if (a < 0.0) status[k] |= PS_AT_UPPER;
    }
  } else if ((status[k] & PS_BASIC) != 0 && (status[i] & (PS_BASIC | PS_AT_UPPER)) == 0) {
    status[k] &= ~(PS_BASIC | PS_AT_UPPER);
    if (a > 0.0) status[k] |= PS_AT_UPPER;
  }
  PresolveRecord record;
  if (w.later) append_column_list(record, k, i, true);
  for (int32_t v : {i, k, w.later ? -side : side, static_cast<int32_t>(REC_ROW_SINGLETON)}) record.ints.push_back(v);
  const double old_own = side == 1 ? lower[k] : upper[k];
  const double old_own_error = own_bound_error(k, side == 2);
  // An integer column's own bound is rounded inward as the undo rounds the
  // quotient (unless entity rounding is off). The working bounds round
  // themselves, but only below the presolve's infinity: beyond it (an
  // integer column at +-INTMAX scale) the quotient went in as it stood, and
  // a later fixing rounded the lower bound up past it, off the row.
  double own = bound;
  if ((status[k] & PS_INTEGER) != 0 && (icv(ic::IPSLCT) & kSelectNoEntitySweeps) == 0) {
    own = side == 1 ? std::ceil(bound - tol) : std::floor(bound + tol);
    if (own != bound) ++presolve_state.rounded_bounds;
  }
  set_column_bound(k, side == 2, own, error);
  const int32_t result = tighten_column_bound(side + 4, k, before.lower, before.upper);
  if (result < -nrow) {
    // The problem handed on when conflicts are passed over keeps k's
    // bounds uncrossed: the row itself still says what cannot be met.
    restore_working_bounds(k, before);
    set_column_bound(k, side == 2, old_own, old_own_error);
    row_infeasible(i, lower_side ? 0 : -1);
    return false;
  }
  // The row's own limit: when k is integer and its bound was rounded, the
  // undo rounds the quotient the same way and leaves the row basic, since
  // the row does not bind at the rounded value.
  record.reals.push_back(a);
  record.reals.push_back(limit);
  if (!push_round_record(record)) return false;
  pushed = true;
  if (result < 0) {
    column_fixed = true;
    ++w.columns_removed;
    w.elements_removed += -result;
    if ((status[i] & PS_FINITE_LOWER) != 0 && row_misses(i, -work_vector()[i], ActivitySide::none)) {
      row_infeasible(i, -1);
      return false;
    }
  }
  return true;
}

// Singleton row i: its limits become bounds of its column, and the row goes.
void reduce_singleton_row(int32_t i) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  bool pushed = false;
  bool fixed = false;
  if ((status[i] & PS_FINITE_UPPER) != 0) {
    if (!singleton_row_side(i, true, pushed, fixed)) return;
    status[i] &= ~(PS_FINITE_UPPER | PS_FIXED);
    set_slack_bound(i, true, kInfinity, 0.0);
    if ((status[i] & PS_FINITE_LOWER) != 0) make_row_type(i, ROW_L);
  }
  // A column fixed by the lower side has left the row: its upper limit was
  // checked against the fixed value there.
  if (fixed) status[i] &= ~PS_FINITE_LOWER;
  if ((status[i] & PS_FINITE_LOWER) != 0) {
    if (!singleton_row_side(i, false, pushed, fixed)) return;
    status[i] &= ~PS_FINITE_LOWER;
  }
  remove_round_row(i, fixed ? 0 : 1);
}

// A side of row i that its activity can no longer reach is dropped.
void examine_row_sides(int32_t i) {
  RoundWork& w = round_work;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> max_activity = real_array(ARR_WORK_UPPER);
  const OneBased<double> min_activity = real_array(ARR_WORK_LOWER);
  const PresolveActivityCounts& counts = presolve_activity;
  const double tol = dcv(dc::ZTOLZE);
  const double t = w.redundancy_tol;
  const int32_t n = live_entries(i);
  if (n == 1 && w.singleton_rows) {
    reduce_singleton_row(i);
    return;
  }
  if (n == 0 && settle_empty_row(i)) ++w.row_changes;
  if ((status[i] & PS_FINITE_UPPER) != 0) {
    const RowLimits limits = limits_of(i);
    if (n == 0) {
      if (limits.lower > tol) {
        row_infeasible(i, 0);
        return;
      }
      if (w.empty_rows) {
        status[i] &= ~PS_FINITE_UPPER;
        if ((status[i] & PS_FINITE_LOWER) == 0) remove_round_row(i, 0);
      }
    } else {
      if (counts.max_infinite[i] == 0 && row_misses(i, limits.lower - max_activity[i], ActivitySide::maximum)) {
        row_infeasible(i, 0);
        return;
      }
      const bool has_upper = (status[i] & PS_FINITE_LOWER) != 0;
      if (counts.min_infinite[i] == 0 && min_activity[i] - limits.lower > t &&
          (has_upper || (status[i] & PS_BASIC) != 0)) {
        status[i] &= ~(PS_FINITE_UPPER | PS_FIXED | PS_AT_UPPER);
        set_slack_bound(i, true, kInfinity, 0.0);
        if (has_upper) make_row_type(i, ROW_L);
        else remove_round_row(i, n);
      }
    }
  }
  if ((status[i] & (kRowRemoved | PS_FINITE_LOWER)) != PS_FINITE_LOWER) return;
  const RowLimits limits = limits_of(i);
  if (n == 0) {
    if (limits.upper < -tol) {
      row_infeasible(i, -1);
      return;
    }
    if (w.empty_rows) {
      status[i] &= ~PS_FINITE_LOWER;
      if ((status[i] & PS_FINITE_UPPER) == 0) remove_round_row(i, 0);
    }
    return;
  }
  if (counts.min_infinite[i] == 0 && row_misses(i, min_activity[i] - limits.upper, ActivitySide::minimum)) {
    row_infeasible(i, -1);
    return;
  }
  if (counts.max_infinite[i] != 0 || max_activity[i] - limits.upper >= -t) return;
  if ((status[i] & PS_FINITE_UPPER) == 0) {
    if ((status[i] & PS_BASIC) != 0) {
      status[i] &= ~(PS_FIXED | PS_FINITE_LOWER);
      remove_round_row(i, n);
    }
    return;
  }
  move_range_into_rhs(work_vector(), i);
  make_row_type(i, ROW_G);
  status[i] &= ~(PS_FIXED | PS_FINITE_LOWER);
}

}  // namespace

void examine_rows() {
  const RoundingWatch watch("row examination");
  RoundWork& w = round_work;
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  for (int32_t i = 1; i <= nrow && !w.stop; ++i) {
    if ((status[i] & (kRowRemoved | kKeepOrQuadratic)) != 0) continue;
    row_type[i] &= ~kRowElimination;
    if (w.dual && dual_row_check(i)) return;
    // Every change examine_row_sides makes to a row without a record
    // clears one of its limit bits.
    const int32_t before = status[i];
    examine_row_sides(i);
    if (status[i] != before) ++w.row_changes;
  }
}

namespace {

void print_tightening(int32_t j, int32_t i, double bound) {
  const PresolveActivityCounts& counts = presolve_activity;
  char text[256];
  std::snprintf(text, sizeof text, "column %d row %d rhs %.9g activity %.9g %.9g bound %.9g counts %d %d %d %d", j, i,
                work_vector()[i], real_array(ARR_WORK_LOWER)[i], real_array(ARR_WORK_UPPER)[i], bound,
                counts.min_infinite[i], counts.max_infinite[i], counts.positive[i], counts.negative[i]);
  write_message_line(1, text);
}

// Row i narrows the working bounds of its columns, one after another.
void tighten_through_row(int32_t i) {
  RoundWork& w = round_work;
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  const OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  const PresolveActivityCounts& counts = presolve_activity;
  const PresolveRowCopy& copy = presolve_row_copy;
  // The row's own status, right-hand side and range stay as they are while
  // its columns' working bounds move.
  const RowLimits limits = limits_of(i);
  RowRoundingOnDemand rounding(i);
  // Nor do the bound steps resize the row copy or the counts.
  const int32_t* const copy_column = copy.column.data();
  const int32_t* const copy_element = copy.element.data();
  const int32_t end = copy.start[i + 1];
  for (int32_t e = copy.start[i]; e < end && !w.stop; ++e) {
    const int32_t k = copy_column[e];
    if (k == 0 || (status[k] & PS_FIXED) != 0) continue;
    const double a = elem_value[copy_element[e]];
    if (a == 0.0) continue;
    const ImpliedStep step = implied_step(i, limits, k, a, rounding);
    if (step.code == 0) continue;
    const WorkingBounds before = working_bounds_of(k);
    const bool lower_was_finite = (status[k] & kImpliedLowerFinite) != 0;
    const bool upper_was_finite = (status[k] & kImpliedUpperFinite) != 0;
    apply_implied_step(k, step);
    ++w.tightenings;
    if (w.verbose) print_tightening(k, i, (step.code & 1) != 0 ? step.lower : step.upper);
    const int32_t result = tighten_column_bound(step.code, k, before.lower, before.upper);
    if (result >= -nrow) {
      if (w.tracing) {
        if ((step.code & 1) != 0) w.trace_lower[k] = i;
        if ((step.code & 2) != 0) w.trace_upper[k] = i;
      }
      note_implied_step(rounding.get(), k, a, step, before, lower_was_finite, upper_was_finite);
      continue;
    }
    if (step.code == 3) {
      if (w.tracing) {
        w.trace_lower[k] = i;
        w.trace_upper[k] = i;
      }
    } else {
      restore_working_bounds(k, before);
    }
    const RowLimits now = limits_of(i);
    if (counts.max_infinite[i] == 0 && now.has_lower &&
        row_misses(i, now.lower - search_upper[i], ActivitySide::maximum))
      row_infeasible(i, 0);
    else if (counts.min_infinite[i] == 0 && now.has_upper &&
             row_misses(i, search_lower[i] - now.upper, ActivitySide::minimum))
      row_infeasible(i, -1);
    else
      column_infeasible(k, i);
    return;
  }
}

}  // namespace

void tighten_implied_bounds() {
  const RoundingWatch watch("implied bounds");
  RoundWork& w = round_work;
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const PresolveActivityCounts& counts = presolve_activity;
  for (int32_t i = 1; i <= nrow && !w.stop; ++i) {
    if ((row_type[i] & kRowExamine) == 0) continue;
    row_type[i] &= ~kRowExamine;
    if ((status[i] & (kRowRemoved | kKeepOrQuadratic)) != 0) continue;
    if (live_entries(i) == 0) continue;
    if (counts.min_infinite[i] >= 2 && counts.max_infinite[i] >= 2) continue;
    tighten_through_row(i);
  }
}

}  // namespace kl
