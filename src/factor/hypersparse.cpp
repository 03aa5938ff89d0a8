#include "factor/hypersparse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "factor/basis.h"
#include "factor/solves.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/state_registry.h"

namespace kl {

HypersparseStats hypersparse_stats;

namespace {

// Share of ZTETA below which values are dropped on the way.
constexpr double kEarlyDropShare = 0.1;

// A binary heap of slot or record positions with a fixed capacity; min-heap
// or max-heap by its order.
class PositionHeap {
 public:
  explicit PositionHeap(bool max_first) : max_first_(max_first) {}
  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  int32_t size() const { return size_; }
  // False (nothing pushed) when the heap already holds `limit` items.
  bool push(int32_t value, int32_t limit) {
    if (size_ >= limit || size_ >= kHeapCapacity) return false;
    int32_t k = ++size_;
    while (k > 1 && before(value, items_[k / 2])) {
      items_[k] = items_[k / 2];
      k /= 2;
    }
    items_[k] = value;
    return true;
  }
  int32_t pop() {
    const int32_t top = items_[1];
    const int32_t last = items_[size_--];
    int32_t k = 1;
    for (;;) {
      int32_t child = 2 * k;
      if (child > size_) break;
      if (child < size_ && before(items_[child + 1], items_[child])) ++child;
      if (!before(items_[child], last)) break;
      items_[k] = items_[child];
      k = child;
    }
    items_[k] = last;
    return top;
  }

 private:
  bool before(int32_t a, int32_t b) const { return max_first_ ? a > b : a < b; }
  bool max_first_;
  int32_t size_ = 0;
  int32_t items_[kHeapCapacity + 1] = {};
};

// The U solves' queue on large factors: record or slot positions, highest
// first (FTRAN) or lowest first (BTRAN), one bit per position under a
// summary bit per word, so that a pop costs two word scans instead of a sift
// through a heap of dozens or hundreds. The solves push a position at most
// once per call, so the positions are distinct and it pops exactly what the
// heap of the same order and pushes would; the same limits hold.
template <bool kHighestFirst>
class PositionBits {
 public:
  // A solve that falls back leaves hundreds queued: each summary bit names
  // a word to zero, which costs less than a pop per position.
  void clear() {
    if (size_ == 0) return;
    const size_t first = kHighestFirst ? 0 : static_cast<size_t>(end_);
    const size_t last = kHighestFirst ? static_cast<size_t>(end_) : summary_.size() - 1;
    for (size_t k = first; k <= last; ++k) {
      for (uint64_t m = summary_[k]; m != 0; m &= m - 1) bits_[64 * k + static_cast<size_t>(std::countr_zero(m))] = 0;
      summary_[k] = 0;
    }
    size_ = 0;
  }
  bool empty() const { return size_ == 0; }
  int32_t size() const { return size_; }
  // Room for positions up to `bound`.
  void reserve(int32_t bound) {
    const size_t words = static_cast<size_t>(bound >> 6) + 1;
    if (bits_.size() >= words) return;
    bits_.resize(words, 0);
    summary_.resize((words >> 6) + 1, 0);
  }
  // False (nothing pushed) when the queue already holds `limit` items.
  bool push(int32_t value, int32_t limit) {
    if (size_ >= limit || size_ >= kHeapCapacity) return false;
    const int32_t w = value >> 6;
    bits_[static_cast<size_t>(w)] |= uint64_t{1} << (value & 63);
    summary_[static_cast<size_t>(w >> 6)] |= uint64_t{1} << (w & 63);
    // No summary word beyond end_, on the side the pops leave, holds bits.
    end_ = kHighestFirst ? std::max(end_, w >> 6) : std::min(end_, w >> 6);
    ++size_;
    return true;
  }
  int32_t pop() {
    if constexpr (kHighestFirst) return pop_highest();
    return pop_lowest();
  }

 private:
  int32_t pop_highest() {
    while (summary_[static_cast<size_t>(end_)] == 0) --end_;
    const uint64_t summary = summary_[static_cast<size_t>(end_)];
    const int32_t w = 64 * end_ + 63 - std::countl_zero(summary);
    uint64_t& word = bits_[static_cast<size_t>(w)];
    const int32_t bit = 63 - std::countl_zero(word);
    word &= ~(uint64_t{1} << bit);
    if (word == 0) summary_[static_cast<size_t>(end_)] = summary & ~(uint64_t{1} << (w & 63));
    --size_;
    return 64 * w + bit;
  }
  int32_t pop_lowest() {
    while (summary_[static_cast<size_t>(end_)] == 0) ++end_;
    const uint64_t summary = summary_[static_cast<size_t>(end_)];
    const int32_t w = 64 * end_ + std::countr_zero(summary);
    uint64_t& word = bits_[static_cast<size_t>(w)];
    const int32_t bit = std::countr_zero(word);
    word &= word - 1;
    if (word == 0) summary_[static_cast<size_t>(end_)] = summary & (summary - 1);
    --size_;
    return 64 * w + bit;
  }

