/*
 * Computes and applies one barrier step, then retires positions that have settled. The ratio test
 * gives the longest primal and dual steps that keep the pairs nonnegative; two refinements can
 * shorten them, one guarding small complementarity products, the other reducing the dual residual
 * when the two lengths differ. The step is then added to the point. Throughout, the change of s is
 * not stored but derived as upper_residual - dx, so the direction arrays must stay unchanged until
 * the step is taken. Fixing works on the moved point and folds fixed values into the right-hand
 * side, the costs and the constant.
 */
#include "barrier/iterate/step_lengths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/iterate/residuals.h"
#include "barrier/iterate/variable_classes.h"

namespace kl {

void compute_max_step_lengths(const barrier_params& params, const StepPoint& point, const StepDirection& direction,
                              const int32_t* ranges, double& alpha_p, double& alpha_d) {
  const double tzer = params.TZER;
  // These caps are the result when nothing blocks, and PRDARE and DUDARE must be nonzero.
  double ap = 1.0 / params.PRDARE;
  double ad = 1.0 / params.DUDARE;
  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerSlack]; ++j) {
    // A shrinking value reaches zero at -x / dx: x = 2 and dx = -4 allow 0.5. Components that fall
    // by no more than TZER are ignored, which also avoids dividing by a tiny number. At the
    // returned length the blocking value is exactly at its bound, with no margin left.
    if (direction.dx[j] < -tzer) ap = std::min(ap, -point.x[j] / direction.dx[j]);
    if (direction.dz[j] < -tzer) ad = std::min(ad, -point.z[j] / direction.dz[j]);
  }
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    const double ds = direction.upper_residual[j] - direction.dx[j];
    if (ds < -tzer) ap = std::min(ap, -point.s[j] / ds);
    if (direction.dw[j] < -tzer) ad = std::min(ad, -point.w[j] / direction.dw[j]);
  }
  alpha_p = ap;
  alpha_d = ad;
}

void limit_step_by_complementarity(const barrier_params& params, const StepPoint& point,
                                   const StepDirection& direction, const int32_t* ranges, double& alpha_p,
                                   double& alpha_d) {
  const double* x = point.x;
  const double* s = point.s;
  const double* z = point.z;
  const double* w = point.w;
  const double* dx = direction.dx;
  const double* dz = direction.dz;
  const double* dw = direction.dw;
  const double tzer = params.TZER;
  const double ap0 = alpha_p;
  const double ad0 = alpha_d;
  // Regrouped, this is the size of the lower-bounded span plus the size of the boxed span. It uses
  // only first indices and so relies on each class starting right after the previous one.
  const int32_t pairs = (ranges[kFirstEqualitySlack] + ranges[kFirstLowerSlack]) -
                        (ranges[kFirstBoxedColumn] + ranges[kFirstLowerColumn]);
  if (pairs < 1) return;
  double total = 0.0;
  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerSlack]; ++j) {
    total += (x[j] + ap0 * dx[j]) * (z[j] + ad0 * dz[j]);
  }
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    total += (s[j] + ap0 * (direction.upper_residual[j] - dx[j])) * (w[j] + ad0 * dw[j]);
  }
  // The target is a fraction of the average product at the incoming step lengths. It is fixed
  // before either length is shortened.
  const double target = total / pairs * params.COMPLMIN;
  double ap = ap0;
  double ad = ad0;
  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerSlack]; ++j) {
    // Uses the lengths as already shortened by earlier pairs. The sweep is sequential and does not
    // return to those pairs.
    const double xn = x[j] + ap * dx[j];
    const double zn = z[j] + ad * dz[j];
    if (xn * zn >= target) continue;
    // The primal step is shortened when x falls while z rises, or when x is the smaller factor. It
    // is solved from x + ap dx = target / zn: x = 1, dx = -1, zn = 1 and target 0.1 give ap = 0.9.
    // MINSTEP keeps one bad pair from cutting the step to almost nothing.
    if (dx[j] < -tzer && (dz[j] > tzer || xn < zn)) {
      ap = std::min(ap, (target / zn - x[j]) / dx[j]);
      ap = std::max(ap, params.MINSTEP * ap0);
    }
    // Both branches can apply to one pair, so the dual length is computed from x at the primal
    // length just updated, not from the older xn.
    if (dz[j] < -tzer && (dx[j] > tzer || xn >= zn)) {
      ad = std::min(ad, (target / (x[j] + ap * dx[j]) - z[j]) / dz[j]);
      ad = std::max(ad, params.MINSTEP * ad0);
    }
  }
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    const double ds = direction.upper_residual[j] - dx[j];
    const double sn = s[j] + ap * ds;
    const double wn = w[j] + ad * dw[j];
    if (wn * sn >= target) continue;
    if (ds < -tzer && (dw[j] > tzer || wn > sn)) {
      ap = std::min(ap, (target / wn - s[j]) / ds);
      ap = std::max(ap, 0.5 * ap0);
    }
    if (dw[j] < -tzer && (ds > tzer || wn <= sn)) {
      ad = std::min(ad, (target / (s[j] + ap * ds) - w[j]) / dw[j]);
      ad = std::max(ad, 0.5 * ad0);
    }
  }
  alpha_p = ap;
  alpha_d = ad;
}

