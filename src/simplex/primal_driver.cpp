/*
 * Drives a primal simplex run from its start settings to the final objective. primal_simplex sets
 * Big M, the pricing parameters and the tolerances, then loops: it inverts the basis, lets
 * run_engine hand control to one of three engines, and goes round again while problem_state asks
 * for it. The steps share global state, chiefly candidate_mode, problem_state, status_letter, ninf
 * and Big M with its ladder, so the order of the settings matters. In modes below OPT_REOPTIMISE
 * an optimal or unbounded end first has its bound marks and feasibility checked again. Unless an
 * inversion fails, recompute_objective closes the run.
 */
#include "simplex/primal_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "factor/basis.h"
#include "problem/basis_header.h"
#include "problem/factor_arrays.h"
#include "factor/invert.h"
#include "problem/scaling.h"
#include "factor/starting_basis.h"
#include "problem/search_state.h"
#include "problem/matrix_storage.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "simplex/basic_values.h"
#include "factor/iteration_log.h"
#include "simplex/primal_engines.h"
#include "simplex/primal_pricing.h"
#include "simplex/primal_state.h"
#include "factor/simplex_state.h"
#include "runtime/state_registry.h"

namespace kl {

// Compared with multiples of nrow in tune_pricing_strategy, so it is on the scale of a count of
// rows; primal_simplex zeroes it at the start of a run.
double column_count_average = 0.0;
PrimalDriverStats primal_driver_stats;

namespace {

// Candidate-list target length by the number of structural columns.
struct ListSizeStep {
  int32_t below;  // columns below this take size
  int32_t size;
};
// Scanned from the top and the first row with n < below wins, so the rows must stay in ascending
// order. The limit is exclusive: 99 columns take 5, 100 columns take 10.
constexpr ListSizeStep kListSizes[] = {
    {100, 5},     {500, 10},    {1000, 15},   {2000, 20},   {5000, 30},        {10000, 60},
    {15000, 90},  {20000, 120}, {25000, 150}, {30000, 200}, {100000000, 250},
};
constexpr int32_t kListSizeHuge = 100;
constexpr int32_t kMaxListSize = 499;

// PPFACT by elements per column.
struct PpfactStep {
  float ratio_at_most;
  float value;
};
// Here the limit is inclusive: a ratio of exactly 4 takes 10.0. Ratios above 10 fall through to
// kPpfactDense.
constexpr PpfactStep kPpfactSteps[] = {{4.0f, 10.0f}, {5.0f, 5.0f}, {6.0f, 0.6f}, {8.0f, 0.5f}, {10.0f, 0.45f}};
constexpr float kPpfactDense = 0.35f;

constexpr double kBigmCeilingFactor = 5.0;
constexpr double kNoCutoff = 1e40;
constexpr double kDefaultAddcut = -1e-5;
constexpr int32_t kSmallProblemRows = 2500;
constexpr float kSparseElementsPerRow = 5.0f;
constexpr float kMostlyBinaryShare = 0.8f;
constexpr int32_t kIntegerPreprocessingSparseBinary = 7;
constexpr int32_t kIntegerPreprocessingDefault = 1;
constexpr int32_t kIterationCapPerRow = 3;
constexpr double kNoRemovalYet = 1e20;
constexpr int32_t kNoShiftsYet = 99999999;
// Residual infeasibility the end check may accept with the small-
// infeasibility rule (scaled terms); the final verdict is made unscaled.
constexpr double kAcceptedResidualSum = 0.001;
// Consecutive engine passes without an iteration before the run is given
// up as unfinished: every refactorisation request of the engines is made
// at most a few times in a row, so this only guards against a fault.
constexpr int32_t kIdlePassLimit = 64;

bool user_set_int(int n) { return integer_set_flags[n] > 0; }
bool user_set_double(int n) { return double_set_flags[n] > 0; }

bool search_has_nodes() { return search_node_count > 0; }

// Returns a reference into the control array, so an assignment through it changes the control
// itself. Code that changes the value must call set_bigm_ladder afterwards, or the ladder keeps
// the old one.
double& bigm() { return dcv(dc::BIGM); }
double& bigm_ceiling() { return dcv(dslot::kBigmCeiling); }

// The primal counts the infeasibilities of basic variables only, so a
// non-basic variable held at a value beyond one of its finite bounds would
// pass unseen into an optimal answer. Such a variable starts on the bound
// it passes; the basic values take up the difference.
void place_held_values_within_bounds() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  if (!x) return;
  const auto place = [&](int32_t k) {
    const int32_t s = status[k];
    // Only a non-basic position held at a value qualifies: one with PS_BASIC set, or without
    // PS_NONBASIC_BETWEEN, is left as it is.
    if ((s & (PS_BASIC | PS_NONBASIC_BETWEEN)) != PS_NONBASIC_BETWEEN) return;
    if ((s & PS_FINITE_LOWER) != 0 && x[k] < lower[k]) {
      // The mark and x change together. With PS_NONBASIC_BETWEEN gone, PS_AT_UPPER alone tells
      // which bound the position sits on, so it is cleared here and set in the branch for the
      // upper bound.
      status[k] = s & ~(PS_NONBASIC_BETWEEN | PS_AT_UPPER);
      x[k] = lower[k];
    } else if ((s & PS_FINITE_UPPER) != 0 && x[k] > upper[k]) {
      status[k] = (s & ~PS_NONBASIC_BETWEEN) | PS_AT_UPPER;
      x[k] = upper[k];
    } else {
      return;
    }
    ++primal_driver_stats.held_values_placed;
  };
  // Rows occupy positions 1 to nrow and columns store.first_col to nseq; the two ranges are walked
  // separately, so positions between them are not touched.
  for (int32_t i = 1; i <= nrow; ++i) place(i);
  for (int32_t j = store.first_col; j <= nseq; ++j) place(j);
}

}  // namespace