  std::vector<uint64_t> bits_;
  std::vector<uint64_t> summary_;
  int32_t end_ = kHighestFirst ? 0 : std::numeric_limits<int32_t>::max();
  int32_t size_ = 0;
};

// From this U FTRAN heap limit on, the bit queue pops cheaper than the heap;
// below it the heap holds a few records and its sift is short.
constexpr int32_t kBitQueueFromLimit = 64;
// The same for the U BTRAN, whose every entry of a listed row passes
// through its queue: from 20 (15000 rows) on the bits pop cheaper.
constexpr int32_t kBtranBitQueueFromLimit = 20;

PositionHeap u_btran_heap(false);
PositionHeap invert_btran_heap(false);
PositionHeap invert_ftran_heap(true);
PositionHeap u_ftran_heap(true);
PositionBits<true> u_ftran_bits;
PositionBits<false> u_btran_bits;

// Row marks of one call: listed (in the output list) and pending (walking
// its chain: its next position is in the heap). Every call clears what it
// set, so the arrays stay zero between calls.
//
// bool, not char: a char store may alias any object, so each mark written
// would send the walks back to memory for whatever they hold there.
class RowMarks {
 public:
  size_t size() const { return size_; }
  void assign(size_t size) {
    marks_ = std::make_unique<bool[]>(size);
    size_ = size;
  }
  void clear() { std::fill_n(marks_.get(), size_, false); }
  bool& operator[](int32_t row) { return marks_[static_cast<size_t>(row)]; }

 private:
  std::unique_ptr<bool[]> marks_;
  size_t size_ = 0;
};
RowMarks listed_mark;
RowMarks pending_mark;
// Rows whose only invert record is a diagonal eta, met by the BTRAN.
std::vector<int32_t> diagonal_rows;

void ensure_marks() {
  const size_t size = static_cast<size_t>(std::max(nrow, 0)) + 1;
  if (listed_mark.size() < size) {
    listed_mark.assign(size);
    pending_mark.assign(size);
  }
}

void list_row(OneBased<int32_t> list, int32_t& count, int32_t row) {
  if (listed_mark[row]) return;
  listed_mark[row] = 1;
  list[++count] = row;
}

// A chain walk's step past a record of row i: the record after it on the
// chain (next > 0) is queued, else the walk of i is over. overflow when
// the queue is full.
template <class Queue>
void follow_chain(Queue& heap, int32_t next, int32_t limit, int32_t i, bool& overflow) {
  if (next > 0) {
    if (!heap.push(next, limit)) overflow = true;
  } else {
    pending_mark[i] = 0;
  }
}

// The gather records of the invert part (L row etas, row etas) from the
// queue: an entry of row i takes its share into its owner's row q, whose
// pivot record queue_owner(q, slot) queues when q is not pending yet; a
// pivot record of row r scales x[r], and at_pivot(r, slot) judges it and
// follows its chain. Returns the last slot taken (0 when none), which an
// overflow leaves to the caller's dense pass.
template <class Queue, class QueueOwner, class AtPivot>
int32_t walk_gathers(Queue& heap, int32_t limit, OneBased<double> x, bool& overflow, QueueOwner queue_owner,
                     AtPivot at_pivot) {
  OneBased<int32_t> rows = eta_row();
  OneBased<int32_t> labels = u_row();
  OneBased<int32_t> owner = eta_next();
  OneBased<double> values = eta_value();
  int32_t slot = 0;
  while (!heap.empty() && !overflow) {
    slot = heap.pop();
    const int32_t q = owner[slot];
    if (q != 0) {
      const int32_t i = rows[slot];
      x[q] -= values[slot] * x[i];
      if (!pending_mark[q]) queue_owner(q, slot);
      follow_chain(heap, labels[slot], limit, i, overflow);
      continue;
    }
    const int32_t r = rows[slot];
    x[r] *= values[slot];
    at_pivot(r, slot);
  }
  return slot;
}

// Clears the marks of the listed rows; with keep_list, also removes (and
// zeroes) every listed value below the drop tolerance.
void finish_list(OneBased<double> x, OneBased<int32_t> list, int32_t& count, bool keep_list) {
  const double drop = dcv(dc::ZTETA);
  int32_t kept = 0;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t row = list[k];
    listed_mark[row] = 0;
    pending_mark[row] = 0;
    if (!keep_list) continue;
    if (std::fabs(x[row]) < drop) {
      x[row] = 0.0;
      continue;
    }
    list[++kept] = row;
  }
  if (keep_list) count = kept;
}

// A dense fall-back can leave marks on rows that were pushed but never
// listed; a stale mark would make the next solve skip that row.
void clear_all_marks() {
  pending_mark.clear();
  listed_mark.clear();
}

// The vector is dense now: its list no longer describes it.
void mark_vector_dense() {
  factor.work_vector_state = WV_CLEAR_ALL;
  ++hypersparse_stats.fallbacks;
  clear_all_marks();
}

void declare_list_invalid(int32_t& count) {
  mark_vector_dense();
  count = -1;
}

// The invert-part FTRAN ends in row order while at most this share of the
// rows is listed.
constexpr int32_t kRowOrderShare = 4;

// Rows by bit, for putting a list in row order.
std::vector<uint64_t> row_bits;

// The listed rows by rising index, each kept or zeroed as
// sparsify_work_vector(ZTETA) keeps it, their marks cleared: when every
// nonzero is listed, the list and values that sift would leave.
void sift_list_in_row_order(OneBased<double> x, OneBased<int32_t> list, int32_t& count) {
  const uint32_t limit = magnitude_high_word(dcv(dc::ZTETA));
  const size_t words = static_cast<size_t>(std::max(nrow, 0) >> 6) + 1;
  if (row_bits.size() < words) row_bits.assign(words, 0);
  size_t low = words;
  size_t high = 0;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t row = list[k];
    listed_mark[row] = 0;
    pending_mark[row] = 0;
    const size_t w = static_cast<size_t>(row >> 6);
    row_bits[w] |= uint64_t{1} << (row & 63);
    low = std::min(low, w);
    high = std::max(high, w);
  }
  int32_t kept = 0;
  for (size_t w = low; w <= high && w < words; ++w) {
    for (uint64_t bits = row_bits[w]; bits != 0; bits &= bits - 1) {
      // Without branches, as in the sift itself.
      const int32_t row = static_cast<int32_t>(64 * w) + std::countr_zero(bits);
      const bool keep = sparsify_keeps(x[row], limit);
      x[row] = keep ? x[row] : 0.0;
      list[kept + 1] = row;
      kept += keep ? 1 : 0;
    }
    row_bits[w] = 0;
  }
  count = kept;
  factor.work_vector_state = WV_LISTED;
  ++hypersparse_stats.fallbacks;
}

