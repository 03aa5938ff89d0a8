// The round's work data and the small routines its families and its frame
// share: records, row removal and dual-bound setters. Nothing here calls a
// family or the frame, so both stand on this file. The activity sweeps
// record here which rows set each bound; the conflict exits, which explain
// a conflict from those records, are in infeasibility_explanation.cpp.
#include "presolve/round_work.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "factor/basis.h"
#include "presolve/activity.h"
#include "presolve/entity_reductions.h"
#include "presolve/presolve_bits.h"
#include "presolve/presolve_state.h"
#include "presolve/reduce_pass.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/controls.h"

namespace kl {

// Keeps the bookkeeping of a reduction round consistent while its reductions change the problem.
// Records are filled with stored lists first and pushed afterwards; a refused push raises the
// flags that end the round. Dual-bound setters are held twice, as a column number per row in
// round_work and as a status bit on the column, so the setter and removal helpers update both
// together. Coefficients come from the column-wise matrix, which the row copy indexes into, and
// removed rows and fixed columns are skipped by their status bits.
RoundWork round_work;
int32_t presolve_cost_fixings = 0;

double minimising_cost(int32_t j) {
  const double c = real_array(ARR_OBJECTIVE)[j];
  return round_work.maximise ? -c : c;
}

bool push_round_record(const PresolveRecord& record) {
  if (push_presolve_record(record)) return true;
  round_work.outcome = PRESOLVE_STACK_CAPACITY;
  round_work.stop = true;
  round_work.capacity = true;
  return false;
}

// Entries go in first and their count last, so a reader working back from the end meets the count
// before the rows. With live rows 3 and 7, coefficients 2 and -1 and cost 5, the ints gain 3, 7, 2
// and the reals gain 2, -1, 5.
void append_column_list(PresolveRecord& record, int32_t j, int32_t skip_row, bool with_cost) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  int32_t n = 0;
  for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
    const int32_t i = elem_row[e];
    // The range test must come before the status lookup, which would otherwise be indexed with a
    // row outside 1..nrow.
    if (i < 1 || i > nrow || i == skip_row || (status[i] & kRowRemoved) != 0) continue;
    record.ints.push_back(i);
    record.reals.push_back(elem_value[e]);
    ++n;
  }
  record.ints.push_back(n);
  if (with_cost) record.reals.push_back(real_array(ARR_OBJECTIVE)[j]);
}

void append_row_list(PresolveRecord& record, int32_t i, int32_t skip_column) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const PresolveRowCopy& copy = presolve_row_copy;
  int32_t n = 0;
  for (int32_t k = copy.start[i]; k < copy.start[i + 1]; ++k) {
    // The row copy holds only positions: the coefficient is read through copy.element from the
    // column-wise values. A column entry of 0 is passed over before it can index the status array.
    const int32_t j = copy.column[k];
    if (j == 0 || j == skip_column || (status[j] & PS_FIXED) != 0) continue;
    record.ints.push_back(j);
    record.reals.push_back(elem_value[copy.element[k]]);
    ++n;
  }
  record.ints.push_back(n);
}

// Scans column j from its start, so the cost grows with that column's length. Status is not
// consulted: a removed row's coefficient is still returned.
double row_coefficient(int32_t i, int32_t j) {
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e)
    if (elem_row[e] == i) return real_array(ARR_ELEM_VALUE)[e];
  return 0.0;
}

// Touches only the status bit and the slack bounds. Within a round, remove_round_row adds the
// setter marks and counters.
void remove_presolve_row(int32_t row) {
  int_array(ARR_POS_STATUS)[row] |= kRowRemoved;
  free_row_limits(row);
}

int32_t live_entries(int32_t i) { return presolve_activity.positive[i] + presolve_activity.negative[i]; }

double row_miss_tolerance(int32_t i, ActivitySide side, bool inherited) {
  const RowRounding rounding = row_rounding(i);
  return std::max(dcv(dc::ZTOLZE), rounding.terms(side) + (inherited ? rounding.inherited(side) : 0.0));
}

// A miss falls into one of three bands: within ZTOLZE it is ignored, beyond the row's tolerance it
// is real, and in between it is forgiven but counted in presolve_rounding_passes. Each call may
// therefore change that counter.
bool row_misses(int32_t i, double miss, ActivitySide side) {
  if (miss <= dcv(dc::ZTOLZE)) return false;
  if (miss > row_miss_tolerance(i, side)) return true;
  ++presolve_rounding_passes;
  return false;
}

// An empty row's activity is 0, so its limits must enclose 0. A miss too large for rounding leaves
// the right-hand side as it was and yields false, as does a row with nothing to settle.
bool settle_empty_row(int32_t i) {
  OneBased<double> rhs = work_vector();
  const RowLimits limits = row_limits(int_array(ARR_POS_STATUS)[i], rhs[i], real_array(ARR_UPPER)[i]);
  const double tol = dcv(dc::ZTOLZE);
  // The limit moves within the rounding its right-hand side carries.
  if (limits.has_upper && limits.upper < -tol && !row_misses(i, -limits.upper, ActivitySide::none)) {
    set_rhs(rhs, i, 0.0, rhs_error(i));
    return true;
  }
  // With a right-hand side of 5.00000001 and a range of 5, the lower limit is 0.00000001;
  // subtracting it leaves 5, and the limits become 0 and 5.
  if (limits.has_lower && limits.lower > tol && !row_misses(i, limits.lower, ActivitySide::none)) {
    // The lower limit goes to 0; an upper one (the range above it) stays
    // at or above it.
    set_rhs(rhs, i, rhs[i] - limits.lower, rhs_error(i));
    return true;
  }
  return false;
}

void remove_round_row(int32_t i, int32_t entries) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  remove_presolve_row(i);
  int_array(ARR_ROW_TYPE)[i] &= ~kRowExamine;
  // Comparing addresses tells the two passes apart, so that each setter loses the bit of its own
  // side. A setter of 0 means no column and must not index the status array.
  for (int32_t* setter : {&round_work.upper_setter[i], &round_work.lower_setter[i]}) {
    if (*setter != 0) status[*setter] &= ~(setter == &round_work.upper_setter[i] ? kDualUpperSetter : kDualLowerSetter);
    *setter = 0;
  }
  ++round_work.rows_removed;
  round_work.elements_removed += entries;
}

// If column 2 set row 4's bound and column 9 takes over, column 2 loses the bit and column 9 gains
// it. The bound's value in dual_lower is not written here.
void set_dual_lower_setter(int32_t i, int32_t j) {
  int32_t& setter = round_work.lower_setter[i];
  if (setter != 0 && setter != j) int_array(ARR_POS_STATUS)[setter] &= ~kDualLowerSetter;
  setter = j;
  int_array(ARR_POS_STATUS)[j] |= kDualLowerSetter;
}

void set_dual_upper_setter(int32_t i, int32_t j) {
  int32_t& setter = round_work.upper_setter[i];
  if (setter != 0 && setter != j) int_array(ARR_POS_STATUS)[setter] &= ~kDualUpperSetter;
  setter = j;
  int_array(ARR_POS_STATUS)[j] |= kDualUpperSetter;
}

}  // namespace kl
