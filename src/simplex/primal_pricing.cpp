/*
 * Chooses the position that enters the basis and maintains the reduced costs, candidate list and
 * weights on which that choice rests. The list scheme fills a short list section by section, then
 * re-prices or updates just its members between refills; the weighted scheme chains the attractive
 * positions and takes the smallest merit over weight. Both leave their answer in the shared
 * entering_ variables, where entering_column 0 means nothing was found. The incremental updates
 * expect the work vector to hold the change of the row duals by factor position, and
 * entering_reduced_cost to belong still to the last pivot, because the next choice overwrites it.
 */
#include "simplex/primal_pricing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "factor/basis.h"
#include "factor/solves.h"
#include "problem/quadratic_terms.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "simplex/primal_state.h"
#include "factor/simplex_state.h"
#include "runtime/state_registry.h"

namespace kl {

// Slots count from 1 to candidate_count. An entry is a position, negated during a refill when it
// would enter by decreasing, and 0 when trimming emptied the slot, so readers take the absolute
// value and skip zeros.
int32_t candidate_list[kCandidateListCapacity + 1] = {};
// Raw reduced costs, not oriented ones: a candidate at its upper bound is attractive with a
// positive value here.
double candidate_merits[kCandidateListCapacity + 1] = {};
int32_t candidate_count = 0;
// A slot number of candidate_list, not a position; 0 when no slot is singled out. It goes stale
// when slots move, which is why remove_slot adjusts it.
int32_t candidate_best = 0;
int32_t candidate_sections = 1;
// Section the next refill starts with, so that successive refills go round the positions instead
// of favouring the first ones.
int32_t next_section = 1;
double near_best_threshold = 0.0;
double sections_fraction = 0.0;
double list_price_average = 0.0;
double list_drop_average = 0.0;
int32_t pricing_pass_count = 0;

namespace {

// Weight of the newest value in the running statistics of the list.
constexpr double kAverageKeep = 99.0;
// Running averages are formed as (99 x old + new) x 0.01, so one call moves them by a hundredth of
// the gap: 0.5 followed by a value of 1.0 gives 0.505.
constexpr double kAverageScale = 0.01;

// The arrays every pricing routine reads, fetched once per call.
struct PriceContext {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  // The cost term of a column's reduced cost: none in pure phase 1.
  double cost_factor = (ninf > 0 && bigm_mode == 0) ? 0.0 : sense_factor;
  // Smallest size at which a reduced cost counts as attractive. Like cost_factor it is read when
  // the context is built, so a context must not be kept across a change of phase.
  double t = dcv(dc::ZTCOST);

  // Reduced cost of position p from the row duals held in reduced_costs.
  double price(int32_t p) const {
    // For a row the stored value is its dual and is returned as it is. A column adds its entries
    // times those duals, so the row part of d must be current first: cost 3 with factor 1 and one
    // entry 2 in a row of dual -1 gives 3 - 2 = 1.
    if (p <= nrow) return d[p];
    double v = cost_factor * cost[p];
    for (int32_t k = start[p]; k < start[p + 1]; ++k) v += elem_value[k] * d[elem_row[k]];
    return v;
  }
  bool at_upper(int32_t p) const { return (status[p] & PS_AT_UPPER) != 0; }
};

// Factor position of row i, 0 when the permuted factor does not cover it.
struct FactorMap {
  OneBased<int32_t> index = int_array(ARR_FACTOR_INDEX);
  OneBased<int32_t> rows = int_array(ARR_FACTOR_ROWS);
  // Without the flag or the index array, rows and factor positions have the same numbers and both
  // lookups return their argument.
  bool permuted = factor.factor_permuted != 0 && static_cast<bool>(index);
  int32_t position(int32_t i) const { return permuted ? index[i] : i; }
  int32_t row(int32_t k) const { return permuted ? rows[k] : k; }
};

// The selection outputs for position p with reduced cost dp: the oriented
// value at an upper bound, the raw one otherwise (the engine orients a
// position that may move both ways).
void set_choice(const PriceContext& c, int32_t p, double dp) {
  entering_column = p;
  entering_upper = c.upper[p];
  // A position at its upper bound with d = 4 is stored as -4 with sign 1; one elsewhere with d =
  // -3 is stored as -3 with sign 0. A position that can move both ways with d = 3 leaves here as
  // +3 with sign 0.
  if (c.at_upper(p)) {
    entering_sign = 1;
    entering_reduced_cost = -dp;
  } else {
    entering_sign = 0;
    entering_reduced_cost = dp;
  }
}

// Leaves entering_reduced_cost and entering_upper untouched; callers that need a zero reduced cost
// after a failed search set it themselves.
void clear_choice() {
  entering_column = 0;
  entering_sign = 0;
}

// Slot s leaves the list: its position loses the list mark and the last
// slot moves into it.
void remove_slot(OneBased<int32_t> status, int32_t s) {
  const int32_t p = std::abs(candidate_list[s]);
  if (p > 0) status[p] &= ~PS_PRICING_MARK;
  candidate_list[s] = candidate_list[candidate_count];
  candidate_merits[s] = candidate_merits[candidate_count];
  candidate_list[candidate_count] = 0;
  --candidate_count;
  // The best slot has to follow the move. With five slots, removing slot 2 while the best is 5
  // makes the best 2; removing the best itself leaves none. The count is already lowered here, so
  // candidate_count + 1 is the old last slot.
  if (candidate_best == s) candidate_best = 0;
  if (candidate_best == candidate_count + 1) candidate_best = s;
}

// A position that can no longer enter (it became basic or fixed meanwhile)
// is never kept on the list.
bool may_enter(uint32_t s) { return (s & (PS_BASIC | PS_FIXED | PS_SEARCH_FIXED)) == 0; }

// Scratch of the incremental updates, kept between calls of one run.
struct UpdateScratch {
  // Between calls delta and touched_mark are zero throughout, and touched names the entries that
  // are not. fit() zeroes them just when it enlarges them, so each use must end with reset() or
  // the next update starts from old sums.
  std::vector<double> delta;
  std::vector<uint8_t> touched_mark;
  std::vector<int32_t> touched;
  void fit(int32_t n) {
    if (static_cast<int32_t>(delta.size()) < n + 2) {
      delta.assign(static_cast<size_t>(n) + 2, 0.0);
      touched_mark.assign(static_cast<size_t>(n) + 2, 0);
    }
    touched.clear();
  }
  void add(int32_t p, double v) {
    // The mark, not a test of delta against zero, decides whether p is new: contributions can
    // cancel to zero, and p would then be listed twice.
    if (!touched_mark[static_cast<size_t>(p)]) {
      touched_mark[static_cast<size_t>(p)] = 1;
      touched.push_back(p);
    }
    delta[static_cast<size_t>(p)] += v;
  }
  void reset() {
    for (const int32_t p : touched) {
      delta[static_cast<size_t>(p)] = 0.0;
      touched_mark[static_cast<size_t>(p)] = 0;
    }
    touched.clear();
  }
};
UpdateScratch scratch;

// Weighted choice: every attractive position is chained in increasing order
// and the best is the smallest merit / weight (ties keep the earlier).
struct WeightedChooser {
  // chain[0] is the head, chain[p] the next attractive position after p, and nseq + 1 ends the
  // chain. Since consider() links from the previous attractive position, it must be called with p
  // rising.
  const PriceContext& c;
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  int32_t* chain = candidate_chain();
  int32_t previous = 0;
  int32_t best = 0;
  double best_ratio = 0.0;

