/*
 * Keeps the presolve matrix reachable by row and by column while columns are substituted away. An
 * entry sits in the shared column-ordered element arrays or, if it arose on the way, in a list of
 * records; one signed reference names either, positive for an array position, negative for a
 * record number. set_up has to run first, as it builds the reference lists, sign counts and
 * shifted right-hand sides that the other methods read and update. merge_fill_in_records comes
 * last: it moves elements and folds the records in, so earlier references no longer match the
 * arrays.
 */
#include "presolve/eliminate_entries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "presolve/activity.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"

namespace kl {

namespace {

// 2^(64 - e) for the scale byte e of a status word (0 reads as 64): the
// factor from scaled to the problem's own terms. The power is built from its
// exponent bits: every byte gives a normal double, and this sits on the
// inner loop of the set-up, where a library call per entry showed.
double unscale_factor(int32_t p) {
  int32_t e = static_cast<int32_t>(status_of(p) >> 24);
  if (e == 0) e = kScaleBias;
  constexpr int64_t kExponentBias = 1023;
  constexpr int kMantissaBits = 52;
  // With e = 60 the exponent field is 64 - 60 + 1023 = 1027, which is 2^4 = 16. Bytes 1 to 255
  // give fields 1086 down to 832, well inside the normal range.
  return std::bit_cast<double>(static_cast<uint64_t>(kScaleBias - e + kExponentBias) << kMantissaBits);
}

}  // namespace

// The range test comes first so that a row index of 0, as left in a deleted element, is rejected
// before any array is read.
bool EliminationEntries::row_live(int32_t i) const {
  return i >= 1 && i <= nrow && (status_of(i) & PS_FREE) == 0 && (int_array(ARR_ROW_TYPE)[i] & ROW_N) == 0;
}

// True if the column is flagged free, or if its working bounds are tighter than its own on both
// sides by more than ZTOLZE, so that its own bounds cannot bind. Bounds 0 and 10 with working
// bounds 2 and 7 qualify; working bounds 0 and 7 do not.
bool EliminationEntries::free_like(int32_t j) const {
  if ((status_of(j) & PS_FREE) != 0) return true;
  const double ztolze = dcv(dc::ZTOLZE);
  const double upper = real_array(ARR_UPPER)[j];
  const double lower = real_array(ARR_LOWER)[j];
  const double work_upper = real_array(ARR_WORK_UPPER)[j];
  const double work_lower = real_array(ARR_WORK_LOWER)[j];
  // A working bound clipped to +-1e8 stands for an infinite one: it implies
  // a bound beyond it (an integer column's INTMAX) no more than the rows do.
  const bool upper_side = work_upper + ztolze < upper && (work_upper < kPresolveInfinity || upper >= kInfiniteBound);
  const bool lower_side = lower < work_lower - ztolze && (work_lower > -kPresolveInfinity || lower <= -kInfiniteBound);
  return upper_side && lower_side;
}

// Positions from the first column's start to the last one that both element blocks can hold. A
// double takes two words, hence the halving. A first start of 101 and a last position of 1000 give
// 900.
int64_t EliminationEntries::element_space() const {
  const int64_t first = int_array(ARR_COL_START)[store.first_col];
  int64_t last = store.elem_space;
  last = std::min(last, block_words(array_cells[ARR_ELEM_ROW]));
  last = std::min(last, block_words(array_cells[ARR_ELEM_VALUE]) / 2);
  return last - (first - 1);
}

bool EliminationEntries::set_up() {
  // Rows and columns share one numbering, so a single size serves the arrays indexed by either.
  const size_t positions = static_cast<size_t>(nseq) + 2;
  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const int64_t in_use = col_start[nseq + 1] - col_start[store.first_col];
  // Records end up in the element arrays at the merge, so the room left there limits them as well
  // as NEXTRA does.
  fill_capacity_ = std::max<int64_t>(0, std::min<int64_t>(icv(ic::NEXTRA), element_space() - in_use + 1));
  try {
    fill_.reserve(static_cast<size_t>(fill_capacity_) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Record 0 is a dummy: real records count from 1, their negated numbers are nonzero, and 0 in
  // scatter_ can mean no entry.
  fill_.assign(1, FillInRecord{});
  row_refs_.assign(positions, {});
  col_refs_.assign(positions, {});
  element_column_.assign(static_cast<size_t>(col_start[nseq + 1]) + 1, 0);
  max_entry_magnitude_.assign(positions, 0.0);
  nonpositive_.assign(positions, 0);
  positive_.assign(positions, 0);
  marked_.assign(positions, 0);
  shifted_.assign(positions, 0.0);
  scatter_.assign(positions, 0);
  // Each list is sized from a counting pass first: growing thousands of
  // small lists entry by entry cost more than the rest of the set-up.
  std::vector<int32_t> row_lengths(positions, 0);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((status_of(j) & PS_FIXED) != 0) continue;
    int32_t column_length = 0;
    for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k) {
      const int32_t i = elem_row[k];
      // The filling pass below must skip by the same tests, or the reserved lengths no longer fit.
      if (!row_live(i) || elem_value[k] == 0.0) continue;
      ++row_lengths[static_cast<size_t>(i)];
      ++column_length;
    }
    col_refs_[static_cast<size_t>(j)].reserve(static_cast<size_t>(column_length));
  }
  for (int32_t i = 1; i <= nrow; ++i) row_refs_[static_cast<size_t>(i)].reserve(static_cast<size_t>(row_lengths[static_cast<size_t>(i)]));
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((status_of(j) & PS_FIXED) != 0) continue;
    const bool free_column = free_like(j);
    for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k) {
      const int32_t i = elem_row[k];
      if (!row_live(i) || elem_value[k] == 0.0) continue;
      // Has to be set before note_magnitude, which finds the column of k through it.
      element_column_[static_cast<size_t>(k)] = j;
      row_refs_[static_cast<size_t>(i)].push_back(k);
      col_refs_[static_cast<size_t>(j)].push_back(k);
      note_magnitude(k);
      count_entry(i, elem_value[k], 1);
      if (free_column && (row_type[i] & ROW_E) != 0) marked_[static_cast<size_t>(i)] = 1;
    }
  }
  // shifted_ is the right-hand side with columns taken at their finite lower bounds: 10 with a
  // coefficient 3 at lower bound 2 becomes 4.
  for (int32_t i = 1; i <= nrow; ++i) shifted_[static_cast<size_t>(i)] = real_array(ARR_WORK_RHS)[i];
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const double l = real_array(ARR_LOWER)[j];
    if ((status_of(j) & (PS_FIXED | PS_FINITE_LOWER)) != PS_FINITE_LOWER || l == 0.0) continue;
    for (int32_t ref : col_refs_[static_cast<size_t>(j)]) shifted_[static_cast<size_t>(row_of(ref))] -= l * value(ref);
  }
  return true;
}