void balance_step_lengths(const barrier_params& params, double& alpha_p, double& alpha_d,
                          const double* dual_residual, const double* dx, double* q_dx,
                          const double* quad_diag, const int32_t* quad_start,
                          const int32_t* factor_index, const double* factor_value,
                          const int32_t* ranges) {
  // Runs before the early return because q_dx is also an output: the caller gets Q dx even when
  // the lengths stay as they are.
  multiply_quadratic_objective(params, quad_start, quad_diag, factor_value, factor_index, dx, q_dx);
  if (std::fabs(alpha_p - alpha_d) <= params.TPLUS) return;
  const bool primal_longer = alpha_p > alpha_d;
  double sum = 0.0;
  double square = 0.0;
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    const double rd = dual_residual[j];
    const double q = q_dx[j];
    // After the step the dual residual is (1 - ad) rd + (ap - ad) q. The sums are the
    // least-squares terms for the longer length with the shorter held fixed, which is why the
    // fitted vector is q in one case and rd + q in the other.
    if (primal_longer) {
      sum += rd * q;
      square += q * q;
    } else {
      sum += rd * (rd + q);
      square += (rd + q) * (rd + q);
    }
  }
  // With q zero and the primal step longer there is nothing to fit, and both lengths stay.
  if (square <= params.TZER) return;
  double ap = alpha_p;
  double ad = alpha_d;
  if (primal_longer) {
    // For a single column with rd = 1, q = -2 and alpha_d = 0.6, sum is -2 and square 4, so ap =
    // 0.6 + 0.4 * 0.5 = 0.8. The residual is then 0.4 * 1 + 0.2 * (-2) = 0.
    ap = alpha_d - (1.0 - alpha_d) * sum / square;
  } else {
    ad = alpha_p + (1.0 - alpha_p) * sum / square;
  }
  // Taken before either length is overwritten. The clamp lets the longer length move only between
  // the shorter one and its own old value, so the bounds respected by the ratio test still hold;
  // the shorter length does not change.
  const double shorter = std::min(alpha_p, alpha_d);
  alpha_p = std::min(std::max(ap, shorter), alpha_p);
  alpha_d = std::min(std::max(ad, shorter), alpha_d);
}