  explicit WeightedChooser(const PriceContext& context) : c(context) {
    nnegdj = 0;
    clear_choice();
  }
  void consider(int32_t p, double dp, bool free_rule = false) {
    int32_t decreasing = 0;
    const double merit = oriented_merit(static_cast<uint32_t>(c.status[p]), dp, c.t, decreasing, free_rule);
    if (merit >= 0.0) return;
    if (chain) chain[previous] = p;
    previous = p;
    ++nnegdj;
    // A weight that is zero or negative counts as 1, which keeps the division defined and the sign
    // of the merit. Merit -6 with weight 3 gives -2 and loses to merit -4 with weight 1.
    const double w = weights[p] > 0.0 ? weights[p] : 1.0;
    const double ratio = merit / w;
    if (ratio < best_ratio) {
      best_ratio = ratio;
      best = p;
    }
  }
  void finish(bool close_chain = true) {
    if (chain && close_chain) chain[previous] = nseq + 1;
    // The constructor has already cleared the choice, so returning here reports that nothing can
    // enter. Otherwise the reduced cost is read back from d, and callers must therefore store it
    // there before they call consider().
    if (best == 0) return;
    set_choice(c, best, c.d[best]);
    dj_check_value = -entering_reduced_cost;
  }
};

// Factor that turns a change of reduced cost into a weight: entering weight 4 and reduced cost -2
// give -2, so a change of 3 proposes the weight 6. A reduced cost below the tolerance gives 0,
// which avoids a huge quotient and lets no weight grow.
double weight_ratio(double entering_reduced) {
  return std::fabs(entering_reduced) < dcv(dc::ZTOLDJ) ? 0.0 : entering_weight / entering_reduced;
}

// A vector by factor position, read by row: where the factor is not
// renumbered, the vector itself; else a copy in which a row the factor
// leaves out reads zero. A column's sum over it then reads each entry
// straight, with no renumbering or test per entry, and gets the same bits:
// its sum starts at +0 and never becomes -0, so a zero term changes nothing.
std::vector<double> by_row_copy;
// In the permuted case the result points into by_row_copy, so it holds only until the next call,
// and later changes to v do not show in it.
OneBased<double> by_row(const FactorMap& f, OneBased<double> v) {
  if (!f.permuted) return v;
  by_row_copy.resize(static_cast<size_t>(nrow));
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t at = f.position(i);
    by_row_copy[static_cast<size_t>(i - 1)] = at > 0 ? v[at] : 0.0;
  }
  return OneBased<double>(by_row_copy.data());
}

// Sum of a_ij x v_i over column p for a vector v by row.
double column_dot(const PriceContext& c, OneBased<double> v, int32_t p) {
  double sum = 0.0;
  for (int32_t k = c.start[p]; k < c.start[p + 1]; ++k) sum += c.elem_value[k] * v[c.elem_row[k]];
  return sum;
}

}  // namespace

