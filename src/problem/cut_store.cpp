/*
 * Stores cuts in the pool, finds duplicates among them, enlarges the pool on demand and takes cuts
 * out again. A new cut gets its record from the head of the free list and its elements from the
 * end of the used part of the element arrays, so pool_free_head, stored_cut_count and
 * pool_elements_used must stay in step with the records. Freeing a record returns only the record;
 * its elements come back when the used mark is lowered or the arrays are compacted. Saved-bound
 * records occupy the top of the table and are left out of searches for cuts.
 */
#include "problem/cut_store.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/cut_pool.h"
#include "problem/scale_exponents.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"

namespace kl {

namespace {

// Routine names in messages are eight characters.
constexpr int32_t kRoutineNameChars = 8;
// Growth of the pool beyond doubling and the request.
constexpr int32_t kPoolGrowthMargin = 100;

// Returns 0 for an unknown letter, which storecut takes as its cue to refuse the cut.
int32_t sense_flag(char letter) {
  switch (letter) {
    case 'E': return CUT_SENSE_E;
    case 'G': return CUT_SENSE_G;
    case 'L': return CUT_SENSE_L;
    default: return 0;
  }
}

// Leaves the message open: the caller adds its remaining inserts and then calls emit_message.
void report_with_int(int32_t message, int32_t value, int32_t error) {
  error_number = message;
  error_value = error;
  status_code = STATUS_REPORTED;
  begin_message(message);
  insert_message_chars(routine::kStorecut, kRoutineNameChars);
  insert_message_int(value);
}

void report_bad_sense(int32_t cut, char letter) {
  // The insert is in the caller's base and error_value counts from 1: for the third cut (cut 2)
  // with IFDBG 1 they are 2 and 3.
  report_with_int(MSG_LOAD_BAD_ROW_TYPE, cut + 1 - icv(ic::IFDBG), cut + 1);
  const char shown = letter >= ' ' && letter <= '~' ? letter : '?';
  insert_message_chars(&shown, 1);
  emit_message();
}

void report_repeat(int32_t element, int32_t column) {
  report_with_int(MSG_INDEX_REPEATED, element, column);
  insert_message_int(column);
  emit_message();
}

void report_pool_full(int32_t message) {
  error_number = message;
  status_code = STATUS_REPORTED;
  begin_message(message);
  insert_message_chars(routine::kStorecut, kRoutineNameChars);
  emit_message();
}

// The duplicate test of one new cut against every stored record: the first
// record proportional to it with a positive factor whose right-hand side
// makes it count as the same or a tighter cut, or 0.
struct NewCut {
  int32_t type;
  int32_t flags;
  int32_t length;
  int32_t key;
  double rhs;
  const int32_t* positions;  // length entries
  const double* values;
};

int32_t find_duplicate(const NewCut& cut, int32_t duplicate_mode) {
  // An empty cut has no first coefficient to scale by, so it is not tested.
  if (duplicate_mode == 0 || cut.length == 0) return 0;
  OneBased<int32_t> pool_columns = int_array(ARR_CUT_ELEM_COLUMN);
  OneBased<double> pool_values = real_array(ARR_CUT_ELEM_VALUE);
  OneBased<double> pool_rhs = real_array(ARR_CUT_RHS);
  const double tolerance = dcv(dc::ZTOLDA);
  const int32_t records = icv(ic::MXCPOL) - search_record.saved_bound_count;
  for (int32_t r = 1; r <= records; ++r) {
    if (cut_record_field(r, CUT_FIELD_FIRST) <= 0) continue;
    // Cheap tests first. The key is a sum and ignores order, but the element loop below compares
    // position by position, so the same columns in another order do not match.
    if (cut_record_field(r, CUT_FIELD_KEY) != cut.key || cut_record_field(r, CUT_FIELD_LENGTH) != cut.length ||
        (cut_record_field(r, CUT_FIELD_FLAGS) & kCutMatchFlags) != (cut.flags & kCutMatchFlags))
      continue;
    const int32_t first = cut_record_field(r, CUT_FIELD_FIRST);
    // Cross-multiplying by the absolute first coefficients avoids a division and keeps signs, so a
    // negative multiple fails. For a new cut 2x + 4y <= 8 and a stored x + 2y <= 3, a1 is 2 and b1
    // is 1, and both coefficient differences are 0.
    const double a1 = std::fabs(cut.values[0]);
    const double b1 = std::fabs(pool_values[first]);
    bool proportional = true;
    for (int32_t k = 0; k < cut.length && proportional; ++k) {
      proportional = pool_columns[first + k] == cut.positions[k] &&
                     std::fabs(a1 * pool_values[first + k] - b1 * cut.values[k]) <= tolerance;
    }
    if (!proportional) continue;
    // Both right-hand sides on the common scale: in the example above a is 2 * 3 = 6 and b is 1 *
    // 8 = 8, so the stored L cut is the tighter one.
    const double a = a1 * pool_rhs[r];
    const double b = b1 * cut.rhs;
    const int32_t flags = cut_record_field(r, CUT_FIELD_FLAGS);
    bool duplicate = false;
    // For equal types, matching right-hand sides are enough, and mode 1 also accepts a tighter
    // stored cut. For different types only mode 2 can match. The flags are compared whole here, so
    // a record with further flag bits does not count as tighter.
    if (cut_record_field(r, CUT_FIELD_TYPE) == cut.type) {
      duplicate = std::fabs(a - b) <= tolerance ||
                  (duplicate_mode == 1 && ((flags == CUT_SENSE_L && a < b) || (flags == CUT_SENSE_G && a > b)));
    } else if (duplicate_mode == 2) {
      duplicate = (flags == CUT_SENSE_L && a <= b + tolerance) || (flags == CUT_SENSE_G && a >= b - tolerance);
    }
    if (duplicate) return r;
  }
  return 0;
}

// The pool exists only once a problem with entities was loaded: a first
// cut creates it.
bool pool_exists() {
  return array_cells[ARR_CUT_RECORD] != nullptr && array_cells[ARR_CUT_RHS] != nullptr &&
         array_cells[ARR_CUT_ELEM_COLUMN] != nullptr && array_cells[ARR_CUT_ELEM_VALUE] != nullptr;
}

// Record r goes to the head of the free list, its fields cleared.
void free_record(int32_t r, OneBased<double> rhs) {
  // The clearing must come first, since the link and the free mark of -1 go into two of the
  // cleared fields. pool_elements_used is left to the caller.
  for (int32_t f = 1; f <= kCutRecordWords; ++f) cut_record_field(r, f) = 0;
  cut_record_field(r, CUT_FIELD_FLAGS) = search_record.pool_free_head;
  cut_record_field(r, CUT_FIELD_FIRST) = -1;
  rhs[r] = 0.0;
  search_record.pool_free_head = r;
  --search_record.stored_cut_count;
}

}  // namespace

// A which of 1 enlarges the element arrays; other values enlarge the record table. Returns 0 or
// the id of the array that failed. The new size is twice the old plus the need plus the margin: a
// first cut gets 0 + 1 + 100 = 101 records, and the next growth gives 202 + 1 + 100 = 303.
int32_t grow_cut_pool(int32_t which, int32_t need) {
  if (which == 1) {
    const int64_t old_capacity = pool_exists() ? icv(ic::MXCPEL) : 0;
    const int64_t capacity = 2 * old_capacity + need + kPoolGrowthMargin;
    if (capacity > INT32_MAX) return ARR_CUT_ELEM_COLUMN;
    if (allocate_or_grow_array(ARR_CUT_ELEM_COLUMN, array_cells[ARR_CUT_ELEM_COLUMN], words_for_ints(capacity)) != 0)
      return ARR_CUT_ELEM_COLUMN;
    if (allocate_or_grow_array(ARR_CUT_ELEM_VALUE, array_cells[ARR_CUT_ELEM_VALUE], words_for_reals(capacity)) != 0)
      return ARR_CUT_ELEM_VALUE;
    // The control moves only after both arrays have grown, so after a failure it still gives a
    // capacity that both of them have.
    icv(ic::MXCPEL) = static_cast<int32_t>(capacity);
    return 0;
  }
  const bool existed = pool_exists();
  const int32_t old_records = existed ? icv(ic::MXCPOL) : 0;
  const int64_t records = 2 * static_cast<int64_t>(old_records) + need + kPoolGrowthMargin;
  if (records * kCutRecordWords > INT32_MAX) return ARR_CUT_RECORD;
  if (!existed) {
    // A problem without entities has no pool yet: its other arrays come too.
    for (const int32_t id : {ARR_CUT_ELEM_COLUMN, ARR_CUT_ELEM_VALUE})
      if (array_cells[id] == nullptr && allocate_array(id, array_cells[id], 0) != 0) return id;
  }
  if (allocate_or_grow_array(ARR_CUT_RECORD, array_cells[ARR_CUT_RECORD], kCutRecordWords * records) != 0)
    return ARR_CUT_RECORD;
  if (allocate_or_grow_array(ARR_CUT_RHS, array_cells[ARR_CUT_RHS], words_for_reals(records)) != 0)
    return ARR_CUT_RHS;
  if (!existed) {
    // The element capacity starts at 0, so the first cut with elements makes storecut grow those
    // arrays in a second call.
    icv(ic::MXCPEL) = 0;
    search_record.stored_cut_count = 0;
    search_record.pool_elements_used = 0;
    search_record.saved_bound_count = 0;
    search_record.pool_free_head = 0;
  }
  const int32_t new_records = static_cast<int32_t>(records);
  const int32_t saved = search_record.saved_bound_count;
  OneBased<double> rhs = real_array(ARR_CUT_RHS);
  // The saved-bound records keep their distance from the top.
  for (int32_t k = 0; k < saved; ++k) {
    // With 101 old records, 303 new ones and 2 saved bounds, 101 moves to 303 and 100 to 302. The
    // targets lie above the old table, so no source is overwritten before it is read.
    const int32_t from = old_records - k;
    const int32_t to = new_records - k;
    for (int32_t f = 1; f <= kCutRecordWords; ++f) cut_record_field(to, f) = cut_record_field(from, f);
    rhs[to] = rhs[from];
  }
  // In the same example records 100 to 301 become free, including the two places the saved bounds
  // have left.
  const int32_t first_new = old_records - saved + 1;
  const int32_t last_new = new_records - saved;
  for (int32_t r = first_new; r <= last_new; ++r) {
    for (int32_t f = 1; f <= kCutRecordWords; ++f) cut_record_field(r, f) = 0;
    cut_record_field(r, CUT_FIELD_FLAGS) = r + 1;
    cut_record_field(r, CUT_FIELD_FIRST) = -1;
    rhs[r] = 0.0;
  }
  // An exhausted free list points past the old records, that is at the
  // first new one; an empty pool has no head yet.
  if (search_record.pool_free_head <= 0 || search_record.pool_free_head > last_new)
    search_record.pool_free_head = first_new;
  icv(ic::MXCPOL) = new_records;
  return 0;
}

// Takes one-based record numbers, not the base-shifted values of index_out. Going backwards
// restores the list order: for records 5, 6, 7 the head ends at 5, which links to 6 and then 7.
void unstore_cuts(const int32_t* records, int32_t count, int32_t elements_before) {
  if (count <= 0 || records == nullptr || !pool_exists()) return;
  OneBased<double> rhs = real_array(ARR_CUT_RHS);
  const int32_t limit = stored_record_limit();
  for (int32_t k = count - 1; k >= 0; --k) {
    const int32_t r = records[k];
    // Only records that hold a cut: a free one is already on the list.
    if (r < 1 || r > limit || cut_record_field(r, CUT_FIELD_FIRST) < 0) continue;
    free_record(r, rhs);
  }
  // The mark is only ever lowered, and a negative argument leaves it alone. No remaining cut may
  // have elements above elements_before, because the next stored cut writes there.
  if (elements_before >= 0 && elements_before <= search_record.pool_elements_used)
    search_record.pool_elements_used = elements_before;
}

bool is_presolve_model_cut(int32_t record) {
  if (!pool_exists() || record < 1 || record > stored_record_limit()) return false;
  const int32_t flags = cut_record_field(record, CUT_FIELD_FLAGS);
  // The type alone is not enough: storecut also takes the type from its caller, and sets
  // CUT_BY_LIBRARY only in store modes 1 and -1.
  return cut_record_field(record, CUT_FIELD_FIRST) >= 0 && (flags & kBoundRecordFlags) == 0 &&
         (flags & CUT_BY_LIBRARY) != 0 && cut_record_field(record, CUT_FIELD_TYPE) == kModelCutType;
}

// Works in four passes: mark the elements of the model cuts, close the gaps, move the start of
// each remaining cut, then free the records. With elements 1-2 kept, 3-4 dropped and 5-6 kept,
// kept_before[5] is 2, so the last cut now starts at 3 and the used mark falls to 4.
void drop_presolve_model_cuts() {
  if (!pool_exists()) return;
  const int32_t limit = stored_record_limit();
  const int32_t used = std::max(search_record.pool_elements_used, 0);
  std::vector<int32_t> dropped;
  std::vector<bool> gone(static_cast<size_t>(used) + 1, false);
  for (int32_t r = 1; r <= limit; ++r) {
    if (!is_presolve_model_cut(r)) continue;
    dropped.push_back(r);
    const int32_t first = cut_record_field(r, CUT_FIELD_FIRST);
    // The sum is formed in 64 bits and cut off at the used mark, so marking stays inside the
    // vector.
    const auto end = static_cast<int32_t>(
        std::min<int64_t>(int64_t{first} + cut_record_field(r, CUT_FIELD_LENGTH), int64_t{used} + 1));
    for (int32_t k = std::max(first, 1); k < end; ++k) gone[static_cast<size_t>(k)] = true;
  }
  if (dropped.empty()) return;
  // The elements left close up in their order; kept_before[k] counts those
  // before element k, which is where a cut starting at k now starts less 1.
  OneBased<int32_t> columns = int_array(ARR_CUT_ELEM_COLUMN);
  OneBased<double> values = real_array(ARR_CUT_ELEM_VALUE);
  // An empty cut stored last starts at used + 1, so the table needs an entry for that position
  // too.
  std::vector<int32_t> kept_before(static_cast<size_t>(used) + 2, 0);
  int32_t kept = 0;
  for (int32_t k = 1; k <= used; ++k) {
    kept_before[static_cast<size_t>(k)] = kept;
    if (gone[static_cast<size_t>(k)]) continue;
    ++kept;
    // kept is never greater than k, so copying in place does not overwrite an element still to be
    // read.
    columns[kept] = columns[k];
    values[kept] = values[k];
  }
  kept_before[static_cast<size_t>(used) + 1] = kept;
  const int32_t records = std::max(icv(ic::MXCPOL), 0);
  for (int32_t r = 1; r <= records; ++r) {
    // Bound records keep a column in the length field and start at 0.
    const int32_t first = cut_record_field(r, CUT_FIELD_FIRST);
    if (first < 1 || first > used + 1 || (cut_record_field(r, CUT_FIELD_FLAGS) & kBoundRecordFlags) != 0) continue;
    cut_record_field(r, CUT_FIELD_FIRST) = kept_before[static_cast<size_t>(first)] + 1;
  }
  search_record.pool_elements_used = kept;
  // Newest first onto the free list, so that the lowest record is handed
  // out first again.
  OneBased<double> rhs = real_array(ARR_CUT_RHS);
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
    const int32_t r = *it;
    free_record(r, rhs);
  }
}

