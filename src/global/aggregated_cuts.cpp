// MIR and lifted cover cuts from rows that mix integer and continuous
// columns: every continuous column (and row slack) of the row is replaced
// by one of its bounds, a simple one or a variable bound through an integer
// partner, leaving an integer knapsack plus one nonnegative continuous
// slack; its cut is written back in the original columns. When the row
// alone gives no cut, further rows are added to eliminate a continuous
// column at a time.
#include <algorithm>
#include <cmath>
#include <vector>

#include "global/cut_rounds.h"
#include "global/driver_state.h"
#include "global/knapsack_cuts.h"
#include "global/row_classes.h"
#include "problem/array_ids.h"
#include "problem/cut_store.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"

namespace kl {

namespace {

// Cap on the items, the replaced continuous entries, the finished cut and the aggregated row. Each
// list is measured after appending, and one that passes the cap abandons the attempt instead of
// being cut short.
constexpr int32_t kMaxEntries = kKnapsackItemCapacity;
constexpr int32_t kDefaultAggregation = 6;
// A bound of this magnitude or more counts as infinite, so it is never used to replace a variable.
constexpr double kLargeBound = 1e8;
// Limits for the min_ratio of compact_marked_list. Merging 2 and -1.9999 leaves 0.0001, a ratio of
// about 5e-5: enough for the knapsack, but too much cancellation for the finished cut.
constexpr double kMinMergeRatioKnapsack = 1e-5;
constexpr double kMinMergeRatioCut = 1e-4;
constexpr double kMinCoefficient = 1e-6;
constexpr double kMinEfficacy = 1e-5;
constexpr uint32_t kAggregationClasses = RC_MIXED_INTEGER | RC_MIXED_BINARY | RC_CONTINUOUS | RC_VUB;

// Callers only test for MIXED_STORED; the other values tell apart the reasons why no cut came out.
enum MixedRowResult : int32_t {
  MIXED_STORED = 1,
  MIXED_NONE = 0,
  MIXED_NO_BOUND = -1,
  MIXED_NO_INTEGER = -2,
  MIXED_TOO_LONG = -3,
  MIXED_EMPTY = -4,
  MIXED_TINY = -5,
  MIXED_CANCELLATION = -6,
};

// One term of a row or cut. Rows and columns share one numbering, with the columns from
// store.first_col on, so a list can hold row slacks next to columns.
struct Entry {
  int32_t position;
  double coef;
};

uint32_t pos_word(int32_t p) { return static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]); }
bool is_column(int32_t p) { return p >= store.first_col; }
bool is_integer_column(int32_t p) { return is_column(p) && (pos_word(p) & PS_INTEGER_OR_BINARY) != 0; }

// Bounds of a position as the search keeps them: the columns' node bounds,
// the rows' slack bounds.
double lower_of(int32_t p) { return is_column(p) ? real_array(ARR_WORK_LOWER)[p] : real_array(ARR_LOWER)[p]; }
double upper_of(int32_t p) { return is_column(p) ? real_array(ARR_WORK_UPPER)[p] : real_array(ARR_UPPER)[p]; }
double value_of(int32_t p) { return real_array(ARR_X)[p]; }

// A variable bound of a continuous column: x <= f y (upper) or x >= f y
// (lower), y integer; partner 0 when none.
void variable_bound(int32_t p, bool upper, int32_t& partner, double& factor) {
  // Cleared first, so that each early return means "no variable bound".
  partner = 0;
  factor = 0.0;
  if (!is_column(p) || (pos_word(p) & PS_SEMICONTINUOUS) != 0) return;
  if (array_cells[upper ? ARR_VUB_REF : ARR_VLB_REF] == nullptr) return;
  if (upper)
    lookup_variable_upper_bound(p, partner, factor);
  else
    lookup_variable_lower_bound(p, partner, factor);
  // Only the partner is cleared here, not the factor, so callers must decide by partner > 0.
  if (partner > 0 && !is_integer_column(partner)) partner = 0;
}