// The chain lives in the storage of ARR_ROW_LIST_LAST, so whatever else writes that array destroys
// it. Callers allow for a null pointer and then work without a chain.
int32_t* candidate_chain() { return int_array(ARR_ROW_LIST_LAST).data(); }

// Returns a negative merit when the position can improve the objective and 0 when it cannot. At
// the upper bound d = 5 gives -5 with decreasing set; away from it d = -5 gives -5, while d = 5
// gives 0 unless the status allows both directions. The extra comparisons with zero keep d = 0
// unattractive when t is 0.
double oriented_merit(uint32_t status, double d, double t, int32_t& decreasing, bool free_rule) {
  decreasing = 0;
  if ((status & PS_AT_UPPER) != 0) {
    if (d >= t && d > 0.0) {
      decreasing = 1;
      return -d;
    }
    return 0.0;
  }
  if (d < -t && d < 0.0) return d;
  // free_rule changes which status bits let a position enter by decreasing: PS_FREE alone instead
  // of PS_NONBASIC_BETWEEN.
  const uint32_t both_ways = free_rule ? PS_FREE : PS_NONBASIC_BETWEEN;
  if ((status & both_ways) != 0 && d >= t && d > 0.0) {
    decreasing = 1;
    return -d;
  }
  return 0.0;
}

// ---------------------------------------------------------------------------
// Candidate list.

void empty_candidate_list() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t s = 1; s <= candidate_count; ++s) {
    const int32_t p = std::abs(candidate_list[s]);
    if (p > 0 && status) status[p] &= ~PS_PRICING_MARK;
    candidate_list[s] = 0;
  }
  candidate_count = 0;
  candidate_best = 0;
}

// Re-pricing compacts the candidate list: a candidate whose oriented merit
// is still negative keeps a place (and the pricing mark), the best is
// remembered.
struct ListCompaction {
  // Compaction works in place: kept never passes the slot being read, so a slot is overwritten
  // only after it has been read. Callers clear the pricing mark before keep(), which leaves a
  // dropped candidate unmarked and free to be listed again.
  int32_t kept = 0;
  int32_t best = 0;
  double best_merit = 0.0;
  // True when p, with reduced cost d, became the best so far.
  bool keep(const PriceContext& c, int32_t p, double d) {
    int32_t decreasing = 0;
    const double merit = oriented_merit(static_cast<uint32_t>(c.status[p]), d, c.t, decreasing);
    if (merit >= 0.0) return false;
    ++kept;
    candidate_list[kept] = p;
    candidate_merits[kept] = d;
    c.status[p] |= PS_PRICING_MARK;
    if (merit >= best_merit) return false;
    best_merit = merit;
    best = kept;
    return true;
  }
  // The reduced cost is zeroed here because clear_choice() does not do it; a caller that found a
  // best candidate sets it again right afterwards.
  void finish(int32_t before) const {
    for (int32_t s = kept + 1; s <= before; ++s) candidate_list[s] = 0;
    candidate_count = kept;
    candidate_best = best;
    entering_reduced_cost = 0.0;
  }
};

// Prices each candidate afresh from the row duals in d, so no rounding carries over from earlier
// updates. The chosen candidate stays on the list with candidate_best naming its slot, unlike in
// price_refill_list and take_best_candidate, which take it off.
void price_partial_list() {
  const PriceContext c;
  ListCompaction list;
  for (int32_t s = 1; s <= candidate_count; ++s) {
    const int32_t p = std::abs(candidate_list[s]);
    if (p == 0) continue;
    c.status[p] &= ~PS_PRICING_MARK;
    if (!may_enter(static_cast<uint32_t>(c.status[p]))) continue;
    list.keep(c, p, c.price(p));
  }
  list.finish(candidate_count);
  if (list.best > 0)
    set_choice(c, candidate_list[list.best], candidate_merits[list.best]);
  else
    clear_choice();
}