// Has the final word on an optimal end. With ninf at 0 it agrees at once; otherwise
// count_caller_violations decides, and a count of 0 still accepts the optimum although ninf is
// positive. On rejection status_letter becomes kLetterUnfinished, so the caller need not act on
// the return value.
bool confirm_feasible_optimum() {
  if (ninf == 0) return true;
  double largest = 0.0;
  const int32_t outside = count_caller_violations(largest);
  if (outside == 0) return true;
  ++primal_driver_stats.infeasible_optima;
  status_letter = kLetterUnfinished;
  begin_message(MSG_PRIMAL_INFEASIBLE_END);
  insert_message_int(outside);
  insert_message_real(largest);
  emit_message();
  return false;
}

// Doubles Big M while it is not above the ceiling, otherwise falls back to bigm_fallback and
// bigm_mode 0. The test comes before the doubling, so the value can pass the ceiling once: with a
// ceiling of 5000, 1000 goes to 2000, 4000 and 8000, and the next call drops it. The ladder is
// rebuilt in both cases.
void escalate_bigm() {
  if (bigm() <= bigm_ceiling()) {
    bigm() *= 2.0;
    ++primal_driver_stats.bigm_raises;
  } else {
    bigm() = bigm_fallback;
    bigm_mode = 0;
    ++primal_driver_stats.bigm_drops;
  }
  set_bigm_ladder();
  if (icv(ic::IFMSG) != 0) {
    begin_message(MSG_BIGM_CHANGED);
    insert_message_real(bigm());
    insert_message_int(static_cast<int32_t>(sense_factor));
    emit_message();
  }
}