int32_t capped(int64_t limit) { return static_cast<int32_t>(std::min<int64_t>(limit, kHeapCapacity)); }

// First U entry slot of a row's chain (its own head skipped), 0 for none.
int32_t first_u_entry_slot(int32_t row) {
  const int32_t head = int_array(ARR_U_CHAINS)[row];
  if (head >= 0) return head;
  return eta_row()[-head];
}

// U BTRAN of the record at a into its head, values below `drop` zeroed.
// The record loops here are unrolled as in solves.cpp, sums kept in order.
void btran_u_record(OneBased<double> x, int32_t a, double drop) {
  OneBased<int32_t> labels = u_row();
  OneBased<double> values = eta_value();
  const int32_t count = slot_low_word(a - 1);
  const int32_t h = labels[a];
  double sum = 0.0;
#pragma GCC unroll 4
  for (int32_t s = a + 1; s <= a + count; ++s) sum += values[s] * x[labels[s]];
  x[h] -= sum;
  if (std::fabs(x[h]) < drop) x[h] = 0.0;
}

// The row eta with pivot row q whose entries hold slot s; returns its bottom
// boundary (0 when none does).
int32_t row_eta_holding(int32_t q, int32_t s) {
  OneBased<int32_t> labels = u_row();
  for (int32_t b = int_array(ARR_ROW_ETA_HEADS)[q]; b > 0; b = labels[b]) {
    const int32_t c = slot_high_word(b);
    if (s >= b + 1 && s <= b + 1 + c) return b;
  }
  return 0;
}

// Oldest-first next row eta of row i above slot b (its pivot row is i).
int32_t row_eta_above(int32_t i, int32_t b) {
  OneBased<int32_t> labels = u_row();
  for (int32_t r = int_array(ARR_ROW_ETA_HEADS)[i]; r > 0; r = labels[r])
    if (r > b) return r;
  return 0;
}

// The column etas from boundary top down to bottom on a listed vector, as
// the dense pass takes them (each a scatter from its pivot row); every row
// they make nonzero is listed.
void ftran_column_etas_listed(OneBased<double> x, OneBased<int32_t> list, int32_t& count, int32_t top,
                              int32_t bottom) {
  OneBased<int32_t> rows = eta_row();
  OneBased<double> values = eta_value();
  for (int32_t t = top; t > bottom;) {
    const int32_t c = slot_low_word(t);
    const int32_t pivot = t - 1;
    const int32_t r = rows[pivot];
    if (!high_word_zero(x[r])) {
      const double xr = x[r] * values[pivot];
      x[r] = xr;
      for (int32_t s = pivot - 1; s >= pivot - c; --s) {
        const int32_t i = rows[s];
        x[i] -= xr * values[s];
        list_row(list, count, i);
      }
    }
    t = t - 2 - c;
  }
}

// Product-form etas (basis.h) on a listed vector. They come after U in
// FTRAN, oldest first.
void ftran_product_form_listed(OneBased<double> x, OneBased<int32_t> list, int32_t& count) {
  if (eta_file.product_form_count == 0) return;
  ftran_column_etas_listed(x, list, count, invert_records_bottom(),
                           eta_file.eta_capacity - eta_file.invert_part_size);
}