// Handles the cuts one at a time. An error returns at once: earlier cuts stay stored with their
// index_out set, while the failing cut has taken no record. For a duplicate, index_out names the
// record already in the pool.
void storecut(int32_t n, int32_t duplicate_mode, const int32_t* type, const char* sense, const double* rhs,
              const int32_t* start, int32_t* index_out, const int32_t* columns, const double* coefficients,
              int32_t store_mode) {
  const int32_t base = icv(ic::IFDBG);
  // Only mode 0 takes column numbers relative to first_col: with first_col 11 and IFDBG 1, column
  // 0 becomes position 11. The other modes pass positions.
  const int32_t column_offset = store_mode == 0 ? store.first_col + base - 1 : 0;
  std::vector<int32_t> positions;
  std::vector<double> values;
  for (int32_t i = 0; i < n; ++i) {
    int32_t flags = sense_flag(sense[i]);
    if (flags == 0) {
      report_bad_sense(i, sense[i]);
      return;
    }
    if (store_mode == 1 || store_mode == -1) flags |= CUT_BY_LIBRARY;
    const int32_t length = start[i + 1] - start[i];
    const int32_t* given = columns + (start[i] + base - 1);
    const double* given_values = coefficients + (start[i] + base - 1);
    // Length plus the given column numbers: columns 3 and 7 give 2 + 3 + 7 = 12.
    int32_t key = length;
    positions.assign(static_cast<size_t>(length), 0);
    values.assign(given_values, given_values + length);
    for (int32_t k = 0; k < length; ++k) {
      // The key only sorts cuts for the duplicate test: it wraps.
      key = static_cast<int32_t>(static_cast<uint32_t>(key) + static_cast<uint32_t>(given[k]));
      positions[static_cast<size_t>(k)] = index_from_caller(int64_t{given[k]} + column_offset);
      for (int32_t m = 0; m < k; ++m) {
        if (given[m] != given[k]) continue;
        report_repeat(start[i] + k, given[k]);
        return;
      }
    }

    NewCut cut{.type = type[i],
               .flags = flags,
               .length = length,
               .key = key,
               .rhs = rhs[i],
               .positions = positions.data(),
               .values = values.data()};
    if (pool_exists()) {
      if (const int32_t found = find_duplicate(cut, duplicate_mode); found != 0) {
        index_out[i] = found - base;
        continue;
      }
    }
    // Keeps a free record available at the list head before one is taken below.
    if (!pool_exists() || search_record.stored_cut_count >= icv(ic::MXCPOL) - search_record.saved_bound_count) {
      if (grow_cut_pool(0, 1) != 0) {
        report_pool_full(MSG_CUT_POOL_RECORDS_FULL);
        return;
      }
    }
    if (static_cast<int64_t>(search_record.pool_elements_used) + length > icv(ic::MXCPEL)) {
      if (grow_cut_pool(1, length) != 0) {
        report_pool_full(MSG_CUT_POOL_ELEMENTS_FULL);
        return;
      }
    }
    // Columns are checked before a record is taken, so a refusal here leaves the free list and the
    // counts unchanged, though the pool may already have grown.
    for (int32_t k = 0; k < length; ++k) {
      const int32_t p = positions[static_cast<size_t>(k)];
      if (p < store.first_col || p > nseq) {
        report_error(MSG_COLUMN_INDEX_INVALID, given[k], routine::kStorecut);
        return;
      }
    }

    const int32_t record = search_record.pool_free_head;
    // The next free index sits in the flags field, so it must be read before the new flags
    // overwrite it.
    search_record.pool_free_head = cut_record_field(record, CUT_FIELD_FLAGS);
    ++search_record.stored_cut_count;
    const int32_t first = search_record.pool_elements_used + 1;
    cut_record_field(record, CUT_FIELD_TYPE) = type[i];
    cut_record_field(record, CUT_FIELD_FLAGS) = flags;
    cut_record_field(record, CUT_FIELD_FIRST) = first;
    cut_record_field(record, CUT_FIELD_LENGTH) = length;
    cut_record_field(record, CUT_FIELD_KEY) = key;
    cut_record_field(record, CUT_FIELD_REFERENCES) = 0;
    real_array(ARR_CUT_RHS)[record] = rhs[i];
    // The views are taken after the growth steps, because before them the arrays may not exist or
    // may be too short.
    OneBased<int32_t> pool_columns = int_array(ARR_CUT_ELEM_COLUMN);
    OneBased<double> pool_values = real_array(ARR_CUT_ELEM_VALUE);
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    for (int32_t k = 0; k < length; ++k) {
      const int32_t p = positions[static_cast<size_t>(k)];
      double value = values[static_cast<size_t>(k)];
      // The pool holds coefficients per unit of the unscaled column.
      if (store_mode > 0) value *= scale_powers[2 * kNeutralScaleExponent - scale_exponent(status[p])];
      pool_columns[first + k] = p;
      pool_values[first + k] = value;
    }
    search_record.pool_elements_used += length;
    index_out[i] = record - base;
  }
}

}  // namespace kl
