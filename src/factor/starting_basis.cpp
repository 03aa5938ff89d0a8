/*
 * Puts a starting basis into the status words and header, fits the non-basic status bits to the
 * bounds, tests the basic values against theirs, and computes duals, reduced costs and x from a
 * factor. The routines share global arrays indexed by position, rows first and columns from
 * store.first_col, and the work vector that BTRAN solves in place. Replacing the basis clears
 * PF_FACTOR_VALID, and reinvert_and_recompute inverts again when it finds that bit off. Its order
 * matters: x first, then the basic costs, the BTRAN, and last the column reduced costs.
 */
#include "factor/starting_basis.h"

#include <algorithm>
#include <cmath>

#include "factor/basis.h"
#include "factor/invert.h"
#include "problem/basis_header.h"
#include "problem/quadratic_terms.h"
#include "problem/scaling.h"
#include "factor/solves.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"

namespace kl {

namespace {

// With none of these bits set a position is non-basic at its lower bound, so clearing this mask is
// how the routines below put a variable there.
constexpr uint32_t kNonbasicBits = PS_BASIC | PS_AT_UPPER | PS_NONBASIC_BETWEEN;  // 0x106
constexpr uint32_t kBoundSideBits = PS_AT_UPPER | PS_NONBASIC_BETWEEN;          // 0x104
constexpr uint32_t kInfeasibilityBits = RF_INFEAS_ABOVE | RF_INFEAS_BELOW;      // 0x30

void set_value(int32_t variable, double value) {
  OneBased<double> x = real_array(ARR_X);
  if (x) x[variable] = value;
}

// Costs of the basic variables, negated, into the work vector (state 1). In
// the primal's phase 1 without big-M the costs are 0, and rows marked
// infeasible carry the big-M penalty. With gradient, a quadratic column's
// cost is its gradient c + Qx at x.
void load_basic_costs(bool gradient) {
  // Cleared before the fill, since the clear goes by the old state and the loop writes only
  // factor_dimension entries. The state set at the end marks the vector as dense.
  clear_work_vector();
  OneBased<double> x = work_vector();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<int32_t> marks = int_array(ARR_ROW_TYPE);
  const double sense = dcv(dc::SENSE_FACTOR);
  const bool primal = algorithm_kind() == 0;
  const bool use_costs = !primal || ninf == 0 || bigm_mode == 1;
  for (int32_t i = 1; i <= factor.factor_dimension; ++i) {
    const int32_t b = header[i];
    double value = use_costs ? -sense * cost[b] : 0.0;
    if (use_costs && gradient && (static_cast<uint32_t>(status[b]) & PS_QUADRATIC) != 0)
      value -= sense * quadratic_gradient(b);
    if (primal) {
      // With sense 1, cost 3 and a value below its bound, the entry is -3 + BIGM in big-M mode and
      // BIGM alone in pure phase 1. A value above its bound takes the penalty with the other sign.
      if ((marks[i] & RF_INFEAS_BELOW) != 0) value += dcv(dc::BIGM);
      if ((marks[i] & RF_INFEAS_ABOVE) != 0) value -= dcv(dc::BIGM);
    }
    x[i] = value;
  }
  factor.work_vector_state = WV_CLEAR_ALL;
}

}  // namespace

void absorb_shift(int32_t j, double d) {
  OneBased<double> rhs = real_array(ARR_WORK_RHS);
  if (!rhs) return;
  if (j < store.first_col) {
    rhs[j] += d;
    return;
  }
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  // A shift of d = 0.5 with an entry of 4 in row 2 adds 2 to rhs[2]. A slack, handled above, has
  // the single entry 1 in its own row.
  for (int32_t k = start[j]; k < start[j + 1]; ++k) rhs[elem_row[k]] += d * elem_value[k];
}

void restore_working_rhs() {
  OneBased<double> work_rhs = real_array(ARR_WORK_RHS);
  OneBased<double> rhs = real_array(ARR_RHS);
  if (work_rhs && rhs)
    for (int32_t i = 1; i <= nrow; ++i) work_rhs[i] = rhs[i];
}

// Maps 3, 4 and 5 to 0, 1 and 2 and leaves smaller values alone, so 4 gives 1, the dual.
int32_t algorithm_kind() { return lp_algorithm >= 3 ? lp_algorithm - 3 : lp_algorithm; }

void set_slack_basis() {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t i = 1; i <= nrow + spare_rows_left; ++i) {
    header[i] = i;
    status[i] = static_cast<int32_t>((static_cast<uint32_t>(status[i]) & ~kNonbasicBits) | PS_BASIC);
  }
  for (int32_t j = store.first_col; j <= nseq; ++j)
    status[j] = static_cast<int32_t>(static_cast<uint32_t>(status[j]) & ~kNonbasicBits);
  // The eta file still describes the previous basis, so it must not be used for a solve until the
  // next invert.
  problem_flags &= ~PF_FACTOR_VALID;
}

