#include "problem/nonbasic_row_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "problem/array_ids.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/page_allocator.h"

namespace kl {

namespace {

struct CopyState {
  int32_t users = 0;
  int32_t requests = 0;  // since the run began
  bool current = false;
  // The entries are right for the columns marked present, but the basis
  // may have moved on: the marks are compared with the statuses.
  bool resync = false;
  // What the copy was built for: a change of problem, of dimensions or of
  // the full copy's storage makes it stale.
  int32_t slot = 0;
  int32_t rows = 0;
  int32_t positions = 0;
  int32_t first_col = 0;
  int32_t elements = 0;
  const void* full_columns = nullptr;
  int64_t rebuilds = 0;
  // Elements of the columns held but basic: they wait in their rows for
  // the next compaction.
  int64_t stale_elements = 0;
  std::vector<int32_t> end;       // [0..nrow]: end[i - 1] is row i's end
  PageVector<int32_t> columns;  // [0..nelem)
  PageVector<double> values;
  std::vector<uint8_t> present;   // [0..nseq]: kAbsent, kHeld or kStale
};
CopyState copy_state;

// A column's entries are out of the copy, in it, or still in it though the
// column has become basic. Taking a column out of its rows shifts the rest
// of every row it is in, which on long rows costs more than the scatters
// over its few entries: a column on long rows that enters the basis stays
// in place, and one that leaves it again before the next compaction costs
// nothing. On short rows the shift is cheaper than the scatters.
// The scatter meets such a column and the ratio test passes it over as
// basic; every other column's products are added in the same order.
constexpr uint8_t kAbsent = 0;
constexpr uint8_t kHeld = 1;
constexpr uint8_t kStale = 2;
// Stale elements beyond this share of the matrix are squeezed out.
constexpr int64_t kStaleShareDenominator = 16;
// A column whose rows hold more elements than this stays in place.
constexpr int64_t kStaleRowElements = 4096;
// Whether the copy holds position j's entries: every slack's, and those of
// the structural columns that are not basic.
bool held(OneBased<int32_t> status, int32_t j) {
  return j < store.first_col || j > nseq || (static_cast<uint32_t>(status[j]) & PS_BASIC) == 0;
}

bool full_copy_available() {
  return (problem_flags & PF_ROW_COPY) != 0 && int_array(ARR_ROW_COPY_START) && int_array(ARR_ROW_COPY_COL) &&
         real_array(ARR_ROW_COPY_VAL) && int_array(ARR_POS_STATUS);
}

bool built_for_this_problem() {
  const CopyState& s = copy_state;
  return s.slot == current_slot && s.rows == nrow && s.positions == nseq && s.first_col == store.first_col &&
         s.elements == nelem && s.full_columns == array_cells[ARR_ROW_COPY_COL];
}

void rebuild() {
  CopyState& s = copy_state;
  OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  OneBased<int32_t> cols = int_array(ARR_ROW_COPY_COL);
  OneBased<double> vals = real_array(ARR_ROW_COPY_VAL);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  s.slot = current_slot;
  s.rows = nrow;
  s.positions = nseq;
  s.first_col = store.first_col;
  s.elements = nelem;
  s.full_columns = array_cells[ARR_ROW_COPY_COL];
  const size_t room = static_cast<size_t>(std::max(nelem, 0)) + 1;
  s.end.resize(static_cast<size_t>(nrow) + 1);
  s.columns.resize(room);
  s.values.resize(room);
  s.present.assign(static_cast<size_t>(nseq) + 1, 0);
  for (int32_t j = store.first_col; j <= nseq; ++j)
    s.present[static_cast<size_t>(j)] = held(status, j) ? kHeld : kAbsent;
  s.stale_elements = 0;
  // Stored 1-based like the full copy: entry e of the full copy's span
  // lives at index e - 1.
  for (int32_t i = 1; i <= nrow; ++i) {
    int32_t out = start[i];
    for (int32_t e = start[i]; e < start[i + 1]; ++e) {
      const int32_t j = cols[e];
      if (j >= store.first_col && j <= nseq && s.present[static_cast<size_t>(j)] == kAbsent) continue;
      s.columns[static_cast<size_t>(out - 1)] = j;
      s.values[static_cast<size_t>(out - 1)] = vals[e];
      ++out;
    }
    s.end[static_cast<size_t>(i - 1)] = out;
  }
  s.current = true;
  s.resync = false;
  ++s.rebuilds;
}

// Column j's entries out of (present false) or back into its rows.
void move_column(int32_t j, bool present) {
  CopyState& s = copy_state;
  if (j < store.first_col || j > nseq) return;
  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  uint8_t& mark = s.present[static_cast<size_t>(j)];
  if (mark == kStale) {
    // Still in its rows: only the mark and the count of stale elements move.
    if (present) {
      mark = kHeld;
      s.stale_elements -= col_start ? col_start[j + 1] - col_start[j] : 0;
    }
    return;
  }
  if ((mark == kHeld) == present) return;
  if (!col_start || !elem_row) {
    s.current = false;
    return;
  }
  if (!present) {
    // On long rows the column stays where it is until the next compaction.
    int64_t row_elements = 0;
    for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k) {
      const int32_t i = elem_row[k];
      if (i >= 1 && i <= nrow) row_elements += s.end[static_cast<size_t>(i - 1)] - start[i];
    }
    if (row_elements > kStaleRowElements) {
      mark = kStale;
      s.stale_elements += col_start[j + 1] - col_start[j];
      return;
    }
  }
  OneBased<int32_t> full_cols = int_array(ARR_ROW_COPY_COL);
  OneBased<double> full_vals = real_array(ARR_ROW_COPY_VAL);
  for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k) {
    const int32_t i = elem_row[k];
    if (i < 1 || i > nrow) continue;
    int32_t* first = s.columns.data() + (start[i] - 1);
    int32_t* last = s.columns.data() + (s.end[static_cast<size_t>(i - 1)] - 1);
    int32_t* at = std::lower_bound(first, last, j);
    double* value_at = s.values.data() + (at - s.columns.data());
    const size_t tail = static_cast<size_t>(last - at);
    if (present) {
      // The value is the full copy's own, so the products are the same.
      const int32_t* full_first = full_cols.data() + (start[i] - 1);
      const int32_t* full_last = full_cols.data() + (start[i + 1] - 1);
      const int32_t* found = std::lower_bound(full_first, full_last, j);
      if (found == full_last || *found != j || last == full_last) {
        s.current = false;
        return;
      }
      std::memmove(at + 1, at, tail * sizeof(int32_t));
      std::memmove(value_at + 1, value_at, tail * sizeof(double));
      *at = j;
      *value_at = full_vals[found - full_cols.data() + 1];
      ++s.end[static_cast<size_t>(i - 1)];
    } else {
      if (at == last || *at != j) {
        s.current = false;
        return;
      }
      std::memmove(at, at + 1, (tail - 1) * sizeof(int32_t));
      std::memmove(value_at, value_at + 1, (tail - 1) * sizeof(double));
      --s.end[static_cast<size_t>(i - 1)];
    }
  }
  mark = present ? kHeld : kAbsent;
}