// Scans sections in turn until the list reaches its target, is full, or every section has been
// seen, then weighs the best listed candidate against the choice already in the entering_
// variables. Those variables are therefore input as well as output, and must be valid or cleared
// before the call.
void price_refill_list() {
  const PriceContext c;
  ++pricing_pass_count;
  const int32_t sections = std::max(candidate_sections, 1);
  if (next_section < 1 || next_section > sections) next_section = 1;
  int32_t begun = 0;
  bool full = false;
  bool target_reached = false;
  auto take = [&](int32_t p) {
    if ((static_cast<uint32_t>(c.status[p]) & kRefillMask) != 0) return;
    const double dp = c.price(p);
    int32_t decreasing = 0;
    if (oriented_merit(static_cast<uint32_t>(c.status[p]), dp, c.t, decreasing) >= 0.0) return;
    if (candidate_count >= kCandidateListCapacity) {
      full = true;
      return;
    }
    ++candidate_count;
    // The sign keeps the direction until the selection loop below, which orients the value with it
    // and then stores the plain position.
    candidate_list[candidate_count] = decreasing ? -p : p;
    candidate_merits[candidate_count] = dp;
    c.status[p] |= PS_PRICING_MARK;
  };
  for (int32_t n = 0; n < sections && !full; ++n) {
    ++begun;
    // A section is every sections-th position. With first_col 11, nseq 20, three sections and
    // next_section 2 it takes columns 12, 15 and 18; the next step, 21, wraps to row 1, followed
    // by rows 4, 7 and so on.
    const int32_t first = store.first_col + next_section - 1;
    int32_t p = first;
    for (; p <= nseq && !full; p += sections) take(p);
    if (!full) {
      // The stride carries on into the rows: positions beyond nseq wrap to
      // the rows with the same spacing.
      for (int32_t i = p - nseq; i <= nrow && !full; i += sections) take(i);
    }
    // Leaving before next_section advances makes the next refill start again with this section,
    // whose remaining positions were not looked at. The target size, by contrast, is tested only
    // once a section is complete.
    if (full) break;
    next_section = next_section % sections + 1;
    if (candidate_count >= candidate_list_size) {
      target_reached = true;
      break;
    }
  }
  // Sections scanned, with one added when the whole round fell short of the target, so that this
  // case differs from reaching it in the last section. With four sections, stopping after two
  // contributes 0.5 to the average and an exhausted round 5/4 = 1.25.
  const int32_t k = (!full && !target_reached && begun == sections) ? sections + 1 : std::max(begun, 1);
  sections_fraction = (kAverageKeep * sections_fraction + static_cast<double>(k) / sections) / 100.0;

  // Selection over the whole list; fresh decreasing entries count with -d.
  int32_t found = 0;
  double m = 0.0;
  for (int32_t s = 1; s <= candidate_count; ++s) {
    int32_t e = candidate_list[s];
    if (e == 0) continue;
    double value = candidate_merits[s];
    if (e < 0) {
      e = -e;
      candidate_list[s] = e;
      value = -candidate_merits[s];
    }
    if (value <= 0.0 && (found == 0 || value <= m)) {
      found = s;
      m = value;
    }
  }

  // Combination with the choice the preceding selection left.
  const bool earlier = entering_column != 0;
  const double a = entering_reduced_cost;
  bool take_new = found != 0;
  if (found != 0 && earlier) {
    // Values within ZTOLZE of each other count as a tie, settled by the parity of the iteration
    // count so that neither source is always preferred; otherwise the more negative value wins.
    // The loser stays on the list.
    if (std::fabs(m - a) < dcv(dc::ZTOLZE))
      take_new = (itcnt % 2) == 0;
    else
      take_new = m <= a;
  }
  if (take_new) {
    const int32_t p = candidate_list[found];
    const double dp = candidate_merits[found];
    set_choice(c, p, dp);
    dj_check_value = -dp;
    remove_slot(c.status, found);
  } else if (earlier && candidate_best > 0) {
    const int32_t s = candidate_best;
    dj_check_value = -candidate_merits[s];
    remove_slot(c.status, s);
  }
  candidate_best = 0;
  // Threshold for later candidates, kept negative like an oriented merit and never closer to zero
  // than the tolerance. With no entering position the old threshold remains.
  if (entering_column != 0)
    near_best_threshold = -std::max(std::fabs(dcv(dc::ZDJDBS) * entering_reduced_cost), c.t);
  nnegdj = candidate_count;
}

// Empties the least attractive slots in excess of candidate_list_size. Slots become 0 but
// candidate_count is not lowered; the holes close at the next compaction.
void trim_candidate_list() {
  const int32_t n = candidate_count - candidate_list_size;
  if (n <= 0) return;
  const PriceContext c;
  // Key: attractiveness, larger is better; emptied or no longer attractive
  // slots rank lowest so that they go first.
  auto key = [&](int32_t s) {
    const int32_t p = std::abs(candidate_list[s]);
    // Attractive slots have positive keys, unattractive ones -0.5 and empty ones -1, so empty
    // slots are the first to fill the excess and cost no real candidate.
    if (p == 0) return -1.0;
    int32_t decreasing = 0;
    const double merit = oriented_merit(static_cast<uint32_t>(c.status[p]), candidate_merits[s], c.t, decreasing);
    return merit < 0.0 ? -merit : -0.5;
  };
  // A max-heap of the n least attractive slots found so far: a later slot
  // less attractive than the top replaces it.
  std::vector<int32_t> heap(static_cast<size_t>(n));
  for (int32_t s = 1; s <= n; ++s) heap[static_cast<size_t>(s - 1)] = s;
  auto less = [&](int32_t x, int32_t y) { return key(x) < key(y); };
  std::make_heap(heap.begin(), heap.end(), less);
  for (int32_t s = n + 1; s <= candidate_count; ++s) {
    if (key(s) < key(heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), less);
      heap.back() = s;
      std::push_heap(heap.begin(), heap.end(), less);
    }
  }
  for (const int32_t s : heap) {
    const int32_t p = std::abs(candidate_list[s]);
    if (p > 0) c.status[p] &= ~PS_PRICING_MARK;
    // The slot is zeroed rather than passed to remove_slot, which would move the last slot and
    // make the slot numbers still waiting in the heap wrong.
    candidate_list[s] = 0;
    if (candidate_best == s) candidate_best = 0;
  }
}

