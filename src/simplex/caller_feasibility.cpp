/*
 * Measures how far basic variables lie outside their finite bounds and multiplies each excess by a
 * power of the variable's scale exponent, so the tolerance test applies to unscaled amounts; the
 * yes/no check is the count compared with zero.
 */
#include "simplex/caller_feasibility.h"

#include <algorithm>

#include "factor/basis.h"
#include "problem/scaling.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "factor/simplex_state.h"

namespace kl {

namespace {

// The unscaled amount by which the basic variable at basis position i lies
// outside its bounds (0 within): a column's value scales by its factor c_j,
// a slack's by 1 / r_i.
double unscaled_violation(int32_t i) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  const int32_t j = header[i];
  const int32_t s = status[j];
  if ((s & PS_FREE) != 0) return 0.0;
  double v = 0.0;
  if ((s & PS_FINITE_LOWER) != 0 && values[i] < lower[j]) v = lower[j] - values[i];
  if ((s & PS_FINITE_UPPER) != 0 && values[i] > upper[j]) v = std::max(v, values[i] - upper[j]);
  const int32_t e = scale_exponent(s);
  // Mirroring the exponent about the neutral one gives the reciprocal power: a slack stored at
  // neutral + 3 is looked up at neutral - 3.
  const double factor = j >= store.first_col ? scale_power(static_cast<uint32_t>(e))
                                              : scale_power(static_cast<uint32_t>(2 * kNeutralScaleExponent - e));
  return v * factor;
}

}  // namespace

int32_t count_caller_violations(double& largest) {
  int32_t outside = 0;
  largest = 0.0;
  // Without basic values or a basis header nothing is measured, so the count is 0 and the
  // tolerance check below answers true.
  if (!real_array(ARR_BASIC_VALUES) || !int_array(ARR_BASIS_HEADER)) return 0;
  for (int32_t i = 1; i <= nrow; ++i) {
    const double v = unscaled_violation(i);
    if (v > dcv(dc::ZTOLZE)) {
      ++outside;
      largest = std::max(largest, v);
    }
  }
  return outside;
}

bool infeasibilities_within_caller_tolerance() {
  double largest = 0.0;
  return count_caller_violations(largest) == 0;
}

}  // namespace kl