namespace {

// Runs one engine pass for the current candidate_mode. Mode 1 uses the candidate list; otherwise
// the quadratic engine runs when there are quadratic elements and no infeasibility, and the
// reference-weight engine in the remaining cases. A change of mode made here takes effect on the
// driver's next pass, after a new inversion.
void run_engine(OptimiseMode mode, SimplexCall call, PrimalRunWatch& watch, int32_t& fatal) {
  if (candidate_mode == 1) {
    candidate_list_simplex(mode, call, watch, fatal);
    // With IPHSF at 0, the candidate list is given up once the factor has grown large against the
    // matrix. For nseq - first_col = 1000 and nelem = 3000 the right side is 15000, so the switch
    // comes when the two eta file figures add up to more than 3000.
    if (icv(ic::IPHSF) == 0 &&
        5.0 * (static_cast<double>(eta_file.u_file_end) + eta_file.invert_part_size) >
            3.0 * (static_cast<double>(nseq) - store.first_col) + 4.0 * static_cast<double>(nelem))
      candidate_mode = 0;
    if (candidate_mode == 0 || problem_state > PROBLEM_REFACTOR) {
      // The candidates and weights belong to the pass that has just ended, so they are dropped
      // when the engine changes or the run is ending.
      saved_leaving_row = 0;
      empty_candidate_list();
      reset_pricing_weights();
      // A feasible end of the candidate list on a quadratic problem is not the end of the run.
      // Setting PROBLEM_REFACTOR makes the driver loop continue, and the next pass goes to
      // qp_simplex.
      if (nqelem > 0 && ninf == 0 && candidate_mode == 0) problem_state = PROBLEM_REFACTOR;
    }
    return;
  }
  if (nqelem > 0 && ninf == 0)
    qp_simplex(mode, call, watch, fatal);
  else
    reference_weight_simplex(mode, call, watch, fatal);
}

// Row lists for the weighted engines; on failure the candidate list stays.
void ensure_row_lists() {
  if (candidate_mode != 0 || (problem_flags & PF_ROW_LISTS) != 0) return;
  // The factor arrays are released before the row lists are allocated. Nothing may use the old
  // factor after this; the driver calls invert_basis directly afterwards.
  free_factor_arrays();
  if (alloc_row_lists() != 0) {
    // A negative IPHSF makes tune_pricing_strategy return at once and disables the size test in
    // run_engine, so neither switches back to an engine that needs the row lists.
    icv(ic::IPHSF) = -1;
    candidate_mode = 1;
    begin_message(MSG_ROW_LISTS_NO_MEMORY);
    emit_message();
    return;
  }
  build_row_lists();
}

}  // namespace

// Fills five equally spaced steps from -2 to +2 times Big M: for 1000 they are -2000, -1000, 0,
// 1000 and 2000.
void set_bigm_ladder() {
  const double m = bigm();
  bigm_ladder[0] = -2.0 * m;
  for (int k = 1; k < 5; ++k) bigm_ladder[k] = bigm_ladder[k - 1] + m;
}

// Derives the candidate list length, the number of column sections and, unless the user set it,
// PPFACT. With 1200 columns, 6000 elements and RSP004 at 1 the list length is 20, giving 1200 / 20
// = 60 sections; the ratio 6000 / 1201 is just under 5, so PPFACT becomes 5.0.
void size_partial_pricing() {
  const int32_t n = nseq - store.first_col + 1;
  int32_t s = kListSizeHuge;
  for (const ListSizeStep& step : kListSizes) {
    if (n < step.below) {
      s = step.size;
      break;
    }
  }
  const double scaled = std::trunc(static_cast<double>(s) * dcv(dc::RSP004));
  // The clamp is made in double, before the cast, so a large RSP004 cannot overflow the integer.
  // The lower limit of 1 also keeps the division on the next line away from zero.
  candidate_list_size = static_cast<int32_t>(std::clamp(scaled, 1.0, static_cast<double>(kMaxListSize)));
  candidate_sections = std::max(1, n / candidate_list_size);
  if (!user_set_double(dc::PPFACT)) {
    // The added 1 and the floor of 0 keep the divisor positive when there are no structural
    // columns.
    const float r = static_cast<float>(nelem) / static_cast<float>(std::max(n, 0) + 1);
    float value = kPpfactDense;
    for (const PpfactStep& step : kPpfactSteps) {
      if (r <= step.ratio_at_most) {
        value = step.value;
        break;
      }
    }
    dcv(dc::PPFACT) = value;
  }
}