// Adds to each stored reduced cost the change caused by the dual step in the work vector, without
// recomputing costs. This is cheaper than price_partial_list but relies on every earlier dual step
// having been applied to the stored values.
void update_candidate_merits() {
  const PriceContext c;
  const FactorMap f;
  OneBased<double> dy = work_vector();
  const int32_t before = candidate_count;
  ListCompaction list;
  double best_change = 0.0;
  int64_t terms = 0;
  int64_t nonzero_terms = 0;
  for (int32_t s = 1; s <= before; ++s) {
    const int32_t p = std::abs(candidate_list[s]);
    if (p == 0) continue;
    c.status[p] &= ~PS_PRICING_MARK;
    if (!may_enter(static_cast<uint32_t>(c.status[p]))) continue;
    double change = 0.0;
    if (p <= nrow) {
      ++terms;
      const int32_t at = f.position(p);
      const double v = at > 0 ? dy[at] : 0.0;
      if (!high_word_zero(v)) {
        change = v;
        ++nonzero_terms;
      } else if ((c.status[p] & PS_MARK) != 0) {
        continue;
      }
    } else {
      for (int32_t k = c.start[p]; k < c.start[p + 1]; ++k) {
        ++terms;
        const int32_t at = f.position(c.elem_row[k]);
        if (at <= 0) continue;
        const double v = dy[at];
        if (high_word_zero(v)) continue;
        ++nonzero_terms;
        change += c.elem_value[k] * v;
      }
    }
    // The change is remembered only when p takes the lead, so best_change ends up belonging to the
    // candidate finally chosen.
    if (list.keep(c, p, candidate_merits[s] + change)) best_change = change;
  }
  list.finish(before);
  if (list.best > 0) {
    set_choice(c, candidate_list[list.best], candidate_merits[list.best]);
    dj_check_value = std::fabs(best_change);
    // The average tracks the share of terms that met a nonzero dual change; the test prevents 0/0
    // when no term was visited.
    if (terms > 0)
      list_price_average =
          (kAverageKeep * list_price_average + static_cast<double>(nonzero_terms) / static_cast<double>(terms)) *
          kAverageScale;
  } else {
    clear_choice();
  }
  // Share of candidates lost in this pass: 10 before and 7 kept contribute 0.3. An empty list
  // leaves the average alone.
  if (before > 0)
    list_drop_average =
        (kAverageKeep * list_drop_average + static_cast<double>(before - list.kept) / static_cast<double>(before)) *
        kAverageScale;
}

// Selects from the stored reduced costs without updating them, passing over positions marked
// PS_MARK, and takes the winner off the list. Equal merits keep the earlier slot.
void take_best_candidate() {
  const PriceContext c;
  int32_t best = 0;
  double best_merit = 0.0;
  for (int32_t s = 1; s <= candidate_count; ++s) {
    const int32_t p = std::abs(candidate_list[s]);
    if (p == 0 || !may_enter(static_cast<uint32_t>(c.status[p])) || (c.status[p] & PS_MARK) != 0) continue;
    int32_t decreasing = 0;
    const double merit = oriented_merit(static_cast<uint32_t>(c.status[p]), candidate_merits[s], c.t, decreasing);
    if (merit < best_merit) {
      best_merit = merit;
      best = s;
    }
  }
  entering_reduced_cost = 0.0;
  clear_choice();
  if (best > 0) {
    const int32_t p = std::abs(candidate_list[best]);
    set_choice(c, p, candidate_merits[best]);
    dj_check_value = -entering_reduced_cost;
    remove_slot(c.status, best);
  }
  candidate_best = 0;
  nnegdj = candidate_count;
}

// Drops the candidate that the last re-pricing put forward. With no valid best slot nothing
// happens, so it can be called after a search that found none.
void remove_best_candidate() {
  if (candidate_best < 1 || candidate_best > candidate_count) return;
  remove_slot(int_array(ARR_POS_STATUS), candidate_best);
  candidate_best = 0;
  nnegdj = candidate_count;
}

// ---------------------------------------------------------------------------
// Weighted pricing.

