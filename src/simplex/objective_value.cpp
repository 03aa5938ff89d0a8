#include "simplex/objective_value.h"

#include <vector>

#include "factor/basis.h"
#include "factor/starting_basis.h"
#include "problem/quadratic_terms.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "factor/simplex_state.h"

namespace kl {

void compute_objective_value() {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  double value = dcv(kObjectiveConstantSlot) + dcv(kSecondObjectiveConstantSlot) + dcv(dslot::kNonbasicObjective);
  if (!header || !values) {
    // No rows, so no basis: every column is nonbasic at its value in x,
    // and the quadratic part is still owed.
    if (nqelem > 0 && real_array(ARR_X)) {
      OneBased<double> x = real_array(ARR_X);
      value += half_quadratic_form([&](int32_t j) { return x[j]; });
    }
    objval = value;
    return;
  }
  if (algorithm_kind() == kAlgorithmPrimal) {
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    OneBased<double> cost = real_array(ARR_OBJECTIVE);
    for (int32_t i = 1; i <= nrow; ++i) {
      const int32_t v = header[i];
      if ((status[v] & PS_FIXED) == 0) value += cost[v] * values[i];
    }
    if (nqelem > 0) {
      OneBased<double> x = real_array(ARR_X);
      value += half_quadratic_form([&](int32_t j) { return x[j]; });
    }
  } else {
    OneBased<double> working = real_array(ARR_WORKING_COSTS);
    const int32_t length = factor.factor_dimension > 0 ? factor.factor_dimension : nrow;
    for (int32_t i = 1; i <= length; ++i) value += working[header[i]] * values[i];
    // The working costs carry only the linear part. The quadratic part is
    // taken from the basis just solved (x may be older), so that an invert
    // in the search's cut rounds leaves the node's true objective.
    if (nqelem > 0 && real_array(ARR_X)) {
      OneBased<int32_t> status = int_array(ARR_POS_STATUS);
      OneBased<double> lower = real_array(ARR_LOWER);
      OneBased<double> upper = real_array(ARR_UPPER);
      OneBased<double> x = real_array(ARR_X);
      std::vector<double> point(static_cast<size_t>(nseq) + 1, 0.0);
      for (int32_t j = store.first_col; j <= nseq; ++j) {
        // Nonbasic values as the basic values were computed from them.
        const uint32_t s = static_cast<uint32_t>(status[j]);
        double v = 0.0;
        if ((s & PS_NONBASIC_BETWEEN) != 0)
          v = x[j];
        else if ((s & PS_FREE) == 0)
          v = (s & PS_AT_UPPER) != 0 ? upper[j] : lower[j];
        point[static_cast<size_t>(j)] = v;
      }
      // Every row: a basic column past the reduced factor (a unit column of
      // zero working cost) has its value there too.
      for (int32_t i = 1; i <= nrow; ++i)
        if (header[i] >= store.first_col && header[i] <= nseq) point[static_cast<size_t>(header[i])] = values[i];
      value += half_quadratic_form([&](int32_t j) { return point[static_cast<size_t>(j)]; });
    }
  }
  objval = value;
}

}  // namespace kl
