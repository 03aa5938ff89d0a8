#include "simplex/basic_values.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "factor/crossover_state.h"
#include "factor/basis.h"
#include "factor/invert.h"
#include "factor/solves.h"
#include "factor/starting_basis.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/wide_sum.h"
#include "simplex/objective_value.h"

namespace kl {

namespace {

// Factor position of a row: through factor_index when the factor is permuted.
struct FactorOrder {
  OneBased<int32_t> index = int_array(ARR_FACTOR_INDEX);
  bool permuted = factor.factor_permuted != 0 && static_cast<bool>(index);
  int32_t operator()(int32_t row) const { return permuted ? index[row] : row; }
};

}  // namespace

void subtract_nonbasic_activity() {
  OneBased<double> w = work_vector();
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> upper = real_array(ARR_UPPER);
  const FactorOrder at;
  const bool crossover = crossover_mode > 0;

  if (crossover) {
    for (int32_t i = 1; i <= nrow; ++i)
      if ((status[i] & PS_BASIC) == 0) w[i] -= x[i];
  } else if (at.permuted) {
    OneBased<int32_t> rows = int_array(ARR_FACTOR_ROWS);
    for (int32_t k = 1; k <= nrow; ++k) {
      const int32_t i = rows[k];
      if ((status[i] & (PS_BASIC | PS_AT_UPPER)) == PS_AT_UPPER) w[k] -= upper[i];
    }
  } else {
    for (int32_t i = 1; i <= nrow; ++i) {
      if ((status[i] & PS_BASIC) != 0) continue;
      if ((status[i] & PS_AT_UPPER) != 0)
        w[i] -= upper[i];
      else if ((status[i] & PS_NONBASIC_BETWEEN) != 0)
        w[i] -= x[i];
    }
  }

  double& nonbasic_objective = dcv(dslot::kNonbasicObjective);
  nonbasic_objective = 0.0;
  const bool dual_bounds = !crossover && algorithm_kind() == 1;
  OneBased<double> cost = dual_bounds ? real_array(ARR_WORKING_COSTS) : real_array(ARR_OBJECTIVE);
  OneBased<double> low = dual_bounds ? real_array(ARR_WORK_LOWER) : real_array(ARR_LOWER);
  OneBased<double> up = dual_bounds ? real_array(ARR_WORK_UPPER) : real_array(ARR_UPPER);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const auto subtract_column = [&](int32_t j, double v) {
    for (int32_t k = start[j]; k < start[j + 1]; ++k) {
      const int32_t i = elem_row[k];
      w[crossover ? i : at(i)] -= v * elem_value[k];
    }
  };
  if (crossover) {
    for (int32_t j = store.first_col; j <= nseq; ++j) {
      if ((status[j] & PS_BASIC) != 0) continue;
      const double v = x[j];
      if (v == 0.0) continue;
      nonbasic_objective += cost[j] * v;
      subtract_column(j, v);
    }
    return;
  }
  // A free column sits at zero unless it is held at a value (the dual's
  // working bounds give it one). The pass meets every position and most are
  // at a bound: one test of the status word passes those on.
  const int32_t skipped_free = dual_bounds ? 0 : static_cast<int32_t>(PS_FREE);
  const auto visit = [&](int32_t j) {
    const int32_t s = status[j];
    if ((s & (PS_BASIC | skipped_free | PS_NONBASIC_BETWEEN)) != 0) {
      if ((s & PS_BASIC) != 0 || (s & PS_NONBASIC_BETWEEN) == 0) return;
    }
    const double v = (s & PS_NONBASIC_BETWEEN) != 0 ? x[j] : (s & PS_AT_UPPER) != 0 ? up[j] : low[j];
    if (v == 0.0) return;
    if ((s & PS_FIXED) == 0) nonbasic_objective += cost[j] * v;
    subtract_column(j, v);
  };
  // Nearly every position is basic or at a lower bound of zero, which
  // subtracts nothing: a block of such positions is passed over after one
  // test without a branch on each member, and the others are visited in
  // order as before.
  constexpr int32_t kBlock = 8;
  constexpr int32_t kMoves = PS_FREE | PS_NONBASIC_BETWEEN | PS_AT_UPPER;
  const int32_t last = nseq;
  int32_t j = store.first_col;
  for (; j + kBlock - 1 <= last; j += kBlock) {
    bool busy = false;
    for (int32_t b = 0; b < kBlock; ++b) {
      const int32_t s = status[j + b];
      busy |= ((s & PS_BASIC) == 0) & (((s & kMoves) != 0) | (low[j + b] != 0.0));
    }
    if (!busy) continue;
    for (int32_t b = 0; b < kBlock; ++b) visit(j + b);
  }
  for (; j <= last; ++j) visit(j);
}

void compute_basic_values() {
  OneBased<double> w = work_vector();
  OneBased<double> rhs = real_array(ARR_WORK_RHS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  const FactorOrder at;
  factor.work_vector_state = WV_CLEAR_ALL;
  for (int32_t i = 1; i <= nrow; ++i) w[at(i)] = rhs[i];
  subtract_nonbasic_activity();
  const int32_t dimension = factor.factor_dimension;
  for (int32_t k = 1; k <= dimension; ++k) values[k] = w[k];
  basis_solve_work_vector();
  // The solution goes to basic_values and the right-hand side stays in the
  // work vector, where the residual check of the invert finds it.
  for (int32_t k = 1; k <= dimension; ++k) std::swap(values[k], w[k]);
  for (int32_t k = dimension + 1; k <= nrow; ++k) values[k] = w[k];
  compute_objective_value();
  factor.work_vector_state = WV_CLEAR_ALL;
}

namespace {

// The arrays a residual of B x_B + N x_N = b reads, and the non-basic
// values as subtract_nonbasic_activity takes them.
struct ResidualTerms {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  bool permuted = FactorOrder{}.permuted;

  bool complete() const { return header && status && x && lower && upper && start && elem_row && elem_value; }
  // Position p's value when it is non-basic; 0 for a basic one and for a
  // spare row, which is no row of the problem and has no residual.
  double nonbasic_value(int32_t p) const {
    if (p > nrow && p < store.first_col) return 0.0;
    const int32_t s = status[p];
    if ((s & PS_BASIC) != 0) return 0.0;
    if (p < store.first_col) {
      if ((s & PS_AT_UPPER) != 0) return upper[p];
      return (s & PS_NONBASIC_BETWEEN) != 0 && !permuted ? x[p] : 0.0;
    }
    if ((s & PS_NONBASIC_BETWEEN) != 0) return x[p];
    if ((s & PS_FREE) != 0) return 0.0;
    return (s & PS_AT_UPPER) != 0 ? upper[p] : lower[p];
  }
  // take(row, entry) for each entry of position p's column (a slack's is
  // the unit entry of its row).
  template <class Take>
  void each_entry(int32_t p, Take take) const {
    if (p < store.first_col) {
      take(p, 1.0);
      return;
    }
    for (int32_t k = start[p]; k < start[p + 1]; ++k) take(elem_row[k], elem_value[k]);
  }
};

// The work vector := B^-1 r, r by row (r(i) for row i); the caller takes
// the solution by factor position and clears the vector.
template <class Row>
void solve_for_rows(const FactorOrder& at, Row r) {
  OneBased<double> w = work_vector();
  for (int32_t k = 1; k <= nrow; ++k) w[k] = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) w[at(i)] = r(i);
  factor.work_vector_state = WV_CLEAR_ALL;
  basis_solve_work_vector();
}

}  // namespace

void refine_basic_values() {
  OneBased<double> w = work_vector();
  OneBased<double> rhs = real_array(ARR_WORK_RHS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  const ResidualTerms terms;
  const FactorOrder at;
  // Every optimum is refined: the residual lives on between refinements
  // rather than being allocated for each.
  static std::vector<double> residual;
  residual.assign(static_cast<size_t>(nrow) + 1, 0.0);
  for (int32_t i = 1; i <= nrow; ++i) residual[static_cast<size_t>(i)] = rhs[i];
  const auto subtract = [&](int32_t p, double v) {
    if (v == 0.0) return;
    terms.each_entry(p, [&](int32_t i, double a) { residual[static_cast<size_t>(i)] -= v * a; });
  };
  for (int32_t k = 1; k <= nrow; ++k) subtract(terms.header[k], values[k]);
  for (int32_t p = 1; p <= nseq; ++p) subtract(p, terms.nonbasic_value(p));
  solve_for_rows(at, [&](int32_t i) { return residual[static_cast<size_t>(i)]; });
  for (int32_t k = 1; k <= nrow; ++k) {
    values[k] += w[k];
    w[k] = 0.0;
  }
  factor.work_vector_state = WV_CLEAR_ALL;
  compute_objective_value();
}

WideBasicValues wide_basic_values() {
  constexpr int kSteps = 6;
  WideBasicValues out;
  OneBased<double> w = work_vector();
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  const ResidualTerms terms;
  if (!w || !rhs || !values || !terms.complete()) return out;
  const FactorOrder at;
  const auto rows = static_cast<size_t>(nrow) + 1;
  std::vector<WideSum> basic(rows);
  for (int32_t k = 1; k <= nrow; ++k) basic[static_cast<size_t>(k)].hi = values[k];
  std::vector<WideSum> r(rows);
  const auto subtract = [&](int32_t p, double v) {
    if (v == 0.0) return;
    terms.each_entry(p, [&](int32_t i, double a) { r[static_cast<size_t>(i)].add_product(-v, a); });
  };
  out.residual.assign(rows, 0.0);
  double last = 0.0;
  for (int step = 0; step <= kSteps; ++step) {
    for (int32_t i = 1; i <= nrow; ++i) r[static_cast<size_t>(i)] = WideSum{rhs[i], 0.0};
    for (int32_t k = 1; k <= nrow; ++k) {
      subtract(terms.header[k], basic[static_cast<size_t>(k)].hi);
      subtract(terms.header[k], basic[static_cast<size_t>(k)].lo);
    }
    for (int32_t p = 1; p <= nseq; ++p) subtract(p, terms.nonbasic_value(p));
    double largest = 0.0;
    for (int32_t i = 1; i <= nrow; ++i) {
      const auto u = static_cast<size_t>(i);
      out.residual[u] = r[u].value();
      largest = std::max(largest, std::fabs(out.residual[u]));
    }
    if (largest == 0.0 || (step > 0 && !(largest < 0.5 * last)) || step == kSteps) break;
    last = largest;
    solve_for_rows(at, [&](int32_t i) { return out.residual[static_cast<size_t>(i)]; });
    for (int32_t k = 1; k <= nrow; ++k) {
      WideSum& v = basic[static_cast<size_t>(k)];
      v.add(w[k]);
      v = v.normalised();
      w[k] = 0.0;
    }
    factor.work_vector_state = WV_CLEAR_ALL;
  }
  out.values = std::move(basic);
  return out;
}

namespace {

// Every fresh factor recomputes the basic values (factor/invert.h).
struct BasicValuesInstaller {
  BasicValuesInstaller() { install_basic_values_routine(&compute_basic_values); }
};
const BasicValuesInstaller kBasicValuesInstaller;

}  // namespace

}  // namespace kl