// Chooses the candidate list (1) or the weighted engines (0) from the shape of the problem and the
// running averages. The fewer columns per row, the lower the averages that turn the list off. For
// m = 100, n = 350, ninf = 0, c = 0.5 and b = 0.32, s is 0.37, above the 0.35 of the 3m branch, so
// the list goes off; with n = 450 the limit is 0.4 and s alone would not do it.
void tune_pricing_strategy() {
  if (icv(ic::IPHSF) < 0) return;
  const double m = nrow;
  const double n = nseq - store.first_col + 1;
  const double c = list_price_average;
  const double b = list_drop_average;
  const double s = 0.1 * c + b;
  const double d = column_count_average;
  bool on = true;
  // While shifts are active the list needs at least five columns per row, whatever the averages
  // say.
  if (shift_active != 0) on = n >= 5.0 * m;
  if (sections_fraction > 0.2) on = false;
  bool off = false;
  if (ninf == 0) {
    if (n > 50 * m)
      off = s > 0.99;
    else if (n > 30 * m)
      off = s > 0.9 || d > 0.9 * m;
    else if (n > 10 * m)
      off = c > 0.85 || 0.2 * c + b > 0.85 || d > 0.85 * m;
    else if (n > 8 * m)
      off = c > 0.85 || s > 0.8 || d > 0.8 * m;
    else if (n > 5 * m)
      off = c > 0.7 || s > 0.5 || d > 0.7 * m;
    else if (n > 4 * m)
      off = c > 0.7 || s > 0.4 || d > 0.7 * m || d > 2000;
    else if (n > 3 * m)
      off = c > 0.7 || s > 0.35 || d > 0.7 * m || d > 1800;
    else if (n > 2 * m)
      off = c > 0.7 || s > 0.3 || d > 0.65 * m || d > 1700;
    else if (n > m)
      off = c > 0.7 || s > 0.25 || d > 0.6 * m || d > 1600;
    else
      off = c > 0.7 || s > 0.2 || d > 0.4 * m || d > 1500;
  } else {
    // The limits are looser while infeasibilities remain, so the candidate list is kept longer
    // than in the feasible case; above 50 columns per row the averages do not turn it off at all.
    if (n > 50 * m)
      off = false;
    else if (n > 10 * m)
      off = s > 0.95 || d > 0.95 * m;
    else if (n > 8 * m)
      off = s > 0.9 || d > 0.9 * m;
    else if (n > 5 * m)
      off = s > 0.8 || d > 0.85 * m;
    else if (n > 4 * m)
      off = c > 0.8 || s > 0.7 || d > 0.8 * m;
    else if (n > 3 * m)
      off = c > 0.8 || s > 0.6 || d > 0.75 * m;
    else if (n > 2 * m)
      off = c > 0.8 || s > 0.5 || d > 0.7 * m;
    else if (n > m)
      off = c > 0.8 || s > 0.45 || d > 0.65 * m;
    else
      off = c > 0.8 || s > 0.4 || d > 0.6 * m;
  }
  candidate_mode = (on && !off) ? 1 : 0;
}

// Recomputes the entering reduced cost from the updated entering column, which must already be in
// the work vector with its list and count. The result is 0 when the priced value holds, 1 when Big
// M was changed, and 3 when the two values disagree. On all three paths entering_reduced_cost is
// replaced by the new value.
void check_entering_infeasibility(int32_t& result) {
  result = 0;
  OneBased<double> alpha = work_vector();
  OneBased<int32_t> list = work_list();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> marks = int_array(ARR_ROW_TYPE);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const int32_t q = entering_column;
  // The work vector is in the entering direction, so the column's own cost has to take the
  // matching sign before the basic costs are subtracted.
  double c = entering_sign == 1 ? -cost[q] : cost[q];
  double s = 0.0;
  for (int32_t n = 1; n <= factor.work_vector_count; ++n) {
    const int32_t i = list[n];
    const double a = alpha[i];
    c -= a * cost[header[i]];
    // s is the net change of infeasibility per unit step. An entry of 2 in a row marked below and
    // one of 0.5 in a row marked above give 2 - 0.5 = 1.5; positive means that the step makes
    // things worse.
    if ((marks[i] & RF_INFEAS_BELOW) != 0) s += a;
    if ((marks[i] & RF_INFEAS_ABOVE) != 0) s -= a;
  }
  double d = s * bigm();
  const bool pure_phase1 = ninf > 0 && bigm_mode == 0;
  // The objective moves at this rate in every phase; the log shows it.
  entering_objective_rate = c;
  if (!pure_phase1) {
    // The column lowers the composite cost at best by its true objective while infeasibility
    // grows, so Big M is too small against that objective. d still carries the multiplier from
    // before the change, and the caller sees result 1.
    if (d > 0.0) {
      escalate_bigm();
      result = 1;
      entering_reduced_cost = d;
      return;
    }
    d += c * sense_factor;
  }
  const double priced = entering_reduced_cost;
  const double tol = dcv(dc::ZTOLDJ);
  const int32_t idbdc = icv(ic::IDBDC);
  bool failed = false;
  if (idbdc > 0) {
    // The comparison is >=, so a recomputed value of exactly 0 counts as failed in both tests,
    // even when the priced value is 0 too. A negative IDBDC skips both tests.
    failed = std::fabs(priced - d) >= std::fabs(d * tol);
  } else if (idbdc == 0 && (pure_phase1 || d > -100.0 * tol)) {
    double m = -d;
    // Allows for the rounding of a value built from Big M terms. In pure phase 1 with Big M 1000,
    // tolerance 1e-6 and d = -1, m is raised from 1 to 1000 and a difference below 0.001 passes,
    // where IDBDC > 0 would allow only 1e-6.
    if (tol * bigm() < m && m < bigm()) m = bigm();
    failed = std::fabs(priced - d) >= std::fabs(m * tol);
  }
  if (failed) {
    result = 3;
    if (icv(ic::IFMSG) != 0) {
      begin_message(MSG_REDUCED_COST_CHECK);
      insert_message_int(itcnt);
      insert_message_int(q);
      insert_message_real(d);
      insert_message_real(priced);
      emit_message();
    }
  }
  entering_reduced_cost = d;
}

