// The small routines every pass of the barrier presolve shares: activity
// bounds of a line, detaching a removed line, the removal record, and the
// touched and candidate lists. They call nothing of the passes or of the
// driver, so the passes and the driver both stand on them.
#include <cmath>

#include "barrier/presolve/presolve_data.h"

namespace kl {

// Each coefficient takes one bound for the largest activity and the other for the smallest, so
// with bounds [1, 5] and a = -2 the largest gains -2 and the smallest -10. An infinite bound goes
// only into the counts, which keeps the sums finite. A removal undoes an earlier addition only
// when it passes the same bounds.
void add_column_activity(const LineEntries& line, double upper, double lower, int32_t sign,
                         const ActivitySums& sums) {
  const bool upper_finite = upper < sums.finite_limit;
  const bool lower_finite = lower > -sums.finite_limit;
  for (int32_t e = line.first; e <= line.last; ++e) {
    const int32_t i = line.index[e];
    const double a = line.value[e];
    // a > 0: the upper bound feeds the largest activity; otherwise the lower.
    const double to_max = a > 0.0 ? upper : lower;
    const bool to_max_finite = a > 0.0 ? upper_finite : lower_finite;
    const double to_min = a > 0.0 ? lower : upper;
    const bool to_min_finite = a > 0.0 ? lower_finite : upper_finite;
    if (to_max_finite) {
      sums.max_activity[i] += sign * a * to_max;
    } else {
      sums.max_infinite[i] += sign;
    }
    if (to_min_finite) {
      sums.min_activity[i] += sign * a * to_min;
    } else {
      sums.min_infinite[i] += sign;
    }
  }
}

// Only the live prefix is walked, so rows already detached from column j keep their activities.
void add_column_activity(PresolveData& d, int32_t j, double upper, double lower, int32_t sign) {
  add_column_activity(
      {.index = d.factor_index, .value = d.factor_value, .first = d.factor_first[j], .last = d.factor_last[j]}, upper,
      lower, sign,
      {.max_activity = d.max_activity,
       .max_infinite = d.max_infinite,
       .min_activity = d.min_activity,
       .min_infinite = d.min_infinite,
       .finite_limit = d.finite_limit});
}

// Moving an upper bound from 4 to 3 with a = 2 adds 2 x -1 to the largest activity. The caller
// must pass the bound the activities currently hold as old_bound, or sums and counts drift.
void update_activity_bound(const LineEntries& line, double old_bound, double new_bound, int32_t sign,
                           const ActivitySums& sums) {
  double change = new_bound - old_bound;
  const bool old_infinite = std::fabs(old_bound) > sums.finite_limit;
  const bool new_infinite = std::fabs(new_bound) > sums.finite_limit;
  // The old bound was only counted, never summed, so the count drops and the whole new bound
  // becomes the change. With a = -2, an upper bound going from infinite to 3 lowers min_infinite
  // by 1 and adds -6 to min_activity.
  if (old_infinite) {
    sign = old_bound > 0.0 ? 1 : -1;
    for (int32_t e = line.first; e <= line.last; ++e) {
      if (sign * line.value[e] > 0.0) {
        sums.max_infinite[line.index[e]] -= 1.0;
      } else {
        sums.min_infinite[line.index[e]] -= 1.0;
      }
    }
    change = new_bound;
  }
  // The finite old term has to leave the sum as the count takes over, hence the change of
  // -old_bound.
  if (new_infinite) {
    sign = new_bound > 0.0 ? 1 : -1;
    for (int32_t e = line.first; e <= line.last; ++e) {
      if (sign * line.value[e] > 0.0) {
        sums.max_infinite[line.index[e]] += 1.0;
      } else {
        sums.min_infinite[line.index[e]] += 1.0;
      }
    }
    change = -old_bound;
  }
  // Here change holds an infinite bound, which must not reach the sums.
  if (old_infinite && new_infinite) return;
  for (int32_t e = line.first; e <= line.last; ++e) {
    const double a = line.value[e];
    if ((a > 0.0 && sign == 1) || (a <= 0.0 && sign != 1)) {
      sums.max_activity[line.index[e]] += a * change;
    } else {
      sums.min_activity[line.index[e]] += a * change;
    }
  }
}

void detach_presolve_line(PresolveData& d, int32_t e, double* vector, double value, bool fold) {
  const int32_t n = d.n;
  const bool is_row = e > n;
  const int32_t* own_index = is_row ? d.row_index : d.factor_index;
  const double* own_value = is_row ? d.row_value : d.factor_value;
  int32_t* partner_index = is_row ? d.factor_index : d.row_index;
  double* partner_value = is_row ? d.factor_value : d.row_value;
  const int32_t partner_offset = is_row ? 0 : n;
  const int32_t self = is_row ? e - n : e;
  // Each partner is searched linearly for e. An entry no longer live there is not found, and that
  // partner stays unchanged.
  for (int32_t k = d.factor_first[e]; k <= d.factor_last[e]; ++k) {
    const int32_t q = own_index[k] + partner_offset;
    const int32_t last = d.factor_last[q];
    for (int32_t t = d.factor_first[q]; t <= last; ++t) {
      if (partner_index[t] != self) continue;
      const int32_t ti = partner_index[t];
      const double tv = partner_value[t];
      partner_index[t] = partner_index[last];
      partner_value[t] = partner_value[last];
      partner_index[last] = ti;
      partner_value[last] = tv;
      d.factor_last[q] = last - 1;
      break;
    }
  }
  if (fold) {
    // The vector is indexed without the partner offset: rhs by row number, cost by column number.
    // Fixing a column at 3 with a = 2 turns a rhs of 10 into 4.
    for (int32_t k = d.factor_first[e]; k <= d.factor_last[e]; ++k) vector[own_index[k]] -= value * own_value[k];
  }
}

// This only records; detaching the line and correcting activities is left to the caller. A state
// below -1 is what makes the position count as removed.
void record_presolve_removal(PresolveData& d, int32_t position, int32_t state) {
  ++*d.presolve_count;
  d.presolve_list[*d.presolve_count] = position;
  d.var_state[position] = state;
}

void touch_presolve_line(PresolveData& d, int32_t position, int32_t pass) {
  // A negative mark means the line was dropped from its active list, so appending only then keeps
  // the list free of duplicates. The pass must be positive for that to hold.
  if (d.touch_mark[position] < 0) {
    if (position > d.n) {
      ++d.active_row_count;
      d.active_list[d.n + d.active_row_count] = position - d.n;
    } else {
      ++d.active_col_count;
      d.active_list[d.active_col_count] = position;
    }
  }
  d.touch_mark[position] = pass;
}

void queue_presolve_candidate(PresolveData& d, int32_t position, int32_t pass) {
  if (d.candidate_mark[position] >= 0) return;
  ++d.candidate_count;
  // Rows lose their offset here, so the position's kind must agree with candidate_kind_rows, or
  // the pop resets the wrong mark.
  d.candidate_list[d.candidate_count] = position > d.n ? position - d.n : position;
  d.candidate_mark[position] = pass;
}

int32_t pop_presolve_candidate(PresolveData& d) {
  // The list holds one kind at a time; which kind is the running pass's.
  if (d.candidate_count <= 0) return 0;
  const int32_t e = d.candidate_list[1];
  d.candidate_list[1] = d.candidate_list[d.candidate_count];
  --d.candidate_count;
  // Clearing the mark lets a later change queue the same line again, even while the pass is still
  // working on it.
  d.candidate_mark[d.candidate_kind_rows ? d.n + e : e] = -1;
  return e;
}

}  // namespace kl