void take_barrier_step(const barrier_params& params, const MovingPoint& point, const StepDirection& direction,
                       const int32_t* ranges, double alpha_p, double alpha_d, double& last_move) {
  const int32_t n = params.col_count;
  double primal_change = 0.0;
  double dual_change = 0.0;
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p) {
    point.y[p - n] += alpha_d * direction.dy[p - n];
    dual_change = std::max(dual_change, std::fabs(direction.dy[p - n]));
  }
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastLowerSlack]; ++j) {
    const double step = alpha_p * direction.dx[j];
    // The low part exists for columns only; slacks take the plain sum.
    if (point.x_low != nullptr && j <= ranges[kLastBoxedColumn]) {
      // The error of the sum, exactly (two-sum).
      const double before = point.x[j];
      const double after = before + step;
      const double taken = after - before;
      // Adding 1 to 1e16 leaves after at 1e16 and taken at 0, and this line stores the lost 1 in
      // x_low. The order of the operations is essential: simplified algebraically, as relaxed
      // floating-point settings permit, the expression becomes zero.
      point.x_low[j] += (before - (after - taken)) + (step - taken);
      point.x[j] = after;
    } else {
      point.x[j] += step;
    }
    primal_change = std::max(primal_change, std::fabs(direction.dx[j]));
    point.z[j] += alpha_d * direction.dz[j];
    dual_change = std::max(dual_change, std::fabs(direction.dz[j]));
  }
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    const double ds = direction.upper_residual[j] - direction.dx[j];
    point.s[j] += alpha_p * ds;
    primal_change = std::max(primal_change, std::fabs(ds));
    point.w[j] += alpha_d * direction.dw[j];
    dual_change = std::max(dual_change, std::fabs(direction.dw[j]));
  }
  // The largest entry of the direction scaled by its own length, so a long direction with a tiny
  // step counts as a small move.
  last_move = std::max(primal_change * alpha_p, dual_change * alpha_d);
}