// ... and before U in BTRAN, newest first: each is a gather into its pivot
// row, so every one is visited whatever the list holds.
void btran_product_form_listed(OneBased<double> x, OneBased<int32_t> list, int32_t& count) {
  if (eta_file.product_form_count == 0) return;
  OneBased<int32_t> rows = eta_row();
  OneBased<double> values = eta_value();
  const int32_t top = invert_records_bottom();
  for (int32_t b = eta_file.eta_capacity - eta_file.invert_part_size; b < top;) {
    const int32_t c = slot_high_word(b);
    double sum = 0.0;
#pragma GCC unroll 4
    for (int32_t s = b + 1; s <= b + c; ++s) sum += values[s] * x[rows[s]];
    const int32_t pivot = b + c + 1;
    const int32_t r = rows[pivot];
    if (sum != 0.0 || x[r] != 0.0) {
      x[r] = (x[r] - sum) * values[pivot];
      list_row(list, count, r);
    }
    b = b + c + 2;
  }
}

}  // namespace

int32_t u_btran_heap_limit() { return capped(nrow / 1000 + 5); }
int32_t invert_btran_heap_limit() { return capped(nrow / 500 + 5); }
int32_t invert_ftran_heap_limit() { return capped(nrow / 1000 + 5); }
int32_t u_ftran_heap_limit() { return capped(eta_file.u_column_count / 25 + 5); }

// ---------------------------------------------------------------------------
// U BTRAN: x_h -= sum e_i x_i per record, records in rising positions. Slots
// come off a min-heap, so all contributions to one head arrive together.

namespace {

template <class Queue>
void u_btran(Queue& heap, int32_t limit) {
  ensure_marks();
  OneBased<double> x = work_vector();
  OneBased<int32_t> list = work_list();
  OneBased<int32_t> labels = u_row();
  OneBased<int32_t> links = eta_row();
  OneBased<int32_t> owner = eta_next();
  OneBased<double> values = eta_value();
  int32_t& count = factor.work_vector_count;
  const double early_drop = kEarlyDropShare * dcv(dc::ZTETA);
  heap.clear();

  for (int32_t k = 1; k <= count; ++k) listed_mark[list[k]] = 1;
  btran_product_form_listed(x, list, count);
  const int32_t listed_at_start = count;
  for (int32_t k = 1; k <= listed_at_start; ++k) {
    const int32_t first = first_u_entry_slot(list[k]);
    if (first > 0 && !heap.push(first, limit)) {
      // Dense: no record below the lowest entry slot of a listed row holds
      // an entry of a nonzero row, so the pass starts at that slot's record.
      int32_t lowest = first;
      for (int32_t m = 1; m <= listed_at_start; ++m) {
        const int32_t slot_of_row = first_u_entry_slot(list[m]);
        if (slot_of_row > 0) lowest = std::min(lowest, slot_of_row);
      }
      finish_list(x, list, count, false);
      btran_u_file_from(x, -int_array(ARR_U_CHAINS)[owner[lowest]]);
      declare_list_invalid(count);
      return;
    }
  }

  int32_t head = 0;
  int32_t slot = 0;
  bool overflow = false;
  while (!heap.empty() && !overflow) {
    slot = heap.pop();
    const int32_t h = owner[slot];
    if (h != head) {
      if (head != 0 && std::fabs(x[head]) < early_drop) x[head] = 0.0;
      head = h;
    }
    x[h] -= x[labels[slot]] * values[slot];
    if (!listed_mark[h]) {
      list_row(list, count, h);
      const int32_t first = first_u_entry_slot(h);
      if (first > 0 && !heap.push(first, limit)) overflow = true;
    }
    const int32_t next = links[slot];
    if (next > 0 && !heap.push(next, limit)) overflow = true;
  }
  if (!overflow) {
    if (head != 0 && std::fabs(x[head]) < early_drop) x[head] = 0.0;
    finish_list(x, list, count, true);
    return;
  }
  // Dense from the current record on: the rest of its entries into its head,
  // then every later record of the chain.
  const int32_t a = -int_array(ARR_U_CHAINS)[head];
  const int32_t last = a + slot_low_word(a - 1);
  for (int32_t s = slot + 1; s <= last; ++s) x[head] -= values[s] * x[labels[s]];
  if (std::fabs(x[head]) < early_drop) x[head] = 0.0;
  for (int32_t r = a; r != eta_file.u_last_record;) {
    r += slot_low_word(r);
    btran_u_record(x, r, early_drop);
  }
  finish_list(x, list, count, false);
  declare_list_invalid(count);
}

// Out of line, so that the heap's solve stays as compiled alone.
[[gnu::noinline]] void u_btran_by_bits(int32_t limit) {
  u_btran_bits.reserve(eta_file.u_file_end);
  u_btran(u_btran_bits, limit);
}

}  // namespace

void sparse_solve_heap_ordered() {
  const int32_t limit = u_btran_heap_limit();
  if (limit >= kBtranBitQueueFromLimit) {
    u_btran_by_bits(limit);
    return;
  }
  u_btran(u_btran_heap, limit);
}

