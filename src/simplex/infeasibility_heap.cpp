/*
 * Keeps the basis positions whose basic values violate their bounds in a max-heap, so that the
 * largest weighted violation is read from slot 1. Positions and keys are stored by slot, and a
 * third array gives the slot of each position, so one row can be re-keyed or dropped without a
 * search. A build fills the arrays from the basic values; later updates change a local size and
 * store it back at the end. The build has to come first, because it clears old slot entries, and
 * it alone sets suminf.
 */
#include "simplex/infeasibility_heap.h"

#include "factor/basis.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "simplex/dual_state.h"
#include "factor/simplex_state.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t infeasibility_heap_size = 0;

namespace {

// The three heap arrays; key[] is indexed by heap slot like heap[].
struct HeapArrays {
  OneBased<int32_t> heap = int_array(ARR_INFEAS_HEAP_INDEX);
  OneBased<int32_t> slot = int_array(ARR_INFEAS_HEAP_POS);
  OneBased<double> key = real_array(ARR_INFEAS_HEAP_VALUE);

  // Every move of an entry goes through here, which keeps heap[s] == position and slot[position]
  // == s true together.
  void place(int32_t s, int32_t position, double value) const {
    heap[s] = position;
    key[s] = value;
    slot[position] = s;
  }
  void sift_up(int32_t s) const {
    const int32_t position = heap[s];
    const double value = key[s];
    // The moving entry is held aside while smaller parents shift down, then written once; equal
    // keys stop the climb.
    while (s > 1 && key[s / 2] < value) {
      place(s, heap[s / 2], key[s / 2]);
      s /= 2;
    }
    place(s, position, value);
  }
  void sift_down(int32_t s, int32_t size) const {
    const int32_t position = heap[s];
    const double value = key[s];
    for (;;) {
      int32_t child = 2 * s;
      if (child > size) break;
      if (child < size && key[child + 1] > key[child]) ++child;
      if (!(key[child] > value)) break;
      place(s, heap[child], key[child]);
      s = child;
    }
    place(s, position, value);
  }
  // A sift-down may read one key past an even-sized heap: keep it below
  // every real key.
  void set_sentinel(int32_t size) const {
    if (size % 2 == 0) key[size + 1] = -1.0;
  }
  void remove_slot(int32_t s, int32_t& size) const {
    slot[heap[s]] = 0;
    const int32_t last = size--;
    if (s != last) {
      // The last entry fills the gap, but it may come from another subtree and so can need to go
      // either way. With keys 10, 3, 9, 2, 1, 8, 7, removing slot 4 puts 7 there; its parent is 3,
      // so it climbs to slot 2 and stops below 10.
      place(s, heap[last], key[last]);
      if (s > 1 && key[s / 2] < key[s])
        sift_up(s);
      else
        sift_down(s, size);
    }
    set_sentinel(size);
  }
};

// What the heap reads of the basic rows.
struct BasicRows {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<double> upper = real_array(ARR_BASIC_UPPER);
  OneBased<double> lower = real_array(ARR_LOWER);
};

// How far x lies outside [lower, upper] beyond t. A limit at the infinite
// value is no limit: a free variable's value past 1e20 lies within it.
double outside_by(double x, double lower, double upper, double t) {
  // The tolerance only decides whether a limit is violated; the result is measured from the limit
  // itself. With upper 4 and a tiny t, x = 4.5 gives 0.5.
  if (upper < kInfiniteBound && x > upper + t) return x - upper;
  if (lower > -kInfiniteBound && x <= lower - t) return lower - x;
  return 0.0;
}

}  // namespace

double basic_infeasibility(double x, double lower, double upper) {
  return outside_by(x, lower, upper, dcv(dc::ZTOLZE));
}

double heap_key(int32_t mode, double infeasibility, double weight) {
  // Infeasibility 3 with weight 4 gives 9 / 4 = 2.25 here and 0.75 in the other mode. The weight
  // must not be zero; the callers in this file replace one that is not positive by 1.
  if (mode == kDualPricingSteepestEdge) return infeasibility * infeasibility / weight;
  return infeasibility / weight;
}

