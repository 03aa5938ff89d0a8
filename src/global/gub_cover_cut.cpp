// GUB cover cuts on one side of a binary knapsack row whose columns overlap
// set rows: the row's columns are grouped by set rows, each group rewritten
// so that its weights are nonnegative, the cover found and lifted
// (gub_cover.cpp), and the cut mapped back to the row's columns and stored.
// Also the store of a separated row cut shared by the row separators.
#include <cmath>
#include <cstdint>
#include <vector>

#include "global/knapsack_cuts.h"
#include "problem/array_ids.h"
#include "problem/cut_store.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"

namespace kl {

namespace {

// Row classes of the set rows (kept in the row_type word).
constexpr int32_t kSetRowLessSide = 0x8000;
// A set row carrying both class bits is read as a less-side row, because prepare_cut_row tests
// this bit alone to choose the sign that gets complemented.
constexpr int32_t kSetRowGreaterSide = 0x80000;
// Cut type of a GUB cover cut outside single mode.
constexpr int32_t kGubCoverCutType = 0x81;
constexpr int32_t kSingleCallMode = 1;

// Either fixing flag is enough. A fixed column never becomes a knapsack item; it reaches the cut
// only through the right-hand side.
bool column_fixed(int32_t status) { return (status & (PS_FIXED | PS_SEARCH_FIXED)) != 0; }

bool is_set_row(int32_t row_type) { return (row_type & (kSetRowLessSide | kSetRowGreaterSide)) != 0; }

// Set rows holding column j, with the sign its column takes in them.
template <class Visit>
void for_each_set_row(int32_t j, Visit visit) {
  // Walks the column's own entries from start[j] up to, but not including, start[j + 1], so the
  // cost depends on the column's length and not on the number of rows.
  const OneBased<int32_t> start = int_array(ARR_COL_START);
  const OneBased<int32_t> row = int_array(ARR_ELEM_ROW);
  const OneBased<double> value = real_array(ARR_ELEM_VALUE);
  const OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  for (int32_t k = start[j]; k < start[j + 1]; ++k) {
    const int32_t r = row[k];
    // The range test comes first because row_type and the callers' per-row counters are indexed by
    // r, with valid rows 1 to nrow.
    if (r < 1 || r > nrow || !is_set_row(row_type[r])) continue;
    visit(r, value[k]);
  }
}

}  // namespace

// The grouping is greedy. Each round picks the open set row with the most fractional ungrouped
// columns, makes one group of its ungrouped columns and withdraws them from the counts of all
// their set rows. Groups are therefore disjoint even where set rows overlap. Columns left over
// become groups of one, but only if some set row gave a group; otherwise group_count stays 0 and
// there is nothing for a GUB cover to use.
void prepare_cut_row(int32_t n, const int32_t* row_columns, int32_t& marked, int32_t& group_count,
                     int32_t* members, int32_t* group_starts, int32_t& inconsistent) {
  const OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<double> x = real_array(ARR_X);
  const double ztolis = dcv(dc::ZTOLIS);
  group_count = 0;
  inconsistent = 0;
  marked = 0;
  group_starts[0] = 0;

  // Per model row: still a candidate set row, members and fractional
  // members among the row's columns not yet grouped.
  std::vector<char> row_open(static_cast<size_t>(nrow) + 1, 0);
  std::vector<int32_t> member_count(static_cast<size_t>(nrow) + 1, 0);
  std::vector<int32_t> fractional_count(static_cast<size_t>(nrow) + 1, 0);
  for (int32_t r = 1; r <= nrow; ++r) row_open[static_cast<size_t>(r)] = is_set_row(row_type[r]) ? 1 : 0;
  std::vector<char> column_open(static_cast<size_t>(n), 0);
  for (int32_t e = 0; e < n; ++e) {
    if (column_fixed(status[row_columns[e]])) continue;
    column_open[static_cast<size_t>(e)] = 1;
    ++marked;
  }
  // Adds or withdraws one column in every set row that holds it. Step 1 builds the counts and step
  // -1 undoes exactly the same additions, which holds because x does not change in between.
  auto count_column = [&](int32_t e, int32_t step) {
    const int32_t j = row_columns[e];
    const bool fractional = x[j] > ztolis && x[j] < 1.0 - ztolis;
    for_each_set_row(j, [&](int32_t r, double) {
      member_count[static_cast<size_t>(r)] += step;
      if (fractional) fractional_count[static_cast<size_t>(r)] += step;
    });
  };
  for (int32_t e = 0; e < n; ++e)
    if (column_open[static_cast<size_t>(e)] != 0) count_column(e, 1);

  int32_t placed = 0;
  for (;;) {
    int32_t winner = 0;
    for (int32_t r = 1; r <= nrow; ++r) {
      if (row_open[static_cast<size_t>(r)] == 0) continue;
      // A row with fewer than two ungrouped columns ties nothing together. Counts only fall from
      // here on, so it can be closed for good.
      if (member_count[static_cast<size_t>(r)] < 2) {
        row_open[static_cast<size_t>(r)] = 0;
        continue;
      }
      // Ties on fractional members go to the row with more members, and a full tie keeps the lower
      // row number since both comparisons are strict.
      if (winner == 0 || fractional_count[static_cast<size_t>(r)] > fractional_count[static_cast<size_t>(winner)] ||
          (fractional_count[static_cast<size_t>(r)] == fractional_count[static_cast<size_t>(winner)] &&
           member_count[static_cast<size_t>(r)] > member_count[static_cast<size_t>(winner)]))
        winner = r;
    }
    if (winner == 0) break;
    // Closing the winner makes every round retire at least one row, so the outer loop ends after
    // at most nrow groups.
    row_open[static_cast<size_t>(winner)] = 0;
    const bool greater_side = (row_type[winner] & kSetRowLessSide) == 0;
    for (int32_t e = 0; e < n; ++e) {
      if (column_open[static_cast<size_t>(e)] == 0) continue;
      double coefficient = 0.0;
      bool inside = false;
      for_each_set_row(row_columns[e], [&](int32_t r, double v) {
        if (r != winner) return;
        inside = true;
        coefficient = v;
      });
      if (!inside) continue;
      // The column enters its set row complemented when its coefficient
      // has the sign of the row's negated terms.
      const bool complemented = greater_side ? coefficient > 0.0 : coefficient < 0.0;
      // The element position is stored 1-based so that the sign can carry the complement mark:
      // element 0 becomes 1 or -1, whereas a 0 could not be negated.
      members[placed++] = complemented ? -(e + 1) : e + 1;
      column_open[static_cast<size_t>(e)] = 0;
      // Overlapping set rows lose this column as well. If rows A and B share one column and B has
      // two members, grouping A leaves B with one, so B is closed and its other column may end up
      // alone.
      count_column(e, -1);
    }
    group_starts[++group_count] = placed;
  }
  if (group_count == 0) return;
  // A group of one states only that the binary column is at most 1, so these columns join the
  // knapsack without any extra restriction.
  for (int32_t e = 0; e < n; ++e) {
    if (column_open[static_cast<size_t>(e)] == 0) continue;
    members[placed++] = e + 1;
    group_starts[++group_count] = placed;
  }
  if (placed != marked) inconsistent = 1;
}

bool store_separated_cut(int32_t count, const int32_t* positions, const double* coefs, double rhs, int32_t cut_type,
                         int32_t record_flags, const CutListTarget& target) {
  const double ztolda = dcv(dc::ZTOLDA);
  std::vector<int32_t> kept_positions;
  std::vector<double> kept_coefs;
  for (int32_t k = 0; k < count; ++k) {
    // Dropping a term leaves rhs as it is, so positions and coefficients must be filtered together
    // to stay paired.
    if (std::fabs(coefs[k]) <= ztolda) continue;
    kept_positions.push_back(positions[k]);
    kept_coefs.push_back(coefs[k]);
  }
  // Every coefficient dropped: nothing is left to cut with.
  if (kept_positions.empty()) return false;
  const bool single = target.single_call == kSingleCallMode;
  const int32_t type = single ? target.caller_cut_type : cut_type;
  const int32_t base = icv(ic::IFDBG);
  const int32_t length = static_cast<int32_t>(kept_positions.size());
  // storecut reads entry e of a cut at columns[e + IFDBG - 1].
  const int32_t start[2] = {1 - base, 1 - base + length};
  int32_t index = 0;
  const int32_t stored_before = search_record.stored_cut_count;
  // Cleared before the call so that a code left by earlier work is not taken for a failure of this
  // store.
  status_code = 0;
  storecut(1, 0, &type, "L", &rhs, start, &index, kept_positions.data(), kept_coefs.data(), single ? 2 : 1);
  if (status_code == 0) {
    cut_record_field(index + base, CUT_FIELD_FLAGS) |= record_flags;
    target.list(index);
  }
  // The pool's count decides the answer, not status_code: a call that ends with status 0 but
  // leaves the count unchanged still returns false.
  return search_record.stored_cut_count != stored_before;
}

// Works in three stages: state the chosen side as a "<=" knapsack over the unfixed columns, change
// variables until all weights are nonnegative, then undo those changes on the cut in reverse
// order. Any early return leaves result at KNAPSACK_NO_CUT, including when the lifting table was
// full.
void separate_row_gub_cover_cut(int32_t row, int32_t side, int32_t& result, const CutListTarget& target) {
  result = KNAPSACK_NO_CUT;
  const OneBased<int32_t> copy_start = int_array(ARR_ROW_COPY_START);
  const OneBased<int32_t> copy_col = int_array(ARR_ROW_COPY_COL);
  const OneBased<double> copy_val = real_array(ARR_ROW_COPY_VAL);
  const int32_t first = copy_start[row];
  const int32_t n = copy_start[row + 1] - first;
  if (n <= 0) return;
  const int32_t* row_columns = &copy_col[first];
  std::vector<int32_t> members(static_cast<size_t>(n));
  std::vector<int32_t> group_starts(static_cast<size_t>(n) + 1);
  int32_t marked = 0;
  int32_t group_count = 0;
  int32_t inconsistent = 0;
  prepare_cut_row(n, row_columns, marked, group_count, members.data(), group_starts.data(), inconsistent);
  if (group_count == 0 || inconsistent != 0) return;

  const OneBased<double> lp_values = real_array(ARR_X);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const double sign = side == 0 ? 1.0 : -1.0;
  // Side 0 uses a x <= rhs. The other side is a x >= rhs - range, with the range read from the
  // upper bound at the row's own position; negated it becomes -a x <= range - rhs, hence the sign
  // on every weight.
  double b = side == 0 ? real_array(ARR_RHS)[row] : real_array(ARR_UPPER)[row] - real_array(ARR_RHS)[row];
  // Runs over all n elements, not just the grouped ones: a fixed column is no item and enters b
  // only here, at its lower bound.
  for (int32_t e = 0; e < n; ++e) b -= sign * copy_val[first + e] * lower[row_columns[e]];

  // Items, group by group; a member entering its set row complemented is
  // complemented here too, so that every group reads "at most one at 1".
  const int32_t item_count = group_starts[static_cast<size_t>(group_count)];
  std::vector<int32_t> columns(static_cast<size_t>(item_count));
  std::vector<double> weights(static_cast<size_t>(item_count));
  std::vector<double> values(static_cast<size_t>(item_count));
  std::vector<char> complemented(static_cast<size_t>(item_count), 0);
  for (int32_t i = 0; i < item_count; ++i) {
    const int32_t e = std::abs(members[static_cast<size_t>(i)]) - 1;
    const int32_t j = row_columns[e];
    const double a = sign * copy_val[first + e];
    columns[static_cast<size_t>(i)] = j;
    if (members[static_cast<size_t>(i)] < 0) {
      weights[static_cast<size_t>(i)] = -a;
      values[static_cast<size_t>(i)] = 1.0 - lp_values[j];
      // Putting x = 1 - y into a x gives a - a y, so the constant a moves to the right. With a = 3
      // and b = 5 the item weighs -3 and b becomes 2.
      b += -a;
      complemented[static_cast<size_t>(i)] = 1;
    } else {
      weights[static_cast<size_t>(i)] = a;
      values[static_cast<size_t>(i)] = lp_values[j];
    }
  }

  // A group whose lightest member weighs w_min <= 0 is rewritten through
  // its slack 1 - sum x: every weight becomes nonnegative.
  std::vector<int32_t> slack_item(static_cast<size_t>(group_count), -1);
  // The lightest member x_l is replaced by the slack s through x_l = 1 - s - (the other members).
  // Weights 3 and -2 with b = 4 become 5 for the first member and 2 for the slack, with b = 6. In
  // a group of one this is plain complementation.
  for (int32_t g = 0; g < group_count; ++g) {
    const int32_t begin = group_starts[static_cast<size_t>(g)];
    const int32_t end = group_starts[static_cast<size_t>(g) + 1];
    int32_t lightest = begin;
    double sum = 0.0;
    for (int32_t i = begin; i < end; ++i) {
      sum += values[static_cast<size_t>(i)];
      if (weights[static_cast<size_t>(i)] < weights[static_cast<size_t>(lightest)]) lightest = i;
    }
    const double w_min = weights[static_cast<size_t>(lightest)];
    if (w_min > 0.0) continue;
    b -= w_min;
    for (int32_t i = begin; i < end; ++i)
      if (i != lightest) weights[static_cast<size_t>(i)] -= w_min;
    weights[static_cast<size_t>(lightest)] = -w_min;
    // The negative sign marks the item as a slack for the reduced cost lookup, so this array no
    // longer gives plain column positions.
    columns[static_cast<size_t>(lightest)] = -columns[static_cast<size_t>(lightest)];
    values[static_cast<size_t>(lightest)] = 1.0 - sum;
    slack_item[static_cast<size_t>(g)] = lightest;
  }

  std::vector<double> coefs(static_cast<size_t>(item_count));
  std::vector<int32_t> group_order(static_cast<size_t>(group_count));
  std::vector<double> group_keys(static_cast<size_t>(group_count));
  std::vector<double> table(static_cast<size_t>(kKnapsackTableSize) + 1);
  std::vector<int32_t> item_flags(static_cast<size_t>(item_count));
  // The table is 1-based.
  KnapsackCut cut{.result = KNAPSACK_NO_CUT, .rhs = 0.0, .coefs = coefs.data(), .continuous = 0.0, .efficacy = 0.0};
  separate_gub_cover(GubItems{.group_count = group_count,
                              .group_starts = group_starts.data(),
                              .n = item_count,
                              .b = b,
                              .columns = columns.data(),
                              .weights = weights.data(),
                              .values = values.data()},
                     cut,
                     GubWork{.group_order = group_order.data(),
                             .group_keys = group_keys.data(),
                             .table = table.data(),
                             .item_flags = item_flags.data()});
  if (cut.result != KNAPSACK_CUT_FOUND) return;
  double cut_rhs = cut.rhs;

  // Back through the slacks, then through the complementation.
  for (int32_t g = 0; g < group_count; ++g) {
    const int32_t s = slack_item[static_cast<size_t>(g)];
    if (s < 0) continue;
    // Substituting s = 1 - (all members) takes c_s from the rhs and from each other member, and
    // leaves -c_s on the column the slack replaced. Coefficients 1 and 1 (slack) with rhs 1 become
    // 0 and -1 with rhs 0.
    const double c_s = coefs[static_cast<size_t>(s)];
    cut_rhs -= c_s;
    for (int32_t i = group_starts[static_cast<size_t>(g)]; i < group_starts[static_cast<size_t>(g) + 1]; ++i)
      if (i != s) coefs[static_cast<size_t>(i)] -= c_s;
    coefs[static_cast<size_t>(s)] = -c_s;
  }
  std::vector<int32_t> positions(static_cast<size_t>(item_count));
  for (int32_t i = 0; i < item_count; ++i) {
    // Positions are taken from members again because columns holds negated entries for the slack
    // items.
    positions[static_cast<size_t>(i)] = row_columns[std::abs(members[static_cast<size_t>(i)]) - 1];
    if (complemented[static_cast<size_t>(i)] == 0) continue;
    // A term c y with y = 1 - x is c - c x, so c leaves the rhs before the coefficient changes
    // sign. This must follow the slack step, since the slacks were defined on the complemented
    // values.
    cut_rhs -= coefs[static_cast<size_t>(i)];
    coefs[static_cast<size_t>(i)] = -coefs[static_cast<size_t>(i)];
  }

  const int32_t record_flags = CUT_NEW_IN_ROUND | (search_node_count < 2 ? CUT_TOP_NODE : 0);
  if (store_separated_cut(item_count, positions.data(), coefs.data(), cut_rhs, kGubCoverCutType, record_flags, target))
    result = KNAPSACK_CUT_FOUND;
}

}  // namespace kl
