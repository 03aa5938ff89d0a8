/*
 * Runs rounds of cut separation against the current LP solution. generate_node_cuts checks the
 * controls, runs the cover rounds, then the Gomory rounds if the LP is still optimal, and reports.
 * In a cover round the class bits of a model row choose its separators; cuts found here enter the
 * pool through store_row_cut, violated pool cuts are loaded as LP rows, and the LP is solved again
 * for the next round. With target.single_call at 1, a single round fills the caller's list and
 * leaves the LP rows alone. The pool, the LP sizes, status_code and the working bounds are shared
 * global state.
 */
#include "global/cut_rounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/simplex_state.h"
#include "factor/starting_basis.h"
#include "factor/invert.h"
#include "global/clique_cuts.h"
#include "global/cut_rows.h"
#include "global/driver_state.h"
#include "problem/cut_pool.h"
#include "global/gomory_cuts.h"
#include "global/knapsack_cuts.h"
#include "global/node_loop.h"
#include "global/node_store.h"
#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/cut_store.h"
#include "problem/factor_arrays.h"
#include "problem/loader.h"
#include "problem/matrix_storage.h"
#include "problem/scale_exponents.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "factor/iteration_log.h"
#include "solve/lp_driver.h"

namespace kl {

namespace {

// Row classes the separators read (set by the row classification at
// search start).
constexpr uint32_t kClassBinaryKnapsack = 0x400;
constexpr uint32_t kClassIntegerKnapsack = 0x800;
constexpr uint32_t kClassMixedInteger = 0x1000;
constexpr uint32_t kClassMixedBinary = 0x2000;
constexpr uint32_t kClassGubKnapsack = 0x20000;
constexpr uint32_t kClassVub = 0x200000;

// Cuts of the single-row separators.
constexpr int32_t kCutTypeMir = 0x40;
constexpr int32_t kCutTypeCover = 0x80;
// Added to the cover or MIR type of a cut made at the top node; VUB cuts keep their plain type and
// show their origin in the record flag alone.
constexpr int32_t kCutTypeTopNode = 0x100;
constexpr int32_t kCutTypeVub = 16;
// A pure binary row goes to the lifted cover separator only above this
// length; shorter ones are left to the MIR separator.
constexpr int32_t kCoverMinBinaryItems = 2500;
// Serves both as the least violation for storing a VUB cut and as the threshold for picking pool
// cuts to load.
constexpr double kRoundViolation = 1e-4;


// A negative first-entry field marks a record number with no cut behind it, so scans up to
// stored_record_limit() have to test this before touching the flags.
bool is_stored(int32_t r) { return cut_record_field(r, CUT_FIELD_FIRST) >= 0; }

bool top_node() { return node_count < 2; }

uint32_t row_word(int32_t r) { return static_cast<uint32_t>(int_array(ARR_ROW_TYPE)[r]); }
// Rows and columns share one position numbering, so the same array answers for a row's finite
// sides and for a column's binary or fixed state.
uint32_t pos_word(int32_t p) { return static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]); }

// IFDBG and INOINV at 0 while a round works on internal indices.
struct InternalIndices {
  ScopedIntControl base{ic::IFDBG, 0};
  ScopedIntControl noinv{ic::INOINV, 0};
};

void clear_record_flag(int32_t flag) {
  if (array_cells[ARR_CUT_RECORD] == nullptr) return;
  const int32_t last = stored_record_limit();
  for (int32_t r = 1; r <= last; ++r)
    if (is_stored(r)) cut_record_field(r, CUT_FIELD_FLAGS) &= ~flag;
}