// Effective bounds (variable bounds where there are some) at the current
// point.
double effective_lower(int32_t p) {
  // A variable bound takes the place of the simple one, even where it is looser: x >= 3 y with y
  // at 0.5 gives 1.5, whatever the column's own lower bound is.
  int32_t y = 0;
  double f = 0.0;
  variable_bound(p, false, y, f);
  return y > 0 ? f * value_of(y) : lower_of(p);
}
double effective_upper(int32_t p) {
  int32_t y = 0;
  double f = 0.0;
  variable_bound(p, true, y, f);
  return y > 0 ? f * value_of(y) : upper_of(p);
}

// Merges repeated columns of a list (row slacks are never repeated) and
// drops entries of at most ZTOLDA; min_ratio := the smallest |sum| /
// min(|parts|) of a merge whose parts and sum all exceed ZTOLDA (1 when
// none).
void compact_marked_list(std::vector<Entry>& list, double& min_ratio) {
  const double tiny = dcv(dc::ZTOLDA);
  min_ratio = 1.0;
  std::vector<Entry> kept;
  kept.reserve(list.size());
  // Maps a column to its place in kept, -1 while unseen; it has nseq + 1 places because positions
  // count from 1.
  std::vector<int32_t> at(static_cast<size_t>(nseq) + 1, -1);
  for (const Entry& e : list) {
    if (!is_column(e.position)) {
      kept.push_back(e);
      continue;
    }
    int32_t& k = at[static_cast<size_t>(e.position)];
    if (k < 0) {
      k = static_cast<int32_t>(kept.size());
      kept.push_back(e);
      continue;
    }
    Entry& into = kept[static_cast<size_t>(k)];
    const double sum = into.coef + e.coef;
    // A sum that vanishes entirely does not lower the ratio: that term is simply gone. Only a
    // small remainder of larger parts signals lost digits.
    if (std::fabs(into.coef) >= tiny && std::fabs(e.coef) >= tiny && std::fabs(sum) > tiny)
      min_ratio = std::min(min_ratio, std::fabs(sum) / std::min(std::fabs(into.coef), std::fabs(e.coef)));
    into.coef = sum;
  }
  list.clear();
  for (const Entry& e : kept)
    if (std::fabs(e.coef) > tiny) list.push_back(e);
}

// How a continuous entry was replaced: its position, its weight in the
// continuous slack, the side (true: upper bound) and the variable-bound
// partner (0: simple bound).
struct Continuous {
  // The weight is positive, because an entry is recorded only when its bound slack has to stay in
  // the inequality.
  int32_t position;
  double weight;
  bool upper;
  int32_t partner;
  double factor;
};

// The relaxed row: the sum of the items is at most b plus the continuous slack, where slack_value
// is the weighted sum of the bound slacks at the current point.
struct Knapsack {
  std::vector<Entry> items;
  std::vector<Continuous> continuous;
  double b = 0.0;
  double slack_value = 0.0;
};

