/*
 * Copies the stored quadratic objective, less its fixed columns, into compact 1-based arrays and
 * has check_quadratic_convexity judge them. The refusing form runs that test and turns a failure
 * into a message and a status word. The problem arrays are only read, so the test must run while
 * they hold the problem about to be solved.
 */
#include "solve/objective_convexity.h"

#include <cstdint>
#include <vector>

#include "factor/simplex_state.h"
#include "klsol/message_ids.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/frame.h"
#include "runtime/messages.h"

namespace kl {

QuadraticConvexity stored_objective_convexity() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<int32_t> upper_start = int_array(ARR_QUAD_UPPER_START);
  OneBased<int32_t> stored_index = int_array(ARR_QUAD_INDEX);
  OneBased<double> stored_value = real_array(ARR_QUAD_VALUES);
  if (nqelem <= 0 || !status || !lower || !upper || !upper_start || !stored_index || !stored_value) return {};
  const int32_t first_col = store.first_col;
  const int32_t n = nseq - first_col + 1;
  if (n <= 0) return {};
  // In the minimising sense, as the barrier copies it.
  const double sense = sense_factor < 0.0 ? -1.0 : 1.0;
  // Equal bounds make a column constant even without the PS_FIXED mark.
  const auto fixed = [&](int32_t p) { return (status[p] & PS_FIXED) != 0 || lower[p] == upper[p]; };
  // The upper lists hold each pair once, the diagonal among them.
  std::vector<double> diag(static_cast<size_t>(n) + 1, 0.0), value(1, 0.0);
  // Slot 0 of index and value is a dummy, so index.size() is always the next free 1-based slot.
  std::vector<int32_t> start(static_cast<size_t>(n) + 2, 1), index(1, 0);
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t p = first_col + j - 1;
    if ((status[p] & PS_QUADRATIC) != 0 && !fixed(p)) {
      for (int32_t k = upper_start[p]; k < upper_start[p + 1]; ++k) {
        const int32_t i = stored_index[k];
        // A product with a fixed column is linear in the other one and adds no curvature.
        if (i < first_col || i > nseq || fixed(i)) continue;
        if (i == p) {
          diag[static_cast<size_t>(j)] += sense * stored_value[k];
        } else {
          index.push_back(i - first_col + 1);
          value.push_back(sense * stored_value[k]);
        }
      }
    }
    // Set for skipped columns too, giving them empty lists. Two entries from column 1 make the
    // size 3, so start[2] = 3 and the list is 1 to 2.
    start[static_cast<size_t>(j) + 1] = static_cast<int32_t>(index.size());
  }
  QuadraticConvexity check = check_quadratic_convexity(n, diag.data(), start.data(), index.data(), value.data());
  // Back from compact numbering: with first_col 5, column 3 is position 7.
  if (!check.convex && check.column > 0) check.column += first_col - 1;
  return check;
}

bool refuse_objective_not_convex() {
  if (stored_objective_convexity().convex) return true;
  begin_message(MSG_BARRIER_NOT_CONVEX);
  emit_message();
  status_code = STATUS_REPORTED;
  return false;
}

}  // namespace kl