// Puts controls and run state at their start values. Cutoffs and integer settings are defaulted
// only below OPT_REOPTIMISE with no search nodes, so a search in progress keeps its own, and a
// control set by the user is left alone. The shift removal history and the invert pivot threshold
// are reset only for SimplexCall::kRun.
void prepare_simplex_tolerances(OptimiseMode mode, SimplexCall call) {
  if (mode < OPT_REOPTIMISE && !search_has_nodes()) {
    if (!user_set_double(dc::CUTOFF)) dcv(dc::CUTOFF) = sense_factor * kNoCutoff;
    if (!user_set_double(dc::ADDCUT)) dcv(dc::ADDCUT) = sense_factor * kDefaultAddcut;
    if (!user_set_int(ic::IFINTP)) {
      // Both tests are strict. With 1000 rows, 4000 elements and 900 binaries among 1000 columns,
      // 4000 < 5000 and 900 > 800, so the sparse binary setting is taken.
      const bool sparse = nrow < kSmallProblemRows &&
                          static_cast<float>(nelem) < kSparseElementsPerRow * static_cast<float>(nrow);
      const bool mostly_binary =
          static_cast<float>(search_record.binary_count) > kMostlyBinaryShare * static_cast<float>(ncols());
      icv(ic::IFINTP) = sparse && mostly_binary ? kIntegerPreprocessingSparseBinary : kIntegerPreprocessingDefault;
    }
    if (!user_set_int(ic::ITCH)) icv(ic::ITCH) = kIterationCapPerRow * nrow;
    // Copied after the CUTOFF default above, so that OBJTAR receives the final value.
    dcv(dc::OBJTAR) = dcv(dc::CUTOFF);
    check_stop_request();
  }
  problem_state = PROBLEM_RUNNING;
  shift_count = 0;
  perturbation_phase = PERTURBATION_SHIFTING;
  if (call == SimplexCall::kRun) {
    dcv(dslot::kSuminfAtRemoval) = kNoRemovalYet;
    // At itcnt 0 the distance from this mark is already ISHFMX, as if the last removal lay a full
    // interval back.
    itcnt_at_removal = -static_cast<int64_t>(icv(ic::ISHFMX));
    shifts_at_removal = kNoShiftsYet;
  }
  if (user_set_int(ic::IFBIGM)) {
    bigm_mode = icv(ic::IFBIGM);
    if (bigm_mode == 0) bigm() = bigm_fallback;
  }
  if (call == SimplexCall::kRun) dcv(dslot::kInvertPivotThreshold) = dcv(dc::ZTOLRI);
  drop_rejection_marks();
  entering_reduced_cost = 0.0;
  leaving_variable = 0;
  entering_column = 0;
  perturbation_size = dcv(dc::PETURB);
  entering_sign = 0;
  nnegdj = 0;
  saved_leaving_row = 0;
  candidate_rejected = 0;
  status_letter = kLetterIterating;
  // Stands for "not yet known to be feasible": until a real count replaces it, the tests for ninf
  // == 0 fail and the quadratic engine is not chosen.
  ninf = 1;
  problem_state = PROBLEM_RUNNING;
  stall_count = 0;
}