// Stores one "L" cut over positions; on success adds the record flags and
// lists the record in single mode. True when the pool gained a cut.
bool store_row_cut(const std::vector<int32_t>& positions, const std::vector<double>& coefs, double rhs,
                   int32_t cut_type, int32_t record_flags, const CutListTarget& target) {
  std::vector<int32_t> cols;
  std::vector<double> vals;
  const double tiny = dcv(dc::ZTOLDA);
  for (size_t k = 0; k < positions.size(); ++k) {
    if (std::fabs(coefs[k]) <= tiny) continue;
    cols.push_back(positions[k]);
    vals.push_back(coefs[k]);
  }
  if (cols.empty()) return false;
  const bool single = target.single_call == 1;
  const int32_t type = single ? target.caller_cut_type : cut_type;
  // An OK status does not prove that a record was added. The count is compared after the call, and
  // if it has not moved, neither flags nor list are touched.
  const int32_t count_before = search_record.stored_cut_count;
  // storecut counts entries from the index base IFDBG.
  const int32_t first_entry = 1 - icv(ic::IFDBG);
  // One cut needs two starts, its first entry and one past its last. With IFDBG 0 and three
  // entries that is {1, 4}; with IFDBG 1 it is {0, 3}.
  const int32_t start[2] = {first_entry, first_entry + static_cast<int32_t>(cols.size())};
  int32_t index = 0;
  // Cleared first so that the test after storecut sees this call's failure and not an older one.
  status_code = STATUS_OK;
  storecut(1, 0, &type, "L", &rhs, start, &index, cols.data(), vals.data(), single ? 2 : 1);
  index += icv(ic::IFDBG);  // the record itself
  if (status_code != STATUS_OK) return false;
  if (search_record.stored_cut_count == count_before) return false;
  cut_record_field(index, CUT_FIELD_FLAGS) |= record_flags;
  target.list(index);
  return true;
}

// Side 0 is the row read as <=, which needs a finite lower bound on the row's own position; side 1
// is the row read as >=, which needs a finite upper bound there.
bool row_has_side(int32_t r, int32_t side) { return (pos_word(r) & (side == 0 ? PS_FINITE_LOWER : PS_FINITE_UPPER)) != 0; }

// Items of one side of a row: shifted to lower bound 0 and complemented
// where the weight is not positive.
struct RowKnapsack {
  std::vector<int32_t> columns;  // negative: complemented
  std::vector<double> weights, values, ranges, lowers;
  // Capacity left for the listed items once shifts, complements and fixed columns are accounted
  // for.
  double b = 0.0;
  bool general = false;
};

// Example: 3x - 2y <= 4 with x in [1, 4] and y binary, side 0. Shifting x by 1 takes b from 4 to
// 1; complementing y adds 2 and gives b = 3. The result is 3x' + 2y' <= 3 with x' = x - 1 and y' =
// 1 - y, and general is set because x' ranges up to 3.
void build_row_knapsack(int32_t r, int32_t side, RowKnapsack& k) {
  const OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  const OneBased<int32_t> col = int_array(ARR_ROW_COPY_COL);
  const OneBased<double> val = real_array(ARR_ROW_COPY_VAL);
  const OneBased<double> rhs = real_array(ARR_RHS);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  const OneBased<double> slo = real_array(ARR_WORK_LOWER);
  const OneBased<double> sup = real_array(ARR_WORK_UPPER);
  const OneBased<double> x = real_array(ARR_X);
  k = RowKnapsack{};
  // The row's own variable makes up the difference between activity and rhs, so its lower bound
  // limits the activity from above and its upper bound from below. Side 1 is negated throughout to
  // become a <= row as well.
  k.b = side == 0 ? rhs[r] - lower[r] : upper[r] - rhs[r];
  for (int32_t e = start[r]; e < start[r + 1]; ++e) {
    const int32_t j = col[e];
    const double a = side == 0 ? val[e] : -val[e];
    const double L = slo[j];
    k.b -= a * L;
    // This test must stay below the update of b: a fixed column gets no item, but its share a * L
    // still has to leave the capacity.
    if ((pos_word(j) & (PS_FIXED | PS_SEARCH_FIXED)) != 0) continue;
    const double u = sup[j] - L;
    double v = x[j] - L;
    if (a <= 0.0) {
      k.columns.push_back(-j);
      k.weights.push_back(-a);
      k.b += -a * u;
      v = u - v;
    } else {
      k.columns.push_back(j);
      k.weights.push_back(a);
    }
    k.values.push_back(v);
    k.ranges.push_back(u);
    k.lowers.push_back(L);
    // Past 1.5 the item cannot be a 0/1 item; the margin above 1 absorbs rounding in the bounds.
    if (u > 1.5) k.general = true;
  }
}

}  // namespace