// Squeezes the stale columns out of every row, keeping the order of the rest.
void compact() {
  CopyState& s = copy_state;
  OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  for (int32_t i = 1; i <= nrow; ++i) {
    int32_t out = start[i];
    for (int32_t e = start[i]; e < s.end[static_cast<size_t>(i - 1)]; ++e) {
      const int32_t j = s.columns[static_cast<size_t>(e - 1)];
      if (j >= store.first_col && j <= nseq && s.present[static_cast<size_t>(j)] == kStale) continue;
      s.columns[static_cast<size_t>(out - 1)] = j;
      s.values[static_cast<size_t>(out - 1)] = s.values[static_cast<size_t>(e - 1)];
      ++out;
    }
    s.end[static_cast<size_t>(i - 1)] = out;
  }
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if (s.present[static_cast<size_t>(j)] == kStale) s.present[static_cast<size_t>(j)] = kAbsent;
  s.stale_elements = 0;
}

// Brings the marks (and the entries) to the statuses column by column: a
// refactorisation seldom changes the basis, and a walk over the columns is
// cheaper than over the elements.
void resync_with_statuses() {
  CopyState& s = copy_state;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t j = store.first_col; j <= nseq && s.current; ++j) {
    // Most columns are where their status says: those move_column would
    // leave alone are passed over here, without its call.
    const bool present = held(status, j);
    const uint8_t mark = s.present[static_cast<size_t>(j)];
    if (mark == kStale ? !present : (mark == kHeld) == present) continue;
    move_column(j, present);
  }
  s.resync = false;
}

}  // namespace

