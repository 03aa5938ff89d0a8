// The typed entries of a problem file (problem/matrix_storage.h): their
// bookkeeping, the writing of their values into the matrix and their
// renumbering. They travel with the problem's rows and columns, so presolve,
// compaction, the solution files and the global search's work file reach
// them here; the successive-LP passes that compute new values are in
// solve/successive_lp.cpp.
#include "problem/typed_entries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/matrix_storage.h"
#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"

namespace kl {

namespace {

float float_field(int32_t bits) { return std::bit_cast<float>(bits); }

bool carries_value(const RecurseEntry& e) {
  return (e.kind >= RK_DV && e.kind <= RK_BX) || e.kind == RK_SB;
}

// Compared in single precision, as the recorded value is kept.
bool entry_moved(const RecurseEntry& e) {
  if (e.column <= 0) return false;
  const float recorded = float_field(e.b);
  const float tolerance = float_field(e.a);
  const float x = static_cast<float>(real_array(ARR_X)[e.column]);
  return std::fabs(x - recorded) > (std::fabs(recorded) + 1e-6f) * tolerance;
}

void protect(int32_t position) {
  if (position > 0) int_array(ARR_POS_STATUS)[position] |= PS_PROTECTED;
}

bool writes_coefficient(const RecurseEntry& e) { return e.kind >= RK_DV && e.kind <= RK_BX; }

struct NewElement {
  int32_t column;
  int32_t row;
  double value;
};

// Room for `count` more elements: first the slots the reader reserved for
// the typed entries, then the spare slots, growing the space when both fall
// short. False after MSG_NO_ELEMENT_SPACE.
bool make_element_room(int64_t count) {
  const int64_t used = int64_t{int_array(ARR_COL_START)[nseq + 1]} - 1;
  const int64_t reserved = std::max<int64_t>(0, store.elem_space - used - spare_elems_left);
  const int64_t from_spare = count - reserved;
  if (from_spare <= 0) return true;
  if (from_spare > spare_elems_left && grow_problem_storage(0, 0, from_spare, 0) != 0) {
    report_error(MSG_NO_ELEMENT_SPACE, static_cast<int32_t>(std::min<int64_t>(from_spare, INT32_MAX)), "recurse   ");
    return false;
  }
  spare_elems_left -= static_cast<int32_t>(from_spare);
  return true;
}

// Each column's elements move up by the number of new elements of the
// columns up to and including it; the new ones go in front of their column.
void insert_elements(const std::vector<NewElement>& added) {
  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  int32_t* rows = int_array(ARR_ELEM_ROW).data();
  double* values = real_array(ARR_ELEM_VALUE).data();
  std::vector<int32_t> cumulative(static_cast<size_t>(nseq) + 2, 0);
  for (const NewElement& n : added) ++cumulative[static_cast<size_t>(n.column)];
  for (int32_t p = store.first_col + 1; p <= nseq; ++p)
    cumulative[static_cast<size_t>(p)] += cumulative[static_cast<size_t>(p) - 1];
  int32_t end = col_start[nseq + 1];  // the old end of column p
  col_start[nseq + 1] += static_cast<int32_t>(added.size());
  for (int32_t p = nseq; p >= store.first_col; --p) {
    const int32_t shift = cumulative[static_cast<size_t>(p)];
    if (shift == 0) break;  // and none below moves either
    const int32_t first = col_start[p];
    const size_t length = static_cast<size_t>(end - first);
    std::memmove(rows + first - 1 + shift, rows + first - 1, length * sizeof(int32_t));
    std::memmove(values + first - 1 + shift, values + first - 1, length * sizeof(double));
    col_start[p] += shift;
    end = first;
  }
  for (const NewElement& n : added) {
    const int32_t at = --col_start[n.column];
    rows[at - 1] = n.row;
    values[at - 1] = n.value;
  }
}

// Element positions move with every insertion and compaction (and with the
// presolve's renumbering): BX entries find theirs again by row and column.
void locate_scaled_elements() {
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    if (e.kind == RK_BX && e.column > 0) e.element = find_in_column(e.column, e.row);
  }
}

}  // namespace

int32_t& moved_entry_count() { return int_attribute(ATTR_OPTIMISER_1029); }

bool count_moved_entries(int32_t& count) {
  count = 0;
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k)
    if (entries[k].kind == RK_CV && entry_moved(entries[k])) ++count;
  return count == 0;
}

