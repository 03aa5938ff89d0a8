// The values of every position at the LP solution of a node, and the
// count of the entities that are not feasible at them. The node loop, the
// cut rounds and the Gomory round measure with them, so they sit below all
// three.
#include "global/node_loop.h"

#include <algorithm>
#include <cmath>

#include "factor/simplex_state.h"
#include "global/driver_state.h"
#include "problem/array_ids.h"
#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"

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

}  // namespace kl