namespace {

// Duals from the work vector into the row entries of reduced_costs, the work
// vector left zero; rows are priced when some row is an inequality.
void move_duals_and_price_rows(const PriceContext& c, WeightedChooser& chooser) {
  const FactorMap f;
  OneBased<double> w = work_vector();
  const bool price_rows = inequality_row_count > 0;
  for (int32_t i = 1; i <= nrow; ++i) {
    // A row outside the factor gets a zero dual. The dual is stored even when rows are not priced,
    // because PriceContext::price reads it for every column in that row.
    const int32_t at = f.position(i);
    double y = 0.0;
    if (at > 0) {
      y = w[at];
      w[at] = 0.0;
    }
    c.d[i] = y;
    if (price_rows && (static_cast<uint32_t>(c.status[i]) & kPricingMask) == 0) chooser.consider(i, y);
  }
  factor.work_vector_state = WV_ZERO;
  factor.work_vector_count = 0;
}

// Full pricing from the duals in the work vector, which it uses up. Rows must go first, since the
// columns are priced from the duals that step stores. The quadratic gradient joins only when no
// infeasibility is left, and masked positions keep their old d.
void price_all_positions(bool with_gradient) {
  const PriceContext c;
  WeightedChooser chooser(c);
  move_duals_and_price_rows(c, chooser);
  const bool gradient = with_gradient && nqelem > 0 && ninf == 0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((static_cast<uint32_t>(c.status[j]) & kPricingMask) != 0) continue;
    double dj = c.price(j);
    // The quadratic term carries the sense like the costs: a maximisation
    // minimises -(c'x + x'Qx/2).
    if (gradient && (c.status[j] & PS_QUADRATIC) != 0) dj += sense_factor * quadratic_gradient(j);
    c.d[j] = dj;
    chooser.consider(j, dj);
  }
  chooser.finish();
}

// Re-tests the positions of an incremental update in increasing order: the
// touched ones (sorted) merged with the old chain.
void rechain_touched_and_chain(const PriceContext& c, double rho) {
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  int32_t* chain = candidate_chain();
  std::sort(scratch.touched.begin(), scratch.touched.end());
  WeightedChooser chooser(c);
  // Merges two rising sequences: touched positions 4 and 9 with an old chain 4, 7 are visited as
  // 4, 7, 9, the shared one once. Positions in neither sequence had no change of d in this update
  // and are not tested again.
  int32_t old = chain ? chain[0] : nseq + 1;
  size_t t = 0;
  const size_t touched_count = scratch.touched.size();
  while (true) {
    const int32_t next_touched = t < touched_count ? scratch.touched[t] : nseq + 1;
    const int32_t next_old = old >= 1 && old <= nseq ? old : nseq + 1;
    const int32_t p = std::min(next_touched, next_old);
    if (p > nseq) break;
    if (p == next_old) {
      // The old link is read before the chooser rewrites it, since both use the same array. A link
      // that does not increase ends the old chain, so leftover contents cannot cause an endless
      // loop.
      const int32_t after = chain[old];
      old = after > old ? after : nseq + 1;
    }
    bool touched = false;
    if (p == next_touched) {
      ++t;
      touched = true;
    }
    if (p > nrow && p < store.first_col) continue;
    if ((static_cast<uint32_t>(c.status[p]) & kPricingMask) != 0) continue;
    if (touched) {
      // Weights only grow between resets: the new value is the larger of the old weight and the
      // scaled change of the reduced cost.
      const double change = std::fabs(rho * scratch.delta[static_cast<size_t>(p)]);
      if (change > weights[p]) weights[p] = change;
    }
    chooser.consider(p, c.d[p]);
  }
  chooser.finish();
}

}  // namespace

void price_all_weighted() { price_all_positions(false); }

void price_weighted() { price_all_positions(true); }

// Chooses again among chained positions from the d values already stored, changing neither d nor
// weights. The chooser is built before the chain is tested, so a missing chain still reports that
// nothing was found. Unattractive positions passed on the way are unlinked.
void price_linked_list() {
  const PriceContext c;
  int32_t* chain = candidate_chain();
  WeightedChooser chooser(c);
  if (!chain) return;
  int32_t p = chain[0];
  while (p >= 1 && p <= nseq) {
    const int32_t next = chain[p];
    if ((static_cast<uint32_t>(c.status[p]) & kPricingMask) == 0) chooser.consider(p, c.d[p], true);
    if (next <= p) break;
    p = next;
  }
  // The chain beyond the last attractive position is kept as it was.
  chooser.finish(false);
}

void update_prices_by_columns() {
  const PriceContext c;
  const FactorMap f;
  OneBased<double> dy = work_vector();
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  // Must be computed before chooser.finish(), which replaces entering_reduced_cost with that of
  // the next entering position.
  const double rho = weight_ratio(entering_reduced_cost);
  WeightedChooser chooser(c);
  auto apply = [&](int32_t p, double change) {
    c.d[p] += change;
    const double grown = std::fabs(rho * change);
    if (grown > weights[p]) weights[p] = grown;
    chooser.consider(p, c.d[p]);
  };
  // With no inequality row the rows are skipped altogether and their entries of d keep their old
  // values. A row the factor leaves out has no change to apply but still competes with its present
  // d.
  if (inequality_row_count > 0) {
    for (int32_t i = 1; i <= nrow; ++i) {
      if ((static_cast<uint32_t>(c.status[i]) & kPricingMask) != 0) continue;
      const int32_t at = f.position(i);
      if (at == 0) {
        chooser.consider(i, c.d[i]);
        continue;
      }
      apply(i, dy[at]);
    }
  }
  const OneBased<double> dy_by_row = by_row(f, dy);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((static_cast<uint32_t>(c.status[j]) & kPricingMask) != 0) continue;
    apply(j, column_dot(c, dy_by_row, j));
  }
  chooser.finish();
}