// false: some entry cannot be replaced by a bound.
bool build_knapsack_row(int32_t rule, int32_t sign, const std::vector<Entry>& row, double rhs, Knapsack& k) {
  // The row is an equation once its slack is included, so it may be read as "at most rhs" as it
  // stands (sign 0) or negated (sign 1). Each entry then becomes a constant moved into b, an
  // integer item, or a bound plus a nonnegative slack.
  const double ztolis = dcv(dc::ZTOLIS);
  const double zteta = dcv(dc::ZTETA);
  k = Knapsack{};
  k.b = sign == 0 ? rhs : -rhs;
  for (const Entry& e : row) {
    const int32_t j = e.position;
    const double c = sign == 0 ? e.coef : -e.coef;
    const double lo = lower_of(j);
    const double up = upper_of(j);
    if (is_column(j) && (pos_word(j) & (PS_FIXED | PS_SEARCH_FIXED)) != 0) {
      k.b -= c * lo;
      continue;
    }
    // Also catches row slacks with equal bounds, which have no fixed flag tested above.
    if (std::fabs(up - lo) <= zteta) {
      k.b -= c * lo;
      continue;
    }
    if (is_integer_column(j)) {
      k.items.push_back({j, c});
      continue;
    }
    // Semi-continuous columns are left to the other separators.
    if (is_column(j) && (pos_word(j) & (PS_FREE | PS_SEMICONTINUOUS)) != 0) return false;
    if (lo <= -kLargeBound && up >= kLargeBound) return false;
    // 1 replaces the entry by its upper bound, -1 by its lower. With one infinite side the finite
    // one is forced.
    int32_t choice = 0;
    if (lo <= -kLargeBound) {
      choice = 1;
    } else if (up >= kLargeBound) {
      choice = -1;
    } else {
      const double x = value_of(j);
      const double d_lower = x - effective_lower(j);
      const double d_upper = effective_upper(j) - x;
      // Rule 1 takes the nearer bound. Rule 2 takes a bound only when the value sits on that one
      // alone. Ties in both fall back on the sign of c, choosing the side whose slack is dropped
      // below and so adds nothing to the continuous part.
      if (rule == 1) {
        if (std::fabs(d_upper - d_lower) >= 2.0 * ztolis)
          choice = d_upper < d_lower ? 1 : -1;
        else
          choice = c > 0.0 ? -1 : 1;
      } else if (std::fabs(d_lower) <= ztolis && ztolis < std::fabs(d_upper)) {
        choice = -1;
      } else if (std::fabs(d_upper) <= ztolis && ztolis < std::fabs(d_lower)) {
        choice = 1;
      } else {
        choice = c > 0.0 ? -1 : 1;
      }
    }
    int32_t y = 0;
    double f = 0.0;
    if (choice == 1) {
      // x = f y - xbar or x = u - xbar, xbar >= 0.
      variable_bound(j, true, y, f);
      if (y > 0)
        k.items.push_back({y, c * f});
      else
        k.b -= c * up;
      // With c > 0 the term -c xbar moves to the right and must be kept. With c < 0 it is a
      // nonnegative term on the left, and dropping it only relaxes the row. For example c = 2, x =
      // 4, x <= 10 y and y = 0.5 give an item 20 y and a slack of 2 * (5 - 4) = 2.
      if (c > 0.0) {
        k.continuous.push_back({.position = j, .weight = c, .upper = true, .partner = y, .factor = f});
        k.slack_value += c * ((y > 0 ? f * value_of(y) : up) - value_of(j));
      }
    } else {
      // x = f y + xbar or x = l + xbar, xbar >= 0.
      variable_bound(j, false, y, f);
      if (y > 0)
        k.items.push_back({y, c * f});
      else
        k.b -= c * lo;
      // Mirror image of the upper case: here the slack enters the left side as c xbar, so only a
      // negative c has to be kept.
      if (c < 0.0) {
        k.continuous.push_back({.position = j, .weight = -c, .upper = false, .partner = y, .factor = f});
        k.slack_value += -c * (value_of(j) - (y > 0 ? f * value_of(y) : lo));
      }
    }
    if (static_cast<int32_t>(k.items.size()) > kMaxEntries || static_cast<int32_t>(k.continuous.size()) > kMaxEntries)
      return false;
  }
  double ratio = 1.0;
  // An integer column can occur several times, as an entry of the row and as partner of several
  // continuous columns; the separators get one item for each.
  compact_marked_list(k.items, ratio);
  return ratio >= kMinMergeRatioKnapsack;
}

// Appends to out without clearing it, and leaves the row's own slack to the caller.
void row_entries(int32_t r, std::vector<Entry>& out) {
  const OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  const OneBased<int32_t> col = int_array(ARR_ROW_COPY_COL);
  const OneBased<double> val = real_array(ARR_ROW_COPY_VAL);
  for (int32_t e = start[r]; e < start[r + 1]; ++e) out.push_back({col[e], val[e]});
}

