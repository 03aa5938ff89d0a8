// The round's work data and the small routines its families and its frame
// share: records, row removal, dual-bound setters and the conflict exits.
// Nothing here calls a family or the frame, so both stand on this file.
#include "presolve/round_work.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "runtime/messages.h"
#include "runtime/sink.h"

namespace kl {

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

void append_column_list(PresolveRecord& record, int32_t j, int32_t skip_row, bool with_cost) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  int32_t n = 0;
  for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
    const int32_t i = elem_row[e];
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
    const int32_t j = copy.column[k];
    if (j == 0 || j == skip_column || (status[j] & PS_FIXED) != 0) continue;
    record.ints.push_back(j);
    record.reals.push_back(elem_value[copy.element[k]]);
    ++n;
  }
  record.ints.push_back(n);
}

double row_coefficient(int32_t i, int32_t j) {
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e)
    if (elem_row[e] == i) return real_array(ARR_ELEM_VALUE)[e];
  return 0.0;
}

int32_t live_entries(int32_t i) { return presolve_activity.positive[i] + presolve_activity.negative[i]; }

void remove_round_row(int32_t i, int32_t entries) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  remove_presolve_row(i);
  int_array(ARR_ROW_TYPE)[i] &= ~kRowExamine;
  for (int32_t* setter : {&round_work.upper_setter[i], &round_work.lower_setter[i]}) {
    if (*setter != 0) status[*setter] &= ~(setter == &round_work.upper_setter[i] ? kDualUpperSetter : kDualLowerSetter);
    *setter = 0;
  }
  ++round_work.rows_removed;
  round_work.elements_removed += entries;
}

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

namespace {

// With IFPRES negative a conflict is not reported: the round stops reducing
// and the optimiser meets the infeasibility or unboundedness itself.
bool conflict_passed_on() {
  if (icv(ic::IFPRES) >= 0) return false;
  presolve_state.conflict_stop = 1;
  round_work.stop = true;
  return true;
}

void emit_named(int32_t message, int32_t position) {
  begin_message(message);
  insert_message_name8(position_name(position));
  emit_message();
}

}  // namespace

void row_infeasible(int32_t i, int32_t side) {
  if (conflict_passed_on()) return;
  round_work.outcome = PRESOLVE_INFEASIBLE;
  round_work.conflict = i;
  round_work.stop = true;
  if (icv(ic::ITRACE) != 0) {
    explain_bound_infeasibility(i, side);
    return;
  }
  if (icv(ic::IFMSG) >= 2) {
    const PresolveActivityCounts& counts = presolve_activity;
    begin_message(MSG_OUTCOME_INFEASIBLE);
    insert_message_int(i);
    insert_message_real(work_vector()[i]);
    insert_message_real(real_array(ARR_WORK_LOWER)[i]);
    insert_message_real(real_array(ARR_WORK_UPPER)[i]);
    emit_message();
    begin_message(MSG_OUTCOME_INFEASIBLE);
    insert_message_int(counts.min_infinite[i]);
    insert_message_int(counts.max_infinite[i]);
    insert_message_int(counts.positive[i]);
    insert_message_int(counts.negative[i]);
    emit_message();
  }
  emit_named(MSG_PRESOLVE_ROW_INFEASIBLE, i);
}

void column_infeasible(int32_t j, int32_t from_row) {
  if (conflict_passed_on()) return;
  round_work.outcome = PRESOLVE_INFEASIBLE;
  round_work.conflict = j;
  round_work.stop = true;
  if (icv(ic::IFMSG) >= 2) {
    begin_message(MSG_OUTCOME_INFEASIBLE);
    insert_message_int(j);
    emit_message();
    if (from_row != 0) {
      const PresolveActivityCounts& counts = presolve_activity;
      const double a = row_coefficient(from_row, j);
      for (int32_t line = 0; line < 2; ++line) {
        char text[320];
        std::snprintf(text, sizeof text, "%d %d %.9g %.9g %.9g %.9g %.9g %d %d %d %d %.9g", j,
                      line == 0 ? -from_row : from_row, work_vector()[from_row], real_array(ARR_WORK_UPPER)[from_row],
                      real_array(ARR_WORK_LOWER)[from_row], real_array(ARR_WORK_LOWER)[j],
                      real_array(ARR_WORK_UPPER)[j], counts.min_infinite[from_row], counts.max_infinite[from_row],
                      counts.positive[from_row], counts.negative[from_row], a);
        write_message_line(1, text);
      }
    }
  }
  if (icv(ic::ITRACE) == 0) emit_named(MSG_PRESOLVE_COLUMN_INFEASIBLE, j);
  else explain_bound_infeasibility(j, -1);
}

void round_unbounded(int32_t position, int32_t kind) {
  if (conflict_passed_on()) return;
  round_work.outcome = PRESOLVE_UNBOUNDED;
  round_work.conflict = position;
  round_work.stop = true;
  presolve_state.unbounded_position = position;
  if (icv(ic::IFMSG) >= 2) {
    begin_message(MSG_OUTCOME_UNBOUNDED);
    insert_message_value12(position);
    insert_message_int(kind);
    insert_message_real(position >= store.first_col ? real_array(ARR_OBJECTIVE)[position] : 0.0);
    insert_message_int((int_array(ARR_POS_STATUS)[position] & kImpliedLowerFinite) != 0 ? 1 : 0);
    insert_message_int((int_array(ARR_POS_STATUS)[position] & kImpliedUpperFinite) != 0 ? 1 : 0);
    emit_message();
  }
  emit_named(kind == 1 ? MSG_PRESOLVE_COLUMN_UNBOUNDED : MSG_PRESOLVE_ROW_DUAL_INFEASIBLE, position);
}

}  // namespace kl