// Needs a loaded problem; otherwise it reports MSG_NO_PROBLEM and returns. The settings come
// first, then the position marks and bounds, then the basic values, because each stage reads what
// the one before has set.
void primal_simplex(OptimiseMode mode, SimplexCall call) {
  column_count_average = 0.0;
  list_drop_average = 0.0;
  list_price_average = 0.0;
  pricing_pass_count = 0;
  if (problem_state <= PROBLEM_NONE) {
    report_plain_error(MSG_NO_PROBLEM);
    return;
  }
  bigm_ceiling() = kBigmCeilingFactor * bigm();
  size_partial_pricing();
  candidate_mode = icv(ic::IPHSF) < 1 ? 1 : 0;
  // The weighted engines need row lists, and building them releases the factor arrays. Marking the
  // factor invalid keeps the INOINV shortcut below from relying on it.
  if (candidate_mode == 0 && (problem_flags & PF_ROW_LISTS) == 0) problem_flags &= ~PF_FACTOR_VALID;
  empty_candidate_list();
  next_section = 1;
  lp_algorithm = kAlgorithmPrimal;
  phase1_marker = 0;
  reset_primal_engine_state();
  prepare_simplex_tolerances(mode, call);
  check_stop_request();

  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  // A free position out of the basis may move either way: held at its
  // value it is priced both ways. A row's slack is free once the row is
  // made N; left without the mark, a dual of either sign on it passed for
  // optimal.
  if (mode < OPT_REOPTIMISE) {
    const auto hold_free = [&](int32_t p) {
      if ((status[p] & (PS_FREE | PS_BASIC)) == PS_FREE) status[p] |= PS_NONBASIC_BETWEEN;
    };
    for (int32_t i = 1; i <= nrow; ++i) hold_free(i);
    for (int32_t j = store.first_col; j <= nseq; ++j) hold_free(j);
  }
  place_held_values_within_bounds();
  // Reoptimisation starts from the Big M that recompute_objective saved at the end of the last run
  // in another mode, not from a value raised since.
  if (mode == OPT_REOPTIMISE) bigm() = bigm_at_start;
  if (user_set_int(ic::IFBIGM)) {
    bigm_mode = icv(ic::IFBIGM);
    if (bigm_mode == 0) bigm() = bigm_fallback;
  }
  // Big M may have been replaced just above or in prepare_simplex_tolerances, so the ladder is
  // rebuilt once the value is settled.
  set_bigm_ladder();
  reset_pricing_weights();
  // The per-position stamps of the row-copy update and the curvature marks
  // of the quadratic engine start clear.
  if (OneBased<int32_t> stamps = int_array(ARR_SCALE_WORK))
    for (int32_t p = 1; p <= nseq; ++p) stamps[p] = 0;
  if (std::fabs(perturbation_size) > dcv(dc::ZTETA) && shift_active == 0 && call == SimplexCall::kRun) apply_rhs_shift();

  bool skip_invert = false;
  // With INOINV positive and a valid factor the first pass keeps that factor and only the basic
  // values are recomputed. Later passes of the loop invert as usual.
  if (icv(ic::INOINV) > 0 && (problem_flags & PF_FACTOR_VALID) != 0) {
    OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
    OneBased<double> upper = real_array(ARR_UPPER);
    OneBased<double> basic_upper = real_array(ARR_BASIC_UPPER);
    for (int32_t i = 1; i <= nrow; ++i) {
      const int32_t v = header[i];
      // basic_upper is indexed by basis row and upper by variable, so the bound is fetched through
      // the header; kInfinity stands for a missing bound.
      basic_upper[i] = (status[v] & PS_FINITE_UPPER) != 0 ? upper[v] : kInfinity;
    }
    compute_basic_values();
    check_basic_feasibility();
    skip_invert = true;
  } else {
    set_basis_header();
  }

  // Every run starts its watch empty: a state of an earlier run (another
  // node of a search, where itcnt runs on) is no repeat of this one. The
  // drop tolerance a way out lowered is the caller's again when it ends.
  PrimalRunWatch watch;
  // Being a destructor, it also runs on the early return after a failed inversion. outer_careful
  // must be captured before primal_careful_steps is cleared below, or the caller's setting would
  // be lost. A negative kept_drop_tolerance means that there is nothing to put back.
  struct DropToleranceBack {
    PrimalRunWatch& watch;
    bool outer_careful = primal_careful_steps;
    ~DropToleranceBack() {
      if (watch.kept_drop_tolerance >= 0.0) dcv(dc::ZTETA) = watch.kept_drop_tolerance;
      primal_careful_steps = outer_careful;
    }
  } drop_tolerance_back{watch};
  primal_careful_steps = false;
  int32_t idle_passes = 0;
  for (;;) {
    if (!skip_invert) {
      ensure_row_lists();
      factor.factor_permuted = 0;
      invert_basis(InvertReason::kFactorInvalid);
      if (status_code != STATUS_OK) {
        // A failed inversion ends the run here, without the end check or recompute_objective; the
        // row lists are given back first.
        if ((problem_flags & PF_ROW_LISTS) != 0) free_row_lists();
        return;
      }
      if (candidate_mode == 1 && nqelem > 0 && ninf == 0) {
        candidate_mode = 0;
        continue;
      }
      const int32_t itrlog = icv(ic::ITRLOG);
      if (itrlog != 0 && std::abs(itrlog) != kQuietIterationLog && status_code == STATUS_OK && itcnt == 0)
        iteration_log(1);
    }
    skip_invert = false;

    const int32_t itcnt_before = itcnt;
    int32_t fatal = 0;
    run_engine(mode, call, watch, fatal);
    if (fatal != 0) break;
    if (problem_state <= PROBLEM_REFACTOR) {
      // One iteration made by the engine resets the count. The 64th idle pass in a row still
      // continues; the 65th ends the run as unfinished.
      idle_passes = itcnt == itcnt_before ? idle_passes + 1 : 0;
      if (idle_passes <= kIdlePassLimit) continue;
      ++primal_driver_stats.idle_stops;
      status_letter = kLetterUnfinished;
      problem_state = PROBLEM_RUN_ENDED;
      break;
    }
    idle_passes = 0;
    if ((primal_end_flags & PEF_END_CHECK_MADE) == 0 && mode < OPT_REOPTIMISE &&
        (status_letter == kLetterUnbounded || status_letter == kLetterOptimal)) {
      // Set before the check, so that while the mark stands a second end is accepted as it is and
      // the loop cannot be sent round again for the same reason.
      primal_end_flags |= PEF_END_CHECK_MADE;
      flag_infinite_bounds();
      if (ninf > 0) {
        const bool accepted =
            dcv(dc::SUMINF) <= kAcceptedResidualSum && (primal_end_flags & PEF_SMALL_INFEASIBILITY) != 0;
        if (!accepted) {
          ++primal_driver_stats.end_rechecks;
          problem_state = PROBLEM_RUNNING;
          status_letter = kLetterIterating;
          // The run resumes with a fresh inversion, and the end status is cleared because the
          // recount found infeasibilities that the engine had not seen.
          phase1_marker = 0;
          continue;
        }
        problem_state = PROBLEM_RUN_ENDED;
      }
    }
    break;
  }
  if (status_letter == kLetterOptimal) confirm_feasible_optimum();
  recompute_objective(mode);
}

