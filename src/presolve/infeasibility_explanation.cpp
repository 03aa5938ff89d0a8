// The conflict exits of a reduction round, and the chain of rows and bounds
// behind an infeasibility it found, walked back from the conflict through
// the rows that implied each working bound.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "factor/basis.h"
#include "presolve/activity.h"
#include "presolve/presolve_bits.h"
#include "presolve/presolve_state.h"
#include "presolve/reduce_pass.h"
#include "presolve/round_work.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/messages.h"
#include "runtime/sink.h"

namespace kl {

namespace {

// Every entry of the matrix by row, removed columns included: the chain
// may pass through columns the round has already fixed.
struct FullRows {
  // Row i owns the half-open range start[i] to start[i + 1] of column and value, for i from 1 to
  // nrow; start therefore needs nrow + 2 slots.
  std::vector<int32_t> start;
  std::vector<int32_t> column;
  std::vector<double> value;
};

// Builds the rows by a counting pass and a filling pass over the columns. Columns are visited in
// ascending order, so the entries of each row come out ascending by column.
FullRows full_rows() {
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  FullRows rows;
  rows.start.assign(static_cast<size_t>(nrow) + 2, 0);
  for (int32_t j = store.first_col; j <= nseq; ++j)
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e)
      if (elem_row[e] >= 1 && elem_row[e] <= nrow) ++rows.start[elem_row[e] + 1];
  // Counts were stored one slot late, so the running sum leaves each row's first index in its own
  // slot. With 2 entries in row 1 and 3 in row 2, start[1], start[2] and start[3] become 0, 2 and
  // 5.
  for (int32_t i = 1; i <= nrow + 1; ++i) rows.start[i] += rows.start[i - 1];
  rows.column.assign(static_cast<size_t>(rows.start[nrow + 1]), 0);
  rows.value.assign(static_cast<size_t>(rows.start[nrow + 1]), 0.0);
  // Write cursors are a copy, because start must still mark the row boundaries once the entries
  // are in place.
  std::vector<int32_t> next(rows.start.begin(), rows.start.end());
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      // This has to be the same filter as in the counting pass, or the cursors would run into the
      // next row's range.
      if (i < 1 || i > nrow) continue;
      rows.column[next[i]] = j;
      rows.value[next[i]] = elem_value[e];
      ++next[i];
    }
  }
  return rows;
}

// A column's own bound in the user's scale.
double user_scale_bound(int32_t j, double bound) {
  int32_t byte = static_cast<int32_t>(static_cast<uint32_t>(int_array(ARR_POS_STATUS)[j]) >> 24);
  // A byte of 0 is taken as the bias, which makes the exponent 0 and returns the bound unchanged.
  // A byte of kScaleBias + 3 turns a bound of 2 into 16.
  if (byte == 0) byte = kScaleBias;
  return std::ldexp(bound, byte - kScaleBias);
}

// Trace entries are passed here directly: 0 means no row implied the bound, and it prints as the
// column's own.
void insert_name(int32_t position) {
  if (position > 0) insert_message_name8(position_name(position));
  else insert_message_chars("(own)   ", 8);
}

void emit_named_message(int32_t message, int32_t position) {
  begin_message(message);
  insert_name(position);
  emit_message();
}

// Begins the line without emitting it; each caller goes on to begin the message that carries the
// bound.
void start_column_line(int32_t j) {
  begin_message(MSG_PRESOLVE_EXPLAIN_COLUMN);
  insert_name(j);
}

// Implied upper (upper true) or lower bound of j and the row behind it.
void emit_implied_bound(int32_t message, int32_t j, bool upper) {
  const RoundWork& w = round_work;
  begin_message(message);
  insert_message_real(upper ? real_array(ARR_WORK_UPPER)[j] : real_array(ARR_WORK_LOWER)[j]);
  insert_name(upper ? w.trace_upper[j] : w.trace_lower[j]);
  emit_message();
}

// Whether row r's own data, with the other columns at the working bounds
// that push the activity the way the direction asks, imply c's bound.
bool row_implied_bound_check(bool same, int32_t c, int32_t r, const FullRows& rows) {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> search_upper = real_array(ARR_WORK_UPPER);
  const OneBased<double> search_lower = real_array(ARR_WORK_LOWER);
  double sum = 0.0;
  double a_rc = 0.0;
  for (int32_t k = rows.start[r]; k < rows.start[r + 1]; ++k) {
    const int32_t j = rows.column[k];
    const double a = rows.value[k];
    if (j == c) {
      a_rc = a;
      continue;
    }
    // With same set, the sum is the least the other columns can contribute: positive coefficients
    // take lower bounds, the others upper bounds. Without it, the sum is the most they can
    // contribute.
    const bool use_lower = (a > 0.0) == same;
    sum += a * (use_lower ? search_lower[j] : search_upper[j]);
  }
  // Column c has no entry in this row, so there is nothing to divide by.
  if (a_rc == 0.0) return false;
  double b = work_vector()[r];
  // For a row with two finite limits ARR_UPPER holds the range between them, so a right-hand side
  // of 10 with a range of 4 gives the other limit, 6.
  if ((status[r] & PS_BOTH_FINITE) == PS_BOTH_FINITE && !same) b -= real_array(ARR_UPPER)[r];
  // Solves the row for c. For 2c + 3y with limit 10, y at its lower bound 4 and same set, the
  // quotient is (10 - 12) / 2 = -1, which passes the test if c's working lower bound is 0.
  // Equality does not pass.
  const double q = (b - sum) / a_rc;
  return same ? q < search_lower[c] : q > search_upper[c];
}

}  // namespace