int32_t EliminationEntries::row_of(int32_t ref) const {
  return ref > 0 ? int_array(ARR_ELEM_ROW)[ref] : fill_[static_cast<size_t>(-ref)].row;
}

int32_t EliminationEntries::column_of(int32_t ref) const {
  return ref > 0 ? element_column_[static_cast<size_t>(ref)] : fill_[static_cast<size_t>(-ref)].column;
}

double EliminationEntries::value(int32_t ref) const {
  return ref > 0 ? real_array(ARR_ELEM_VALUE)[ref] : fill_[static_cast<size_t>(-ref)].value;
}

// Scaling is undone for row and column alike: 3 with factors 2 and 4 gives 24.
double EliminationEntries::unscaled(int32_t ref) const {
  return value(ref) * unscale_factor(row_of(ref)) * unscale_factor(column_of(ref));
}

double EliminationEntries::unscaled_rhs(int32_t i) const { return real_array(ARR_WORK_RHS)[i] * unscale_factor(i); }

double EliminationEntries::magnitude(int32_t ref) const { return std::fabs(unscaled(ref)); }

// The maxima only grow; an entry that shrinks or goes away leaves them as they are, so they bound
// the current entries from above.
void EliminationEntries::note_magnitude(int32_t ref) {
  const double m = magnitude(ref);
  double& row_max = max_entry_magnitude_[static_cast<size_t>(row_of(ref))];
  double& col_max = max_entry_magnitude_[static_cast<size_t>(column_of(ref))];
  row_max = std::max(row_max, m);
  col_max = std::max(col_max, m);
}

