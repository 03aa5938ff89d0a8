/*
 * Both gradient functions run one walk over a column's two lists with different terms; the
 * objective functions use the header's template, which reads upper lists alone.
 */
#include "problem/quadratic_terms.h"

#include <cmath>

#include "runtime/controls.h"

namespace kl {

namespace {

// Sum over both lists of column j of term(q_jk, x_k).
template <class Term>
double sum_quadratic_terms(int32_t j, Term term) {
  OneBased<int32_t> upper_start = int_array(ARR_QUAD_UPPER_START);
  OneBased<int32_t> lower_start = int_array(ARR_QUAD_LOWER_START);
  OneBased<int32_t> index = int_array(ARR_QUAD_INDEX);
  OneBased<double> value = real_array(ARR_QUAD_VALUES);
  OneBased<double> x = real_array(ARR_X);
  if (!upper_start || !lower_start || !index || !value || !x) return 0.0;
  double sum = 0.0;
  for (int32_t k = upper_start[j]; k < upper_start[j + 1]; ++k)
    if (index[k] > 0) sum += term(value[k], x[index[k]]);
  // The diagonal sits only in the upper list, so nothing counts twice: for Q = [[2, 1], [1, 4]]
  // and x = (3, 5), column 2 gets 20 above and 3 here.
  for (int32_t k = lower_start[j]; k < lower_start[j + 1]; ++k)
    if (index[k] > 0) sum += term(value[k], x[index[k]]);
  return sum;
}

}  // namespace

double quadratic_gradient(int32_t j) {
  return sum_quadratic_terms(j, [](double q, double x) { return q * x; });
}

// Terms 6 and -6 cancel to 0 in the gradient but give 12 here.
double quadratic_gradient_magnitude(int32_t j) {
  return sum_quadratic_terms(j, [](double q, double x) { return std::fabs(q * x); });
}

double half_quadratic_form() {
  OneBased<double> x = real_array(ARR_X);
  if (nqelem <= 0 || !x) return 0.0;
  return half_quadratic_form([&x](int32_t j) { return x[j]; });
}

double objective_row_value() {
  const double value = dcv(dc::OBJVAL);
  // OBJVAL must belong to the x now in ARR_X, or the difference mixes two points.
  return nqelem > 0 ? value - half_quadratic_form() : value;
}

}  // namespace kl
