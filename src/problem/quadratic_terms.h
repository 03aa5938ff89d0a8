// The quadratic part of the objective (0.5 x'Qx) of the stored problem,
// over the lists of problem/quadratic_edit.h: its gradient Qx by column and
// its value, at the point x (ARR_X) or at any point given.
#ifndef KLSOL_PROBLEM_QUADRATIC_TERMS_H
#define KLSOL_PROBLEM_QUADRATIC_TERMS_H

#include <cstdint>

#include "problem/store.h"
#include "runtime/arrays.h"

namespace kl {

// (Qx)_j of column position j over both its lists; 0 without a quadratic
// part.
double quadratic_gradient(int32_t j);
// The sum of |q_jk x_k| that (Qx)_j adds up: the size its rounding goes by.
double quadratic_gradient_magnitude(int32_t j);

// 0.5 x'Qx over the upper lists of the quadratic columns, each off-diagonal
// pair once; value(j) gives x_j of column position j.
template <class Value>
double half_quadratic_form(Value value) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> upper_start = int_array(ARR_QUAD_UPPER_START);
  OneBased<int32_t> index = int_array(ARR_QUAD_INDEX);
  OneBased<double> q = real_array(ARR_QUAD_VALUES);
  if (!status || !upper_start || !index || !q) return 0.0;
  double form = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((static_cast<uint32_t>(status[j]) & PS_QUADRATIC) == 0) continue;
    for (int32_t k = upper_start[j]; k < upper_start[j + 1]; ++k) {
      const int32_t i = index[k];
      if (i <= 0) continue;
      form += i == j ? 0.5 * q[k] * value(j) * value(j) : q[k] * value(i) * value(j);
    }
  }
  return form;
}

// The same at x; 0 without a quadratic part.
double half_quadratic_form();

// The objective value (OBJVAL) less its quadratic part: the constants and
// c'x, which is what the objective row's own activity makes up. The
// objective row reports this value, so that its slack is b - c'x for a
// quadratic program as for a linear one.
double objective_row_value();

}  // namespace kl

#endif