// Zero counts as nonpositive. Taking an entry out needs the value it was counted with, so call
// this before overwriting it.
void EliminationEntries::count_entry(int32_t i, double v, int delta) {
  (v <= 0.0 ? nonpositive_ : positive_)[static_cast<size_t>(i)] += delta;
}

void EliminationEntries::drop_ref(std::vector<int32_t>& list, int32_t ref) {
  const auto it = std::find(list.begin(), list.end(), ref);
  if (it != list.end()) list.erase(it);
}

void EliminationEntries::scatter_column(int32_t k) {
  for (int32_t ref : col_refs_[static_cast<size_t>(k)]) scatter_[static_cast<size_t>(row_of(ref))] = ref;
}

void EliminationEntries::unscatter_column(int32_t k) {
  for (int32_t ref : col_refs_[static_cast<size_t>(k)]) scatter_[static_cast<size_t>(row_of(ref))] = 0;
}

// Works by difference, so old_value must be the value shifted_ already reflects. Going from 0 to 2
// with coefficient 3 lowers the row by 6.
void EliminationEntries::shift_rows_by_column_value(int32_t p, double new_value, double old_value) {
  for (int32_t ref : col_refs_[static_cast<size_t>(p)])
    shifted_[static_cast<size_t>(row_of(ref))] -= (new_value - old_value) * value(ref);
}

// Subtracts ratio times column q from column k in every row of q except r. With 2 in q and ratio
// 3, an entry 5 in k becomes -1, an entry 6 cancels and is deleted, and a missing one becomes a
// new record of -6. k must differ from q, since k's list changes while q's is walked.
void EliminationEntries::substitute_into_column(int32_t k, int32_t q, int32_t r, double ratio) {
  const double ztolda = dcv(dc::ZTOLDA);
  scatter_column(k);
  for (int32_t ref_iq : col_refs_[static_cast<size_t>(q)]) {
    const int32_t i = row_of(ref_iq);
    if (i == r) continue;
    const double delta = -value(ref_iq) * ratio;
    const int32_t ref_ik = scatter_[static_cast<size_t>(i)];
    if (ref_ik != 0) {
      const double old = value(ref_ik);
      const double updated = old + delta;
      count_entry(i, old, -1);
      if (std::fabs(updated) <= ztolda) {
        if (ref_ik > 0) {
          real_array(ARR_ELEM_VALUE)[ref_ik] = 0.0;
          // row_of gives 0 for this reference from here on, so the drops below use i and k
          // directly.
          int_array(ARR_ELEM_ROW)[ref_ik] = 0;
        } else {
          // The slot is blanked, not erased, because other references depend on the record numbers
          // after it.
          fill_[static_cast<size_t>(-ref_ik)] = FillInRecord{};
        }
        drop_ref(row_refs_[static_cast<size_t>(i)], ref_ik);
        drop_ref(col_refs_[static_cast<size_t>(k)], ref_ik);
        // unscatter_column walks the list this reference has just left, so it would not clear the
        // slot.
        scatter_[static_cast<size_t>(i)] = 0;
        continue;
      }
      if (ref_ik > 0) real_array(ARR_ELEM_VALUE)[ref_ik] = updated;
      else fill_[static_cast<size_t>(-ref_ik)].value = updated;
      count_entry(i, updated, 1);
      note_magnitude(ref_ik);
    } else if (std::fabs(delta) > ztolda) {
      fill_.push_back(FillInRecord{.row = i, .column = k, .value = delta});
      const int32_t ref = -fill_used();
      row_refs_[static_cast<size_t>(i)].push_back(ref);
      col_refs_[static_cast<size_t>(k)].push_back(ref);
      scatter_[static_cast<size_t>(i)] = ref;
      count_entry(i, delta, 1);
      note_magnitude(ref);
    }
  }
  unscatter_column(k);
}

// Only lists and counts change; the stored values stay, and the merge decides by value, not by
// these lists.
void EliminationEntries::remove_row(int32_t r) {
  for (int32_t ref : row_refs_[static_cast<size_t>(r)]) drop_ref(col_refs_[static_cast<size_t>(column_of(ref))], ref);
  row_refs_[static_cast<size_t>(r)].clear();
  nonpositive_[static_cast<size_t>(r)] = 0;
  positive_[static_cast<size_t>(r)] = 0;
}