// Tries one cut from one row: relax it to a knapsack, shift and complement the items, run the
// cover separator (cover_method 0) or the MIR separator, translate the result back to columns, and
// store it if it is violated enough. The row itself is not changed, so the caller can retry with
// another rule or sign.
int32_t separate_mixed_row_cut(int32_t cover_method, int32_t rule, int32_t sign, const std::vector<Entry>& row,
                               double rhs, const CutListTarget& target) {
  Knapsack k;
  if (!build_knapsack_row(rule, sign, row, rhs, k)) return MIXED_NO_BOUND;
  if (k.items.empty()) return MIXED_NO_INTEGER;

  // Items shifted to lower bound 0 and complemented where the weight is
  // negative.
  const int32_t n = static_cast<int32_t>(k.items.size());
  // A negative number marks a complemented item; the way back relies on this sign.
  std::vector<int32_t> columns(static_cast<size_t>(n));
  std::vector<double> a(static_cast<size_t>(n)), x(static_cast<size_t>(n)), u(static_cast<size_t>(n)),
      lows(static_cast<size_t>(n));
  double b = k.b;
  for (int32_t i = 0; i < n; ++i) {
    const auto s = static_cast<size_t>(i);
    const int32_t j = k.items[s].position;
    const double w = k.items[s].coef;
    const double lo = lower_of(j);
    const double range = upper_of(j) - lo;
    // Shifting needs a finite lower bound, and complementing needs a finite range as well.
    if (std::fabs(lo) >= kLargeBound || (w < 0.0 && range >= kLargeBound)) return MIXED_NO_BOUND;
    b -= w * lo;
    lows[s] = lo;
    u[s] = range;
    double v = value_of(j) - lo;
    if (w < 0.0) {
      columns[s] = -j;
      a[s] = -w;
      // With w = -3, bounds 1 and 5, x = 2 and b = 10, the shift gives b = 13 and v = 1; the
      // complement gives weight 3, b = 25 and v = 3. The room left is 16 before (10 + 6) and after
      // (25 - 9).
      b += -w * range;
      v = range - v;
    } else {
      columns[s] = j;
      a[s] = w;
    }
    x[s] = v;
  }

  std::vector<double> coefs(static_cast<size_t>(n), 0.0);
  double cut_rhs = 0.0, g = 0.0, efficacy = 0.0;
  int32_t found = 0;
  const bool cover = cover_method == 0;
  if (cover) {
    std::vector<int32_t> order(static_cast<size_t>(n)), item_class(static_cast<size_t>(n));
    std::vector<double> keys(static_cast<size_t>(n)), table(static_cast<size_t>(kKnapsackTableSize) + 1);
    KnapsackCut cut{.result = found, .rhs = cut_rhs, .coefs = coefs.data(), .continuous = g, .efficacy = efficacy};
    separate_general_cover(
        KnapsackRow{.n = n, .b = b, .a = a.data(), .x = x.data(), .u = u.data(), .s = k.slack_value}, columns.data(),
        cut,
        CoverWork{.order = order.data(), .table = table.data(), .keys = keys.data(), .item_class = item_class.data()},
        0);
    found = cut.result;
    cut_rhs = cut.rhs;
    g = cut.continuous;
    efficacy = cut.efficacy;
  } else {
    std::vector<int32_t> candidates(static_cast<size_t>(n)), marks(static_cast<size_t>(n));
    std::vector<double> keys(static_cast<size_t>(n));
    MirKnapsack knapsack{.n = n,
                         .has_continuous = k.continuous.empty() ? 0 : 1,
                         .b = b,
                         .a = a.data(),
                         .x = x.data(),
                         .u = u.data(),
                         .s = k.slack_value};
    KnapsackCut cut{.result = found, .rhs = cut_rhs, .coefs = coefs.data(), .continuous = g, .efficacy = efficacy};
    separate_mir_cut(knapsack, cut,
                     MirWork{.candidates = candidates.data(), .complement_marks = marks.data(), .keys = keys.data()});
    b = knapsack.b;
    found = cut.result;
    cut_rhs = cut.rhs;
    g = cut.continuous;
    efficacy = cut.efficacy;
  }
  if (found != 1) return MIXED_NONE;
  if (k.continuous.empty()) g = 0.0;

  // Back to the original columns: sum c x' - g s <= cut_rhs.
  std::vector<Entry> cut;
  double rhs_cut = cut_rhs;
  for (int32_t i = 0; i < n; ++i) {
    const auto s = static_cast<size_t>(i);
    double c = coefs[s];
    // The steps are undone in reverse, complement before shift. Continuing with bounds 1 and 5, a
    // cut 2 x' <= 4 becomes right side 4 - 8 = -4 and coefficient -2, then -4 - 2 = -6: -2 x <=
    // -6, that is x >= 3.
    if (columns[s] < 0) {
      rhs_cut -= c * u[s];
      c = -c;
    }
    rhs_cut += c * lows[s];
    cut.push_back({std::abs(columns[s]), c});
  }
  const OneBased<double> row_rhs = real_array(ARR_RHS);
  for (const Continuous& e : k.continuous) {
    // The cut holds -g times the slack, so each recorded entry is put back as -gw xbar, with xbar
    // written out in columns and constants.
    const double gw = g * e.weight;
    if (gw == 0.0) continue;
    if (is_column(e.position)) {
      if (!e.upper) {
        // xbar = x - l or x - f y.
        cut.push_back({e.position, -gw});
        if (e.partner > 0)
          cut.push_back({e.partner, gw * e.factor});
        else
          rhs_cut -= gw * lower_of(e.position);
      } else {
        // xbar = u - x or f y - x.
        cut.push_back({e.position, gw});
        if (e.partner > 0)
          cut.push_back({e.partner, -gw * e.factor});
        else
          rhs_cut += gw * upper_of(e.position);
      }
    } else {
      // A row slack: slack = rhs_r - sum a x.
      const int32_t r = e.position;
      // The slack is replaced by the row's own columns, so that the stored cut refers to columns
      // only.
      std::vector<Entry> elements;
      row_entries(r, elements);
      if (!e.upper) {
        rhs_cut += gw * (row_rhs[r] - lower_of(r));
        for (const Entry& el : elements) cut.push_back({el.position, gw * el.coef});
      } else {
        rhs_cut += gw * (upper_of(r) - row_rhs[r]);
        for (const Entry& el : elements) cut.push_back({el.position, -gw * el.coef});
      }
    }
    if (static_cast<int32_t>(cut.size()) > kMaxEntries) return MIXED_TOO_LONG;
  }
  double ratio = 1.0;
  compact_marked_list(cut, ratio);
  if (ratio < kMinMergeRatioCut) return MIXED_CANCELLATION;
  if (cut.empty()) return MIXED_EMPTY;
  // A tiny coefficient rejects the whole cut, since leaving out the term could make the inequality
  // invalid.
  for (const Entry& e : cut)
    if (std::fabs(e.coef) < kMinCoefficient) return MIXED_TINY;
  std::sort(cut.begin(), cut.end(), [](const Entry& l, const Entry& r) { return l.position < r.position; });
  double activity = 0.0, norm2 = 0.0;
  for (const Entry& e : cut) {
    activity += e.coef * value_of(e.position);
    norm2 += e.coef * e.coef;
  }
  const double norm = std::sqrt(norm2);
  // The violation is measured as a distance, so scaling the cut does not matter: x + y <= 1 at
  // (0.6, 0.6) gives 0.2 / 1.414, about 0.14. The negated comparison also rejects a NaN.
  if (norm < 1e-7 || !((activity - rhs_cut) / norm > kMinEfficacy)) return MIXED_NONE;

  const bool top = node_count < 2;
  const bool single = target.single_call == 1;
  const int32_t type = single ? target.caller_cut_type : (cover ? 0x80 : 0x40) + 8;
  std::vector<int32_t> positions;
  std::vector<double> values;
  for (const Entry& e : cut) {
    positions.push_back(e.position);
    values.push_back(e.coef);
  }
  // Remembered because a cut counts as stored only when storecut both reports no error and raises
  // this count.
  const int32_t before = search_record.stored_cut_count;
  // storecut counts entries from the index base IFDBG.
  const int32_t first_entry = 1 - icv(ic::IFDBG);
  // Start of the cut and one past its end: three entries give {1, 4} with IFDBG 0 and {0, 3} with
  // IFDBG 1.
  const int32_t start[2] = {first_entry, first_entry + static_cast<int32_t>(positions.size())};
  int32_t index = 0;
  // Reset so that the test after the call sees only the outcome of storecut; an earlier status is
  // overwritten.
  status_code = STATUS_OK;
  storecut(1, 0, &type, "L", &rhs_cut, start, &index, positions.data(), values.data(), single ? 2 : 1);
  index += icv(ic::IFDBG);  // the record itself
  if (status_code != STATUS_OK || search_record.stored_cut_count == before) return MIXED_NONE;
  cut_record_field(index, CUT_FIELD_FLAGS) |= CUT_NEW_IN_ROUND | (top ? CUT_TOP_NODE : 0);
  target.list(index);
  return MIXED_STORED;
}