// Walks the chain breadth first through w.queue. A positive entry is a column's upper bound, a
// negative one its lower bound, and a 0 announces that the next entry is the starting row. The
// queued flags let each bound enter at most once, so the walk ends even when rows imply bounds of
// each other. Nothing is printed unless the round kept its traces; side matters only when position
// is a row.
void explain_bound_infeasibility(int32_t position, int32_t side) {
  RoundWork& w = round_work;
  if (!w.tracing) return;
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  const FullRows rows = full_rows();
  const size_t positions = static_cast<size_t>(nseq) + 1;
  std::vector<char> upper_queued(positions, 0);
  std::vector<char> lower_queued(positions, 0);
  std::vector<int32_t>& queue = w.queue;
  queue.clear();
  const int32_t p = position;
  const bool column_start = p >= store.first_col;
  if (column_start) {
    emit_named_message(MSG_PRESOLVE_EXPLAIN_COLUMN_CONFLICT, p);
    // The listing that follows is of the column's own two bounds.
    emit_named_message(MSG_PRESOLVE_EXPLAIN_LISTING, p);
    start_column_line(p);
    emit_implied_bound(MSG_PRESOLVE_EXPLAIN_IMPLIED_UPPER, p, true);
    start_column_line(p);
    emit_implied_bound(MSG_PRESOLVE_EXPLAIN_IMPLIED_LOWER, p, false);
    // Only the upper bound is queued here; the lower one waits until this chain has been used up,
    // so the two explanations do not interleave.
    queue.push_back(p);
    upper_queued[p] = 1;
  } else {
    begin_message(MSG_PRESOLVE_EXPLAIN_ROW);
    insert_message_chars(side == -1 ? "upper" : "lower", 5);
    insert_name(p);
    emit_message();
    queue.push_back(0);
    queue.push_back(p);
  }
  bool lower_pass = false;
  size_t next = 0;
  // Kept so that the tolerance changed for the crossed-bounds message can be put back after it.
  const double saved_tolerance = message_line.zero_tolerance;
  while (true) {
    if (next >= queue.size()) {
      if (!column_start || lower_pass) break;
      // The column's lower bound is explained after its upper bound.
      lower_pass = true;
      // The upper bound's chain may already have passed through this lower bound; it is then not
      // expanded a second time, and the walk ends.
      if (!lower_queued[p]) {
        lower_queued[p] = 1;
        queue.push_back(-p);
      }
      if (next >= queue.size()) break;
    }
    const int32_t q = queue[next];
    const int32_t c = q < 0 ? -q : q;
    int32_t r = 0;
    bool same = false;
    double a = 0.0;
    // The starting row takes two queue entries. Here c stays 0, which matches no column, so every
    // entry of the row is listed below.
    if (q == 0) {
      r = queue[next + 1];
      same = side == -1;
      next += 2;
    } else {
      r = q > 0 ? w.trace_upper[c] : w.trace_lower[c];
      next += 1;
      // No row implied this bound, so the chain ends here.
      if (r == 0) continue;
      for (int32_t k = rows.start[r]; k < rows.start[r + 1]; ++k)
        if (rows.column[k] == c) a = rows.value[k];
      // True when the row's upper limit implied the bound, as for an upper bound with coefficient
      // 2 or a lower bound with coefficient -2. The row's other columns then count at their least
      // activity.
      same = (a > 0.0) == (q > 0);
    }
    if (c != 0 && a != 0.0) {
      start_column_line(c);
      if (row_implied_bound_check(same, c, r, rows)) {
        // Since a is nonzero, this comes to q < 0: a = 2 with same false can only come from a
        // queued lower bound. The other branch arrives at the same side and differs only in the
        // message.
        const bool lower_side = (a >= 0.0 && !same) || (a <= 0.0 && same);
        emit_implied_bound(lower_side ? MSG_PRESOLVE_EXPLAIN_ROW_LOWER : MSG_PRESOLVE_EXPLAIN_ROW_UPPER, c,
                           !lower_side);
      } else {
        const bool lower_side = (a > 0.0 && !same) || (a < 0.0 && same);
        emit_implied_bound(lower_side ? MSG_PRESOLVE_EXPLAIN_IMPLIED_LOWER : MSG_PRESOLVE_EXPLAIN_IMPLIED_UPPER, c,
                           !lower_side);
      }
    }
    // A row holding nothing but c has no other bounds to list, so its heading is left out.
    if (c == 0 || rows.start[r + 1] - rows.start[r] > 1) {
      begin_message(MSG_PRESOLVE_EXPLAIN_LISTING);
      insert_name(r);
      emit_message();
    }
    for (int32_t e = rows.start[r]; e < rows.start[r + 1]; ++e) {
      const int32_t k = rows.column[e];
      if (k == c) continue;
      const double ark = rows.value[e];
      // Must choose the same side as row_implied_bound_check, so that the bounds listed are those
      // that made up the activity. With same set, a coefficient of -3 picks the upper bound.
      const bool lower_side = (ark <= 0.0 && !same) || (ark > 0.0 && same);
      const int32_t t = lower_side ? w.trace_lower[k] : w.trace_upper[k];
      start_column_line(k);
      if (t == 0) {
        begin_message(MSG_PRESOLVE_EXPLAIN_OWN_BOUND);
        insert_message_chars(lower_side ? "lower" : "upper", 5);
        insert_message_real(user_scale_bound(k, lower_side ? lower[k] : upper[k]));
        emit_message();
      } else {
        emit_implied_bound(lower_side ? MSG_PRESOLVE_EXPLAIN_IMPLIED_LOWER : MSG_PRESOLVE_EXPLAIN_IMPLIED_UPPER, k,
                           !lower_side);
      }
      // This compares the column's bounds in ARR_LOWER and ARR_UPPER, not the working ones; a
      // lower bound of 5 over an upper bound of 3 reports a gap of 2.
      if (upper[k] < lower[k]) {
        set_message_zero_tolerance(dcv(dc::ZTOLDA));
        begin_message(MSG_PRESOLVE_EXPLAIN_CROSSED);
        insert_message_real(lower[k] - upper[k]);
        insert_name(k);
        emit_message();
        set_message_zero_tolerance(saved_tolerance);
      }
      if (t == 0) continue;
      std::vector<char>& queued = lower_side ? lower_queued : upper_queued;
      // A bound met again is still listed under this row, but its own row is not expanded twice.
      if (queued[k]) continue;
      queued[k] = 1;
      queue.push_back(lower_side ? -k : k);
    }
  }
}