// Each row's sign count gives up the entry at its current value, so the values must still be those
// last counted.
void EliminationEntries::remove_column(int32_t q) {
  for (int32_t ref : col_refs_[static_cast<size_t>(q)]) {
    const int32_t i = row_of(ref);
    drop_ref(row_refs_[static_cast<size_t>(i)], ref);
    count_entry(i, value(ref), -1);
  }
  col_refs_[static_cast<size_t>(q)].clear();
}

int32_t EliminationEntries::live_rows() const {
  int32_t n = 0;
  for (int32_t i = 1; i <= nrow; ++i)
    if (row_live(i)) ++n;
  return n;
}

int32_t EliminationEntries::live_columns() const {
  int32_t n = 0;
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if ((status_of(j) & PS_FIXED) == 0) ++n;
  return n;
}

int32_t EliminationEntries::live_entries() const {
  int64_t n = 0;
  for (int32_t i = 1; i <= nrow; ++i)
    if (row_live(i)) n += row_count(i);
  return static_cast<int32_t>(n);
}

// Done in place, with the scatter array (zero between uses) as the only
// scratch: temporary copies of the matrix here were fresh memory, a fault
// per page, on a first solve.
void EliminationEntries::merge_fill_in_records() {
  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const int32_t first = col_start[store.first_col];
  const int32_t old_end = col_start[nseq + 1];
  // Deleted elements out, each column's survivors moved down to follow the
  // previous column's.
  int32_t kept_end = first;
  int32_t next_start = first;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const int32_t begin = next_start;
    // The old start of the next column is read before the next pass overwrites it. Writing never
    // overtakes reading, as kept_end does not exceed k.
    next_start = col_start[j + 1];
    col_start[j] = kept_end;
    for (int32_t k = begin; k < next_start; ++k) {
      if (elem_value[k] == 0.0) continue;
      elem_row[kept_end] = elem_row[k];
      elem_value[kept_end] = elem_value[k];
      ++kept_end;
    }
  }
  col_start[nseq + 1] = kept_end;
  int32_t records = 0;
  for (int32_t n = 1; n <= fill_used(); ++n) {
    const FillInRecord& f = fill_[static_cast<size_t>(n)];
    if (f.row == 0 || f.column == 0) continue;
    // For now scatter_ counts the records of each column, which relies on it being zero on entry.
    ++scatter_[static_cast<size_t>(f.column)];
    ++records;
  }
  // Columns moved up, last first, each leaving room after its elements for
  // its records; the scatter entry becomes where its next record goes.
  const int32_t new_end = kept_end + records;
  int32_t end = new_end;
  // Starting from the last column keeps a move from overwriting elements not yet moved. Two
  // columns of 2 elements at 1 and 3, with one record for the first, end at 6: the second moves to
  // 4, the first stays, and its record goes to 3.
  for (int32_t j = nseq; j >= store.first_col; --j) {
    const int32_t live = col_start[j + 1] - col_start[j];
    const int32_t start = end - live - scatter_[static_cast<size_t>(j)];
    if (start != col_start[j]) {
      // A column may shift by less than its own length, so source and target can overlap.
      std::memmove(&elem_row[start], &elem_row[col_start[j]], static_cast<size_t>(live) * sizeof(int32_t));
      std::memmove(&elem_value[start], &elem_value[col_start[j]], static_cast<size_t>(live) * sizeof(double));
    }
    // The start of j + 1 is stored only now, because the length of column j was just computed from
    // its old value.
    col_start[j + 1] = end;
    scatter_[static_cast<size_t>(j)] = start + live;
    end = start;
  }
  for (int32_t n = 1; n <= fill_used(); ++n) {
    const FillInRecord& f = fill_[static_cast<size_t>(n)];
    if (f.row == 0 || f.column == 0) continue;
    const int32_t k = scatter_[static_cast<size_t>(f.column)]++;
    elem_row[k] = f.row;
    elem_value[k] = f.value;
  }
  // Restores the all-zero state that scatter_ must have between uses.
  for (int32_t j = store.first_col; j <= nseq; ++j) scatter_[static_cast<size_t>(j)] = 0;
  // Spare columns start where the matrix ends.
  for (int32_t p = nseq + 2; p <= nseq + spare_cols_left + 1; ++p)
    if (col_start[p] == old_end) col_start[p] = new_end;
  nelem = new_end - first;
}

}  // namespace kl