// Distance of a structural continuous column from its (variable) bounds.
double bound_distance(int32_t p) {
  // The variable bounds are not consulted for a semi-continuous column; its value serves as its
  // distance from zero.
  if ((pos_word(p) & PS_SEMICONTINUOUS) != 0) return value_of(p);
  const double x = value_of(p);
  return std::min(x - effective_lower(p), effective_upper(p) - x);
}

// A slack without any finite bound gets a huge distance through x - lo, so such a row ranks behind
// tight ones.
double row_slack_distance(int32_t r) {
  const double x = value_of(r);
  const double lo = lower_of(r), up = upper_of(r);
  if (up >= kLargeBound) return x - lo;
  if (lo <= -kLargeBound) return up - x;
  return std::min(x - lo, up - x);
}

}  // namespace

void separate_aggregated_row_cut(int32_t max_aggregation, int32_t cover_method, int32_t aggregate, int32_t row,
                                 int32_t& stored, const CutListTarget& target) {
  // Tries the row alone first. While nothing is stored, it adds a multiple of one more row per
  // level, chosen to eliminate a continuous column lying strictly between its bounds, and tries
  // again.
  stored = 0;
  std::vector<Entry> list;
  row_entries(row, list);
  // The slack with coefficient 1 turns the row into an equation, which is what lets it be negated
  // and combined with other rows.
  list.push_back({row, 1.0});
  if (static_cast<int32_t>(list.size()) > kMaxEntries) return;
  double rhs = real_array(ARR_RHS)[row];
  // A slack with a finite lower bound means the row limits its activity from above, so it is used
  // as it stands; otherwise the negated form comes first.
  const int32_t natural = (pos_word(row) & PS_FINITE_LOWER) != 0 ? 0 : 1;
  auto three_calls = [&]() {
    // Both signs are tried even if the first one succeeds; rule 1 is only a fallback, so one round
    // stores at most two cuts.
    if (separate_mixed_row_cut(cover_method, 2, natural, list, rhs, target) == MIXED_STORED) ++stored;
    if (separate_mixed_row_cut(cover_method, 2, 1 - natural, list, rhs, target) == MIXED_STORED) ++stored;
    if (stored == 0 && separate_mixed_row_cut(cover_method, 1, natural, list, rhs, target) == MIXED_STORED) ++stored;
  };
  three_calls();
  // The limit counts the starting row too: 6 allows five additions.
  const int32_t limit = target.single_call == 1 ? max_aggregation : kDefaultAggregation;
  if (stored != 0 || aggregate == 0 || limit <= 1) return;

  const double ztolis = dcv(dc::ZTOLIS);
  const double ztolda = dcv(dc::ZTOLDA);
  // Cut rows stand after the model's rows, and only the latter are added during aggregation.
  const int32_t model_rows = nrow - std::max(0, cut_row_count);
  const OneBased<int32_t> cstart = int_array(ARR_COL_START);
  const OneBased<int32_t> crow = int_array(ARR_ELEM_ROW);
  const OneBased<double> cval = real_array(ARR_ELEM_VALUE);
  const OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const OneBased<double> row_rhs = real_array(ARR_RHS);
  if ((problem_flags & PF_COLUMN_COPY) == 0) return;
  // A row enters the combination once at most; otherwise a later level could undo an earlier one.
  std::vector<int32_t> used = {row};
  std::vector<double> coef_at(static_cast<size_t>(nseq) + 1, 0.0);
  for (int32_t level = 1; level < limit; ++level) {
    std::fill(coef_at.begin(), coef_at.end(), 0.0);
    for (const Entry& e : list)
      if (is_column(e.position)) coef_at[static_cast<size_t>(e.position)] = e.coef;
    double best_sum = 1e20;
    int32_t best_row = 0;
    double best_lambda = 0.0;
    for (const Entry& cand : list) {
      const int32_t j = cand.position;
      if (!is_column(j) || is_integer_column(j)) continue;
      // A column at one of its bounds leaves no slack to weaken the cut, so only columns away from
      // both are worth eliminating.
      if (!(bound_distance(j) > ztolis)) continue;
      double col_best_d = 1e20, col_best_sum = 1e20, col_lambda = 0.0;
      int32_t col_row = 0;
      for (int32_t e = cstart[j]; e < cstart[j + 1]; ++e) {
        const int32_t i = crow[e];
        if (i <= 0 || i > model_rows || cval[e] == 0.0) continue;
        const uint32_t word = static_cast<uint32_t>(row_type[i]);
        if ((word & ROW_TYPE_MASK) == ROW_N || (word & kAggregationClasses) == 0) continue;
        if (std::find(used.begin(), used.end(), i) != used.end()) continue;
        const double d_i = row_slack_distance(i);
        // Chosen to cancel the column: with coefficient 6 in the list and -2 in row i, lambda is 3
        // and 6 + 3 * (-2) = 0.
        const double lambda = -cand.coef / cval[e];
        std::vector<Entry> elements;
        row_entries(i, elements);
        double sum = 0.0;
        for (const Entry& el : elements) {
          if (is_integer_column(el.position)) continue;
          const double d_c = std::max(0.0, bound_distance(el.position));
          const double term = lambda * el.coef;
          const double present = coef_at[static_cast<size_t>(el.position)];
          sum += present != 0.0 ? (std::fabs(term + present) - std::fabs(term)) * d_c : std::fabs(term) * d_c;
        }
        // For one column the row with the tightest slack wins, and sum decides only between
        // distances within ZTOLDA. Between columns, sum alone decides.
        const bool better = d_i < col_best_d - ztolda || (std::fabs(d_i - col_best_d) <= ztolda && sum < col_best_sum);
        if (col_row == 0 || better) {
          col_best_d = d_i;
          col_best_sum = sum;
          col_row = i;
          col_lambda = lambda;
        }
      }
      if (col_row != 0 && col_best_sum < best_sum) {
        best_sum = col_best_sum;
        best_row = col_row;
        best_lambda = col_lambda;
      }
    }
    if (best_row == 0) return;
    used.push_back(best_row);
    // Right-hand side, elements and slack all take the same multiplier, so the list remains an
    // equation satisfied by every solution of the rows.
    rhs += best_lambda * row_rhs[best_row];
    std::vector<Entry> elements;
    row_entries(best_row, elements);
    for (const Entry& el : elements) list.push_back({el.position, best_lambda * el.coef});
    list.push_back({best_row, best_lambda});
    // Measured before merging, so columns shared by both rows count twice.
    if (static_cast<int32_t>(list.size()) > kMaxEntries) return;
    double ratio = 1.0;
    // Removes the eliminated column, whose remainder is at most rounding, and leaves one entry per
    // column for the next level's coef_at.
    compact_marked_list(list, ratio);
    three_calls();
    if (stored != 0) return;
  }
}

}  // namespace kl