bool set_basis(const std::vector<int32_t>& basic, const std::vector<int32_t>& at_upper) {
  if (spare_rows_left != 0 || basic.size() != static_cast<size_t>(std::max(nrow, 0))) return false;
  // Marks the positions already given to a row, so that a repeat in basic, or a basic position
  // listed again in at_upper, is refused. The tests run before the first write, which is why a
  // refusal leaves header and status as they were.
  std::vector<bool> taken(static_cast<size_t>(std::max(nseq, 0)) + 1, false);
  for (const int32_t k : basic) {
    if (k < 1 || k > nseq || (k > nrow && k < store.first_col) || taken[static_cast<size_t>(k)]) return false;
    taken[static_cast<size_t>(k)] = true;
  }
  for (const int32_t k : at_upper)
    if (k < 1 || k > nseq || taken[static_cast<size_t>(k)]) return false;
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const auto clear = [&](int32_t k) {
    status[k] = static_cast<int32_t>(static_cast<uint32_t>(status[k]) & ~kNonbasicBits);
  };
  // The old bits go before new ones are set; otherwise a variable leaving the basis would stay
  // marked basic beside its replacement.
  for (int32_t i = 1; i <= nrow; ++i) clear(i);
  for (int32_t j = store.first_col; j <= nseq; ++j) clear(j);
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t k = basic[static_cast<size_t>(i - 1)];
    header[i] = k;
    status[k] = static_cast<int32_t>(static_cast<uint32_t>(status[k]) | PS_BASIC);
  }
  for (const int32_t k : at_upper) status[k] = static_cast<int32_t>(static_cast<uint32_t>(status[k]) | PS_AT_UPPER);
  problem_flags &= ~PF_FACTOR_VALID;
  return true;
}

void count_inequality_rows() {
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  inequality_row_count = 0;
  for (int32_t i = 1; i <= nrow; ++i)
    if ((row_type[i] & (ROW_G | ROW_L)) != 0) ++inequality_row_count;
}