// Returns -1 for both separators, 0 for cover alone, 1 for MIR alone and -2 for neither. If the
// low four bits of selection are clear the answer is -2 whatever the method bits say.
int32_t cover_method_of(int32_t selection) {
  if ((selection & 0xF) == 0) return -2;
  const bool mir = (selection & SEL_MIR) != 0;
  const bool cover = (selection & SEL_COVER) != 0;
  if (mir && cover) return -1;
  if (cover) return 0;
  if (mir) return 1;
  return -2;
}

// Finds at most one cut for one side of a row, in the shifted items of build_row_knapsack, then
// rewrites it in the row's columns. result becomes 1 for a cover cut or 2 for a MIR cut, and stays
// 0 if the pool did not gain the cut.
void separate_row_cover_cut(int32_t cover_method, int32_t row, int32_t side, int32_t& result,
                            const CutListTarget& target) {
  result = 0;
  RowKnapsack k;
  build_row_knapsack(row, side, k);
  const int32_t n = static_cast<int32_t>(k.columns.size());
  // No items remain when the row is empty or all of its columns are fixed.
  if (n == 0) return;
  std::vector<double> coefs(static_cast<size_t>(n), 0.0);
  double cut_rhs = 0.0, efficacy = 0.0;
  int32_t outcome = -1;
  auto run_mir = [&]() {
    std::vector<int32_t> candidates(static_cast<size_t>(n)), marks(static_cast<size_t>(n));
    std::vector<double> keys(static_cast<size_t>(n));
    MirKnapsack knapsack{.n = n,
                         .has_continuous = 0,
                         .b = k.b,
                         .a = k.weights.data(),
                         .x = k.values.data(),
                         .u = k.ranges.data(),
                         .s = 0.0};
    KnapsackCut cut{.result = 0, .rhs = cut_rhs, .coefs = coefs.data(), .continuous = 0.0, .efficacy = efficacy};
    separate_mir_cut(knapsack, cut,
                     MirWork{.candidates = candidates.data(), .complement_marks = marks.data(), .keys = keys.data()});
    cut_rhs = cut.rhs;
    efficacy = cut.efficacy;
    return cut.result == 1;
  };
  auto run_cover = [&]() {
    std::vector<int32_t> order(static_cast<size_t>(n)), item_class(static_cast<size_t>(n));
    // The extra cell makes kKnapsackTableSize itself a valid index.
    std::vector<double> keys(static_cast<size_t>(n)), table(static_cast<size_t>(kKnapsackTableSize) + 1);
    const KnapsackRow knapsack{
        .n = n, .b = k.b, .a = k.weights.data(), .x = k.values.data(), .u = k.ranges.data(), .s = 0.0};
    KnapsackCut cut{.result = 0, .rhs = cut_rhs, .coefs = coefs.data(), .continuous = 0.0, .efficacy = efficacy};
    separate_general_cover(
        knapsack, k.columns.data(), cut,
        CoverWork{.order = order.data(), .table = table.data(), .keys = keys.data(), .item_class = item_class.data()},
        0);
    cut_rhs = cut.rhs;
    efficacy = cut.efficacy;
    return cut.result == 1;
  };
  // With both methods allowed, a general row tries MIR first and the cover separator if that
  // fails. A binary row goes the other way round: cover first if it has more than 2500 items, then
  // MIR if cover was skipped or found nothing. Cover alone (method 0) thus yields no cut for a
  // binary row of 2500 items or fewer.
  if (k.general) {
    if (cover_method == 1 || cover_method == -1) outcome = run_mir() ? 2 : -1;
    if (outcome != 2 && (cover_method == 0 || cover_method == -1)) outcome = run_cover() ? 1 : -1;
  } else {
    if (n > kCoverMinBinaryItems && (cover_method == 0 || cover_method == -1)) outcome = run_cover() ? 1 : -1;
    if (cover_method == 1 || (cover_method == -1 && outcome == -1)) outcome = run_mir() ? 2 : -1;
  }
  if (outcome <= 0) return;

  // Back to the row's columns.
  std::vector<int32_t> positions(static_cast<size_t>(n));
  // Continuing the example at build_row_knapsack, the cut x' + y' <= 1 turns into x - y <= 1: the
  // shift of x raises the right-hand side to 2, and undoing the complement of y lowers it to 1 and
  // flips the sign.
  double rhs = cut_rhs;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = k.columns[static_cast<size_t>(i)];
    double a = coefs[static_cast<size_t>(i)];
    if (c < 0) {
      rhs -= a * k.ranges[static_cast<size_t>(i)];
      a = -a;
    }
    // Uses the coefficient after its sign flip, so the complement has to be undone before the
    // shift.
    rhs += a * k.lowers[static_cast<size_t>(i)];
    coefs[static_cast<size_t>(i)] = a;
    positions[static_cast<size_t>(i)] = std::abs(c);
  }
  const bool top = top_node();
  // A MIR cut from a general row at the top node gets 0x100 + 0x40 + 2 = 0x142; a cover cut from a
  // binary row deeper down gets 0x80 + 1 = 0x81.
  const int32_t type = (top ? kCutTypeTopNode : 0) + (outcome == 2 ? kCutTypeMir : kCutTypeCover) + (k.general ? 2 : 1);
  const int32_t flags = CUT_NEW_IN_ROUND | (top ? CUT_TOP_NODE : 0);
  if (store_row_cut(positions, coefs, rhs, type, flags, target)) result = outcome;
}

