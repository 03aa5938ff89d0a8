// One column's working bound changes; the activity data of its rows follow.
// The row copy and the activity counts are defined here, beside the step
// that updates them: activity.cpp builds and sweeps them and calls it.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "factor/basis.h"
#include "presolve/activity.h"
#include "presolve/presolve_bits.h"
#include "presolve/presolve_state.h"
#include "presolve/reduce_pass.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/controls.h"

namespace kl {

PresolveRowCopy presolve_row_copy;
PresolveActivityCounts presolve_activity;
int32_t presolve_rounding_passes = 0;

namespace {

// A sum cancelled down to this many zero tolerances is rebuilt from its
// terms, so that rounding noise does not pose as a finite activity.
constexpr double kCancellationFactor = 1000.0;

// Rounds or lifts the working lower bound of an entity column.
void round_lower_bound(int32_t j, bool write_problem) {
  const int32_t status = int_array(ARR_POS_STATUS)[j];
  const double l = real_array(ARR_WORK_LOWER)[j];
  const double u = real_array(ARR_WORK_UPPER)[j];
  const double tol = dcv(dc::ZTOLZE);
  double rounded = l;
  if (integer_at(j, l)) {
    const double up = std::trunc((l >= 0.0 ? l + 1.0 : l) - tol);
    if (l < up) {
      rounded = up;
      if (u < up && up <= u + dcv(dc::ZTOLIS) + dcv(dc::ZTETA) && l <= u) rounded = u;
    }
  }
  // A semi-continuous column, a semi-integer one too, is 0 or at least its
  // limit: kept above 0, it is at its limit at least.
  if ((status & PS_SEMICONTINUOUS) != 0 && l >= dcv(dc::ZTOLIS)) {
    const int32_t e = column_entity(j);
    const double limit = e != 0 ? real_array(ARR_SEMICONT_LIMIT)[e] : 0.0;
    if (rounded < limit) rounded = limit;
  }
  if (rounded == l) return;
  // The rounding keeps within the bound's error what the bound says.
  const double error = working_bound_error(j, false);
  set_working_bound(j, false, rounded, error);
  if (write_problem) set_column_bound(j, false, rounded, error);
  ++presolve_state.rounded_bounds;
}

void round_upper_bound(int32_t j, bool write_problem) {
  const double u = real_array(ARR_WORK_UPPER)[j];
  if (!integer_at(j, u)) return;
  const double l = real_array(ARR_WORK_LOWER)[j];
  const double down = std::trunc((u < 0.0 ? u - 1.0 : u) + dcv(dc::ZTOLZE));
  if (down >= u) return;
  double rounded = down;
  if (down < l && l - dcv(dc::ZTOLIS) - dcv(dc::ZTETA) <= down && l <= u) rounded = l;
  const double error = working_bound_error(j, true);
  set_working_bound(j, true, rounded, error);
  if (write_problem) set_column_bound(j, true, rounded, error);
  ++presolve_state.rounded_bounds;
}

// Both activity sums of row i rebuilt from the working bounds of its live
// columns; the infinite counts stay.
void recompute_row_sums(int32_t i) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  const PresolveRowCopy& copy = presolve_row_copy;
  double max_sum = 0.0;
  double min_sum = 0.0;
  // The rebuilt sums carry the rounding of their present terms only.
  double max_terms = 0.0;
  double min_terms = 0.0;
  for (int32_t k = copy.start[i]; k < copy.start[i + 1]; ++k) {
    const int32_t j = copy.column[k];
    if (j == 0 || (status[j] & PS_FIXED) != 0) continue;
    const double a = elem_value[copy.element[k]];
    const bool u_finite = (status[j] & kImpliedUpperFinite) != 0;
    const bool l_finite = (status[j] & kImpliedLowerFinite) != 0;
    double& upper_sum = a <= 0.0 ? min_sum : max_sum;
    double& lower_sum = a <= 0.0 ? max_sum : min_sum;
    double& upper_terms = a <= 0.0 ? min_terms : max_terms;
    double& lower_terms = a <= 0.0 ? max_terms : min_terms;
    if (u_finite) {
      upper_sum += a * search_upper[j];
      upper_terms = std::max(upper_terms, std::fabs(a * search_upper[j]));
    }
    if (l_finite) {
      lower_sum += a * search_lower[j];
      lower_terms = std::max(lower_terms, std::fabs(a * search_lower[j]));
    }
  }
  search_upper[i] = max_sum;
  search_lower[i] = min_sum;
  set_rounding_entry(presolve_rounding.max_history, nrow, i, max_terms);
  set_rounding_entry(presolve_rounding.min_history, nrow, i, min_terms);
}

// limit: kCancellationFactor times the zero tolerance.
bool cancelled(double sum, double limit) { return sum != 0.0 && std::fabs(sum) < limit; }

// Row i's entry of column j moved behind the row's live part.
void move_entry_out_of_live_part(int32_t i, int32_t j) {
  PresolveRowCopy& copy = presolve_row_copy;
  const int32_t last = copy.start[i] + presolve_activity.positive[i] + presolve_activity.negative[i];
  if (last >= copy.start[i + 1]) return;
  for (int32_t k = copy.start[i]; k < copy.start[i + 1]; ++k) {
    if (copy.column[k] != j) continue;
    std::swap(copy.column[k], copy.column[last]);
    std::swap(copy.element[k], copy.element[last]);
    return;
  }
}

}  // namespace