void normalise_status_flags() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  count_inequality_rows();
  // A variable held at a value beyond one of its bounds goes to that bound;
  // within them it stays at its value.
  const auto place_held = [&](int32_t k, uint32_t s) {
    // Without an x array the held value counts as 0. For bounds 2 and 5, a value of 7 goes to the
    // upper side, 1 to the lower side, and 3 keeps its bits.
    const double value = x ? x[k] : 0.0;
    if (value > upper[k]) return (s & ~kBoundSideBits) | PS_AT_UPPER;
    if (value < lower[k]) return s & ~kBoundSideBits;
    return s;
  };
  for (int32_t i = 1; i <= nrow; ++i) {
    uint32_t s = static_cast<uint32_t>(status[i]);
    if ((s & PS_BASIC) != 0) continue;
    if ((s & PS_AT_UPPER) != 0) {
      if ((s & PS_FINITE_UPPER) == 0) s &= ~PS_AT_UPPER;
    } else if ((s & PS_NONBASIC_BETWEEN) != 0) {
      // A slack the quadratic engine stopped between its bounds (an optimum
      // inside the row's range) keeps its value: taken for one at its bound
      // while 0x100 stayed, the basic values were computed with the slack at
      // the bound and the engine's x with it held, and a solve from that
      // optimum went round for millions of iterations.
      s = place_held(i, s);
    } else if ((s & PS_FREE) == 0 && (s & PS_FINITE_LOWER) == 0 && (s & PS_FINITE_UPPER) != 0) {
      // Only the upper bound is finite here, so the absence of side bits would place the slack at
      // a lower bound it does not have.
      s |= PS_AT_UPPER;
    }
    status[i] = static_cast<int32_t>(s);
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    uint32_t s = static_cast<uint32_t>(status[j]);
    if ((s & PS_BASIC) != 0) {
      s &= ~PS_NONBASIC_BETWEEN;
    } else if ((s & PS_FREE) != 0) {
      // A free column has no bound to rest on, so it is held at whatever x it has.
      s = (s & ~kBoundSideBits) | PS_NONBASIC_BETWEEN;
    } else if ((s & PS_AT_UPPER) != 0) {
      s &= ~PS_NONBASIC_BETWEEN;
      if ((s & PS_FINITE_UPPER) == 0) {
        s &= ~PS_AT_UPPER;
        if ((s & PS_FINITE_LOWER) == 0) {
          // Neither bound is finite although the column is not flagged free, so it is held between
          // them, and its value is set to 0 because there is no bound to take one from.
          s |= PS_NONBASIC_BETWEEN;
          set_value(j, 0.0);
        }
      }
    } else if ((s & PS_NONBASIC_BETWEEN) != 0) {
      s = place_held(j, s);
    } else if ((s & PS_FINITE_LOWER) == 0 && (s & PS_FINITE_UPPER) != 0) {
      s |= PS_AT_UPPER;
    }
    status[j] = static_cast<int32_t>(s);
  }
}

void check_basic_feasibility() {
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<int32_t> marks = int_array(ARR_ROW_TYPE);
  // Without rows there is no basic value to hold (and no block to hold it):
  // the basis is feasible.
  if (nrow == 0) {
    previous_ninf = ninf;
    ninf = 0;
    dcv(dc::SUMINF) = 0.0;
    low_value_count = 0;
    return;
  }
  if (!values || !marks) return;
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  previous_ninf = ninf;
  ninf = 0;
  double& suminf = dcv(dc::SUMINF);
  suminf = 0.0;
  low_value_count = 0;
  const double t = dcv(dc::ZTOLZE);
  const double shift_limit = dcv(dc::ZTOLZS);
  // Shifts are for the primal after a check that found nothing infeasible, which is why
  // previous_ninf is saved before ninf is reset.
  const bool shifting = algorithm_kind() == 0 && previous_ninf == 0 && perturbation_phase >= PERTURBATION_SHIFTING;
  auto shift_onto = [&](int32_t i, int32_t j, double bound) {
    // The right-hand side is adjusted first because the shift is measured from the old value:
    // -0.0005 against a bound of 0 gives d = 0.0005.
    absorb_shift(j, bound - values[i]);
    values[i] = bound;
    // The first shift takes the count from 0 to 2; later ones add 1.
    shift_count = std::max(shift_count, 1) + 1;
    marks[i] &= ~kInfeasibilityBits;
  };
  auto mark_infeasible = [&](int32_t i, uint32_t bit, double amount) {
    ++ninf;
    marks[i] = static_cast<int32_t>((static_cast<uint32_t>(marks[i]) & ~kInfeasibilityBits) | bit);
    suminf += amount;
  };
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t j = header[i];
    if ((status[j] & PS_FREE) != 0) {
      marks[i] = static_cast<int32_t>((static_cast<uint32_t>(marks[i]) & ~kInfeasibilityBits) | RF_FREE_BASIC);
      continue;
    }
    marks[i] &= ~RF_FREE_BASIC;
    const double value = values[i];
    // For example, with a lower bound of 0, t = 1e-6 and a shift limit of 1e-3, a value of -5e-7
    // passes, -5e-4 is shifted when shifting is on, and -0.01 is infeasible by 0.01.
    if ((status[j] & PS_FINITE_LOWER) != 0 && value <= lower[j] - t) {
      if (shifting && value > lower[j] - shift_limit)
        shift_onto(i, j, lower[j]);
      else
        mark_infeasible(i, RF_INFEAS_BELOW, lower[j] - value);
      continue;
    }
    if (value < t) ++low_value_count;
    if ((status[j] & PS_FINITE_UPPER) != 0 && value > upper[j] + t) {
      if (shifting && value <= upper[j] + shift_limit)
        shift_onto(i, j, upper[j]);
      else
        mark_infeasible(i, RF_INFEAS_ABOVE, value - upper[j]);
      continue;
    }
    marks[i] &= ~kInfeasibilityBits;
  }
  if (perturbation_phase == PERTURBATION_APPLIED && ninf == 0) perturbation_phase = PERTURBATION_SHIFTING;
  if (icv(ic::IFMSG) > 2) {
    begin_message(MSG_BASIC_FEASIBILITY_DEBUG);
    insert_message_int(itcnt);
    insert_message_real(dcv(dslot::kDebugValue111));
    insert_message_real(suminf);
    insert_message_real(dcv(dc::OBJVAL));
    emit_message();
  }
}

