// Columns fixed before presolve leave the problem at once: their share of
// every row moves into the right-hand side and their share of the objective
// into the fixed-column constant.
#include "presolve/presolve_driver.h"
#include "presolve/rounding.h"
#include "presolve/rounding_check.h"
#include "problem/array_ids.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"

namespace kl {

void presolve_fixed_columns() {
  const RoundingWatch watch("fixed columns");
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> rhs = real_array(ARR_RHS);
  double constant = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const uint32_t s = static_cast<uint32_t>(status[j]);
    // A quadratic column (its terms pair it with others) and one the caller
    // protected come back into the presolved problem as columns fixed by
    // their bounds: their share stays with them, or it would count twice.
    if ((s & PS_FIXED) == 0 || (s & (PS_QUADRATIC | PS_PROTECTED)) != 0) continue;
    const double l = lower[j];
    if (l == 0.0) continue;
    constant += l * cost[j];
    const double error = fixed_value_error(j);
    for (int32_t k = col_start[j]; k < col_start[j + 1]; ++k) {
      const int32_t r = elem_row[k];
      if (r >= 1 && r <= nrow) fold_fixed_column(rhs, r, elem_value[k], l, error);
    }
  }
  dcv(kSecondObjectiveConstantSlot) = constant;
  copy_rhs(real_array(ARR_WORK_RHS), rhs);
}

}  // namespace kl