void fix_barrier_variables(const barrier_params& params, const BarrierIterateArrays& arrays, double* column_work,
                           double* product_work, int32_t& removed_col_count, int32_t& removed_row_count,
                           double& objective_constant, double objective_scale, BarrierFixingCounts& counts) {
  int32_t* col_bound_code = arrays.col_bound_code;
  int32_t* slack_bound_code = arrays.slack_bound_code;
  double* rhs = arrays.rhs;
  const int32_t* matrix_start = arrays.matrix_start;
  const int32_t* factor_index = arrays.factor_index;
  const double* factor_value = arrays.factor_value;
  double* x = arrays.x;
  double* s = arrays.s;
  double* z = arrays.z;
  double* w = arrays.w;
  int32_t* var_state = arrays.var_state;
  double* cost = arrays.cost;
  const double* upper = arrays.upper;
  const int32_t* quad_start = arrays.quad_start;
  const double* quad_diag = arrays.quad_diag;
  const int32_t* ranges = arrays.barrier_class_ranges;
  int32_t& fixed_columns = counts.fixed_columns;
  int32_t& removed_slacks = counts.removed_slacks;
  int32_t& dropped_bounds = counts.dropped_bounds;
  const int32_t n = params.col_count;
  fixed_columns = 0;
  removed_slacks = 0;
  dropped_bounds = 0;
  // Positions fixed by earlier calls are counted again, so these two counts are running totals.
  // removed_col_count and removed_row_count rise only for new removals, and dropped_bounds covers
  // this call alone.
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    if (var_state[j] < -1) ++fixed_columns;
  }
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p) {
    if (var_state[p] < -1) ++removed_slacks;
  }
  // Will hold the value of each column fixed at its upper bound in this call and zero elsewhere.
  // Columns fixed earlier stay at zero, so their quadratic terms are not added twice.
  for (int32_t j = 1; j <= n; ++j) column_work[j] = 0.0;

  // Without a crossover the point is the answer, and its duals must stay
  // usable. Where the rows pin a column at its bound (no interior), its
  // dual grows as mu over its distance without end, and the row duals with
  // it along an unbounded face of the dual, until the dual residual is
  // nothing but their rounding. Such a column is fixed at the bound once
  // its dual is so large that one unit of its rounding reaches the dual
  // tolerance against the costs.
  double dual_limit = 0.0;
  if (params.point_is_answer != 0) {
    double largest_cost = 0.0;
    for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j)
      largest_cost = std::max(largest_cost, std::fabs(cost[j]));
    // With TFEAS2 = 1e-8 and a largest cost of 9 the limit is about 4.5e8. A limit of zero
    // switches the dual test off in the check below.
    dual_limit = params.TFEAS2 * (1.0 + largest_cost) / std::numeric_limits<double>::epsilon();
  }
  // Whether a position at `distance` from its bound, its dual there `dual`,
  // is at the bound.
  const auto at_bound = [&](double distance, double dual) {
    return distance < params.TFIXVAR || (dual_limit > 0.0 && dual > dual_limit && dual > distance);
  };

  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    if (var_state[j] < -1) continue;
    // Fixing at zero needs no change to the right-hand side or the constant. This loop runs before
    // the one for upper bounds, so a boxed column that meets both tests is fixed at its lower
    // bound and skipped there.
    if (at_bound(x[j], z[j])) {
      ++removed_col_count;
      ++fixed_columns;
      var_state[j] = -2;
      x[j] = 0.0;
      // The bound is the value, exactly.
      if (arrays.origin != nullptr) arrays.origin->low[j] = 0.0;
    } else if (z[j] < params.TFIXSLACK) {
      z[j] = params.TFIXSLACK;
    }
  }
  bool fixed_at_upper = false;
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    if (var_state[j] < -1 || !at_bound(s[j], w[j])) continue;
    const double u = upper[j];
    ++removed_col_count;
    ++fixed_columns;
    var_state[j] = -2;
    // Moves the fixed column's contribution to the right-hand side: an entry of 2 with u = 3 turns
    // a right-hand side of 10 into 4.
    for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) {
      rhs[factor_index[e] - n] -= factor_value[e] * u;
    }
    // Uses the costs before the quadratic update at the end changes them; otherwise the cross
    // terms among columns fixed now would enter the constant here as well.
    objective_constant += cost[j] * objective_scale * u;
    if (arrays.origin != nullptr) {
      arrays.origin->constant += arrays.origin->cost[j] * objective_scale * u;
      arrays.origin->low[j] = 0.0;
    }
    column_work[j] = u;
    x[j] = u;
    s[j] = 0.0;
    fixed_at_upper = true;
  }
  for (int32_t p = ranges[kFirstBoxedColumn]; p <= ranges[kLastBoxedSlack]; ++p) {
    // A negligible upper dual means the bound does not hold the position, so only the bound goes
    // and the position stays. The negated code is the mark; negating twice would restore it, so a
    // position must leave the boxed ranges before this loop meets it again.
    if (var_state[p] < -1 || w[p] >= params.DSLACKLIM) continue;
    ++dropped_bounds;
    if (p <= n) {
      col_bound_code[p] = -col_bound_code[p];
    } else {
      slack_bound_code[p - n] = -slack_bound_code[p - n];
    }
    w[p] = 0.0;
  }
  for (int32_t p = ranges[kFirstLowerSlack]; p <= ranges[kLastLowerSlack]; ++p) {
    // A slack with a negligible dual belongs to a row that does not bind, so the whole row is
    // removed. Only slacks with a lower bound alone are looked at, not the boxed ones whose bound
    // was just dropped.
    if (var_state[p] < -1 || z[p] >= params.TFIXSLACK) continue;
    ++removed_slacks;
    ++removed_row_count;
    var_state[p] = -2;
  }
  if (fixed_at_upper && params.quad_col_count > 0) {
    // The remaining columns take over the cross terms of the fixed values,
    // the constant takes half of f'Qf.
    multiply_quadratic_objective(params, quad_start, quad_diag, factor_value, factor_index,
                                 column_work, product_work);
    // With a single Q entry of 2 and a fixed value of 3, Qf is 6: the cost rises by 6 and the
    // constant by 0.5 * 3 * 6 = 9, times the scale.
    for (int32_t j = 1; j <= n; ++j) {
      cost[j] += product_work[j];
      objective_constant += 0.5 * objective_scale * column_work[j] * product_work[j];
    }
  }
}

}  // namespace kl