bool nonbasic_row_copy(NonbasicRowCopy& copy) {
  CopyState& s = copy_state;
  if (s.users <= 0 || !full_copy_available()) return false;
  if (!s.current && ++s.requests <= kNonbasicCopyRequestsBeforeBuild) return false;
  if (s.current && s.resync && built_for_this_problem()) resync_with_statuses();
  if (!s.current || !built_for_this_problem()) rebuild();
  if (s.stale_elements * kStaleShareDenominator > static_cast<int64_t>(nelem)) compact();
  copy.start = int_array(ARR_ROW_COPY_START).data();
  copy.end = s.end.data();
  copy.columns = s.columns.data();
  copy.values = s.values.data();
  return true;
}

void enable_nonbasic_row_copy() {
  ++copy_state.users;
  copy_state.requests = 0;
  copy_state.current = false;
}

void disable_nonbasic_row_copy() {
  if (copy_state.users > 0) --copy_state.users;
  copy_state.current = false;
}

void follow_basis_change(int32_t entering, int32_t leaving) {
  CopyState& s = copy_state;
  if (!s.current || s.resync) return;
  if (!built_for_this_problem() || !full_copy_available()) {
    s.current = false;
    return;
  }
  move_column(entering, false);
  if (s.current) move_column(leaving, true);
}

void invalidate_nonbasic_row_copy() { copy_state.current = false; }

void nonbasic_row_copy_basis_changed() { copy_state.resync = true; }

void release_nonbasic_row_copy() {
  CopyState& s = copy_state;
  s.current = false;
  std::vector<int32_t>().swap(s.end);
  PageVector<int32_t>().swap(s.columns);
  PageVector<double>().swap(s.values);
  std::vector<uint8_t>().swap(s.present);
}

bool nonbasic_row_copy_consistent() {
  const CopyState& s = copy_state;
  if (!s.current || s.resync) return true;
  if (!built_for_this_problem() || !full_copy_available()) return false;
  OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  OneBased<int32_t> cols = int_array(ARR_ROW_COPY_COL);
  OneBased<double> vals = real_array(ARR_ROW_COPY_VAL);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t i = 1; i <= nrow; ++i) {
    int32_t kept = start[i];
    for (int32_t e = start[i]; e < start[i + 1]; ++e) {
      const int32_t j = cols[e];
      const bool stale = j >= store.first_col && j <= nseq && s.present[static_cast<size_t>(j)] == kStale;
      if (stale && held(status, j)) return false;
      if (!held(status, j) && !stale) continue;
      if (kept >= s.end[static_cast<size_t>(i - 1)]) return false;
      if (s.columns[static_cast<size_t>(kept - 1)] != j || s.values[static_cast<size_t>(kept - 1)] != vals[e])
        return false;
      ++kept;
    }
    if (kept != s.end[static_cast<size_t>(i - 1)]) return false;
  }
  return true;
}

int64_t nonbasic_row_copy_rebuilds() { return copy_state.rebuilds; }

}  // namespace kl