bool integer_at(int32_t j, double v) {
  const int32_t status = int_array(ARR_POS_STATUS)[j];
  if ((status & PS_INTEGER) != 0) return true;
  if ((status & PS_PARTIAL_INTEGER) == 0) return false;
  const int32_t e = column_entity(j);
  return e != 0 && v < (int_array(ARR_ENTITY_TYPE)[e] >> 4);
}

void add_fixed_quadratic_terms(int32_t j, double v) {
  if (nqelem <= 0 || (int_array(ARR_POS_STATUS)[j] & PS_QUADRATIC) == 0) return;
  const OneBased<int32_t> upper_start = int_array(ARR_QUAD_UPPER_START);
  const OneBased<int32_t> lower_start = int_array(ARR_QUAD_LOWER_START);
  const OneBased<int32_t> index = int_array(ARR_QUAD_INDEX);
  const OneBased<double> value = real_array(ARR_QUAD_VALUES);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  for (const OneBased<int32_t>& start : {upper_start, lower_start}) {
    for (int32_t q = start[j]; q < start[j + 1]; ++q) {
      if (index[q] == j) dcv(kObjectiveConstantSlot) += 0.5 * value[q] * v * v;
      else cost[index[q]] += v * value[q];
    }
  }
}

namespace {

// tighten_column_bound for one value of its code's bit 4 (write the bounds
// into the problem): most steps move working bounds only, and their copy
// carries none of the writing and fixing.
template <bool kWriteProblem>
int32_t tighten_bound_step(int32_t code, int32_t column, double old_lower, double old_upper) {
  const int32_t j = column;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  PresolveActivityCounts& counts = presolve_activity;
  const double tol = dcv(dc::ZTOLZE);
  const double cancel_limit = kCancellationFactor * tol;
  const double drop = dcv(dc::ZTOLDA);
  constexpr bool write_problem = kWriteProblem;
  const bool entity_rounding = (icv(ic::IPSLCT) & kSelectNoEntitySweeps) == 0;
  int32_t result = 0;

  // Bounds that cross within ZTOLZE meet at the bound that was there; the
  // new one, which implies the other within its error, keeps it.
  if (search_upper[j] < search_lower[j] && search_lower[j] < search_upper[j] + tol) {
    const bool moved_upper = (code & 1) == 0;
    set_working_bound(j, moved_upper, moved_upper ? search_lower[j] : search_upper[j],
                      working_bound_error(j, moved_upper));
  }

  double lower_delta = 0.0;
  double upper_delta = 0.0;
  bool lower_became_finite = false;
  bool upper_became_finite = false;
  if ((code & 1) != 0) {
    if (entity_rounding) round_lower_bound(j, write_problem);
    const double l = search_lower[j];
    if ((status[j] & kImpliedLowerFinite) == 0) {
      if (l > -kPresolveInfinity) {
        status[j] |= kImpliedLowerFinite;
        lower_delta = l;
        lower_became_finite = true;
      }
    } else {
      lower_delta = l - old_lower;
      if (std::fabs(lower_delta) < drop) lower_delta = 0.0;
    }
    if (write_problem && l > -kPresolveInfinity) {
      set_column_bound(j, false, l, working_bound_error(j, false));
      status[j] |= PS_FINITE_LOWER;
    } else if (write_problem && lower[j] > -kInfiniteBound) {
      // A bound the caller wrote beyond the working bounds' reach (an
      // integer column's quotient at +-INTMAX scale) is finite all the same:
      // without its flag the reduced problem dropped it and went unbounded.
      status[j] |= PS_FINITE_LOWER;
    }
  }
  if ((code & 2) != 0) {
    result = 1;
    if (entity_rounding) round_upper_bound(j, write_problem);
    const double u = search_upper[j];
    if ((status[j] & kImpliedUpperFinite) == 0) {
      if (u < kPresolveInfinity) {
        status[j] |= kImpliedUpperFinite;
        upper_delta = u;
        upper_became_finite = true;
      }
    } else {
      upper_delta = u - old_upper;
      if (std::fabs(upper_delta) < drop) upper_delta = 0.0;
    }
    if (write_problem && u < kPresolveInfinity) {
      set_column_bound(j, true, u, working_bound_error(j, true));
      status[j] |= PS_FINITE_UPPER;
    } else if (write_problem && upper[j] < kInfiniteBound) {
      status[j] |= PS_FINITE_UPPER;
    }
  }
  const bool both_finite = (status[j] & kImpliedLowerFinite) != 0 && (status[j] & kImpliedUpperFinite) != 0;
  if (both_finite && search_upper[j] - search_lower[j] < -tol) return -(nrow + 1);

  bool fixed = false;
  int32_t rows_touched = 0;
  if (write_problem) {
    if (upper[j] - lower[j] > drop) {
      if ((status[j] & PS_FREE) != 0) {
        status[j] &= ~PS_FREE;
        if (upper[j] < kInfinity) status[j] |= PS_FINITE_UPPER;
        if (lower[j] > -kInfinity) status[j] |= PS_FINITE_LOWER;
      }
    } else {
      fixed = true;
      // The problem's own bound: a working bound of 1e8 or more in
      // magnitude is only the placeholder of an infinite one.
      const double v = lower[j];
      const double value_error = std::max(working_bound_error(j, false), working_bound_error(j, true));
      status[j] = (status[j] | PS_FIXED) & ~PS_FREE;
      pin_column(j, v, value_error);
      dcv(kObjectiveConstantSlot) += v * real_array(ARR_OBJECTIVE)[j];
      add_fixed_quadratic_terms(j, v);
      const OneBased<double> rhs = work_vector();
      for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
        const int32_t i = elem_row[e];
        if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
        const double a = elem_value[e];
        fold_fixed_column(rhs, i, a, v, value_error);
        if (a <= 0.0) --counts.negative[i];
        else --counts.positive[i];
        if ((code & 8) == 0) move_entry_out_of_live_part(i, j);
        ++rows_touched;
      }
      // The whole term leaves the sums: a finite side takes back the bound
      // it was summed with, an infinite one leaves its row's count.
      if ((status[j] & kImpliedLowerFinite) == 0) lower_became_finite = true;
      if ((status[j] & kImpliedUpperFinite) == 0) upper_became_finite = true;
      lower_delta = lower_became_finite ? 0.0 : -old_lower;
      upper_delta = upper_became_finite ? 0.0 : -old_upper;
    }
  }

