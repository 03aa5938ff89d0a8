// Parallel columns: of two columns that are multiples of each other one
// leaves the problem, fixed at a bound when the other dominates it (costs
// not proportional) or merged into the other with combined bounds (costs
// proportional). An equality row that links the pair, or that is left with
// one entry, settles the pair too. Removals push duplicate-column records
// (types 9 and 10) for postsolve.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "factor/simplex_state.h"
#include "presolve/activity.h"
#include "presolve/duplicates.h"
#include "presolve/record_stack.h"
#include "presolve/reduce_pass.h"
#include "presolve/rounding_check.h"
#include "problem/store.h"
#include "runtime/content_digest.h"
#include "runtime/controls.h"
#include "runtime/page_allocator.h"

namespace kl {

namespace {

constexpr uint32_t kColumnExcluded = PS_FIXED | PS_ENTITY | PS_PROTECTED | PS_QUADRATIC;
constexpr uint32_t kRowUntouchable = PS_PROTECTED | PS_QUADRATIC;

enum MergeResult : int32_t { MERGE_CONFLICT = 0, MERGE_DONE = 1, MERGE_PUSH_FAILED = 2 };

// Column marks of the pass.
enum ColumnMark : int8_t { MARK_UNTOUCHED = 0, MARK_DONE = 1, MARK_TRIED = -1 };

uint32_t status_of(int32_t p) { return static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]); }
void set_bits(int32_t p, uint32_t bits) { int_array(ARR_POS_STATUS)[p] = static_cast<int32_t>(status_of(p) | bits); }
void clear_bits(int32_t p, uint32_t bits) {
  int_array(ARR_POS_STATUS)[p] = static_cast<int32_t>(status_of(p) & ~bits);
}

// Sorts [first, last) ascending: a short range by insertion, which costs
// less than the general sort on the few entries most columns have; the
// order is the same, as the sort is by value.
template <class Iterator>
void sort_short(Iterator first, Iterator last) {
  constexpr std::ptrdiff_t kInsertionLength = 16;
  if (last - first > kInsertionLength) {
    std::sort(first, last);
    return;
  }
  if (last - first < 2) return;
  for (Iterator i = first + 1; i != last; ++i) {
    const auto value = *i;
    Iterator j = i;
    for (; j != first && value < *(j - 1); --j) *j = *(j - 1);
    *j = value;
  }
}