// Works on rows where a binary y' at 0 forces the other columns to 0, and stores x' <= U y' for
// each column that violates it. Example: 5x - 20y <= 0 with x <= 3 and the LP at x = 3, y = 0.75.
// The row holds with equality, but 3 - 0.75 * 3 = 0.75 is a violation, so 5x - 15y <= 0 is stored.
void separate_vub_cuts(int32_t row, int32_t& stored, const CutListTarget& target) {
  stored = 0;
  const OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
  const OneBased<int32_t> col = int_array(ARR_ROW_COPY_COL);
  const OneBased<double> val = real_array(ARR_ROW_COPY_VAL);
  const OneBased<double> rhs = real_array(ARR_RHS);
  const OneBased<double> slo = real_array(ARR_WORK_LOWER);
  const OneBased<double> sup = real_array(ARR_WORK_UPPER);
  const OneBased<double> x = real_array(ARR_X);
  const double ztolis = dcv(dc::ZTOLIS);
  const bool has_le = row_has_side(row, 0);
  const bool has_ge = row_has_side(row, 1);
  double s = 1.0;
  if (has_ge && !has_le) {
    s = -1.0;
  } else if (has_ge && has_le) {
    // A row with both sides can be read either way. t is the right-hand side left in the <=
    // reading after complementing binaries with positive and other columns with negative
    // coefficients. If it is zero, y' = 0 forces the rest to 0 and that reading is used; otherwise
    // the row is negated.
    double t = rhs[row];
    for (int32_t e = start[row]; e < start[row + 1]; ++e) {
      const int32_t j = col[e];
      const double a = val[e];
      if ((pos_word(j) & PS_BINARY) != 0) {
        if (a > 0.0) t -= a;
      } else if (a < 0.0) {
        t -= a * sup[j];
      }
    }
    s = std::fabs(t) <= ztolis ? 1.0 : -1.0;
  }
  int32_t y = 0;
  double ay = 0.0;
  // The first binary column of the row serves as y; a row without one gives no cut.
  for (int32_t e = start[row]; e < start[row + 1] && y == 0; ++e)
    if ((pos_word(col[e]) & PS_BINARY) != 0) {
      y = col[e];
      ay = val[e];
    }
  if (y == 0) return;
  // The opposite of the knapsack rule: y is complemented when its signed coefficient is not
  // negative, because it has to stand on the limiting side of the row.
  const bool y_complemented = s * ay >= 0.0;
  const double yv = y_complemented ? 1.0 - x[y] : x[y];
  // With y' at 1 the cut says no more than x' <= U, so a y already integral within ZTOLIS is not
  // worth separating.
  if (yv < ztolis || yv > 1.0 - ztolis) return;
  const bool top = top_node();
  for (int32_t e = start[row]; e < start[row + 1]; ++e) {
    const int32_t j = col[e];
    // A column that may go below zero does not fit the form x' <= U y', which counts on x' being
    // nonnegative.
    if ((pos_word(j) & PS_BINARY) != 0 || slo[j] < 0.0) continue;
    double c = s * val[e];
    const double U = sup[j];
    const bool x_complemented = c <= 0.0;
    double xv = x[j];
    if (x_complemented) {
      xv = U - x[j];
      c = -c;
    }
    // Measured on x' - U y' before scaling by c, so the size of the row coefficient does not
    // influence the decision.
    if (xv - yv * U < kRoundViolation) continue;
    // c x' - c U y' <= 0 in the original columns.
    double cx = c, cy = -c * U, cut_rhs = 0.0;
    // Substituting x' = U - x moves c U to the right with a minus sign, and y' = 1 - y moves it
    // with a plus sign. With both complemented they cancel, leaving -c x + c U y <= 0, that is x
    // >= U y.
    if (x_complemented) {
      cx = -c;
      cut_rhs -= c * U;
    }
    if (y_complemented) {
      cy = c * U;
      cut_rhs += c * U;
    }
    std::vector<int32_t> positions = {j, y};
    std::vector<double> coefs = {cx, cy};
    if (j > y) {
      std::swap(positions[0], positions[1]);
      std::swap(coefs[0], coefs[1]);
    }
    // The bound U is the node's: a cut made below the top node holds only
    // in the node's subtree, so it must not be offered again elsewhere.
    const int32_t flags = CUT_NEW_IN_ROUND | (top ? CUT_TOP_NODE : 0);
    if (store_row_cut(positions, coefs, cut_rhs, kCutTypeVub, flags, target)) ++stored;
  }
}