namespace {

// With IFPRES negative a conflict is not reported: the round stops reducing
// and the optimiser meets the infeasibility or unboundedness itself.
bool conflict_passed_on() {
  // False tells the caller to report the conflict itself. On true the caller must return at once,
  // leaving outcome and conflict as they were.
  if (icv(ic::IFPRES) >= 0) return false;
  presolve_state.conflict_stop = 1;
  round_work.stop = true;
  return true;
}

// Has no fallback for position 0, unlike insert_name, so it needs a real row or column.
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
  // The explanation replaces both the activity details and the closing message.
  if (icv(ic::ITRACE) != 0) {
    explain_bound_infeasibility(i, side);
    return;
  }
  if (icv(ic::IFMSG) >= 2) {
    const PresolveActivityCounts& counts = presolve_activity;
    begin_message(MSG_OUTCOME_INFEASIBLE);
    insert_message_int(i);
    insert_message_real(work_vector()[i]);
    // At a row's position the working bounds hold its minimum and maximum activity; the infinite
    // counts in the second message tell whether those sums can be taken as bounds.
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
    // A from_row of 0 means no single row is behind the conflict, so there is no row data to
    // print.
    if (from_row != 0) {
      const PresolveActivityCounts& counts = presolve_activity;
      const double a = row_coefficient(from_row, j);
      // Both lines carry the same data; only the sign of the row number differs, negative first.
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
  // The details above are written with or without tracing; only this closing report depends on
  // ITRACE. The -1 has no effect, as a column start ignores side.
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
    // Only columns have an objective coefficient, so a row reports 0.
    insert_message_real(position >= store.first_col ? real_array(ARR_OBJECTIVE)[position] : 0.0);
    insert_message_int((int_array(ARR_POS_STATUS)[position] & kImpliedLowerFinite) != 0 ? 1 : 0);
    insert_message_int((int_array(ARR_POS_STATUS)[position] & kImpliedUpperFinite) != 0 ? 1 : 0);
    emit_message();
  }
  // Kind 1 selects the column message; any other value reports a dual infeasible row.
  emit_named(kind == 1 ? MSG_PRESOLVE_COLUMN_UNBOUNDED : MSG_PRESOLVE_ROW_DUAL_INFEASIBLE, position);
}

}  // namespace kl