void mark_moved_columns() {
  int32_t count = 0;
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k) {
    const RecurseEntry& e = entries[k];
    if (e.kind != RK_CV || e.column <= 0) continue;
    int32_t& status = int_array(ARR_POS_STATUS)[e.column];
    if (entry_moved(e)) {
      status |= PS_MARK;
      ++count;
    } else {
      status &= ~PS_MARK;
    }
  }
  moved_entry_count() = count;
}

// Only a run that stopped with moving columns marks any; otherwise every
// column keeps its own value in the solution file.
int32_t next_recurse_column(int32_t p) {
  if (moved_entry_count() <= 0) return nseq + 1;
  int32_t next = nseq + 1;
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k) {
    const RecurseEntry& e = entries[k];
    if (e.kind != RK_CV || e.column <= p || e.column >= next) continue;
    if ((int_array(ARR_POS_STATUS)[e.column] & PS_MARK) != 0) next = e.column;
  }
  return next;
}

double recorded_recurse_value(int32_t column) {
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k)
    if (entries[k].kind == RK_CV && entries[k].column == column) return float_field(entries[k].b);
  return 0.0;
}

int32_t count_recurse_values() {
  int32_t count = 0;
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k)
    if (carries_value(entries[k])) ++count;
  return count;
}

void save_recurse_values(std::vector<double>& values) {
  values.clear();
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k)
    if (carries_value(entries[k])) values.push_back(entries[k].current);
}

bool restore_recurse_values(const std::vector<double>& values) {
  if (static_cast<int32_t>(values.size()) != count_recurse_values()) return false;
  RecurseEntry* entries = recurse_entries();
  std::size_t next = 0;
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k)
    if (carries_value(entries[k])) entries[k].current = values[next++];
  return true;
}

void mark_recurse_variables() {
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    switch (e.kind) {
      case RK_DV:
      case RK_MU:
        protect(e.column);
        protect(e.row);
        protect(e.a);
        protect(e.b);
        break;
      case RK_CL:
      case RK_BX:
        protect(e.column);
        protect(e.a);
        protect(e.row);
        break;
      case RK_NE:
      case RK_NL:
        protect(e.row);
        break;
      case RK_SB:
        // The step follows the basis status of a, which must stay too.
        protect(e.column);
        protect(e.a);
        if (e.column > 0) e.base = real_array(ARR_UPPER)[e.column];
        break;
      default:
        break;
    }
  }
}

double dropped_if_tiny(double v) { return std::fabs(v) <= dcv(dc::ZTOLDA) ? 0.0 : v; }

// Writes the current values of the coefficient entries that `take` selects
// into the matrix. With first-pass damping an existing element becomes
// (1 - w) x element + w x current and a new one w x current. Values of at
// most ZTOLDA are zeros: an existing element is removed, a new one never
// inserted.
bool write_entries(const std::vector<bool>& take, Damping damping) {
  RecurseEntry* entries = recurse_entries();
  const double w = dcv(dc::ZTSTEP);
  const bool first = damping == Damping::kFirstPass;
  OneBased<double> values = real_array(ARR_ELEM_VALUE);
  std::vector<NewElement> added;
  bool zeros = false;
  for (int32_t k = 0; k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    if (!take[static_cast<size_t>(k)] || e.column <= 0) continue;
    if (const int32_t at = find_in_column(e.column, e.row)) {
      const double v = dropped_if_tiny(first ? (1.0 - w) * values[at] + w * e.current : e.current);
      values[at] = v;
      e.current = v;
      zeros = zeros || v == 0.0;
      continue;
    }
    const double v = dropped_if_tiny(first ? w * e.current : e.current);
    e.current = v;
    if (v == 0.0) continue;
    // Two entries on one new element: the later value stands.
    auto same = std::find_if(added.begin(), added.end(),
                             [&](const NewElement& n) { return n.column == e.column && n.row == e.row; });
    if (same != added.end()) {
      same->value = v;
    } else {
      added.push_back({.column = e.column, .row = e.row, .value = v});
    }
  }
  if (!added.empty()) {
    if (!make_element_room(static_cast<int64_t>(added.size()))) return false;
    insert_elements(added);
    original_problem.nelem += static_cast<int32_t>(added.size());
  }
  if (zeros) {
    const int32_t before = int_array(ARR_COL_START)[nseq + 1];
    pack_column_elements([](int32_t r, double v) { return v == 0.0 ? 0 : r; });
    original_problem.nelem -= before - int_array(ARR_COL_START)[nseq + 1];
  }
  locate_scaled_elements();
  // The row lists and the factor hold element positions and basis columns
  // that no longer stand.
  if ((problem_flags & PF_ROW_LISTS) != 0) free_row_lists();
  problem_flags &= ~PF_ROW_COPY;
  build_row_copy();
  return true;
}