// The counts in rounds are totals over all rounds run here, while round_number goes in and comes
// back so that the caller's numbering continues. On an early return the totals of the work done so
// far stand, and outcome tells the caller whether to go on.
void generate_lifted_cover_cuts(int32_t max_aggregation, const CutListTarget& target, CutRounds& rounds) {
  const int32_t selection = rounds.selection;
  int32_t max_rounds = rounds.max_rounds;
  InternalIndices internal;
  rounds.cuts_found = 0;
  rounds.vub_cuts_found = 0;
  rounds.rows_added = 0;
  rounds.rows_removed = 0;
  rounds.outcome = COVER_ROUND_NORMAL;
  const int32_t cover_method = cover_method_of(selection);
  const bool single = target.single_call == 1;
  if (single) max_rounds = 1;
  const int32_t prtcut = icv(ic::PRTCUT);
  const OneBased<int32_t> row_list = int_array(ARR_CUT_ROW_LIST);
  (void)row_list;

  for (int32_t round = 1; round <= max_rounds; ++round) {
    if (!open_cut_round(rounds.round_number, rounds.outcome, !single && (prtcut > 2 || (prtcut > 1 && top_node()))))
      return;
    const double objective_before = objval;
    int32_t covers = 0, mirs = 0, gubs = 0, cliques = 0, vubs = 0;
    auto count_cover_result = [&](int32_t result) {
      if (result == 1) ++covers;
      if (result == 2) ++mirs;
    };
    // The aggregated separator reports just how many cuts it stored, not their kind, so they are
    // booked as covers if cover is the sole method and as MIR cuts otherwise.
    auto count_aggregated = [&](int32_t stored) {
      if (cover_method == 0)
        covers += stored;
      else
        mirs += stored;
    };
    if (cover_method != -2 || (selection & SEL_VUB) != 0) {
      const int32_t model_rows = cut_row_model_rows();
      for (int32_t r = 1; r <= model_rows; ++r) {
        const uint32_t cls = row_word(r);
        // The class tests in this loop are not exclusive: a row carrying several class bits passes
        // through several of the blocks below.
        if (((selection & SEL_BINARY_KNAPSACK) && (cls & kClassBinaryKnapsack)) ||
            ((selection & SEL_INTEGER_KNAPSACK) && (cls & kClassIntegerKnapsack))) {
          for (int32_t side = 0; side <= 1; ++side) {
            if (!row_has_side(r, side)) continue;
            int32_t result = 0;
            separate_row_cover_cut(cover_method, r, side, result, target);
            count_cover_result(result);
          }
        }
        if ((selection & SEL_BINARY_KNAPSACK) && (cls & kClassGubKnapsack)) {
          for (int32_t side = 0; side <= 1; ++side) {
            if (!row_has_side(r, side)) continue;
            // Starting at 0 lets a MIR-only selection, which skips the GUB separator, fall through
            // to the ordinary one. That one also takes over a side where no GUB cover was stored.
            int32_t result = 0;
            if (cover_method != 1) {
              separate_row_gub_cover_cut(r, side, result, target);
              if (result == 1) ++gubs;
            }
            if (result != 1) {
              separate_row_cover_cut(cover_method, r, side, result, target);
              count_cover_result(result);
            }
          }
        }
        if (cls & kClassVub) {
          int32_t stored = 0;
          if (selection & SEL_VUB) {
            separate_vub_cuts(r, stored, target);
            vubs += stored;
          }
          // Aggregation is the fallback for a VUB row: it runs if no VUB cut was stored, which
          // includes the case that SEL_VUB is off.
          if ((selection & SEL_MIXED_BINARY) && stored == 0) {
            int32_t aggregated = 0;
            separate_aggregated_row_cut(max_aggregation, cover_method, (selection & SEL_AGGREGATE) != 0 ? 1 : 0, r,
                                        aggregated, target);
            count_aggregated(aggregated);
          }
        }
        if (((selection & SEL_MIXED_BINARY) && (cls & kClassMixedBinary)) ||
            ((selection & SEL_MIXED_INTEGER) && (cls & kClassMixedInteger))) {
          int32_t aggregated = 0;
          separate_aggregated_row_cut(max_aggregation, cover_method, (selection & SEL_AGGREGATE) != 0 ? 1 : 0, r,
                                      aggregated, target);
          count_aggregated(aggregated);
        }
      }
    }
    if ((selection & SEL_CLIQUE) && !single) {
      // The clique search keeps its scratch to itself and gives the LP
      // status back, so nothing is left to clear here.
      generate_clique_cuts(cliques, target);
    }
    rounds.cuts_found += covers + mirs + gubs + cliques;
    rounds.vub_cuts_found += vubs;
    // Single mode ends here, with the cuts stored and counted but before cut rows are dropped or
    // loaded.
    if (single) return;

    const int32_t elements_before = nelem;
    const int32_t cut_rows_before = cut_row_count;
    int32_t removed = 0;
    // Dropping comes before loading, and the row count is taken between the two. With 10 cut rows,
    // 3 dropped and 5 loaded, the count before loading is 7, so added is 5 and removed is 3.
    if (selection & SEL_DROP_NONBINDING) removed += drop_nonbinding_cut_rows();
    int32_t violated = 0, selected = 0;
    select_active_cuts(1, 0, nullptr, kRoundViolation, violated, selected);
    const int32_t rows_before_load = cut_row_count;
    if (selected > 0) {
      status_code = STATUS_OK;
      loadcut(0, CUT_RULE_COMMON_BIT, -1, nullptr, LOAD_SELECTED);
    }
    // A failed or partial load does not end the search for cuts; the growth in cut rows tells what
    // really arrived.
    status_code = STATUS_OK;
    const int32_t added = cut_row_count - rows_before_load;
    rounds.rows_added += added;
    rounds.rows_removed += removed;
    // The row totals are updated before this return, so the caller still learns that the LP
    // changed when the solve stops the rounds.
    if (!resolve_after_cut_rows(rounds.outcome)) return;
    // No later round would clear the rows that this last solve left nonbinding, so they go now,
    // and the LP is solved again if there were some.
    if ((selection & SEL_DROP_NONBINDING) && round == max_rounds) {
      const int32_t gone = drop_nonbinding_cut_rows();
      rounds.rows_removed += gone;
      if (gone > 0 && !resolve_after_cut_rows(rounds.outcome)) return;
    }
    if (prtcut > 2 || top_node()) {
      if (prtcut <= 1) {
        begin_message(MSG_MODEL_CUT_ROUND);
        insert_message_int(cut_round_counter);
        insert_message_real(objval);
        insert_message_chars("K", 1);
        insert_message_int(added);
        insert_message_int(removed);
        insert_message_int(search_elapsed_seconds());
        emit_message();
      } else {
        const int32_t counts[5] = {cliques, covers, gubs, mirs, vubs};
        const int32_t ids[5] = {MSG_COVER_ROUND_CLIQUES, MSG_COVER_ROUND_COVERS, MSG_COVER_ROUND_GUB_COVERS,
                                MSG_COVER_ROUND_MIRS, MSG_COVER_ROUND_VUBS};
        for (int i = 0; i < 5; ++i) {
          if (counts[i] <= 0) continue;
          begin_message(ids[i]);
          insert_message_int(counts[i]);
          emit_message();
        }
        begin_message(MSG_COVER_ROUND_ROWS);
        insert_message_int(added);
        insert_message_int(removed);
        emit_message();
        if (added > 0 || removed > 0) report_round_changes(objective_before, elements_before, cut_rows_before);
      }
    }
    // Fewer than 51 spare elements or no spare row ends the rounds; generate_node_cuts reacts to
    // this outcome by skipping the Gomory rounds.
    if (spare_elems_left < 51 || spare_rows_left == 0) {
      rounds.outcome = COVER_ROUND_NO_SPACE;
      return;
    }
    // Without a new row nothing cuts off the point just separated, so no further round is tried.
    if (added == 0) return;
  }
}