double infeasibility_key(int32_t i, double infeasibility) {
  const double weight = i <= factor.factor_dimension ? real_array(ARR_ROW_WEIGHTS)[i] : 1.0;
  return heap_key(dual_pricing_mode, infeasibility, weight > 0.0 ? weight : 1.0);
}

void build_infeasibility_heap() {
  const HeapArrays a;
  const BasicRows rows;
  double sum = 0.0;
  int32_t size = 0;
  for (int32_t i = 1; i <= nrow; ++i) {
    // Clearing inside the loop is enough: sift_up writes slots only for positions already pushed,
    // none of them above i, so a later pass cannot wipe a live entry.
    a.slot[i] = 0;
    const int32_t j = rows.header[i];
    const double e = basic_infeasibility(rows.values[i], rows.lower[j], rows.upper[i]);
    if (e == 0.0) continue;
    sum += e;
    if ((rows.status[j] & PS_MARK) != 0) continue;
    ++size;
    a.heap[size] = i;
    a.key[size] = infeasibility_key(i, e);
    a.slot[i] = size;
    a.sift_up(size);
  }
  a.set_sentinel(size);
  infeasibility_heap_size = size;
  ninf = size;
  suminf = sum;
}

namespace {

// update_heap_entry on arrays the caller holds; size is the heap size.
void rekey(const HeapArrays& a, OneBased<int32_t> header, OneBased<int32_t> status, int32_t i, double key,
           int32_t& size) {
  const int32_t s = a.slot[i];
  if (s != 0) {
    const double old = a.key[s];
    a.key[s] = key;
    if (key > old)
      a.sift_up(s);
    else
      a.sift_down(s, size);
    return;
  }
  // The mark is tested only on insertion, so a position already in the heap is still re-keyed when
  // its variable is marked.
  if ((status[header[i]] & PS_MARK) != 0) return;
  ++size;
  a.place(size, i, key);
  a.sift_up(size);
  a.set_sentinel(size);
}

}  // namespace

void update_heap_entry(int32_t i, double key) {
  int32_t size = infeasibility_heap_size;
  rekey(HeapArrays(), int_array(ARR_BASIS_HEADER), int_array(ARR_POS_STATUS), i, key, size);
  infeasibility_heap_size = size;
  ninf = size;
}

void update_heap_position(int32_t i) { update_heap_positions(&i, 1); }

void update_heap_positions(const int32_t* positions, int32_t count) {
  // The arrays and controls are read once: a step re-keys every row its
  // column touches, which on dense columns is most rows.
  const HeapArrays a;
  const BasicRows rows;
  OneBased<double> weights = real_array(ARR_ROW_WEIGHTS);
  const double tolerance = dcv(dc::ZTOLZE);
  const int32_t mode = dual_pricing_mode;
  const int32_t dimension = factor.factor_dimension;
  int32_t size = infeasibility_heap_size;
  // A position listed twice does no harm: the second pass finds it absent, or gives it the same
  // key again.
  for (int32_t n = 0; n < count; ++n) {
    const int32_t i = positions[n];
    const double x = rows.values[i];
    const double u = rows.upper[i];
    const double l = rows.lower[rows.header[i]];
    const double e = outside_by(x, l, u, tolerance);
    if (e == 0.0) {
      const int32_t s = a.slot[i];
      if (s != 0) a.remove_slot(s, size);
      continue;
    }
    const double weight = i <= dimension ? weights[i] : 1.0;
    rekey(a, rows.header, rows.status, i, heap_key(mode, e, weight > 0.0 ? weight : 1.0), size);
  }
  infeasibility_heap_size = size;
  ninf = size;
}

void remove_heap_entry(int32_t i) {
  const HeapArrays a;
  const int32_t s = a.slot[i];
  if (s == 0) return;
  int32_t size = infeasibility_heap_size;
  a.remove_slot(s, size);
  infeasibility_heap_size = size;
  ninf = size;
}

int32_t heap_top() { return infeasibility_heap_size > 0 ? int_array(ARR_INFEAS_HEAP_INDEX)[1] : 0; }

namespace {

// Only the size is reset, which is enough for heap_top to return 0; the slot array keeps its
// contents until the next build.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kDual, infeasibility_heap_size, [] { infeasibility_heap_size = 0; }),
    }};

}  // namespace

}  // namespace kl