void clear_mark_bits() {
  if (marks_exist == 0) return;
  marks_exist = 0;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t i = 1; i <= nrow; ++i) status[i] &= ~PS_MARK;
  for (int32_t j = store.first_col; j <= nseq; ++j) status[j] &= ~PS_MARK;
}

void compute_duals() {
  OneBased<double> y = work_vector();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const bool factor_valid = (problem_flags & PF_FACTOR_VALID) != 0;
  if (factor_valid) {
    clear_work_vector();
    const double sense = dcv(dc::SENSE_FACTOR);
    for (int32_t i = 1; i <= factor.factor_dimension; ++i) y[i] = -sense * cost[header[i]];
    factor.work_vector_state = WV_CLEAR_ALL;
    basis_btran_work_vector();
  }
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> index = int_array(ARR_FACTOR_INDEX);
  OneBased<float> pairs = float_array(ARR_ROW_PRICES);
  const double g = dcv(dc::RTOLPS) * dcv(kObjectiveScaleSlot);
  const double drop = dcv(dc::ZTETA);
  // A permuted factor leaves y in its own order. ARR_FACTOR_INDEX leads from a row to its place in
  // y, whereas ARR_FACTOR_ROWS, used in reinvert_and_recompute, leads from a place back to its
  // row.
  const bool permuted = factor.factor_permuted != 0 && index;
  for (int32_t i = 1; i <= nrow; ++i) {
    const double s = scale_power(2 * kNeutralScaleExponent - scale_exponent(status[i]));
    const double lower_bound = (status[i] & PS_FINITE_UPPER) != 0 ? -g * s : 0.0;
    const double upper_bound = (status[i] & PS_FINITE_LOWER) != 0 ? g * s : 0.0;
    // Without a valid factor there are no duals to speak of: they count as 0.
    double dual = factor_valid ? y[permuted ? index[i] : i] : 0.0;
    if (std::fabs(dual) < drop) dual = 0.0;
    // The first half of the pairs is never negative and the second never positive. For a row with
    // only a finite lower bound and g * s = 0.01, a dual of -0.3 gives the pair 0.01 and -0.3, and
    // a dual of 0.5 gives 0.5 and 0.
    pairs[i] = static_cast<float>(std::max(dual, upper_bound));
    pairs[nrow + i] = static_cast<float>(std::min(dual, lower_bound));
  }
}

void invert_current_basis() {
  const int32_t quiet = icv(ic::IQUIET);
  icv(ic::IQUIET) = 1;
  factor.factor_permuted = 0;
  // The header is rebuilt from the status words before the invert reads it. No result is returned,
  // so a caller has to test PF_FACTOR_VALID afterwards, as reinvert_and_recompute does.
  set_basis_header();
  invert_basis(InvertReason::kRecompute);
  icv(ic::IQUIET) = quiet;
}