// ---------------------------------------------------------------------------
// Invert-part BTRAN: row etas newest first (rising positions), then the L
// column etas by rising slots, each record finished at its pivot slot.

void sparse_triangular_solve_heap() {
  ensure_marks();
  OneBased<double> x = work_vector();
  OneBased<int32_t> list = work_list();
  OneBased<int32_t> rows = eta_row();
  OneBased<int32_t> labels = u_row();
  OneBased<int32_t> owner = eta_next();
  OneBased<double> values = eta_value();
  OneBased<int32_t> row_eta_heads = int_array(ARR_ROW_ETA_HEADS);
  OneBased<int32_t> invert_heads = int_array(ARR_INVERT_CHAINS);
  int32_t& count = factor.work_vector_count;
  const double drop = dcv(dc::ZTETA);
  const int32_t limit = invert_btran_heap_limit();
  PositionHeap& heap = invert_btran_heap;
  heap.clear();
  for (int32_t k = 1; k <= count; ++k) listed_mark[list[k]] = 1;

  // Phase 1: row etas.
  if (row_eta_records() > 0) {
    bool overflow = false;
    int32_t resume = 0;  // bottom boundary of the first row eta left to the dense pass
    const int32_t listed_at_start = count;
    for (int32_t k = 1; k <= listed_at_start && !overflow; ++k) {
      const int32_t r = list[k];
      const int32_t b = row_eta_heads[r];
      if (b == 0) continue;
      if (!heap.push(b, limit)) {
        overflow = true;
        resume = eta_file.eta_capacity - eta_file.invert_part_size;
        break;
      }
      pending_mark[r] = 1;
    }
    while (!heap.empty() && !overflow) {
      const int32_t b = heap.pop();
      const int32_t c = slot_high_word(b);
      const int32_t r = rows[b + 1];
      pending_mark[r] = 0;
      resume = b + 2 + c;
      if (high_word_zero(x[r])) continue;
      const double t = x[r] * values[b + 1];
      if (std::fabs(t) < drop) {
        x[r] = 0.0;
        continue;
      }
      x[r] = t;
      for (int32_t s = b + 2; s <= b + 1 + c; ++s) {
        const int32_t i = rows[s];
        x[i] -= t * values[s];
        list_row(list, count, i);
        if (pending_mark[i]) continue;
        const int32_t above = row_eta_above(i, b);
        if (above == 0) continue;
        if (!heap.push(above, limit)) overflow = true;
        pending_mark[i] = 1;
      }
      const int32_t older = labels[b];
      if (older > 0) {
        if (!heap.push(older, limit)) overflow = true;
        pending_mark[r] = 1;
      }
    }
    if (overflow) {
      btran_row_etas_from(x, resume, drop);
      btran_invert_records_from(x, invert_records_bottom());
      finish_list(x, list, count, false);
      declare_list_invalid(count);
      return;
    }
  }

  // Phase 2: L column and diagonal etas. A row with a diagonal eta takes no
  // contribution from the L etas, so its scaling is final whenever it is
  // done; it is done last, so that a dense fall-back (which ends with the
  // diagonal etas) never scales a row twice.
  heap.clear();
  diagonal_rows.clear();
  bool overflow = false;
  const int32_t listed_after_rows = count;
  for (int32_t k = 1; k <= listed_after_rows && !overflow; ++k) {
    const int32_t r = list[k];
    if (std::fabs(x[r]) < drop) {
      x[r] = 0.0;
      continue;
    }
    const int32_t h = invert_heads[r];
    if (h == 0) continue;
    if (h < 0 && labels[-h] == -1) {
      diagonal_rows.push_back(r);
      continue;
    }
    if (!heap.push(std::abs(h), limit)) {
      overflow = true;
      break;
    }
    pending_mark[r] = 1;
  }
  if (overflow) {
    btran_invert_records_from(x, invert_records_bottom());
    finish_list(x, list, count, false);
    declare_list_invalid(count);
    return;
  }
  const int32_t slot = walk_gathers(
      heap, limit, x, overflow,
      [&](int32_t q, int32_t) {
        pending_mark[q] = 1;
        list_row(list, count, q);
        if (!heap.push(-invert_heads[q], limit)) overflow = true;
      },
      [&](int32_t r, int32_t slot_of_pivot) {
        if (std::fabs(x[r]) < drop) {
          x[r] = 0.0;
          pending_mark[r] = 0;
        } else {
          follow_chain(heap, labels[slot_of_pivot], limit, r, overflow);
        }
      });
  if (!overflow) {
    for (int32_t r : diagonal_rows) x[r] *= values[-invert_heads[r]];
    finish_list(x, list, count, true);
    return;
  }
  // Dense from the current record on: finish it, then every record above.
  int32_t pivot = slot;
  const int32_t q = owner[slot];
  if (q != 0) {
    pivot = -invert_heads[q];
    double sum = 0.0;
    for (int32_t s = slot + 1; s < pivot; ++s) sum += values[s] * x[rows[s]];
    x[q] = (x[q] - sum) * values[pivot];
  }
  btran_invert_records_from(x, pivot + 1);
  finish_list(x, list, count, false);
  declare_list_invalid(count);
}