// Spreads each nonzero dual change along its row in the row-wise matrix copy, which pays when few
// duals move, then tests all positions. Unlike the column version it also changes d for masked
// positions; the mask here affects only weights and choice.
void update_prices_by_row_copy() {
  const PriceContext c;
  const FactorMap f;
  OneBased<double> dy = work_vector();
  OneBased<int32_t> list = work_list();
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  OneBased<int32_t> stamp = int_array(ARR_SCALE_WORK);
  OneBased<double> old_d = pivot_row_index_as_real_scratch();
  OneBased<int32_t> row_start = int_array(ARR_ROW_COPY_START);
  OneBased<int32_t> row_col = int_array(ARR_ROW_COPY_COL);
  OneBased<double> row_val = real_array(ARR_ROW_COPY_VAL);
  const double rho = weight_ratio(entering_reduced_cost);
  const int32_t mark = itcnt;
  auto change = [&](int32_t p, double v) {
    // The iteration number serves as the stamp, so no array needs clearing: at the first touch in
    // this iteration the old d is saved, and later touches leave it. The stamps distinguish calls
    // only while itcnt moves on between them.
    if (stamp[p] != mark) {
      stamp[p] = mark;
      old_d[p] = c.d[p];
    }
    c.d[p] += v;
  };
  for (int32_t n = 1; n <= factor.work_vector_count; ++n) {
    const int32_t k = list[n];
    const double v = dy[k];
    if (v == 0.0) continue;
    const int32_t i = f.row(k);
    change(i, v);
    for (int32_t e = row_start[i]; e < row_start[i + 1]; ++e) change(row_col[e], v * row_val[e]);
  }
  WeightedChooser chooser(c);
  auto visit = [&](int32_t p) {
    if ((static_cast<uint32_t>(c.status[p]) & kPricingMask) != 0) return;
    if (stamp[p] == mark) {
      const double grown = std::fabs((c.d[p] - old_d[p]) * rho);
      if (grown > weights[p]) weights[p] = grown;
    }
    chooser.consider(p, c.d[p]);
  };
  if (inequality_row_count > 0)
    for (int32_t i = 1; i <= nrow; ++i) visit(i);
  for (int32_t j = store.first_col; j <= nseq; ++j) visit(j);
  chooser.finish();
}

// Follows the linked element lists of the rows with a nonzero dual change, collects the changes by
// position, and re-tests only touched and previously chained positions. It therefore needs the
// chain left by an earlier weighted pricing.
void update_prices_by_rows() {
  const PriceContext c;
  const FactorMap f;
  OneBased<double> dy = work_vector();
  OneBased<int32_t> list = work_list();
  OneBased<int32_t> head = int_array(ARR_ROW_LIST_HEAD);
  OneBased<int32_t> next = int_array(ARR_ROW_LIST_NEXT);
  OneBased<int32_t> column = int_array(ARR_ROW_LIST_COLUMN);
  const double rho = weight_ratio(entering_reduced_cost);
  scratch.fit(nseq);
  const bool rows_priced = inequality_row_count > 0;
  for (int32_t n = 1; n <= factor.work_vector_count; ++n) {
    const int32_t k = list[n];
    const double v = dy[k];
    if (v == 0.0) continue;
    const int32_t i = f.row(k);
    if (rows_priced) scratch.add(i, v);
    if (!head) continue;
    for (int32_t e = head[i]; e >= 1 && e <= nelem; e = next[e]) scratch.add(column[e], v * c.elem_value[e]);
  }
  // The sums go into d before the re-test, which reads d; scratch is reset only after that,
  // because the weight update still needs the separate changes.
  for (const int32_t p : scratch.touched) c.d[p] += scratch.delta[static_cast<size_t>(p)];
  rechain_touched_and_chain(c, rho);
  scratch.reset();
}

// Computes the entering position's weight from its column in the work vector as the root of 1 plus
// the squared entries, leaving out rows of type ROW_N: entries 2 and 2 give 3. The work list and
// its count must match the vector.
void reference_weight() {
  OneBased<double> w = work_vector();
  OneBased<int32_t> list = work_list();
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  const FactorMap f;
  double sum = 1.0;
  for (int32_t n = 1; n <= factor.work_vector_count; ++n) {
    const int32_t k = list[n];
    if ((row_type[f.row(k)] & ROW_TYPE_MASK) == ROW_N) continue;
    sum += w[k] * w[k];
  }
  entering_weight = std::sqrt(sum);
  // A stored weight exceeding ZTOLMN times the fresh one has drifted too far, so all weights
  // restart at 1. entering_weight itself keeps the fresh value.
  if (entering_column > 0 && dcv(dc::ZTOLMN) * entering_weight < weights[entering_column]) reset_pricing_weights();
}

