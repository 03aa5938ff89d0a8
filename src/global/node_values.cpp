// The values of every position at the LP solution of a node, and the
// count of the entities that are not feasible at them. The node loop, the
// cut rounds and the Gomory round measure with them, so they sit below all
// three.
#include "global/node_loop.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "factor/simplex_state.h"
#include "global/driver_state.h"
#include "problem/array_ids.h"
#include "problem/quadratic_terms.h"
#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "solve/optimum_check.h"

namespace kl {

namespace {

double column_scale(int32_t status_word) {
  int32_t e = static_cast<int32_t>(static_cast<uint32_t>(status_word) >> 24);
  if (e == 0) e = kScaleBias;
  return std::ldexp(1.0, e - kScaleBias);
}

// The fractional part test of an integer value.
bool fractional(double x, double tolerance) {
  const double f = x - std::trunc(x);
  const double g = f < 0.0 ? f + 1.0 : f;
  return tolerance < g && g < 1.0 - tolerance;
}

}  // namespace

void set_nonbasic_values() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  if ((problem_flags & PF_FACTOR_VALID) == 0) {
    const double ztolze = dcv(dc::ZTOLZE);
    for (int32_t j = store.first_col; j <= nseq; ++j)
      if ((status[j] & PS_ENTITY) != 0 && std::fabs(x[j]) < ztolze) x[j] = 0.0;
    return;
  }
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  for (int32_t i = 1; i <= nrow; ++i) x[header[i]] = values[i];
  for (int32_t p = 1; p <= nseq; ++p) {
    if (p > nrow && p < store.first_col) continue;
    const int32_t s = status[p];
    if ((s & PS_BASIC) != 0 || (s & PS_NONBASIC_BETWEEN) != 0) continue;
    if (p <= nrow) {
      x[p] = (s & PS_AT_UPPER) != 0 ? upper[p] : lower[p];
      if ((s & PS_AT_UPPER) == 0 && (s & PS_FINITE_LOWER) == 0) x[p] = 0.0;
    } else {
      x[p] = (s & PS_AT_UPPER) != 0 ? upper[p] : lower[p];
    }
  }
}

void measure_integer_infeasibilities() {
  set_nonbasic_values();
  OneBased<int32_t> type = int_array(ARR_ENTITY_TYPE);
  OneBased<int32_t> column = int_array(ARR_ENTITY_COLUMN);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  const double ztolis = dcv(dc::ZTOLIS);
  const double ztolze = dcv(dc::ZTOLZE);
  int32_t count = 0;
  for (int32_t e = 1; e <= nglent; ++e) {
    const int32_t word = type[e];
    const int32_t kind = word & ENT_TYPE_MASK;
    if (kind == ENT_SET1 || kind == ENT_SET2) {
      OneBased<int32_t> start = int_array(ARR_SET_START);
      OneBased<int32_t> member = int_array(ARR_SET_MEMBER_COLUMN);
      const int32_t set = column[e];
      int32_t first = 0, last = 0;
      for (int32_t m = start[set] + 1; m <= start[set + 1]; ++m) {
        const int32_t p = member[m];
        if (std::fabs(x[p] * column_scale(status[p])) <= ztolis) continue;
        if (first == 0) first = m;
        last = m;
      }
      if (first != 0 && last - first > (kind == ENT_SET1 ? 0 : 1)) ++count;
      continue;
    }
    const int32_t p = column[e];
    const double v = x[p];
    switch (kind) {
      case ENT_SEMICONTINUOUS: {
        int32_t exponent = static_cast<int32_t>(static_cast<uint32_t>(status[p]) >> 24);
        if (exponent == 0) exponent = kScaleBias;
        const double t = std::max(ztolis * std::ldexp(1.0, kScaleBias - exponent), 2.0 * ztolze);
        const double limit = real_array(ARR_SEMICONT_LIMIT)[e];
        if (t < v && v < limit - t) ++count;
        break;
      }
      case ENT_BINARY:
        if (ztolis < v && v < 1.0 - ztolis) ++count;
        break;
      case ENT_PARTIAL_INTEGER:
        if (v < static_cast<double>(word >> 4) && fractional(v, ztolis)) ++count;
        break;
      default:
        if (fractional(v, ztolis)) ++count;
        break;
    }
  }
  search.fractional_count = count;
  search.fractional_entity_count = count;
}

IntegerSettlement settle_integer_columns() {
  OneBased<int32_t> type = int_array(ARR_ENTITY_TYPE);
  OneBased<int32_t> column = int_array(ARR_ENTITY_COLUMN);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  const double ztolis = dcv(dc::ZTOLIS);
  // The integer columns beyond ZTOLIS of their integers, with the integer.
  // Only a column the node's bounds fix gets here off its integer (any
  // other is fractional and branched on): the LP holds a bound to ZTOLZE
  // relative to its size, which at a bound of 1788 lets the value lie 1e-3
  // off it.
  std::vector<std::pair<int32_t, double>> moves;
  for (int32_t e = 1; e <= nglent; ++e) {
    const int32_t word = type[e];
    const int32_t kind = word & ENT_TYPE_MASK;
    if (kind != ENT_INTEGER && kind != ENT_BINARY && kind != ENT_PARTIAL_INTEGER) continue;
    const int32_t p = column[e];
    const double v = x[p];
    if (kind == ENT_PARTIAL_INTEGER && v >= static_cast<double>(word >> 4)) continue;
    // A semi-continuous integer below its limit is judged as semi-continuous.
    if ((status[p] & PS_SEMICONTINUOUS) != 0 && v < real_array(ARR_SEMICONT_LIMIT)[e] + ztolis) continue;
    const double r = std::nearbyint(v);
    if (std::fabs(v - r) > ztolis) moves.emplace_back(p, r);
  }
  if (moves.empty()) return IntegerSettlement::kIntegral;

  // The integers in, and what follows from them: the rows' slacks (every
  // row's a_i x + s_i = b_i, integer columns being unscaled), the basic
  // values the postsolve maps and the objective.
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> row = int_array(ARR_ELEM_ROW);
  OneBased<double> value = real_array(ARR_ELEM_VALUE);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> basic = real_array(ARR_BASIC_VALUES);
  if (!start || !row || !value || !cost) return IntegerSettlement::kRefused;
  const std::vector<double> kept_x(x.data(), x.data() + nseq);
  std::vector<double> kept_basic;
  if (header && basic) kept_basic.assign(basic.data(), basic.data() + nrow);
  const double kept_objval = objval;
  const double quadratic_before = nqelem > 0 ? half_quadratic_form() : 0.0;
  for (const auto& [p, r] : moves) {
    const double d = r - x[p];
    x[p] = r;
    if ((status[p] & PS_FIXED) == 0) objval += cost[p] * d;
    for (int32_t k = start[p]; k < start[p + 1]; ++k) x[row[k]] -= value[k] * d;
  }
  if (nqelem > 0) objval += half_quadratic_form() - quadratic_before;
  if (!kept_basic.empty())
    for (int32_t i = 1; i <= nrow; ++i) basic[i] = x[header[i]];

  // The rows and bounds as the caller measures them, at the integers.
  const OptimumCheck check = check_optimum();
  const double ztolze = dcv(dc::ZTOLZE);
  if (check.row <= ztolze && check.bound <= ztolze) return IntegerSettlement::kMoved;
  std::copy(kept_x.begin(), kept_x.end(), x.data());
  if (!kept_basic.empty()) std::copy(kept_basic.begin(), kept_basic.end(), basic.data());
  objval = kept_objval;
  return IntegerSettlement::kRefused;
}

}  // namespace kl