// ---------------------------------------------------------------------------
// Invert-part FTRAN: diagonal and L column etas by falling pivot slots, then
// the row etas as gathers by falling slots (oldest first).

namespace {

// The invert-part FTRAN's dense end from the L record at boundary l_top (0:
// the L etas are done), listing what the dense passes reach: every row a
// column eta makes nonzero, and the pivot row of every row eta (each is
// rewritten). Out of line, so that the solve's own loops stay as compiled
// without it.
[[gnu::noinline]] void dense_end_in_row_order(OneBased<double> x, OneBased<int32_t> list, int32_t& count,
                                              int32_t l_top) {
  if (l_top != 0) ftran_column_etas_listed(x, list, count, l_top, invert_records_bottom());
  ftran_row_etas(x);
  OneBased<int32_t> rows = eta_row();
  const int32_t bottom = eta_file.eta_capacity - eta_file.invert_part_size;
  for (int32_t t = invert_records_bottom(); t > bottom; t = t - 2 - slot_low_word(t)) list_row(list, count, rows[t]);
  // Sifting the listed rows costs several times what a row of the caller's
  // sift does: worth it while they are few.
  if (count <= nrow / kRowOrderShare) {
    sift_list_in_row_order(x, list, count);
    return;
  }
  finish_list(x, list, count, false);
  mark_vector_dense();
}

}  // namespace

void solve_with_factor_forward(OneBased<double> x, OneBased<int32_t> list, int32_t& count, DenseEnd dense_end) {
  ensure_marks();
  OneBased<int32_t> rows = eta_row();
  OneBased<int32_t> labels = u_row();
  OneBased<int32_t> owner = eta_next();
  OneBased<double> values = eta_value();
  OneBased<int32_t> invert_heads = int_array(ARR_INVERT_CHAINS);
  OneBased<int32_t> row_eta_chains = int_array(ARR_ROW_ETA_CHAINS);
  const double drop = dcv(dc::ZTETA);
  const double early_drop = kEarlyDropShare * drop;
  const int32_t limit = invert_ftran_heap_limit();
  PositionHeap& heap = invert_ftran_heap;
  heap.clear();
  for (int32_t k = 1; k <= count; ++k) listed_mark[list[k]] = 1;

  const bool row_order = dense_end == DenseEnd::kListInRowOrder;
  auto fall_back = [&](int32_t top_boundary) {
    if (row_order) {
      dense_end_in_row_order(x, list, count, top_boundary);
      return;
    }
    ftran_invert_records_from(x, top_boundary);
    ftran_row_etas(x);
    finish_list(x, list, count, false);
    mark_vector_dense();
  };

  // Phase 1: diagonal and L column etas.
  const int32_t listed_at_start = count;
  for (int32_t k = 1; k <= listed_at_start; ++k) {
    const int32_t r = list[k];
    const int32_t h = invert_heads[r];
    if (h >= 0) continue;
    if (!heap.push(-h, limit)) {
      fall_back(eta_file.eta_capacity);
      return;
    }
    pending_mark[r] = 1;
  }
  while (!heap.empty()) {
    const int32_t p = heap.pop();
    const int32_t r = rows[p];
    const int32_t c = slot_low_word(p + 1);
    pending_mark[r] = 0;
    if (high_word_zero(x[r])) continue;
    const double xr = x[r] * values[p];
    if (std::fabs(xr) < early_drop) {
      x[r] = 0.0;
      continue;
    }
    x[r] = xr;
    bool overflow = false;
    for (int32_t s = p - 1; s >= p - c; --s) {
      const int32_t i = rows[s];
      x[i] -= xr * values[s];
      list_row(list, count, i);
      const int32_t h = invert_heads[i];
      if (h >= 0 || pending_mark[i] || overflow) continue;
      if (!heap.push(-h, limit)) {
        overflow = true;
        continue;
      }
      pending_mark[i] = 1;
    }
    if (overflow) {
      fall_back(p - 1 - c);
      return;
    }
  }

  // Phase 2: row etas.
  if (row_eta_records() == 0) {
    finish_list(x, list, count, true);
    return;
  }
  const int32_t listed_after_l = count;
  for (int32_t k = 1; k <= listed_after_l; ++k) {
    const int32_t r = list[k];
    if (std::fabs(x[r]) < drop) {
      x[r] = 0.0;
      continue;
    }
    const int32_t h = row_eta_chains[r];
    if (h == 0) continue;
    if (!heap.push(h, limit)) {
      if (row_order) {
        dense_end_in_row_order(x, list, count, 0);
        return;
      }
      finish_list(x, list, count, false);
      ftran_row_etas(x);
      mark_vector_dense();
      return;
    }
    pending_mark[r] = 1;
  }
  bool overflow = false;
  const int32_t slot = walk_gathers(
      heap, limit, x, overflow,
      [&](int32_t q, int32_t slot_of_entry) {
        const int32_t b = row_eta_holding(q, slot_of_entry);
        if (b > 0) {
          pending_mark[q] = 1;
          if (!heap.push(b + 1, limit)) overflow = true;
        }
      },
      [&](int32_t r, int32_t slot_of_pivot) {
        if (std::fabs(x[r]) < early_drop) {
          x[r] = 0.0;
          pending_mark[r] = 0;
          return;
        }
        list_row(list, count, r);
        follow_chain(heap, labels[slot_of_pivot], limit, r, overflow);
      });
  if (!overflow) {
    finish_list(x, list, count, true);
    return;
  }
  // Dense from the current row eta on: finish its gather, then every newer one.
  int32_t bottom;
  const int32_t q = owner[slot];
  if (q != 0) {
    const int32_t b = row_eta_holding(q, slot);
    double sum = 0.0;
    for (int32_t s = slot - 1; s > b + 1; --s) sum += values[s] * x[rows[s]];
    x[q] = (x[q] - sum) * values[b + 1];
    bottom = b;
  } else {
    bottom = slot - 1;
  }
  ftran_row_etas_from(x, bottom);
  finish_list(x, list, count, false);
  mark_vector_dense();
}