// Rebuilds the objective from the bounds and values of the non-basic columns and hands over to
// compute_objective_value. Except in OPT_REOPTIMISE it first updates ADDCUT, saves Big M for a
// later reoptimisation and writes a last log line where one is due.
void recompute_objective(OptimiseMode mode) {
  if (mode != OPT_REOPTIMISE) {
    if (free_columns_boxed != 0) clear_candidate_flags();
    if (!search_has_nodes()) {
      const double scale = dcv(kObjectiveScaleSlot);
      const double unscale = scale != 0.0 ? 1.0 / scale : 1.0;
      const double limit = -(dcv(dc::PERCUT) * 0.01 * std::fabs(objval) * unscale);
      // Multiplying by sense_factor on both sides lets one min serve both directions. With PERCUT
      // 0.01 and objval 20000 unscaled the limit is -2: sense 1 turns an ADDCUT of -1e-5 into -2,
      // and sense -1 turns 1e-5 into 2.
      dcv(dc::ADDCUT) = sense_factor * std::min(sense_factor * dcv(dc::ADDCUT), limit);
    }
    bigm_at_start = bigm();
    // Avoids printing the last iteration twice. With ITRLOG 50 a run ending at iteration 120 gets
    // an extra line, one ending at 100 does not.
    const int32_t itrlog = icv(ic::ITRLOG);
    bool final_line = false;
    if (itrlog == 0)
      final_line = true;
    else if (std::abs(itrlog) != kQuietIterationLog)
      final_line = itcnt % itrlog != 0;
    else
      final_line = itcnt == 0 || update_count > 0;
    if (final_line) iteration_log(1);
  }
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  double nonbasic = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const int32_t s = status[j];
    // Basic columns are not part of this sum, and fixed ones are summed separately by
    // fixed_columns_objective_constant.
    if ((s & (PS_BASIC | PS_FIXED)) != 0) continue;
    double value = 0.0;
    // A free column counts only when it is held at a value.
    if ((s & PS_NONBASIC_BETWEEN) != 0)
      value = x[j];
    else if ((s & PS_FREE) != 0)
      continue;
    else if ((s & PS_AT_UPPER) != 0)
      value = upper[j];
    else
      value = lower[j];
    if (value != 0.0) nonbasic += cost[j] * value;
  }
  dcv(dslot::kNonbasicObjective) = nonbasic;
  // compute_objective_value is run under the primal setting whichever algorithm was current, and
  // the caller's value is put back afterwards.
  const int32_t kept_algorithm = lp_algorithm;
  lp_algorithm = kAlgorithmPrimal;
  const double scale = dcv(kObjectiveScaleSlot);
  if (scale != 0.0 && scale != 1.0) {
    dcv(kObjectiveConstantSlot) /= scale;
    dcv(kSecondObjectiveConstantSlot) /= scale;
  }
  compute_objective_value();
  lp_algorithm = kept_algorithm;
}