void set_basic_and_column_values() {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  for (int32_t i = 1; i <= nrow; ++i) x[header[i]] = values[i];
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const uint32_t s = static_cast<uint32_t>(status[j]);
    // A column held between its bounds is passed over because its value cannot be derived from its
    // status; x is the only place that holds it.
    if ((s & (PS_BASIC | PS_NONBASIC_BETWEEN)) == 0) x[j] = (s & PS_AT_UPPER) != 0 ? upper[j] : lower[j];
  }
}

void reinvert_and_recompute() {
  if ((problem_flags & PF_NO_BASIS) != 0) return;
  if ((problem_flags & PF_FACTOR_VALID) == 0) {
    invert_current_basis();
    if ((problem_flags & PF_FACTOR_VALID) == 0) return;
  }
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  // Every value first: a quadratic objective's costs are its gradient
  // c + Qx at the point the basis gives. The quadratic engine's own reduced
  // costs are those of its last pricing, which passes over the basic and
  // fixed positions, so they are recomputed here like a linear program's.
  set_basic_and_column_values();
  // The call above leaves non-basic rows alone, so they get their values here, before the gradient
  // is taken; a row held between its bounds keeps its x.
  for (int32_t i = 1; i <= nrow; ++i) {
    if ((status[i] & PS_BASIC) != 0) continue;
    if ((status[i] & PS_AT_UPPER) != 0)
      x[i] = upper[i];
    else if ((status[i] & PS_NONBASIC_BETWEEN) == 0)
      x[i] = 0.0;
  }
  // The gradient is used only at a feasible point. The same flag goes to the basic costs and the
  // column loop below, so that both price the same objective.
  const bool gradient = nqelem > 0 && ninf == 0;
  load_basic_costs(gradient);
  basis_btran_work_vector();

  OneBased<double> y = work_vector();
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<int32_t> rows = int_array(ARR_FACTOR_ROWS);
  const bool permuted = factor.factor_permuted != 0 && rows;
  // Puts the solution into row order, since the column loop looks it up by the row numbers in
  // elem_row.
  for (int32_t k = 1; k <= nrow; ++k) d[permuted ? rows[k] : k] = y[k];

  const bool infeasible = lp_status == LP_INFEASIBLE;
  const double bigm = dcv(dc::BIGM);
  // The penalties entered the solve as multiples of BIGM, so the division brings the row values
  // back to a unit penalty per infeasibility.
  if (infeasible && algorithm_kind() == 0 && dcv(dc::ZTETA) <= bigm)
    for (int32_t i = 1; i <= nrow; ++i) d[i] /= bigm;

  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const double sense = dcv(dc::SENSE_FACTOR);
  // In pure phase 1 the basic costs were loaded as 0, so the columns must leave theirs out as
  // well.
  const bool with_costs = !(infeasible && bigm_mode == 0);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    double dj = 0.0;
    // The solve began from negated costs, so the products are added to the cost: a row value of
    // -3, an entry of 2 and a cost of 5 with sense 1 give dj = -6 + 5 = -1.
    for (int32_t k = start[j]; k < start[j + 1]; ++k) dj += d[elem_row[k]] * elem_value[k];
    if (with_costs) dj += sense * cost[j];
    if (with_costs && gradient && (static_cast<uint32_t>(status[j]) & PS_QUADRATIC) != 0)
      dj += sense * quadratic_gradient(j);
    d[j] = dj;
    uint32_t s = static_cast<uint32_t>(status[j]);
    if ((s & PS_BASIC) != 0) {
      // Set to an exact 0, since the sum for a basic column may leave a rounding residue.
      d[j] = 0.0;
      continue;
    }
    // A fixed column rests on the side its reduced cost pushes it to.
    if ((s & PS_FIXED) != 0) {
      s = dj < 0.0 ? (s | PS_AT_UPPER) : (s & ~PS_AT_UPPER);
      status[j] = static_cast<int32_t>(s);
      // The side may just have changed, so x is set again from the bound now chosen.
      if ((s & PS_NONBASIC_BETWEEN) == 0) x[j] = (s & PS_AT_UPPER) != 0 ? upper[j] : lower[j];
    }
  }
}

}  // namespace kl
