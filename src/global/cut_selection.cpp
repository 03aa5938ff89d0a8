// The steps every cut round of the search shares: the selection of the
// violated pool cuts that enter the LP, the removal of non-binding cut rows,
// the re-solve after the cut rows changed and the lines a round prints. The
// row-based round and the node's round (cut_rounds.cpp), the Gomory round
// (gomory_cuts.cpp) and the node loop run them; they run no round.
#include "global/cut_rounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/invert.h"
#include "factor/simplex_state.h"
#include "factor/starting_basis.h"
#include "global/cut_rows.h"
#include "global/driver_state.h"
#include "global/node_loop.h"
#include "global/node_store.h"
#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/cut_pool.h"
#include "problem/cut_store.h"
#include "problem/factor_arrays.h"
#include "problem/matrix_storage.h"
#include "problem/scale_exponents.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "solve/lp_driver.h"

namespace kl {

namespace {

// Scores the violated pool cuts, flags the best of them for loading, and supplies the row removal,
// re-solve, opening and report lines of a cut round. The selection walks the pool records once,
// keeps a bounded list of candidates and leaves its choice as a flag in the records instead of
// loading rows itself. The other steps meet through the LP's global state: once rows have changed,
// the column copy and the basis factors must match them again before the LP is optimised.
constexpr int32_t kSenseFlags = CUT_SENSE_E | CUT_SENSE_G | CUT_SENSE_L;

// A negative first-element position means that the record holds no cut.
bool is_stored(int32_t r) { return cut_record_field(r, CUT_FIELD_FIRST) >= 0; }

uint32_t row_word(int32_t r) { return static_cast<uint32_t>(int_array(ARR_ROW_TYPE)[r]); }

}  // namespace

// At least 50 rows or 40 percent of the spare ones, whichever is more, but no more than there are:
// 200 spare rows give 80, 100 give 50, 30 give 30.
int32_t cut_count_limit(int32_t spare_rows) {
  return std::min(spare_rows, std::max(50, static_cast<int32_t>(std::floor(0.4 * spare_rows))));
}

// Counts in violated every eligible cut beyond the threshold, and in selected just those flagged
// to enter the LP, so selected can be smaller. Both stay 0 when there is no pool.
void select_active_cuts(int32_t mode, int32_t n, const int32_t* list, double threshold, int32_t& violated,
                        int32_t& selected) {
  violated = 0;
  selected = 0;
  if (array_cells[ARR_CUT_RECORD] == nullptr) return;
  const int32_t limit = cut_count_limit(spare_rows_left);
  compute_duals();
  const int32_t last = stored_record_limit();
  const int32_t m0 = cut_row_model_rows();
  const OneBased<int32_t> row_list = int_array(ARR_CUT_ROW_LIST);
  // Marks the records that are already LP rows so that the pass below skips them. A row with
  // RF_CUT has a cut type in the list, not a record number, and must not be used as an index into
  // the pool.
  for (int32_t k = 1; k <= cut_row_count; ++k) {
    if ((row_word(m0 + k) & RF_CUT) != 0) continue;
    const int32_t r = row_list[k];
    if (r >= 1 && r <= last && is_stored(r)) cut_record_field(r, CUT_FIELD_FLAGS) |= CUT_IN_LP;
  }
  // A flag per record makes the membership test below a single lookup; numbers outside the pool
  // are dropped and duplicates do no harm.
  std::vector<char> listed(static_cast<size_t>(last) + 1, 0);
  for (int32_t i = 0; i < n && list != nullptr; ++i)
    if (list[i] >= 1 && list[i] <= last) listed[static_cast<size_t>(list[i])] = 1;

  // Degradation rates of the basic columns, from the row prices.
  const OneBased<float> prices = float_array(ARR_ROW_PRICES);
  const OneBased<int32_t> cstart = int_array(ARR_COL_START);
  const OneBased<int32_t> crow = int_array(ARR_ELEM_ROW);
  const OneBased<double> cval = real_array(ARR_ELEM_VALUE);
  const OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const OneBased<double> x = real_array(ARR_X);
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> pcol = int_array(ARR_CUT_ELEM_COLUMN);
  const OneBased<double> pval = real_array(ARR_CUT_ELEM_VALUE);
  const OneBased<double> prhs = real_array(ARR_CUT_RHS);
  const double sense = dcv(dc::SENSE_FACTOR);
  // Gives the cost rate of moving column j up (never negative) and down (never positive). Each row
  // has two prices, at r and at nrow + r, and the sign of the coefficient decides which one counts
  // for which direction. Without a current column copy the rates rest on the objective coefficient
  // alone.
  auto rates = [&](int32_t j, float& up, float& down) {
    const float t = static_cast<float>(sense * cost[j]);
    up = std::max(t, 0.0f);
    down = std::min(t, 0.0f);
    if ((problem_flags & PF_COLUMN_COPY) == 0 || !prices) return;
    for (int32_t e = cstart[j]; e < cstart[j + 1]; ++e) {
      const int32_t r = crow[e];
      if (r <= 0 || r > nrow) continue;
      const float a = static_cast<float>(cval[e]);
      const float wp = prices[r];
      const float wm = prices[nrow + r];
      up += a * (a >= 0.0f ? wp : wm);
      down += a * (a >= 0.0f ? wm : wp);
    }
    up = std::max(up, 0.0f);
    down = std::min(down, 0.0f);
  };

  struct Candidate {
    int32_t record;
    double score;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(static_cast<size_t>(limit) + 1);
  for (int32_t r = 1; r <= last; ++r) {
    if (!is_stored(r)) continue;
    int32_t& flags = cut_record_field(r, CUT_FIELD_FLAGS);
    flags &= ~CUT_SELECTED;
    // The mark is only needed during this pass, so it is cleared as soon as it has been read.
    if ((flags & CUT_IN_LP) != 0) {
      flags &= ~CUT_IN_LP;
      continue;
    }
    // Listed records qualify in every mode, those new in the round in any mode but 0, and top-node
    // cuts only in mode 2.
    const bool candidate = (mode == 2 && (flags & CUT_TOP_NODE) != 0) ||
                           (mode != 0 && (flags & CUT_NEW_IN_ROUND) != 0) || listed[static_cast<size_t>(r)] != 0;
    if (!candidate) continue;
    // A bound record is no cut: it never enters the LP as a row.
    if ((flags & kBoundRecordFlags) != 0 || (flags & kSenseFlags) == 0) continue;
    const int32_t first = cut_record_field(r, CUT_FIELD_FIRST);
    const int32_t length = cut_record_field(r, CUT_FIELD_LENGTH);
    double activity = 0.0, norm2 = 0.0;
    for (int32_t e = first; e < first + length; ++e) {
      const int32_t j = pcol[e];
      // Pool coefficients belong to unscaled columns, while x is in the scaled LP, so each
      // coefficient takes its column's scale first.
      const double a = pval[e] * scale_powers[scale_exponent(status[j])];
      activity += a * x[j];
      norm2 += a * a;
    }
    // The violation becomes a distance by dividing by the norm: activity 7, right-hand side 5 and
    // squared norm 4 give 1. A G cut is violated from below, so its sign is turned; an E cut is
    // violated on either side.
    double d = activity - prhs[r];
    if (norm2 > 0.0) d /= std::sqrt(norm2);
    if ((flags & CUT_SENSE_G) != 0) d = -d;
    if ((flags & CUT_SENSE_E) != 0) d = std::fabs(d);
    if (!(d > threshold)) continue;
    ++violated;
    // The smallest rate per unit of coefficient over the basic columns: a down rate of -3 with
    // coefficient 2 gives 1.5. It stays 1e20 when no basic column has a non-zero coefficient,
    // which puts such a cut ahead of the others.
    double ratio = 1e20;
    for (int32_t e = first; e < first + length; ++e) {
      const int32_t j = pcol[e];
      if ((static_cast<uint32_t>(status[j]) & PS_BASIC) == 0) continue;
      const double b = pval[e];
      if (b == 0.0) continue;
      float up = 0.0f, down = 0.0f;
      rates(j, up, down);
      ratio = std::min(ratio, b > 0.0 ? -(down / b) : -(up / b));
    }
    candidates.push_back({.record = r, .score = ratio * d});
    // The list exceeds the limit by one at most, so dropping the lowest score restores it. Erasing
    // keeps the rest in record order.
    if (static_cast<int32_t>(candidates.size()) > limit) {
      auto worst = candidates.begin();
      for (auto it = candidates.begin(); it != candidates.end(); ++it)
        if (it->score < worst->score) worst = it;
      candidates.erase(worst);
    }
  }
  // Elements are given out in record order, not by score. A cut that is too long is passed over
  // while later ones may still fit: with 10 spare elements, lengths 6, 5 and 4 select the first
  // and the third.
  int32_t budget = spare_elems_left;
  for (const Candidate& c : candidates) {
    const int32_t length = cut_record_field(c.record, CUT_FIELD_LENGTH);
    if (length > budget) continue;
    budget -= length;
    cut_record_field(c.record, CUT_FIELD_FLAGS) |= CUT_SELECTED;
    ++selected;
  }
}

// Rule -1 matches cuts of every type and count -1 covers all cut rows. The number removed comes
// from cut_row_count, since the status is reset afterwards and tells the caller nothing. The basis
// is inverted only after the column copy has been rebuilt, and neither is done when no row went.
int32_t drop_nonbinding_cut_rows() {
  const int32_t before = cut_row_count;
  status_code = STATUS_OK;
  delcut(1, 0, -1, 0.0, -1, nullptr);
  status_code = STATUS_OK;
  const int32_t gone = before - cut_row_count;
  if (gone > 0) {
    build_column_copy();
    invert_basis();
  }
  return gone;
}

// Returns true at once if the solution is still current. Otherwise the old factors are dropped
// before reoptimising; outcome is written only when the LP does not end optimal, and the current
// cut list is then reset to -1.
bool resolve_after_cut_rows(int32_t& outcome) {
  if ((problem_flags & PF_SOLUTION_CURRENT) != 0) return true;
  if ((problem_flags & PF_COLUMN_COPY) == 0) build_column_copy();
  free_factor_arrays();
  optimise_lp(OPT_REOPTIMISE);
  if (lp_status == LP_OPTIMAL) return true;
  node_cut_list_state.current_cut_list = -1;
  outcome = COVER_ROUND_NOT_OPTIMAL;
  return false;
}

// An integer solution ends the rounds before either counter moves, so only rounds that really
// start are numbered.
bool open_cut_round(int32_t& round_number, int32_t& outcome, bool print) {
  measure_integer_infeasibilities();
  if (search.fractional_count == 0) {
    outcome = COVER_ROUND_INTEGER;
    return false;
  }
  ++cut_round_counter;
  ++round_number;
  if (print) {
    begin_message(MSG_COVER_ROUND_START);
    insert_message_int(round_number);
    emit_message();
  }
  return true;
}

// The arguments are values the caller took before the round; each line shows the new value and its
// signed change, such as 1200 and 50 when 1150 elements grew to 1200.
void report_round_changes(double objective_before, int32_t elements_before, int32_t cut_rows_before) {
  emit_message();  // a separating line
  begin_message(MSG_COVER_ROUND_OBJECTIVE);
  insert_message_real(objval);
  insert_message_real(objval - objective_before);
  emit_message();
  begin_message(MSG_COVER_ROUND_ELEMENTS);
  insert_message_int(nelem);
  insert_message_int(nelem - elements_before);
  emit_message();
  begin_message(MSG_COVER_ROUND_CUT_ROWS);
  insert_message_int(cut_row_count);
  insert_message_int(cut_row_count - cut_rows_before);
  emit_message();
}

}  // namespace kl