// ---------------------------------------------------------------------------
// U FTRAN (back substitution): records by falling positions.

namespace {

// The live U records by rising position (0 where the update took one out),
// with their head rows, and the index of each head row's record. Following
// the chain, each step waits for the link it reads; here the steps are
// independent, and a record whose head holds +0 is passed over unread.
struct URecordOrder {
  std::vector<int32_t> position;
  std::vector<int32_t> head;
  std::vector<int32_t> index_of_row;
  bool built = false;
  // The U file's figures when the array last matched it.
  int32_t last_record = 0;
  int32_t records = 0;
  int32_t file_end = 0;
};
URecordOrder u_order;

void stamp_u_record_order() {
  u_order.last_record = eta_file.u_last_record;
  u_order.records = eta_file.u_column_count;
  u_order.file_end = eta_file.u_file_end;
}

bool u_record_order_current() {
  const URecordOrder& o = u_order;
  return o.built && o.last_record == eta_file.u_last_record && o.records == eta_file.u_column_count &&
         o.file_end == eta_file.u_file_end;
}

void build_u_record_order() {
  OneBased<int32_t> labels = u_row();
  URecordOrder& o = u_order;
  o.position.clear();
  o.head.clear();
  o.index_of_row.assign(static_cast<size_t>(std::max(nrow, 0)) + 1, -1);
  for (int32_t a = eta_file.u_last_record; a > kUSentinelRecord; a -= slot_high_word(a - 1)) {
    o.position.push_back(a);
    o.head.push_back(labels[a]);
  }
  std::reverse(o.position.begin(), o.position.end());
  std::reverse(o.head.begin(), o.head.end());
  for (size_t k = 0; k < o.head.size(); ++k) o.index_of_row[static_cast<size_t>(o.head[k])] = static_cast<int32_t>(k);
  o.built = true;
  stamp_u_record_order();
  ++hypersparse_stats.u_record_order_builds;
}

// Index in u_order of the record at position `from`, built on demand; -1
// when the array does not describe the chain.
int32_t u_record_index(int32_t from) {
  if (!u_record_order_current()) build_u_record_order();
  const URecordOrder& o = u_order;
  const int32_t h = u_row()[from];
  if (h < 1 || static_cast<size_t>(h) >= o.index_of_row.size()) return -1;
  const int32_t k = o.index_of_row[static_cast<size_t>(h)];
  if (k < 0 || o.position[static_cast<size_t>(k)] != from) return -1;
  return k;
}

template <class Queue>
void u_ftran(Queue& heap, int32_t limit, OneBased<double> x, OneBased<int32_t> list, int32_t& count) {
  OneBased<int32_t> labels = u_row();
  OneBased<double> values = eta_value();
  OneBased<int32_t> u_heads = int_array(ARR_U_CHAINS);
  const double drop = dcv(dc::ZTETA);
  const int32_t low_positions = 2 * nrow;
  heap.clear();
  for (int32_t k = 1; k <= count; ++k) listed_mark[list[k]] = 1;

  auto apply_record = [&](int32_t a) {
    const int32_t h = labels[a];
    if (std::fabs(x[h]) < drop) {
      x[h] = 0.0;
      return;
    }
    // A record's entries lie off its head row, so x_h stays as read.
    const double xh = x[h];
    const int32_t c = slot_low_word(a - 1);
#pragma GCC unroll 4
    for (int32_t s = a + 1; s <= a + c; ++s)
      if (!high_word_zero(values[s])) x[labels[s]] -= xh * values[s];
  };
  auto fall_back = [&](int32_t from) {
    // A record whose head holds +0 would only store +0 there (drop > 0).
    const int32_t k = from > kUSentinelRecord && drop > 0.0 ? u_record_index(from) : -1;
    if (k >= 0) {
      const int32_t* position = u_order.position.data();
      const int32_t* head = u_order.head.data();
      for (int32_t q = k; q >= 0; --q) {
        if (position[q] == 0 || std::bit_cast<uint64_t>(x[head[q]]) == 0) continue;
        apply_record(position[q]);
      }
    } else {
      for (int32_t a = from; a > kUSentinelRecord; a -= slot_high_word(a - 1)) apply_record(a);
    }
    ftran_product_form_etas(x);
    // Every row this solve marked is listed (a row is pushed only once
    // listed), so clearing the listed rows' marks clears them all.
    finish_list(x, list, count, false);
    factor.work_vector_state = WV_CLEAR_ALL;
    ++hypersparse_stats.fallbacks;
    count = -1;
  };

  // The list's count in a local: a store to the list may alias it.
  int32_t listed_count = count;
  const int32_t listed_at_start = count;
  for (int32_t k = 1; k <= listed_at_start; ++k) {
    const int32_t r = list[k];
    const int32_t h = u_heads[r];
    if (h >= 0) continue;
    if (!heap.push(-h, limit)) {
      fall_back(eta_file.u_last_record);
      return;
    }
  }
  // A row is queued when first listed, if it has a record. Records come off
  // by falling positions, and an entry's row has its record (if any) below
  // the entry's own record, so a row met again is still queued or has none:
  // once listed, a row needs no further look.
  while (!heap.empty()) {
    const int32_t a = heap.pop();
    const int32_t h = labels[a];
    if (std::fabs(x[h]) < drop) {
      x[h] = 0.0;
      continue;
    }
    const double xh = x[h];
    const int32_t c = slot_low_word(a - 1);
    bool overflow = false;
    for (int32_t s = a + 1; s <= a + c; ++s) {
      if (high_word_zero(values[s])) continue;
      const int32_t i = labels[s];
      x[i] -= xh * values[s];
      if (listed_mark[i]) continue;
      listed_mark[i] = 1;
      list[++listed_count] = i;
      const int32_t own = u_heads[i];
      if (own >= 0 || overflow) continue;
      if (heap.size() >= limit && a < low_positions) limit = kHeapCapacity;
      if (!heap.push(-own, limit)) overflow = true;
    }
    if (overflow) {
      count = listed_count;
      fall_back(a - slot_high_word(a - 1));
      return;
    }
  }
  count = listed_count;
  ftran_product_form_listed(x, list, count);
  finish_list(x, list, count, true);
}

// Out of line, so that the heap's solve stays as compiled alone.
[[gnu::noinline]] void u_ftran_by_bits(int32_t limit, OneBased<double> x, OneBased<int32_t> list, int32_t& count) {
  u_ftran_bits.reserve(eta_file.u_file_end);
  u_ftran(u_ftran_bits, limit, x, list, count);
}

}  // namespace