void set_step_box(int32_t column, double s) {
  real_array(ARR_UPPER)[column] = s;
  real_array(ARR_LOWER)[column] = -s;
}

bool reset_recurse_values() {
  RecurseEntry* entries = recurse_entries();
  if (entries == nullptr) return true;
  std::vector<bool> take(static_cast<size_t>(recurse_entry_count), false);
  for (int32_t k = 0; k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    if (!writes_coefficient(e) || (e.kind == RK_BX && e.a <= 0)) continue;
    e.current = e.base;
    if (e.column <= 0) continue;
    if (const int32_t at = find_in_column(e.column, e.row)) e.current = real_array(ARR_ELEM_VALUE)[at];
    take[static_cast<size_t>(k)] = true;
  }
  return write_entries(take, Damping::kNone);
}

bool apply_recurse_values() {
  RecurseEntry* entries = recurse_entries();
  if (entries == nullptr) return true;
  std::vector<bool> take(static_cast<size_t>(recurse_entry_count), false);
  for (int32_t k = 0; k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    if (e.kind == RK_SB) {
      // A step no pass has taken yet (0) is no box: the column keeps the
      // bounds it has, as it does without presolve until the first pass.
      if (e.column > 0 && e.current != 0.0) set_step_box(e.column, e.current);
      continue;
    }
    if (!writes_coefficient(e) || (e.kind == RK_BX && e.a <= 0) || e.column <= 0) continue;
    e.current = dropped_if_tiny(e.current);
    take[static_cast<size_t>(k)] = true;
  }
  return write_entries(take, Damping::kNone);
}

void renumber_recurse_entries(const int32_t* new_position, const double* old_lower, const int32_t* old_status) {
  RecurseEntry* entries = recurse_entries();
  if (entries == nullptr) return;
  auto mapped = [&](int32_t p) { return p > 0 ? new_position[p - 1] : 0; };
  auto exponent = [&](int32_t p) { return scale_exponent(old_status[p - 1]) - kNeutralScaleExponent; };
  auto unprotect = [](int32_t p) {
    if (p > 0) int_array(ARR_POS_STATUS)[p] &= ~static_cast<int32_t>(PS_PROTECTED);
  };
  for (int32_t k = 0; k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    switch (e.kind) {
      case RK_DV:
      case RK_MU:
      case RK_CL:
      case RK_BX: {
        e.column = mapped(e.column);
        e.row = mapped(e.row);
        unprotect(e.column);
        unprotect(e.row);
        if (e.kind == RK_BX) {
          e.a = mapped(e.a);
          break;
        }
        // A removed argument is fixed: its value (in the old scaling) joins
        // the base and its exponent leaves the entry's.
        int32_t scale = e.scale == 0 ? kNeutralScaleExponent : e.scale;
        if (e.a > 0 && mapped(e.a) == 0) {
          e.base *= old_lower[e.a - 1];
          scale -= exponent(e.a);
          e.a = 0;
        } else {
          e.a = mapped(e.a);
        }
        if (e.kind != RK_CL && e.b > 0 && mapped(e.b) == 0) {
          const double value = old_lower[e.b - 1];
          if (e.kind == RK_MU) {
            scale -= exponent(e.b);
            e.base *= value;
          } else {
            scale += exponent(e.b);
            if (std::fabs(value) >= 1e-32) {
              e.base /= value;
            } else {
              e.base = e.base > 0.5 ? 1e10 : e.base >= -0.5 ? e.base * 1e10 : -1e10;
            }
          }
          e.b = 0;
        } else if (e.kind != RK_CL) {
          e.b = mapped(e.b);
        }
        e.scale = static_cast<int8_t>(std::clamp(scale, 1, 126));
        break;
      }
      case RK_CV:
        e.column = mapped(e.column);
        break;
      case RK_SB:
        // a is a position too: the step grows or shrinks by its status.
        e.column = mapped(e.column);
        e.a = mapped(e.a);
        break;
      case RK_NE:
      case RK_NL:
        e.row = mapped(e.row);
        break;
      default:
        break;
    }
  }
  locate_scaled_elements();
}

}  // namespace kl
