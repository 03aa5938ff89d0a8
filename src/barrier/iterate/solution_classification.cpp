/*
 * Takes a solved barrier problem back to its unshifted, unflipped form and gives each removed
 * position its values again. Kept rows and columns come first, because the walk over the removal
 * list starts from their x, y, z and row activities. The walk runs from the last removal to the
 * first, so each entry finds the later ones already recovered. Row activity and right-hand side
 * are the shared state: a column's value goes to one or the other depending on whether the row has
 * been recovered yet. Positions outside the list that left before the presolve come last, once the
 * duals are final.
 */
#include "barrier/iterate/solution_classification.h"

#include <cmath>

namespace kl {

namespace {

// A position with this state gets removal index 0 unless the list names it.
inline constexpr int32_t kStateFixedBeforePresolve = -3;
inline constexpr int32_t kStateRemovedInIterations = -2;
// Removal codes of the barrier presolve.
inline constexpr int32_t kStateSubstituted = -4;
inline constexpr int32_t kStateForced = -5;
inline constexpr int32_t kStateDominated = -6;
inline constexpr int32_t kStateDualFixed = -7;
inline constexpr int32_t kStateMidpoint = -8;
inline constexpr int32_t kStateEliminated = -10;
inline constexpr int32_t kStateDependent = -11;
// Offsets pack a partner index into the state. A singleton row on column 3 has state -(13 + 3) =
// -16, a column merged into column 3 has -(19 + 3) = -22, and a row duplicating row 3 has -(19 + n
// + 3).
inline constexpr int32_t kSingletonRowOffset = 13;
inline constexpr int32_t kDuplicateOffset = 19;
// Bits of a merged column's bound code: no finite lower / upper end.
inline constexpr int32_t kMergedNoLower = 4;
// When a bit is set, the merged column's cell for that end holds the partner's own bound instead
// of its own.
inline constexpr int32_t kMergedNoUpper = 8;

// The entry of row k in column j (0 when the column has none).
double entry_of(const int32_t* matrix_start, const int32_t* factor_index, const double* factor_value, int32_t j,
                int32_t k) {
  // A linear scan that returns the first match, so a stored zero and an absent entry look the same
  // to the callers, which test for 0 before dividing.
  for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) {
    if (factor_index[e] == k) return factor_value[e];
  }
  return 0.0;
}

// c_j - y'a_j over the stored entries of column j.
double reduced_cost(const int32_t* matrix_start, const int32_t* factor_index, const double* factor_value,
                    const double* cost, const double* y, int32_t j) {
  double d = cost[j];
  for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) d -= y[factor_index[e]] * factor_value[e];
  return d;
}

}  // namespace