  for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
    const int32_t i = elem_row[e];
    if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
    row_type[i] |= kRowExamine;
    const double a = elem_value[e];
    const bool negative = a <= 0.0;
    double& lower_side = negative ? search_upper[i] : search_lower[i];
    double& upper_side = negative ? search_lower[i] : search_upper[i];
    int32_t& lower_count = negative ? counts.max_infinite[i] : counts.min_infinite[i];
    int32_t& upper_count = negative ? counts.min_infinite[i] : counts.max_infinite[i];
    // The history of a side takes the term of a bound that the side now
    // holds (the one it held is in it already).
    if (!fixed) {
      const double size = std::fabs(a);
      std::vector<double>& lower_history = negative ? presolve_rounding.max_history : presolve_rounding.min_history;
      std::vector<double>& upper_history = negative ? presolve_rounding.min_history : presolve_rounding.max_history;
      if ((code & 1) != 0 && (status[j] & kImpliedLowerFinite) != 0)
        set_rounding_entry(lower_history, nrow, i, size * std::fabs(search_lower[j]), true);
      if ((code & 2) != 0 && (status[j] & kImpliedUpperFinite) != 0)
        set_rounding_entry(upper_history, nrow, i, size * std::fabs(search_upper[j]), true);
    }
    bool recompute = false;
    lower_side += a * lower_delta;
    if (lower_became_finite) --lower_count;
    else if ((code & 1) != 0 && cancelled(lower_side, cancel_limit)) recompute = true;
    upper_side += a * upper_delta;
    if (upper_became_finite) --upper_count;
    else if (cancelled(upper_side, cancel_limit)) recompute = true;
    if (recompute) recompute_row_sums(i);
  }
  return fixed ? -rows_touched : result;
}

}  // namespace

int32_t tighten_column_bound(int32_t code, int32_t column, double old_lower, double old_upper) {
  return (code & 4) != 0 ? tighten_bound_step<true>(code, column, old_lower, old_upper)
                         : tighten_bound_step<false>(code, column, old_lower, old_upper);
}

}  // namespace kl