void u_record_order_drop() { u_order.built = false; }

void u_record_order_unlinked(int32_t a) {
  URecordOrder& o = u_order;
  if (!o.built) return;
  // Kept only if it matched the file just before: one record more, the same
  // end, the same last record unless a was it.
  const bool matched = o.records == eta_file.u_column_count + 1 && o.file_end == eta_file.u_file_end &&
                       (o.last_record == a || o.last_record == eta_file.u_last_record);
  const int32_t h = u_row()[a];
  const int32_t k = h >= 1 && static_cast<size_t>(h) < o.index_of_row.size() ? o.index_of_row[static_cast<size_t>(h)] : -1;
  if (!matched || k < 0 || o.position[static_cast<size_t>(k)] != a) {
    o.built = false;
    return;
  }
  o.position[static_cast<size_t>(k)] = 0;
  o.index_of_row[static_cast<size_t>(h)] = -1;
  stamp_u_record_order();
}

void u_record_order_appended(int32_t a) {
  URecordOrder& o = u_order;
  if (!o.built) return;
  // Kept only if it matched the file just before: one record fewer, ending
  // in the record a now follows.
  const bool matched = o.records + 1 == eta_file.u_column_count && o.last_record == a - slot_high_word(a - 1);
  const int32_t h = u_row()[a];
  if (!matched || h < 1 || static_cast<size_t>(h) >= o.index_of_row.size() ||
      (!o.position.empty() && a <= o.position.back())) {
    o.built = false;
    return;
  }
  o.index_of_row[static_cast<size_t>(h)] = static_cast<int32_t>(o.position.size());
  o.position.push_back(a);
  o.head.push_back(h);
  stamp_u_record_order();
}

void solve_with_factor_backward(OneBased<double> x, OneBased<int32_t> list, int32_t& count) {
  ensure_marks();
  const int32_t limit = u_ftran_heap_limit();
  if (limit >= kBitQueueFromLimit) {
    u_ftran_by_bits(limit, x, list, count);
    return;
  }
  u_ftran(u_ftran_heap, limit, x, list, count);
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kHypersparse, hypersparse_stats, [] { hypersparse_stats = HypersparseStats{}; }),
    }};

}  // namespace

}  // namespace kl