// Gathers the cost of the fixed columns, which recompute_objective leaves out. The lower bound
// serves as the value because a fixed column has only one. The slot is overwritten, not added to.
void fixed_columns_objective_constant() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<double> lower = real_array(ARR_LOWER);
  double sum = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if ((status[j] & PS_FIXED) != 0) sum += cost[j] * lower[j];
  dcv(kSecondObjectiveConstantSlot) = sum;
}

// Brings the marks of the columns into line with the stored bounds: a finite bound without its
// mark gains it and the column stops being free. Marks for finite bounds are only added, not
// removed, and rows are not visited. The closing recount lets ninf reflect the bounds that have
// just become visible.
void flag_infinite_bounds() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    int32_t s = status[j];
    if ((s & PS_FINITE_UPPER) == 0 && upper[j] < kInfinity) s = (s | PS_FINITE_UPPER) & ~PS_FREE;
    if ((s & PS_FINITE_LOWER) == 0 && lower[j] > -kInfinity) s = (s | PS_FINITE_LOWER) & ~PS_FREE;
    status[j] = s;
  }
  check_basic_feasibility();
}

// Does nothing while the solution is current. An invalid factor is first rebuilt by
// invert_current_basis; reinvert_and_recompute then runs in either case.
void refresh_factor() {
  if ((problem_flags & PF_SOLUTION_CURRENT) != 0) return;
  if ((problem_flags & PF_FACTOR_VALID) == 0) {
    invert_current_basis();
  }
  reinvert_and_recompute();
}

namespace {

// Restores both globals at the kPrimal reset stage. primal_simplex does not clear
// primal_driver_stats, so its counters add up over successive runs until this reset.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kPrimal, column_count_average, [] { column_count_average = 0.0; }),
        state_reset(ResetStage::kPrimal, primal_driver_stats, [] { primal_driver_stats = PrimalDriverStats{}; }),
    }};

}  // namespace

}  // namespace kl