// Applies the weight growth of the update routines without touching d or the choice, for rows
// whether or not inequalities exist. A zero ratio could raise nothing, so the matrix pass is
// skipped.
void update_reference_weights() {
  const PriceContext c;
  const FactorMap f;
  OneBased<double> dy = work_vector();
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  const double rho = weight_ratio(entering_reduced_cost);
  if (rho == 0.0) return;
  for (int32_t i = 1; i <= nrow; ++i) {
    if ((static_cast<uint32_t>(c.status[i]) & kWeightMask) != 0) continue;
    const int32_t at = f.position(i);
    if (at == 0) continue;
    const double grown = std::fabs(rho * dy[at]);
    if (grown > weights[i]) weights[i] = grown;
  }
  const OneBased<double> dy_by_row = by_row(f, dy);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((static_cast<uint32_t>(c.status[j]) & kWeightMask) != 0) continue;
    const double grown = std::fabs(rho * column_dot(c, dy_by_row, j));
    if (grown > weights[j]) weights[j] = grown;
  }
}

void reset_pricing_weights() {
  OneBased<double> weights = real_array(ARR_PIVOT_ROW);
  if (!weights) return;
  for (int32_t p = 1; p <= nseq; ++p) weights[p] = 1.0;
}

void reset_pricing_weights_alt() {
  OneBased<double> weights = real_array(ARR_ROW_WEIGHTS);
  if (!weights) return;
  const int32_t length = factor.factor_dimension > 0 ? factor.factor_dimension : nrow;
  for (int32_t k = 1; k <= length; ++k) weights[k] = 1.0;
}

// Builds the right-hand side of the dual update in the work vector: the cost jumps of positions
// whose infeasibility changed, plus the entering reduced cost at the leaving row. It reads the
// entering_ variables of the current pivot, so it must run before the next choice.
void build_dual_update_rhs() {
  clear_work_vector();
  OneBased<double> w = work_vector();
  OneBased<int32_t> list = work_list();
  int32_t count = 0;
  auto put = [&](int32_t k, double v) {
    // A position is listed when it still reads zero; a later contribution to the same position is
    // added to the value there.
    if (w[k] == 0.0) list[++count] = k;
    w[k] += v;
  };
  // The count may have run past the limit of the list, so reading stops there. Items come as a
  // position followed by a code, and an unpaired last item is ignored.
  const int32_t pairs = std::min(infeasibility_changes.count, kChangeListOverflow);
  for (int32_t n = 0; n + 1 < pairs; n += 2) {
    const int32_t k = infeasibility_changes.items[n];
    const int32_t code = std::clamp(infeasibility_changes.items[n + 1], -2, 2);
    if (k < 1 || k > nrow || code == 0) continue;
    // Codes -2 to 2 map to indices 0 to 4, so code -1 reads bigm_ladder[1]; code 0 was skipped
    // above as no change.
    put(k, bigm_ladder[code + 2]);
  }
  // Both branches put in minus the raw reduced cost: d = 5 at an upper bound is stored as -5 and
  // goes in as -5, while d = -3 is stored unchanged and goes in as 3. With no leaving row nothing
  // is added.
  if (leaving_row > 0) put(leaving_row, entering_sign == 1 ? entering_reduced_cost : -entering_reduced_cost);
  factor.work_vector_count = count;
  factor.work_vector_state = WV_LISTED;
}

// Shell sort in place, ascending, on a list counted from 0. Gaps are one less than a power of two:
// a count of 10 brings gap to 8, then 7, 3 and 1. Lists shorter than two return first, as their
// gap would be 0.
void sort_index_list(int32_t* list, int32_t count) {
  if (count < 2) return;
  int32_t gap = 1;
  while (gap * 2 <= count) gap *= 2;
  gap -= 1;
  for (; gap >= 1; gap = (gap - 1) / 2) {
    for (int32_t i = gap; i < count; ++i) {
      const int32_t v = list[i];
      int32_t j = i;
      while (j >= gap && list[j - gap] > v) {
        list[j] = list[j - gap];
        j -= gap;
      }
      list[j] = v;
    }
    if (gap == 1) break;
  }
}

namespace {

// Registers the resets of the list state for the primal stage. next_section goes back to 1, not 0,
// because sections count from 1.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kPrimal, candidate_list,
                    [] { std::fill(std::begin(candidate_list), std::end(candidate_list), 0); }),
        state_reset(ResetStage::kPrimal, candidate_merits,
                    [] { std::fill(std::begin(candidate_merits), std::end(candidate_merits), 0.0); }),
        state_reset(ResetStage::kPrimal, candidate_count, [] { candidate_count = 0; }),
        state_reset(ResetStage::kPrimal, candidate_best, [] { candidate_best = 0; }),
        // The share of sections a refill scans is a running average over every
        // primal run on a problem; it decides whether the candidate list is used.
        state_reset(ResetStage::kPrimal, sections_fraction, [] { sections_fraction = 0.0; }),
        state_reset(ResetStage::kPrimal, near_best_threshold, [] { near_best_threshold = 0.0; }),
        state_reset(ResetStage::kPrimal, next_section, [] { next_section = 1; }),
        state_reset(ResetStage::kPrimal, pricing_pass_count, [] { pricing_pass_count = 0; }),
    }};

}  // namespace

}  // namespace kl