// Below the top node, CUTFREQ 4 and CUTDEPTH 10 admit depths 4 and 8 but not 12. The test for a
// zero frequency has to come first, since it guards the modulo.
bool node_cut_round_due(bool top, int32_t depth) {
  if (top) return icv(ic::NITCOV) + icv(ic::NITGOM) != 0 && icv(ic::ICSLCT) != 0;
  const int32_t freq = icv(ic::CUTFREQ);
  return freq != 0 && depth % freq == 0 && depth <= icv(ic::CUTDEPTH) && icv(ic::NTRCOV) + icv(ic::NTRGOM) != 0 &&
         icv(ic::ITSLCT) != 0;
}

void generate_node_cuts() {
  if (icv(ic::CUTSTRAT) == 0 || icv(ic::MXCPOL) == 0) return;
  if (array_cells[ARR_CUT_RECORD] == nullptr || array_cells[ARR_WORK_UPPER] == nullptr) return;
  const bool top = node_count <= 1;
  const int32_t depth = node_header.depth;
  if (!node_cut_round_due(top, depth)) return;
  InternalIndices internal;
  const int32_t prtcut = icv(ic::PRTCUT);
  if (prtcut >= 0 && (top || prtcut >= 3)) {
    begin_message(MSG_CUT_ROUNDS_START);
    emit_message();
  }
  const double objective_before = objval;
  const int32_t rows_before = nrow;
  const int32_t elements_before = nelem;
  // Refreshes the working bounds of the row positions 1 to nrow only; the entries of the columns
  // stay as the search set them.
  if (top) {
    OneBased<double> lower = real_array(ARR_LOWER);
    OneBased<double> upper = real_array(ARR_UPPER);
    OneBased<double> slo = real_array(ARR_WORK_LOWER);
    OneBased<double> sup = real_array(ARR_WORK_UPPER);
    for (int32_t r = 1; r <= nrow; ++r) {
      slo[r] = lower[r];
      sup[r] = upper[r];
    }
  }
  // Marks the stored top-node cuts as new again, alongside those this call will find. They were
  // derived from top-node bounds and so hold in the whole tree. The bit is read from ITSLCT even
  // at the top node.
  if (icv(ic::ITSLCT) & SEL_TOP_CUTS_AGAIN) {
    const int32_t last = stored_record_limit();
    for (int32_t r = 1; r <= last; ++r)
      if (is_stored(r) && (cut_record_field(r, CUT_FIELD_FLAGS) & CUT_TOP_NODE) != 0)
        cut_record_field(r, CUT_FIELD_FLAGS) |= CUT_NEW_IN_ROUND;
  }
  const int32_t cover_passes = top ? icv(ic::NITCOV) : icv(ic::NTRCOV);
  const int32_t gomory_passes = top ? icv(ic::NITGOM) : icv(ic::NTRGOM);
  int32_t selection = top ? icv(ic::ICSLCT) : icv(ic::ITSLCT);
  if (icv(ic::CUTSTRAT) == -1 && cut_space_mode == 1) selection &= ~SEL_AGGREGATE;

  int32_t cuts_found = 0, vub_cuts_found = 0, gomory_cuts = 0;
  int32_t cover_rounds = 0, gomory_rounds = 0;
  int32_t changed = 0;
  int32_t outcome = COVER_ROUND_NORMAL;
  // Node mode: no caller's list.
  int32_t unlisted = 0;
  const CutListTarget node_mode{
      .single_call = 0, .caller_cut_type = 0, .list_capacity = 0, .list_count = &unlisted, .cut_list = nullptr};
  auto report_no_space = [&]() {
    if (prtcut >= 2 || (top && prtcut >= 0)) {
      begin_message(MSG_CUT_SPACE_EXHAUSTED);
      emit_message();
    }
  };
  if (cover_passes > 0) {
    CutRounds rounds;
    rounds.selection = selection;
    rounds.max_rounds = cover_passes;
    rounds.round_number = cover_rounds;
    generate_lifted_cover_cuts(0, node_mode, rounds);
    cover_rounds = rounds.round_number;
    cuts_found = rounds.cuts_found;
    vub_cuts_found = rounds.vub_cuts_found;
    outcome = rounds.outcome;
    // Additions and removals are summed, not netted: 3 rows added and 3 removed leave nrow as it
    // was, yet the cut rows are different and the change must be flagged.
    changed += rounds.rows_added + rounds.rows_removed;
    if (outcome == COVER_ROUND_NO_SPACE) report_no_space();
  }
  // lp_status is tested as well because outcome is still at its initial value when no cover passes
  // were asked for.
  if (outcome != COVER_ROUND_NO_SPACE && outcome != COVER_ROUND_NOT_OPTIMAL && gomory_passes > 0 &&
      lp_status == LP_OPTIMAL) {
    CutRounds rounds;
    rounds.selection = selection;
    rounds.max_rounds = gomory_passes;
    rounds.round_number = gomory_rounds;
    generate_gomory_cuts(node_mode, rounds);
    gomory_rounds = rounds.round_number;
    gomory_cuts = rounds.cuts_found;
    changed += rounds.rows_added + rounds.rows_removed;
    if (rounds.outcome == COVER_ROUND_NO_SPACE) report_no_space();
  }
  if (changed > 0) node_cut_list_state.cut_rows_changed = 1;

  // Net change in LP size, which can be zero or negative when rows were dropped.
  const int32_t rows_added = nrow - rows_before;
  const int32_t elements_added = nelem - elements_before;
  if (top || prtcut >= 3) {
    if (prtcut > 0) {
      const int32_t ids[3] = {MSG_CUT_ROUNDS_COVERS, MSG_CUT_ROUNDS_VUBS, MSG_CUT_ROUNDS_GOMORY};
      const int32_t counts[3] = {cuts_found, vub_cuts_found, gomory_cuts};
      // Covers and VUB cuts come from the same rounds and therefore share one pass count.
      const int32_t passes[3] = {cover_rounds, cover_rounds, gomory_rounds};
      for (int i = 0; i < 3; ++i) {
        begin_message(ids[i]);
        insert_message_int(counts[i]);
        insert_message_int(passes[i]);
        emit_message();
      }
      begin_message(MSG_CUT_ROUNDS_ROWS);
      insert_message_int(nrow);
      insert_message_int(rows_added);
      emit_message();
      begin_message(MSG_CUT_ROUNDS_ELEMENTS);
      insert_message_int(nelem);
      insert_message_int(elements_added);
      emit_message();
      begin_message(MSG_CUT_ROUNDS_OBJECTIVE);
      insert_message_real(objval);
      insert_message_real(objval - objective_before);
      emit_message();
    } else if (prtcut == 0) {
      begin_message(MSG_CUT_ROUNDS_CUT_ROWS);
      insert_message_int(cut_row_count);
      emit_message();
      begin_message(MSG_CUT_ROUNDS_POOL);
      insert_message_int(search_record.stored_cut_count);
      insert_message_int(search_record.pool_elements_used);
      emit_message();
    }
  } else if (prtcut == 1 || prtcut == 2) {
    begin_message(MSG_CUT_ROUNDS_TREE_NODE);
    insert_message_int(rows_added);
    insert_message_int(0);
    insert_message_real(objval - objective_before);
    insert_message_int(depth);
    emit_message();
  }
  // The mark lasts for one call. The early returns above all come before a record is marked, so
  // they leave nothing to clear.
  clear_record_flag(CUT_NEW_IN_ROUND);
}

}  // namespace kl