// Calls on_run(first, last) for each run of two pairs or more with one hash
// among the (hash, column) pairs, each run ascending by column, all as a
// sort of the pairs would give them. A short list is sorted directly. A long
// one is dealt into buckets by the top bits of the hash (up to 2^16
// buckets, a few pairs each), and each bucket is sorted by the whole pair:
// equal hashes share a bucket. What is dealt is each pair's place in the
// list, in the order the pairs come: the stores to the buckets' far-apart
// slots do not wait on one another, and the list of places is a quarter of
// a copy of the pairs, whose fresh pages would cost more than the reads of
// the pairs through it.
template <class OnRun>
void for_each_hash_run(PageVector<std::pair<uint64_t, int32_t>>& keyed, OnRun&& on_run) {
  using Pair = std::pair<uint64_t, int32_t>;
  constexpr size_t kShortList = 2048;
  constexpr int kMaxBucketBits = 16;
  const auto runs_of = [&](Pair* first, Pair* last) {
    for (Pair* s = first; s != last;) {
      Pair* e = s + 1;
      while (e != last && e->first == s->first) ++e;
      if (e - s > 1) on_run(s, e);
      s = e;
    }
  };
  const size_t n = keyed.size();
  if (n <= kShortList) {
    std::sort(keyed.begin(), keyed.end());
    runs_of(keyed.data(), keyed.data() + n);
    return;
  }
  int bits = 1;
  while (bits < kMaxBucketBits && (size_t{1} << bits) < n) ++bits;
  const int shift = 64 - bits;
  std::vector<uint32_t> start((size_t{1} << bits) + 1, 0);
  for (const Pair& p : keyed) ++start[(p.first >> shift) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  // next[b]: the slot of bucket b the next of its places goes to.
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  // Raw slots, each written once below: a vector of n places would clear
  // them all first. Given back however the runs end.
  const auto give_back = [n](uint32_t* p) { PageAllocator<uint32_t>().deallocate(p, n); };
  const std::unique_ptr<uint32_t[], decltype(give_back)> slots(PageAllocator<uint32_t>().allocate(n), give_back);
  uint32_t* const dealt = slots.get();
  for (size_t q = 0; q < n; ++q) dealt[next[keyed[q].first >> shift]++] = static_cast<uint32_t>(q);
  // The places lead anywhere in the list: the pairs a few places on are
  // fetched ahead, so that their misses overlap.
  constexpr size_t kFetchAhead = 16;
  std::vector<Pair> bucket;
  for (size_t b = 0; b + 1 < start.size(); ++b) {
    if (start[b + 1] - start[b] < 2) continue;
    bucket.clear();
    for (uint32_t k = start[b]; k < start[b + 1]; ++k) {
      if (k + kFetchAhead < n) __builtin_prefetch(&keyed[dealt[k + kFetchAhead]]);
      bucket.push_back(keyed[dealt[k]]);
    }
    sort_short(bucket.begin(), bucket.end());
    runs_of(bucket.data(), bucket.data() + bucket.size());
  }
}

bool row_live(int32_t i) {
  return i >= 1 && i <= nrow && (int_array(ARR_ROW_TYPE)[i] & ROW_N) == 0 && (status_of(i) & PS_FREE) == 0;
}

// Bounds as the pass sees them: infinite unless the status word says finite,
// with the errors presolve's sums left them (0 for an infinite one).
struct Bounds {
  double lower = -kInfinity;
  double upper = kInfinity;
  double lower_error = 0.0;
  double upper_error = 0.0;
  bool has_lower() const { return lower > -kInfinity; }
  bool has_upper() const { return upper < kInfinity; }
};

Bounds column_bounds(int32_t j) {
  Bounds b;
  if ((status_of(j) & PS_FINITE_LOWER) != 0) {
    b.lower = real_array(ARR_LOWER)[j];
    b.lower_error = own_bound_error(j, false);
  }
  if ((status_of(j) & PS_FINITE_UPPER) != 0) {
    b.upper = real_array(ARR_UPPER)[j];
    b.upper_error = own_bound_error(j, true);
  }
  return b;
}

// A value and the error it carries.
struct Carried {
  double value = 0.0;
  double error = 0.0;
};

// x_j's finite bound plus r times the bound of x_k that feeds it: the sum
// and its error, which takes the rounding of the larger term only when
// there is a sum to make; `infinite` when x_k's bound is.
Carried merged_bound(double own, double own_error, double r, double partner, double partner_error,
                     double infinite) {
  if (std::fabs(partner) >= kInfinity) return {infinite, 0.0};
  const double term = r * partner;
  const double error = term == 0.0 ? own_error : sum_error(own, own_error, term, std::fabs(r) * partner_error);
  return {own + term, error};
}

// Bounds that cross by more than ZTOLZE, but within the errors they carry,
// are no conflict while rounding may excuse one: the pass leaves them.
bool crossing_within_rounding(double crossing, double lower_error, double upper_error) {
  return crossing_excused(crossing, dcv(dc::ZTOLZE), lower_error, upper_error);
}

// A type 9 record (the stack grows when it must); false when growth was
// refused. Bounds are held as -1e20 / +1e20 when infinite.
bool push_duplicate_column(std::initializer_list<int32_t> ints, std::initializer_list<double> reals) {
  return push_presolve_record(ints, reals);
}

// What happens to the removed column I.
enum Action : int32_t { ACT_NONE, ACT_AT_LOWER, ACT_AT_UPPER, ACT_MERGE, ACT_UNBOUNDED, ACT_INFEASIBLE };

struct Decision {
  Action action = ACT_NONE;
  int32_t removed = 0;
  int32_t kept = 0;
};

class ColumnMerger {
 public:
  ColumnMerger(int32_t& columns_removed, int32_t& rows_removed, int32_t& elements_removed)
      : columns_removed_(columns_removed),
        rows_removed_(rows_removed),
        elements_removed_(elements_removed),
        mark_(static_cast<size_t>(nseq) + 1, MARK_UNTOUCHED),
        live_count_(static_cast<size_t>(nrow) + 1, 0),
        dense_(static_cast<size_t>(nrow) + 1, 0.0) {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    for (int32_t j = store.first_col; j <= nseq; ++j) {
      if ((status_of(j) & PS_FIXED) != 0) continue;
      for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k)
        if (row_live(elem_row[k])) ++live_count_[static_cast<size_t>(elem_row[k])];
    }
  }

  // The classes of candidate columns with the same live rows, each of two
  // columns or more, columns ascending within a class.
  static std::vector<std::vector<int32_t>> column_pattern_classes() {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    // A column's sorted live rows, its pattern. Patterns are compared only
    // within a run of equal hashes, and taken again there rather than kept
    // for every column: runs are rare, and a list of all of them costs
    // fresh pages.
    // The rows are written through a pointer into room for every entry:
    // most columns have a few, and a push per entry would cost as much as
    // the gathering.
    const auto pattern = [&](int32_t j, std::vector<int32_t>& rows) {
      rows.resize(static_cast<size_t>(col_start[j + 1] - col_start[j]));
      int32_t* end = rows.data();
      for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k)
        if (row_live(elem_row[k])) *end++ = elem_row[k];
      rows.resize(static_cast<size_t>(end - rows.data()));
      sort_short(rows.begin(), rows.end());
    };
    // The columns keyed by a hash of their pattern; a run of equal hashes
    // is then split by the patterns themselves. The classes are those of an
    // ordering by the patterns, without comparing patterns element by
    // element n log n times, and sorted alike below.
    PageVector<std::pair<uint64_t, int32_t>> keyed;
    // Reserved at its bound (every column) so that it is not copied while it
    // grows: the pages past what is written stay untouched.
    if (nseq >= store.first_col) keyed.reserve(static_cast<size_t>(nseq - store.first_col + 1));
    std::vector<int32_t> rows;
    for (int32_t j = store.first_col; j <= nseq; ++j) {
      if ((status_of(j) & kColumnExcluded) != 0) continue;
      pattern(j, rows);
      if (rows.empty()) continue;
      uint64_t h = 0;
      for (const int32_t r : rows) h = scramble_bits(h + static_cast<uint32_t>(r));
      keyed.emplace_back(h, j);
    }
    std::vector<std::vector<int32_t>> classes;
    std::vector<int32_t> run;
    std::vector<int32_t> rest;
    std::vector<int32_t> leader;
    std::vector<int32_t> other;
    for_each_hash_run(keyed, [&](const std::pair<uint64_t, int32_t>* first, const std::pair<uint64_t, int32_t>* last) {
      run.clear();
      for (auto p = first; p != last; ++p) run.push_back(p->second);
      while (run.size() > 1) {
        pattern(run[0], leader);
        std::vector<int32_t> members{run[0]};
        rest.clear();
        for (size_t k = 1; k < run.size(); ++k) {
          pattern(run[k], other);
          (other == leader ? members : rest).push_back(run[k]);
        }
        if (members.size() > 1) classes.push_back(std::move(members));
        run.swap(rest);
      }
    });
    std::sort(classes.begin(), classes.end());
    return classes;
  }

  int32_t merge_parallel_columns(const std::vector<int32_t>& members) {
    for (size_t m = 0; m + 1 < members.size(); ++m) {
      const int32_t c = members[m];
      if (mark_[static_cast<size_t>(c)] != MARK_UNTOUCHED) continue;
      const int32_t pivot_row = spread(c);
      if (pivot_row == 0) continue;
      candidates_.assign(1, c);
      for (size_t n = m + 1; n < members.size(); ++n) {
        const int32_t k = members[n];
        if (mark_[static_cast<size_t>(k)] == MARK_UNTOUCHED && parallel_to_spread(k, pivot_row))
          candidates_.push_back(k);
      }
      clear_spread(c);
      if (candidates_.size() == 1) {
        mark_[static_cast<size_t>(c)] = MARK_DONE;
        continue;
      }
      const int32_t result = settle_candidates(pivot_row);
      if (result != MERGE_DONE) return result;
      for (int32_t j : candidates_)
        if (mark_[static_cast<size_t>(j)] == MARK_UNTOUCHED) mark_[static_cast<size_t>(j)] = MARK_TRIED;
    }
    return MERGE_DONE;
  }

 private:
  double coefficient(int32_t j, int32_t row) const {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k)
      if (elem_row[k] == row) return real_array(ARR_ELEM_VALUE)[k];
    return 0.0;
  }

  // c's live entries into the dense row values; returns the first live row.
  int32_t spread(int32_t c) {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    int32_t first = 0;
    for (int32_t k = col_start[c]; k < col_start[c + 1]; ++k) {
      const int32_t i = elem_row[k];
      if (!row_live(i)) continue;
      dense_[static_cast<size_t>(i)] = real_array(ARR_ELEM_VALUE)[k];
      if (first == 0) first = i;
    }
    if (first != 0 && dense_[static_cast<size_t>(first)] == 0.0) first = 0;
    return first;
  }
  void clear_spread(int32_t c) {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    for (int32_t k = col_start[c]; k < col_start[c + 1]; ++k)
      if (elem_row[k] >= 1 && elem_row[k] <= nrow) dense_[static_cast<size_t>(elem_row[k])] = 0.0;
  }

  bool parallel_to_spread(int32_t k, int32_t pivot_row) const {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    OneBased<double> value = real_array(ARR_ELEM_VALUE);
    const double r = coefficient(k, pivot_row) / dense_[static_cast<size_t>(pivot_row)];
    if (r == 0.0) return false;
    const double ztolda = dcv(dc::ZTOLDA);
    for (int32_t e = col_start[k]; e < col_start[k + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (!row_live(i)) continue;
      if (std::fabs(value[e] - r * dense_[static_cast<size_t>(i)]) > ztolda) return false;
    }
    return true;
  }

  int32_t unmarked_candidates() const {
    int32_t n = 0;
    for (int32_t j : candidates_)
      if (mark_[static_cast<size_t>(j)] == MARK_UNTOUCHED) ++n;
    return n;
  }

  int32_t settle_candidates(int32_t pivot_row) {
    const double ztolda = dcv(dc::ZTOLDA);
    OneBased<double> cost = real_array(ARR_OBJECTIVE);
    for (int32_t j : candidates_) {
      if (mark_[static_cast<size_t>(j)] != MARK_UNTOUCHED) continue;
      const double a_jp = coefficient(j, pivot_row);
      for (int32_t k : candidates_) {
        if (k == j || mark_[static_cast<size_t>(k)] != MARK_UNTOUCHED) continue;
        const double r = coefficient(k, pivot_row) / a_jp;
        double d = cost[k] - r * cost[j];
        if (sense_factor < 0.0) d = -d;
        else if (sense_factor == 0.0) d = 0.0;
        Decision decision = std::fabs(d) >= ztolda ? dominance(j, k, r, d) : proportional(j, k, r);
        if (decision.action == ACT_NONE && unmarked_candidates() == 2) decision = two_entry_row(j, k, r, d);
        if (decision.action == ACT_NONE) continue;
        if (decision.action == ACT_UNBOUNDED) return push_conflict(k, j);
        if (decision.action == ACT_INFEASIBLE) return push_conflict(-j, k);
        if (!remove_column(decision, r)) return MERGE_PUSH_FAILED;
        if (decision.removed == j) break;
      }
      if (mark_[static_cast<size_t>(j)] == MARK_UNTOUCHED && unmarked_candidates() == 1) {
        const int32_t result = settle_singleton_equality(j);
        if (result != MERGE_DONE) return result;
      }
    }
    return MERGE_DONE;
  }

  // Costs not proportional: the dearer column in the direction its partner
  // can take over without limit goes to the bound that direction leaves it.
  // Unlike a fixing by reduced cost, this keeps every feasible point: the
  // partner takes over k's share of every row (x_j + r (x_k - bound) stays
  // within j's bounds), so an infeasible verdict found after it still holds
  // for the loaded problem and is not counted among the cost fixings.
  static Decision dominance(int32_t j, int32_t k, double r, double d) {
    const double ztolda = dcv(dc::ZTOLDA);
    const Bounds bj = column_bounds(j);
    const Bounds bk = column_bounds(k);
    auto at = [&](bool lower_side) {
      Decision out{.action = lower_side ? ACT_AT_LOWER : ACT_AT_UPPER, .removed = k, .kept = j};
      if ((lower_side && !bk.has_lower()) || (!lower_side && !bk.has_upper())) out.action = ACT_UNBOUNDED;
      return out;
    };
    if (!bj.has_upper()) {
      if (r > 0.0 && d > ztolda) return at(true);
      if (r < 0.0 && d < -ztolda) return at(false);
    }
    if (!bj.has_lower()) {
      if (r < 0.0 && d > ztolda) return at(true);
      if (r > 0.0 && d < -ztolda) return at(false);
    }
    return {};
  }

  // Costs proportional: k merges into j, or one of them is fixed.
  Decision proportional(int32_t j, int32_t k, double r) {
    const Bounds bj = column_bounds(j);
    const Bounds bk = column_bounds(k);
    const bool k_free = !bk.has_lower() && !bk.has_upper();
    if (k_free && (bj.has_lower() || bj.has_upper()))
      return {.action = bj.has_lower() ? ACT_AT_LOWER : ACT_AT_UPPER, .removed = j, .kept = k};
    if (icv(ic::IFNBAS) == 1) {
      const uint32_t sj = status_of(j);
      const uint32_t sk = status_of(k);
      if ((sj & PS_BASIC) == 0 && (sk & PS_BASIC) == 0) {
        const bool same_side = ((sj ^ sk) & PS_AT_UPPER) == 0;
        if ((!same_side && r > 0.0) || (same_side && r < 0.0)) return {};
      }
    }
    merged_before_ = {bj, bk};
    Bounds nj = bj;
    const double from_lower = r <= 0.0 ? bk.upper : bk.lower;
    const double from_upper = r <= 0.0 ? bk.lower : bk.upper;
    const double from_lower_error = r <= 0.0 ? bk.upper_error : bk.lower_error;
    const double from_upper_error = r <= 0.0 ? bk.lower_error : bk.upper_error;
    if (bj.has_lower()) {
      const Carried merged = merged_bound(bj.lower, bj.lower_error, r, from_lower, from_lower_error, -kInfinity);
      nj.lower = merged.value;
      nj.lower_error = merged.error;
    }
    if (bj.has_upper()) {
      const Carried merged = merged_bound(bj.upper, bj.upper_error, r, from_upper, from_upper_error, kInfinity);
      nj.upper = merged.value;
      nj.upper_error = merged.error;
    }
    const bool changed = nj.lower != bj.lower || nj.upper != bj.upper;
    if (!changed && !k_free) {
      // A finite bound of j that did not move took a term r x (bound of k)
      // of 0: k goes to that bound, so that x_j + r x_k keeps its range.
      // For r <= 0 j's lower bound takes k's upper one and the other way.
      const Action feeds_lower = r > 0.0 ? ACT_AT_LOWER : ACT_AT_UPPER;
      const Action feeds_upper = r > 0.0 ? ACT_AT_UPPER : ACT_AT_LOWER;
      if (bj.has_lower()) return {.action = feeds_lower, .removed = k, .kept = j};
      if (bj.has_upper()) return {.action = feeds_upper, .removed = k, .kept = j};
      if (bk.has_lower()) return {.action = ACT_AT_LOWER, .removed = k, .kept = j};
      if (bk.has_upper()) return {.action = ACT_AT_UPPER, .removed = k, .kept = j};
    }
    // j takes the combined bounds.
    set_column_bound(j, false, nj.lower, nj.lower_error);
    set_column_bound(j, true, nj.upper, nj.upper_error);
    if (!nj.has_lower()) clear_bits(j, PS_FINITE_LOWER);
    if (!nj.has_upper()) clear_bits(j, PS_FINITE_UPPER);
    merge_value_ = {};
    if ((status_of(j) & (PS_BOTH_FINITE | PS_FREE)) == 0) {
      // j has just become free: k leaves at the value that puts j where its
      // lost finite bound was.
      set_bits(j, PS_FREE);
      Carried own;
      Carried partner;
      if (!bk.has_upper() && bk.has_lower()) {
        own = r <= 0.0 ? Carried{bj.lower, bj.lower_error} : Carried{bj.upper, bj.upper_error};
        partner = {bk.lower, bk.lower_error};
      } else if (bk.has_upper()) {
        own = r <= 0.0 ? Carried{bj.upper, bj.upper_error} : Carried{bj.lower, bj.lower_error};
        partner = {bk.upper, bk.upper_error};
      }
      if (std::fabs(own.value) < kInfinity) {
        const double share = own.value / r;
        merge_value_ = {share + partner.value,
                        sum_error(share, own.error / std::fabs(r), partner.value, partner.error)};
      }
    }
    return {.action = ACT_MERGE, .removed = k, .kept = j};
  }

  // An equality row of the two columns alone bounds k through j's bounds.
  Decision two_entry_row(int32_t j, int32_t k, double r, double d) {
    const double ztolda = dcv(dc::ZTOLDA);
    const double ztolze = dcv(dc::ZTOLZE);
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    int32_t row = 0;
    double a_j = 0.0;
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (!row_live(i) || (int_array(ARR_ROW_TYPE)[i] & ROW_E) == 0) continue;
      if (live_count_[static_cast<size_t>(i)] != 2 || (status_of(i) & kRowUntouchable) != 0) continue;
      row = i;
      a_j = real_array(ARR_ELEM_VALUE)[e];
      break;
    }
    if (row == 0 || a_j == 0.0) return {};
    const double t = real_array(ARR_WORK_RHS)[row] / a_j;
    const double t_error = row_limit_error(row) / std::fabs(a_j);
    const Bounds bj = column_bounds(j);
    const Bounds bk = column_bounds(k);
    Carried lo{bk.lower, bk.lower_error};
    Carried hi{bk.upper, bk.upper_error};
    // x_k = (t - x_j) / r.
    const auto through_row = [&](double bound, double bound_error) {
      return Carried{(t - bound) / r, sum_error(t, t_error, bound, bound_error) / std::fabs(r)};
    };
    const Carried from_lower = bj.has_lower() ? through_row(bj.lower, bj.lower_error) : Carried{};
    const Carried from_upper = bj.has_upper() ? through_row(bj.upper, bj.upper_error) : Carried{};
    const auto raise = [](Carried& bound, const Carried& to) {
      if (bound.value < to.value) bound = to;
    };
    const auto lower_to = [](Carried& bound, const Carried& to) {
      if (to.value < bound.value) bound = to;
    };
    if (r <= 0.0) {
      if (bj.has_lower()) raise(lo, from_lower);
      if (bj.has_upper()) lower_to(hi, from_upper);
    } else {
      if (bj.has_lower()) lower_to(hi, from_lower);
      if (bj.has_upper()) raise(lo, from_upper);
    }
    if (hi.value + ztolze < lo.value) {
      if (crossing_within_rounding(lo.value - hi.value, lo.error, hi.error)) return {};
      return {.action = ACT_INFEASIBLE, .removed = 0, .kept = 0};
    }
    if (d > ztolda) {
      if (lo.value <= -kInfinity) return {.action = ACT_UNBOUNDED, .removed = 0, .kept = 0};
      if (std::fabs(lo.value - bk.lower) < ztolda) return {.action = ACT_AT_LOWER, .removed = k, .kept = j};
      return {.action = r > 0.0 ? ACT_AT_UPPER : ACT_AT_LOWER, .removed = j, .kept = k};
    }
    if (hi.value >= kInfinity)
      return std::fabs(d) > ztolda ? Decision{.action = ACT_UNBOUNDED, .removed = 0, .kept = 0} : Decision{};
    if (std::fabs(bk.upper - hi.value) < ztolda) return {.action = ACT_AT_UPPER, .removed = k, .kept = j};
    return {.action = r <= 0.0 ? ACT_AT_UPPER : ACT_AT_LOWER, .removed = j, .kept = k};
  }

  // Takes fixed column I out at v: its cost into the objective constant,
  // its entries, with the error v carries, into the working rhs of its
  // live rows.
  void remove_fixed_column(int32_t column, const Carried& v) {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    OneBased<double> value = real_array(ARR_ELEM_VALUE);
    const OneBased<double> rhs = real_array(ARR_WORK_RHS);
    dcv(kObjectiveConstantSlot) += v.value * real_array(ARR_OBJECTIVE)[column];
    for (int32_t e = col_start[column]; e < col_start[column + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (!row_live(i)) continue;
      fold_fixed_column(rhs, i, value[e], v.value, v.error);
      --live_count_[static_cast<size_t>(i)];
      ++elements_removed_;
    }
    set_bits(column, PS_FIXED);
    set_column_bound(column, false, 0.0, 0.0);
    set_column_bound(column, true, 0.0, 0.0);
  }

  // The removal of step 6: basis hand-over, fixing or merging, the record.
  bool remove_column(const Decision& decision, double r) {
    const int32_t I = decision.removed;
    const int32_t K = decision.kept;
    ++columns_removed_;
    mark_[static_cast<size_t>(I)] = MARK_DONE;
    const Bounds bk_now = column_bounds(K);
    if ((status_of(I) & PS_BASIC) != 0) {
      set_bits(K, PS_BASIC);
      clear_bits(K, PS_AT_UPPER);
      clear_bits(I, PS_BASIC);
    } else if ((status_of(K) & PS_BASIC) == 0) {
      if (!bk_now.has_upper()) clear_bits(K, PS_AT_UPPER);
      else if ((status_of(K) & PS_AT_UPPER) == 0 && !bk_now.has_lower()) set_bits(K, PS_AT_UPPER);
    }
    if (decision.action == ACT_MERGE) {
      const Carried& w = merge_value_;
      const Bounds& bj = merged_before_.first;
      const Bounds& bk = merged_before_.second;
      if (!push_duplicate_column({K, I, 0, 0, REC_DUPLICATE_COLUMN},
                                 {r, bj.lower, bj.upper, bk.lower, bk.upper, w.value}))
        return false;
      set_column_bound(I, false, w.value, w.error);
      set_column_bound(I, true, w.value, w.error);
      set_bits(I, PS_BOTH_FINITE);
      clear_bits(I, PS_FREE);
      remove_fixed_column(I, w);
      return true;
    }
    // I goes to its own bound on that side, with the error it carries.
    const bool at_upper = decision.action == ACT_AT_UPPER;
    const Carried v{(at_upper ? real_array(ARR_UPPER) : real_array(ARR_LOWER))[I], own_bound_error(I, at_upper)};
    set_column_bound(I, !at_upper, v.value, v.error);
    set_bits(I, at_upper ? PS_FINITE_LOWER : PS_FINITE_UPPER);
    if (!push_duplicate_column({K, I, at_upper ? 0 : 1, at_upper ? 1 : 0, REC_DUPLICATE_COLUMN}, {v.value}))
      return false;
    remove_fixed_column(I, v);
    return true;
  }

  static int32_t push_conflict(int32_t first, int32_t second) {
    return push_duplicate_column({first, second, 1, 0, REC_DUPLICATE_COLUMN}, {0.0}) ? MERGE_CONFLICT
                                                                                   : MERGE_PUSH_FAILED;
  }

  // The last column of a merged class that is alone in an equality row is
  // fixed by it; the row leaves the problem.
  int32_t settle_singleton_equality(int32_t j) {
    OneBased<int32_t> col_start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    OneBased<double> value = real_array(ARR_ELEM_VALUE);
    int32_t row = 0;
    double a = 0.0;
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (!row_live(i) || (int_array(ARR_ROW_TYPE)[i] & ROW_E) == 0) continue;
      if (live_count_[static_cast<size_t>(i)] != 1 || (status_of(i) & kRowUntouchable) != 0) continue;
      row = i;
      a = value[e];
      break;
    }
    if (row == 0 || a == 0.0) return MERGE_DONE;
    const double ztolze = dcv(dc::ZTOLZE);
    const Carried t{real_array(ARR_WORK_RHS)[row] / a, row_limit_error(row) / std::fabs(a)};
    const Bounds bj = column_bounds(j);
    const bool below = bj.has_lower() && t.value + ztolze < bj.lower;
    const bool above = bj.has_upper() && bj.upper < t.value - ztolze;
    if (below || above) {
      // Within the rounding the row's limit carries, the row is left to
      // the optimiser.
      if (below ? crossing_within_rounding(bj.lower - t.value, bj.lower_error, t.error)
                : crossing_within_rounding(t.value - bj.upper, t.error, bj.upper_error))
        return MERGE_DONE;
      return push_conflict(-j, j);
    }
    // The record lists j's other live rows as they stand before j leaves.
    PresolveRecord record;
    for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i == row || !row_live(i)) continue;
      record.ints.push_back(i);
      record.reals.push_back(value[e]);
    }
    record.ints.push_back(static_cast<int32_t>(record.reals.size()));
    record.reals.push_back(real_array(ARR_OBJECTIVE)[j]);
    record.ints.insert(record.ints.end(), {row, -j, REC_DUPLICATE_COLUMN_BASIC});
    record.reals.insert(record.reals.end(), {a, t.value});

    set_column_bound(j, false, t.value, t.error);
    set_column_bound(j, true, t.value, t.error);
    set_bits(j, PS_BOTH_FINITE);
    clear_bits(j, PS_FREE);
    ++columns_removed_;
    mark_[static_cast<size_t>(j)] = MARK_DONE;
    remove_fixed_column(j, t);
    return remove_singleton_equality_row(row, record) ? MERGE_DONE : MERGE_PUSH_FAILED;
  }

  bool remove_singleton_equality_row(int32_t row, const PresolveRecord& record) {
    set_bits(row, PS_FREE);
    clear_bits(row, PS_BOTH_FINITE | PS_FIXED);
    OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
    row_type[row] = (row_type[row] & ~ROW_TYPE_MASK) | ROW_N;
    free_row_limits(row);
    ++rows_removed_;
    return push_presolve_record(record);
  }

  int32_t& columns_removed_;
  int32_t& rows_removed_;
  int32_t& elements_removed_;
  std::vector<int8_t> mark_;
  std::vector<int32_t> live_count_;
  std::vector<double> dense_;
  std::vector<int32_t> candidates_;
  std::pair<Bounds, Bounds> merged_before_;
  Carried merge_value_;
};

}  // namespace

int32_t presolve_parallel_columns(int32_t& outcome, int32_t& columns_removed, int32_t& rows_removed,
                                  int32_t& elements_removed) {
  const RoundingWatch watch("parallel columns");
  outcome = 0;
  const std::vector<std::vector<int32_t>> classes = ColumnMerger::column_pattern_classes();
  if (classes.empty()) return 0;
  // The work vector may hold the elimination's shifted right-hand sides.
  take_row_terms(real_array(ARR_WORK_RHS));
  ColumnMerger merger(columns_removed, rows_removed, elements_removed);
  int32_t status = 0;
  for (const std::vector<int32_t>& members : classes) {
    const int32_t result = merger.merge_parallel_columns(members);
    if (result == MERGE_CONFLICT) {
      outcome = 1;
      break;
    }
    if (result == MERGE_PUSH_FAILED) {
      status = 4;
      break;
    }
  }
  forget_row_terms();
  return status;
}

}  // namespace kl