// Bounds, right-hand side, costs and matrix values are changed in place, so a second call on the
// same arrays would apply the shifts and flips twice. The return value counts list entries left
// without values.
int32_t classify_barrier_solution(const barrier_params& params, const ClassifiedProblem& problem,
                                  const ClassifiedSolution& solution, const ClassificationOutput& out,
                                  const int32_t* presolve_list, int32_t removal_count, double infinity,
                                  const RemovedQuadraticTerms* removed_quadratic,
                                  const RowOperationLog* row_operations) {
  const int32_t* matrix_start = problem.matrix_start;
  const int32_t* factor_index = problem.factor_index;
  double* factor_value = problem.factor_value;
  const int32_t* col_bound_code = problem.col_bound_code;
  double* col_upper = problem.col_upper;
  double* col_lower = problem.col_lower;
  double* slack_upper = problem.slack_upper;
  double* slack_lower = problem.slack_lower;
  double* rhs = problem.rhs;
  double* cost = problem.cost;
  const double* scale = problem.scale;
  double* x = solution.x;
  double* y = solution.y;
  double* z = solution.z;
  const int32_t* col_state = solution.col_state;
  const int32_t* slack_state = solution.slack_state;
  int32_t* crossover_class = out.crossover_class;
  int32_t* removal_index = out.removal_index;
  double* row_activity = out.row_activity;
  double* work = out.work;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const int32_t count = removal_count > 0 ? removal_count : 0;
  const double big = 0.9 * infinity;
  auto finite = [big](double v) { return std::fabs(v) < big; };
  auto state_of = [&](int32_t p) { return p <= n ? col_state[p] : slack_state[p - n]; };

  // The removal index orders positions in time: 0 left before the list, 1..count is the place in
  // the list, count + 1 was never removed. Later tests of the form index <= i rely on this order.
  for (int32_t p = 1; p <= n + m; ++p) {
    crossover_class[p] = state_of(p);
    removal_index[p] = state_of(p) == kStateFixedBeforePresolve ? 0 : count + 1;
  }
  for (int32_t i = 1; i <= count; ++i) removal_index[presolve_list[i]] = i;
  // Index 0 counts as kept here, so the loops below that must treat such positions differently
  // test for it themselves.
  auto kept = [&](int32_t p) { return removal_index[p] == 0 || removal_index[p] == count + 1; };

  for (int32_t k = 1; k <= m; ++k) {
    const int32_t p = n + k;
    row_activity[k] = 0.0;
    // Rows removed before the presolve never had the shift.
    if (kept(p) && slack_state[k] != kStateFixedBeforePresolve && slack_lower[k] > -big) rhs[k] -= slack_lower[k];
    // The shift above comes off before the sign turns, since it was measured in the flipped row.
    // The upper bound takes the negated lower one before that is overwritten: a lower bound of -4
    // becomes an upper bound of 4 with no lower end.
    if (scale[p] < 0.0) {
      rhs[k] = -rhs[k];
      y[k] = -y[k];
      slack_upper[k] = -slack_lower[k];
      slack_lower[k] = -infinity;
    }
    // Removed rows start with dual 0, so reduced costs taken before a row is recovered leave it
    // out; the walk fills in the duals it can derive.
    if (slack_state[k] < -1) y[k] = 0.0;
  }

  for (int32_t j = 1; j <= n; ++j) {
    const int32_t first = matrix_start[j];
    const int32_t end = matrix_start[j + 1];
    // Row flips are undone in removed columns too, because the walk reads their entries.
    for (int32_t e = first; e < end; ++e) {
      if (scale[n + factor_index[e]] < 0.0) factor_value[e] = -factor_value[e];
    }
    if (!kept(j)) continue;
    // The shift is undone for bound, value and right-hand side together. With lower bound 2, width
    // 4 and shifted value 1, the upper bound becomes 6 and x becomes 3. This must precede the sign
    // flip, which overwrites the lower bound.
    if (col_bound_code[j] != 0) {
      if (removal_index[j] != 0 && finite(col_upper[j])) col_upper[j] += col_lower[j];
      x[j] += col_lower[j];
      for (int32_t e = first; e < end; ++e) rhs[factor_index[e]] += factor_value[e] * col_lower[j];
    }
    if (solution.x_low != nullptr) x[j] += solution.x_low[j];
    if (scale[j] < 0.0) {
      cost[j] = -cost[j];
      col_upper[j] = -col_lower[j];
      col_lower[j] = -infinity;
      x[j] = -x[j];
      z[j] = -z[j];
      for (int32_t e = first; e < end; ++e) factor_value[e] = -factor_value[e];
    }
    // Only kept columns are summed here; removed ones join during the walk, when their values are
    // known.
    for (int32_t e = first; e < end; ++e) row_activity[factor_index[e]] += factor_value[e] * x[j];
  }

  for (int32_t k = 1; k <= m; ++k) {
    if (kept(n + k)) x[n + k] = row_activity[k] - rhs[k];
  }

  for (int32_t j = 1; j <= n; ++j) {
    if (col_state[j] != kStateRemovedInIterations) continue;
    z[j] = reduced_cost(matrix_start, factor_index, factor_value, cost, y, j);
    crossover_class[j] = 0;
  }
  for (int32_t k = 1; k <= m; ++k) {
    if (slack_state[k] == kStateRemovedInIterations) crossover_class[n + k] = 1;
  }

  // (Qx)_j of the removed quadratic columns, from the saved terms: every
  // removed column that has a quadratic term is fixed, at the value in its
  // lower bound, or was fixed in the iterations (its x is already final).
  double* qx = work;
  for (int32_t j = 1; j <= n; ++j) qx[j] = 0.0;
  if (removed_quadratic != nullptr && removed_quadratic->count > 0) {
    // States below -2 take the value from the lower bound because their x may not have been
    // recovered yet.
    auto value_of = [&](int32_t j) { return col_state[j] < kStateRemovedInIterations ? col_lower[j] : x[j]; };
    for (int32_t t = 1; t <= removed_quadratic->count; ++t) {
      const int32_t c = removed_quadratic->col[t];
      const int32_t r = removed_quadratic->row[t];
      const double q = removed_quadratic->value[t];
      // An off-diagonal term is stored once but acts on both columns: q = 2 with x_c = 1 and x_r =
      // 4 adds 8 to entry c and 2 to entry r.
      if (c == r) {
        qx[c] += q * value_of(c);
      } else {
        qx[c] += q * value_of(r);
        qx[r] += q * value_of(c);
      }
    }
  }
  auto removed_reduced_cost = [&](int32_t j) {
    return reduced_cost(matrix_start, factor_index, factor_value, cost, y, j) + qx[j];
  };

  // The removal list backwards. A column's value goes into the activity of
  // the rows still out at its removal and back into the right-hand side of
  // the others (undoing the fold of its removal).
  int32_t unrecovered = 0;
  // A group of forced columns leaves its direction and highest list place here until the walk
  // reaches the row that forced them.
  double pending_direction = 0.0;
  int32_t pending_index = 0;
  auto spread_column = [&](int32_t j, int32_t i, double v) {
    for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) {
      const int32_t k = factor_index[e];
      // Index <= i means the row is still to be recovered and needs the value in its activity. A
      // larger index means its slack is already settled, so only the right-hand side is restored.
      if (removal_index[n + k] <= i) {
        row_activity[k] += v * factor_value[e];
      } else {
        rhs[k] += v * factor_value[e];
      }
    }
  };
  bool operations_undone = row_operations == nullptr || row_operations->operations.empty();
  auto undo_row_operations = [&]() {
    if (operations_undone) return;
    operations_undone = true;
    const std::vector<RowOperation>& ops = row_operations->operations;
    // The reverse order matters because a later operation may have used a row changed by an
    // earlier one. With multiplier 2, target dual 3 and source dual 1, the source dual becomes 7.
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
      y[op->source] += op->multiplier * y[op->target];
      x[n + op->target] -= op->multiplier * (x[n + op->source] - op->source_slack);
    }
  };
  const int32_t operations_at = row_operations != nullptr ? row_operations->list_position : 0;
  for (int32_t i = count; i >= 1; --i) {
    // Entries above this place have been recovered on the modified rows; from here down the
    // original duals are needed.
    if (i == operations_at) undo_row_operations();
    const int32_t p = presolve_list[i];
    if (p > n) {
      const int32_t k = p - n;
      const int32_t state = slack_state[k];
      crossover_class[p] = 1;
      if (state == kStateDependent) {
        if (finite(slack_lower[k])) {
          x[p] = slack_lower[k];
          rhs[k] -= slack_lower[k];
        } else {
          x[p] = 0.0;
        }
      } else {
        // Columns removed after this row have already entered its activity, and those removed
        // before it are still folded into the right-hand side, so the difference is the slack at
        // removal.
        x[p] = row_activity[k] - rhs[k];
      }
      if (pending_index > 0 && std::fabs(pending_direction) > params.TZER) {
        // A forcing row: its dual is the extreme quotient z/a of the columns
        // it forced, never of the wrong sign.
        double v = 0.0;
        for (int32_t t = i + 1; t <= pending_index; ++t) {
          const int32_t q = presolve_list[t];
          if (q > n) continue;
          const double a = entry_of(matrix_start, factor_index, factor_value, q, k);
          if (std::fabs(a) <= params.TZER) continue;
          const double quotient = z[q] / a;
          // Starting from 0 rejects quotients of the wrong sign. With direction 1 and quotients
          // -2, 3 and 5 the dual becomes 5; with direction -1 it would be -2.
          if (pending_direction * quotient > pending_direction * v) v = quotient;
        }
        y[k] = v;
        for (int32_t t = i + 1; t <= pending_index; ++t) {
          const int32_t q = presolve_list[t];
          if (q > n) continue;
          // The column that supplied the extreme quotient ends with reduced cost 0, and the others
          // give up their share of the row's dual.
          z[q] -= v * entry_of(matrix_start, factor_index, factor_value, q, k);
        }
        pending_direction = 0.0;
        pending_index = 0;
      }
      const int32_t c = -state - kSingletonRowOffset;
      const int32_t r = -state - kDuplicateOffset - n;
      if (state <= -(kSingletonRowOffset + 1) && c >= 1 && c <= n) {
        // A singleton row that bounded column c: the cells hold the
        // coefficient where the row gave the bound. They say which bound;
        // the dual divides by the matrix entry, which is in the problem's
        // own units (a cell written after the scaling, by a second run of
        // the first stage, came back with the row's scale but not the
        // column's).
        const double entry = entry_of(matrix_start, factor_index, factor_value, c, k);
        const double a_upper = entry != 0.0 ? entry : slack_upper[k];
        const double a_lower = entry != 0.0 ? entry : slack_lower[k];
        // A negative reduced cost pushes against the upper bound, so it belongs to the row if the
        // row supplied that bound. With z = -6 and entry 2 the row's dual becomes -3 and z becomes
        // 0.
        if (std::fabs(slack_upper[k]) > params.TZER && z[c] < 0.0) {
          // The at-bound class moves from the column to the row, so the pair still has one
          // position at a bound.
          if (crossover_class[c] == 0) {
            crossover_class[p] = 0;
            crossover_class[c] = 1;
          }
          y[k] = z[c] / a_upper;
          z[c] = 0.0;
        } else if (std::fabs(slack_lower[k]) > params.TZER && z[c] > 0.0) {
          if (crossover_class[c] == 0) {
            crossover_class[p] = 0;
            crossover_class[c] = 1;
          }
          y[k] = z[c] / a_lower;
          z[c] = 0.0;
        }
        // The cells held coefficients, not bounds, so both are replaced by the recovered slack
        // value.
        slack_lower[k] = slack_upper[k] = x[p];
      } else if (state <= -(kDuplicateOffset + n + 1) && r >= 1 && r <= m) {
        // For a duplicate row the upper cell holds the ratio to row r and the lower cell a code: 1
        // for the lower side, 2 for the upper, 3 for both.
        const double ratio = slack_upper[k];
        const double code = slack_lower[k];
        const bool lower_side = std::fabs(code - 1.0) < 0.5 || std::fabs(code - 3.0) < 0.5;
        const bool upper_side = std::fabs(code - 2.0) < 0.5 || std::fabs(code - 3.0) < 0.5;
        // The dual moves only if this row supplied the side that row r's dual sign pushes on. The
        // class is copied before row r is marked interior, and a dual of 6 with ratio 2 becomes 3.
        if (code > 0.5 && ((lower_side && y[r] > 0.0) || (upper_side && y[r] < 0.0))) {
          crossover_class[p] = crossover_class[n + r];
          crossover_class[n + r] = 1;
          y[k] = y[r] / ratio;
          y[r] = 0.0;
        }
        slack_lower[k] = slack_upper[k] = x[p];
      }
      continue;
    }

    const int32_t j = p;
    const int32_t state = col_state[j];
    double v = 0.0;
    if (state == kStateFixedBeforePresolve || state == kStateDualFixed || state == kStateMidpoint ||
        state == kStateForced) {
      v = col_lower[j];
      x[j] = v;
      z[j] = removed_reduced_cost(j);
      crossover_class[j] = 0;
      // Going backwards, the first forced column met has the highest place in its group, so it
      // sets the end of the range the forcing row scans. Its upper cell carries the direction.
      if (state == kStateForced && pending_index == 0) {
        pending_direction = col_upper[j];
        pending_index = i;
      }
    } else if (state == kStateSubstituted || state == kStateEliminated) {
      // Eliminated with the row of the next list entry: the row's dual makes
      // the column's reduced cost 0, the row gives the column's value.
      const int32_t q = i < count ? presolve_list[i + 1] : 0;
      const int32_t r = q - n;
      const double a = r >= 1 ? entry_of(matrix_start, factor_index, factor_value, j, r) : 0.0;
      // Without a usable pivot entry neither the dual nor the value can be formed; the entry is
      // counted and nothing is spread into the rows.
      if (r < 1 || r > m || a == 0.0) {
        ++unrecovered;
        continue;
      }
      // The pivot row is left out of the sum so that its dual can absorb the rest. If 4 remains
      // and the pivot is 2, the dual is 2 and the column's reduced cost is 0.
      double d = cost[j] + qx[j];
      for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) {
        if (factor_index[e] != r) d -= y[factor_index[e]] * factor_value[e];
      }
      y[r] = d / a;
      // With right-hand side 10, activity 4 and pivot 2 the column's value is 3.
      v = (rhs[r] - row_activity[r]) / a;
      x[j] = v;
      z[j] = 0.0;
      crossover_class[j] = 1;
      crossover_class[q] = 0;
      if (finite(slack_lower[r])) {
        x[q] = slack_lower[r];
        rhs[r] -= slack_lower[r];
      } else {
        x[q] = 0.0;
      }
      // The pivot row has a higher list index, so the spreading at the end of the loop adds a * v
      // to its right-hand side; this cancels it in advance.
      rhs[r] -= a * v;
    } else if (state == kStateDominated) {
      // The rows that left with the column follow it; the column takes the
      // value that keeps them within their slack bounds.
      double lo = col_lower[j];
      double up = col_upper[j];
      int32_t kind = 0;
      int32_t last_row = 0;
      int32_t t = i + 1;
      // The rows that left with the column follow it directly in the list, so the scan stops at
      // the first entry of another kind, and t marks the end of the group.
      for (; t <= count; ++t) {
        const int32_t q = presolve_list[t];
        if (q <= n || slack_state[q - n] != kStateDominated) break;
        const int32_t k = q - n;
        const double a = entry_of(matrix_start, factor_index, factor_value, j, k);
        crossover_class[q] = 1;
        if (a == 0.0) continue;
        if (finite(slack_lower[k])) {
          // The slack is activity + a * v - rhs. With rhs 10, activity 4, slack bound 0 and a = 2
          // this gives v >= 3; a negative entry turns the inequality round, hence the two
          // branches.
          const double bound = (rhs[k] - row_activity[k] + slack_lower[k]) / a;
          if (a > 0.0 && bound > lo) {
            lo = bound;
            kind = 1;
            last_row = q;
          } else if (a < 0.0 && bound < up) {
            up = bound;
            kind = 2;
            last_row = q;
          }
        }
        if (finite(slack_upper[k])) {
          const double bound = (rhs[k] - row_activity[k] + slack_upper[k]) / a;
          if (a > 0.0 && bound < up) {
            up = bound;
            kind = 2;
            last_row = q;
          } else if (a < 0.0 && bound > lo) {
            lo = bound;
            kind = 1;
            last_row = q;
          }
        }
      }
      // No row tightened the column's own range, so the column sits at a finite bound of its own,
      // or at 0 if it has none.
      if (kind == 0) {
        v = finite(lo) ? lo : (finite(up) ? up : 0.0);
        crossover_class[j] = 0;
      } else {
        v = kind == 1 ? lo : up;
        // The last row that tightened the chosen side is the one holding the column, so that row
        // is at its bound and the column is not.
        crossover_class[last_row] = 0;
        crossover_class[j] = 1;
      }
      x[j] = v;
      z[j] = removed_reduced_cost(j);
      // These rows got their slack before the column had a value, so it is added now. The
      // right-hand side change cancels what the spreading adds back.
      for (int32_t u = i + 1; u < t; ++u) {
        const int32_t k = presolve_list[u] - n;
        const double a = entry_of(matrix_start, factor_index, factor_value, j, k);
        x[n + k] += v * a;
        rhs[k] -= v * a;
      }
    } else if (state <= -(kDuplicateOffset + 1) && -state - kDuplicateOffset <= n) {
      // Merged into column c: the merged value splits back between the two.
      const int32_t c = -state - kDuplicateOffset;
      const double ratio = cost[j];
      const int32_t code = col_bound_code[j];
      const double big_inf = infinity;
      // A merged bound is the sum of the two columns' bounds, so the partner's is found by
      // subtraction: merged lower end 5 and own lower end 2 leave 3. If either is infinite, the
      // partner's end is taken as infinite.
      const double jl = (code & kMergedNoLower) != 0 ? -big_inf : col_lower[j];
      const double c_lower = (code & kMergedNoLower) != 0
                                 ? col_lower[j]
                                 : (!finite(jl) || !finite(col_lower[c]) ? -big_inf : col_lower[c] - jl);
      const double ju = (code & kMergedNoUpper) != 0 ? big_inf : col_upper[j];
      const double c_upper = (code & kMergedNoUpper) != 0
                                 ? col_upper[j]
                                 : (!finite(ju) || !finite(col_upper[c]) ? big_inf : col_upper[c] - ju);
      // The ends so far are in the partner's units. Dividing by a negative ratio swaps them: with
      // ratio -2 the range [2, 6] becomes [-3, -1].
      const double scale_by = std::fabs(ratio);
      double new_lower = ratio >= 0.0 ? jl : -ju;
      double new_upper = ratio >= 0.0 ? ju : -jl;
      if (finite(new_lower)) new_lower /= scale_by;
      if (finite(new_upper)) new_upper /= scale_by;
      col_lower[j] = new_lower;
      col_upper[j] = new_upper;
      double e_part;
      int32_t kind;
      // This column's share is first put at one of its own finite ends, lower before upper.
      // Failing that, the partner goes to a finite end and this column takes the rest; with no
      // finite end its share is 0.
      if (finite(jl)) {
        e_part = jl;
        kind = 0;
      } else if (finite(ju)) {
        e_part = ju;
        kind = 0;
      } else if (finite(c_lower)) {
        e_part = x[c] - c_lower;
        kind = 1;
      } else if (!finite(c_upper)) {
        e_part = 0.0;
        kind = -1;
      } else {
        e_part = x[c] - c_upper;
        kind = 1;
      }
      if (finite(c_lower) && x[c] < c_lower) {
        e_part = x[c] - c_lower;
        kind = 1;
      }
      // If the partner's rest exceeds its upper end, it stays there and this column takes the
      // excess: merged value 12, share 2 and upper end 8 change the share to 4.
      if (finite(c_upper) && x[c] - e_part > c_upper) {
        e_part = x[c] - c_upper;
        kind = 1;
      }
      x[j] = e_part / ratio;
      z[j] = z[c] * ratio;
      x[c] -= e_part;
      crossover_class[j] = crossover_class[c];
      // Kind 1 puts the partner at its bound and leaves the merged class with this column;
      // otherwise this column gets class 0 and the partner keeps the merged class.
      if (kind == 1) {
        crossover_class[c] = 0;
      } else {
        crossover_class[j] = 0;
      }
      // The rows already contain the whole merged value through the partner. Its lost share is
      // taken out here and this column's value is spread below, so row totals stay the same when
      // its entries are ratio times the partner's.
      for (int32_t e = matrix_start[c]; e < matrix_start[c + 1]; ++e) {
        const int32_t k = factor_index[e];
        if (removal_index[n + k] <= i) {
          row_activity[k] -= e_part * factor_value[e];
        } else {
          rhs[k] -= e_part * factor_value[e];
        }
      }
      // The cost cell held the ratio until now, so it can be overwritten only after the last use
      // of the ratio.
      cost[j] = cost[c] * ratio;
      v = x[j];
    } else {
      ++unrecovered;
      continue;
    }
    spread_column(j, i, v);
  }
  // Covers a list place the walk did not meet, such as 0; the flag keeps the operations from being
  // undone twice.
  undo_row_operations();

  // These columns wait until here because their reduced costs need the duals that the walk and the
  // undone row operations have just completed.
  for (int32_t j = 1; j <= n; ++j) {
    if (removal_index[j] != 0) continue;
    z[j] = removed_reduced_cost(j);
    crossover_class[j] = 0;
  }
  for (int32_t k = 1; k <= m; ++k) {
    if (removal_index[n + k] != 0) continue;
    x[n + k] = row_activity[k] - rhs[k];
    crossover_class[n + k] = 1;
  }
  return unrecovered;
}

}  // namespace kl
