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

void refine_basic_values() {
  OneBased<double> w = work_vector();
  OneBased<double> rhs = real_array(ARR_WORK_RHS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const FactorOrder at;
  // Every optimum is refined: the residual lives on between refinements
  // rather than being allocated for each.
  static std::vector<double> residual;
  residual.assign(static_cast<size_t>(nrow) + 1, 0.0);
  for (int32_t i = 1; i <= nrow; ++i) residual[static_cast<size_t>(i)] = rhs[i];
  const auto subtract = [&](int32_t p, double v) {
    if (v == 0.0) return;
    if (p < store.first_col) {
      residual[static_cast<size_t>(p)] -= v;
      return;
    }
    for (int32_t k = start[p]; k < start[p + 1]; ++k) residual[static_cast<size_t>(elem_row[k])] -= v * elem_value[k];
  };
  for (int32_t k = 1; k <= nrow; ++k) subtract(header[k], values[k]);
  // The non-basic values as subtract_nonbasic_activity takes them.
  for (int32_t p = 1; p <= nseq; ++p) {
    // Spare rows are no rows of the problem: whatever their words hold, they
    // have no residual to subtract from.
    if (p > nrow && p < store.first_col) continue;
    const int32_t s = status[p];
    if ((s & PS_BASIC) != 0) continue;
    double v = 0.0;
    if (p < store.first_col) {
      if ((s & PS_AT_UPPER) != 0)
        v = upper[p];
      else if ((s & PS_NONBASIC_BETWEEN) != 0 && !at.permuted)
        v = x[p];
    } else if ((s & PS_NONBASIC_BETWEEN) != 0) {
      v = x[p];
    } else if ((s & PS_FREE) == 0) {
      v = (s & PS_AT_UPPER) != 0 ? upper[p] : lower[p];
    }
    subtract(p, v);
  }
  for (int32_t k = 1; k <= nrow; ++k) w[k] = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) w[at(i)] = residual[static_cast<size_t>(i)];
  factor.work_vector_state = WV_CLEAR_ALL;
  basis_solve_work_vector();
  for (int32_t k = 1; k <= nrow; ++k) {
    values[k] += w[k];
    w[k] = 0.0;
  }
  factor.work_vector_state = WV_CLEAR_ALL;
  compute_objective_value();
}

namespace {

// A sum carried in two doubles, each term added exactly.
struct TwoDoubles {
  double hi = 0.0;
  double lo = 0.0;
  void add(double v) {
    const double s = hi + v;
    const double back = s - hi;
    lo += (hi - (s - back)) + (v - back);
    hi = s;
  }
  void add_product(double a, double b) {
    const double p = a * b;
    add(p);
    lo += std::fma(a, b, -p);
  }
};

}  // namespace

WideBasicValues wide_basic_values() {
  constexpr int kSteps = 6;
  WideBasicValues out;
  OneBased<double> w = work_vector();
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  if (!w || !rhs || !values || !header || !status || !lower || !upper || !start || !elem_row || !elem_value) return out;
  const FactorOrder at;
  const auto rows = static_cast<size_t>(nrow) + 1;
  out.hi.assign(rows, 0.0);
  out.lo.assign(rows, 0.0);
  out.residual.assign(rows, 0.0);
  for (int32_t k = 1; k <= nrow; ++k) out.hi[static_cast<size_t>(k)] = values[k];
  std::vector<TwoDoubles> r(rows);
  const auto subtract = [&](int32_t p, double v) {
    if (v == 0.0) return;
    if (p < store.first_col) {
      r[static_cast<size_t>(p)].add(-v);
      return;
    }
    for (int32_t k = start[p]; k < start[p + 1]; ++k) r[static_cast<size_t>(elem_row[k])].add_product(-v, elem_value[k]);
  };
  double last = 0.0;
  for (int step = 0; step <= kSteps; ++step) {
    for (int32_t i = 1; i <= nrow; ++i) r[static_cast<size_t>(i)] = TwoDoubles{rhs[i], 0.0};
    for (int32_t k = 1; k <= nrow; ++k) {
      subtract(header[k], out.hi[static_cast<size_t>(k)]);
      subtract(header[k], out.lo[static_cast<size_t>(k)]);
    }
    // The non-basic values as subtract_nonbasic_activity takes them.
    for (int32_t p = 1; p <= nseq; ++p) {
      if (p > nrow && p < store.first_col) continue;
      const int32_t s = status[p];
      if ((s & PS_BASIC) != 0) continue;
      double v = 0.0;
      if (p < store.first_col) {
        if ((s & PS_AT_UPPER) != 0)
          v = upper[p];
        else if ((s & PS_NONBASIC_BETWEEN) != 0 && !at.permuted && x)
          v = x[p];
      } else if ((s & PS_NONBASIC_BETWEEN) != 0) {
        v = x ? x[p] : 0.0;
      } else if ((s & PS_FREE) == 0) {
        v = (s & PS_AT_UPPER) != 0 ? upper[p] : lower[p];
      }
      subtract(p, v);
    }
    double largest = 0.0;
    for (int32_t i = 1; i <= nrow; ++i) {
      const auto u = static_cast<size_t>(i);
      out.residual[u] = r[u].hi + r[u].lo;
      largest = std::max(largest, std::fabs(out.residual[u]));
    }
    if (largest == 0.0 || (step > 0 && !(largest < 0.5 * last)) || step == kSteps) break;
    last = largest;
    for (int32_t k = 1; k <= nrow; ++k) w[k] = 0.0;
    for (int32_t i = 1; i <= nrow; ++i) w[at(i)] = out.residual[static_cast<size_t>(i)];
    factor.work_vector_state = WV_CLEAR_ALL;
    basis_solve_work_vector();
    for (int32_t k = 1; k <= nrow; ++k) {
      TwoDoubles v{out.hi[static_cast<size_t>(k)], out.lo[static_cast<size_t>(k)]};
      v.add(w[k]);
      out.hi[static_cast<size_t>(k)] = v.hi + v.lo;
      out.lo[static_cast<size_t>(k)] = v.lo - (out.hi[static_cast<size_t>(k)] - v.hi);
      w[k] = 0.0;
    }
    factor.work_vector_state = WV_CLEAR_ALL;
  }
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
