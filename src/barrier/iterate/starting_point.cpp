/*
 * Builds the first interior iterate of a barrier method, in two independent ways. The
 * least-squares route makes x and s positive, factorises the diagonal they imply, solves once for
 * y, z and w, then lifts and centres the pair products. The other route reuses an existing factor
 * for a primal and a dual solve, repairs signs with a floor or a shift, and lifts small products
 * in one sweep. Both walk the class ranges, where boxed positions sit inside the lower-bounded
 * span, so a boxed position carries an x z pair and an s w pair. Shared state is the params object
 * and the iterate arrays, with v as right-hand side and solution in turn.
 */
#include "barrier/iterate/starting_point.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/factor/push_factor.h"
#include "barrier/iterate/factor_solves.h"
#include "barrier/iterate/refinement.h"
#include "barrier/iterate/residuals.h"
#include "barrier/iterate/variable_classes.h"

namespace kl {

namespace {

// Number of complementarity pairs: x z over the lower-bounded positions,
// s w over the boxed ones.
int32_t pair_count(const int32_t* r) {
  // The ranges are inclusive, hence the + 1, and an empty class whose last index is one below its
  // first counts zero. Boxed positions are counted twice on purpose: with lower-bounded positions
  // 3 to 10 and boxed ones 6 to 8, the result is 8 + 3 = 11 pairs.
  return (r[kLastLowerSlack] - r[kFirstLowerColumn] + 1) + (r[kLastBoxedSlack] - r[kFirstBoxedColumn] + 1);
}

// Raises the smaller factor of a pair whose product is below lo (lowers it
// when above hi) so that the product equals the limit. Returns true when
// the pair changed.
bool centre_pair(double& a, double& b, double lo, double hi) {
  // Both factors must be positive, since the larger one becomes a divisor. With a = 0.01, b = 2
  // and lo = 0.1 the product 0.02 is too small, and a becomes 0.1 / 2 = 0.05 while b keeps its
  // value.
  const double product = a * b;
  double target;
  if (product < lo) {
    target = lo;
  } else if (product > hi) {
    target = hi;
  } else {
    return false;
  }
  // Changing the smaller factor also holds on the high side: a = 3, b = 5 and hi = 10 give a = 2.
  // A tie changes a.
  if (a <= b) {
    a = target / b;
  } else {
    b = target / a;
  }
  return true;
}

}  // namespace

void build_starting_diagonal(const barrier_params& params, const double* x, const double* s, const int32_t* r,
                             double* diag, double* diag_copy, int32_t regularise_equality) {
  const int32_t total = params.var_count;
  // Only the lowest bit of REGULARIZE matters here. The fabs fixes the sign whatever sign SCFREE
  // has: free columns stay on the negative side like the other columns, equality slacks on the
  // positive side like the other slacks.
  const double free_value = (params.REGULARIZE & 0x1) != 0 ? -std::fabs(params.SCFREE) : 0.0;
  const double equality_value = regularise_equality != 0 ? std::fabs(params.SCFREE) : 0.0;
  // Zeroing everything first matters because the class loops below skip removed positions, which
  // would otherwise keep values from an earlier use of the array.
  for (int32_t j = 1; j <= total; ++j) diag[j] = 0.0;  // removed positions
  for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastFreeColumn]; ++j) diag[j] = free_value;
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerColumn]; ++j) diag[j] = -1.0 / (x[j] * x[j]);
  // The x and s terms add up for a boxed column, so the nearer bound dominates: x = 1 and s = 0.5
  // give -1 - 4 = -5. Both must be nonzero.
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedColumn]; ++j) {
    diag[j] = -1.0 / (x[j] * x[j]) - 1.0 / (s[j] * s[j]);
  }
  // Slack entries are the reciprocal of what a column would hold, with positive sign. For x = 1
  // and s = 0.5 that is 1 / (4 + 1) = 0.2; with one bound the same rule reduces to x squared.
  for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastBoxedSlack]; ++j) {
    diag[j] = 1.0 / (1.0 / (s[j] * s[j]) + 1.0 / (x[j] * x[j]));
  }
  for (int32_t j = r[kFirstLowerSlack]; j <= r[kLastLowerSlack]; ++j) diag[j] = x[j] * x[j];
  for (int32_t j = r[kFirstEqualitySlack]; j <= r[kLastEqualitySlack]; ++j) diag[j] = equality_value;
  // The copy must be taken before a factorisation runs, because diag then receives the inverse
  // pivots by rank while the solve still needs the system diagonal by position.
  for (int32_t j = 1; j <= total; ++j) diag_copy[j] = diag[j];
}

void solve_starting_system(const barrier_params& params, const BarrierIterateArrays& arrays,
                           const FactorArrays& factor, const StartingWork& work, double mu0) {
  const double* x = arrays.x;
  const double* s = arrays.s;
  const double* primal_residual = arrays.primal_residual;
  const double* upper_residual = arrays.upper_residual;
  const double* upper = arrays.upper;
  const double* dual_residual = arrays.dual_residual;
  const double* diag = arrays.diag;
  const double* diag_copy = arrays.diag_copy;
  const int32_t* matrix_end = arrays.matrix_end;
  double* z = arrays.z;
  double* w = arrays.w;
  double* y = arrays.y;
  const int32_t* r = arrays.barrier_class_ranges;
  double* v = work.v;
  double* saved_rhs = work.saved_rhs;
  double* scratch = work.scratch;
  double* upper_scratch = work.upper_scratch;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const int32_t total = params.var_count;
  const double* ru = upper_residual;
  const double* rd = dual_residual;

  // Right-hand side of the reduced system. Each bound adds its own barrier term, mu0 / x for the
  // lower and mu0 / s for the upper, and an upper residual enters scaled by 1 / s squared.
  // Positions in no class below keep zero.
  for (int32_t j = 1; j <= total; ++j) v[j] = 0.0;  // equality slacks, removed positions
  for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastFreeColumn]; ++j) v[j] = rd[j];
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerColumn]; ++j) v[j] = rd[j] - mu0 / x[j];
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedColumn]; ++j) {
    v[j] = mu0 / s[j] + (rd[j] - mu0 / x[j]) - ru[j] / (s[j] * s[j]);
  }
  for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastBoxedSlack]; ++j) {
    v[j] = mu0 / s[j] - (ru[j] / (s[j] * s[j]) + mu0 / x[j]);
  }
  for (int32_t j = r[kFirstLowerSlack]; j <= r[kLastLowerSlack]; ++j) v[j] = -mu0 / x[j];
  // The dual part of each row is kept in z until the solution is known.
  for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastEqualitySlack]; ++j) {
    // z serves as storage here, which is allowed because it is cleared and rebuilt further down.
    // Eliminating the slack turns its row into the primal residual minus diagonal times dual part;
    // for equality slacks the dual part is zero, so the primal residual alone remains.
    z[j] = v[j];
    v[j] = primal_residual[j - n] - diag_copy[j] * z[j];
  }

  // One target for both parts: both become TRES2 times the larger scale.
  RefinementSolve solve;
  solve.mode = REFINE_NEAR_TARGETS;
  solve.one_target = true;
  solve_with_refinement(params,
                        {.inverse_pivots = diag,
                         .diag_copy = diag_copy,
                         .pivot_order = factor.pivot_order,
                         .factor_first = factor.factor_first,
                         .factor_last = factor.factor_last,
                         .factor_index = factor.factor_index,
                         .factor_value = factor.factor_value,
                         .matrix_start = factor.matrix_start,
                         .matrix_end = matrix_end,
                         .quad_start = factor.quad_start,
                         .supernode_end = factor.supernode_end,
                         .supernode_mark = factor.supernode_mark,
                         .class_ranges = r},
                        {.upper = upper, .x = x, .s = s}, v, saved_rhs, scratch, upper_scratch, solve);
  // The backward pass works in place on v and has to come before any entry of v is read as a
  // solution.
  solve_backward_supernodal(params, 1, params.in_place_count, factor.factor_first, factor.factor_index,
                            factor.pivot_order, factor.factor_last, factor.supernode_end, factor.factor_value, diag,
                            v, scratch);

  // The row duals must be copied out first, since the next loops overwrite the slack part of v
  // with primal steps.
  for (int32_t i = 1; i <= m; ++i) y[i] = v[n + i];
  // Recovers the eliminated slack step from the saved dual part. For a lower-bounded slack with x
  // = 2 and mu0 = 1, the saved part is -0.5 and the diagonal 4; a solution of 0.3 gives a step of
  // 0.8, and the formula for z below returns 0.5 - 0.8 / 4 = 0.3, the row dual itself.
  for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastLowerSlack]; ++j) v[j] = -(z[j] + v[j]) * diag_copy[j];
  for (int32_t j = r[kFirstEqualitySlack]; j <= r[kLastEqualitySlack]; ++j) v[j] = 0.0;
  for (int32_t j = 1; j <= r[kLastRemovedColumn]; ++j) v[j] = 0.0;
  for (int32_t j = r[kFirstRemovedSlack]; j <= r[kLastRemovedSlack]; ++j) v[j] = 0.0;

  // Drops the dual parts parked in z and leaves zero duals wherever no bound exists, such as free
  // columns and equality slacks.
  for (int32_t j = 1; j <= total; ++j) {
    z[j] = 0.0;
    w[j] = 0.0;
  }
  // From here v is the primal step, and z follows from linearising x z = mu0 around x. The upper
  // side uses ru - v as the step of s, so w has the same form. The results may be negative; the
  // caller repairs them.
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) z[j] = mu0 / x[j] - v[j] / (x[j] * x[j]);
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
    w[j] = mu0 / s[j] - (ru[j] - v[j]) / (s[j] * s[j]);
  }
}

void centre_starting_products(const barrier_params& params, double& ratio, double lower_factor,
                              double upper_factor, double* x, double* s, double* z, double* w, const int32_t* r) {
  const int32_t pairs = std::max(pair_count(r), 1);
  for (;;) {
    // The starting extremes lie outside any ordinary product, so the first measured pair replaces
    // them. With no pairs at all largest stays at -1, and the test below then ends the loop.
    double largest = -1.0, smallest = 1.0 / params.TZER, sum = 0.0;
    auto measure = [&](double product) {
      largest = std::max(largest, product);
      smallest = std::min(smallest, product);
      sum += product;
    };
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) measure(x[j] * z[j]);
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) measure(s[j] * w[j]);
    // Products that are all below TZER count as perfectly balanced, which also keeps the division
    // away from a zero or negative largest value.
    if (largest < params.TZER) largest = smallest = 1.0;
    if (smallest / largest >= ratio) return;
    // The limits come from this pass's average and stay fixed while the pairs change. Products
    // 0.001 and 1.999 average 1; with lower_factor 0.1 the first is raised to 0.1, and the spread
    // improves from about 0.0005 to 0.05.
    const double average = sum / pairs;
    const double lo = lower_factor * average;
    const double hi = upper_factor * average;
    int32_t changed = 0;
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) changed += centre_pair(x[j], z[j], lo, hi);
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) changed += centre_pair(s[j], w[j], lo, hi);
    // Relaxing the demand tenfold per pass makes the loop end even when the pairs cannot reach the
    // first ratio. The parameter is a reference, so the caller's variable shrinks too, including
    // on a pass that changes nothing.
    ratio *= 0.1;
    if (changed == 0) return;
  }
}

void compute_starting_point(barrier_params& params, const BarrierIterateArrays& arrays, const FactorArrays& factor,
                            const StartingWork& work, int32_t system_kind, int32_t regularise_equality,
                            int32_t& removed_row_count) {
  const double* cost = arrays.cost;
  const double* rhs = arrays.rhs;
  const double* upper = arrays.upper;
  double* diag = arrays.diag;
  double* diag_copy = arrays.diag_copy;
  double* x = arrays.x;
  double* s = arrays.s;
  double* z = arrays.z;
  double* w = arrays.w;
  double* y = arrays.y;
  double* primal_residual = arrays.primal_residual;
  double* upper_residual = arrays.upper_residual;
  double* dual_residual = arrays.dual_residual;
  const int32_t* matrix_end = arrays.matrix_end;
  int32_t* var_state = arrays.var_state;
  const int32_t* r = arrays.barrier_class_ranges;
  const int32_t* quad_start = arrays.quad_start;
  const double* quad_diag = arrays.quad_diag;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const int32_t total = params.var_count;
  const int32_t quad_flag = params.quad_col_count;
  const int32_t saved_flags = params.iteration_flags;
  // The quadratic part is switched off for the residual, factorisation and solve calls that
  // receive params. It comes back only around the gradient product and at the end, so an early
  // return added in between would have to restore it, along with iteration_flags.
  params.quad_col_count = 0;
  const double ratio_start = 0.1 * params.COMPLMIN;
  const double lower_factor = params.COMPLMIN;
  const double upper_factor = 1.0 / (params.TZER + params.COMPLMIN);
  double* rp = primal_residual;
  double* ru = upper_residual;

  const int32_t active_rows = r[kLastEqualitySlack] - r[kFirstBoxedSlack] + 1;
  const int32_t boxed = r[kLastBoxedSlack] - r[kFirstBoxedColumn] + 1;
  // Number of residual terms summed below, one per active row and one per boxed position, raised
  // to 1 so that an empty problem does not divide by zero.
  const int32_t divisor = std::max(active_rows + boxed, 1);
  double floor_value = 0.0, average = 0.0;
  // The first pass uses a zero floor to measure how far the columns are from feasible. That
  // average becomes the floor, the bounded x are lifted to it, and the second pass recomputes
  // slacks and residuals for the lifted point.
  for (int32_t pass = 1; pass <= 2; ++pass) {
    // Slack values from the previous pass must not enter the new residual, which is then used to
    // choose them afresh.
    for (int32_t i = 1; i <= m; ++i) x[n + i] = 0.0;
    double norm = 0.0;
    compute_primal_residual(params, x, rp,
                            {.matrix_start = factor.matrix_start,
                             .matrix_end = matrix_end,
                             .factor_index = factor.factor_index,
                             .factor_value = factor.factor_value},
                            rhs, r, norm);
    double sum = 0.0;
    for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastLowerSlack]; ++j) {
      // The slack absorbs the residual where its sign allows. A residual of -3 gives x = 3 and
      // leaves 0; a residual of 2 with floor 0.5 gives x = 0.5 and leaves 2.5, which counts
      // towards the average.
      x[j] = std::max(-rp[j - n], floor_value);
      rp[j - n] += x[j];
    }
    for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastEqualitySlack]; ++j) sum += std::fabs(rp[j - n]);
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
      // Same idea at the upper bound: upper = 1, x = 1.4 and floor 0.5 give s = 0.5 and a leftover
      // of -0.9. After the second pass s is at least 1e-6, which the diagonal needs because it
      // divides by s squared.
      s[j] = std::max(upper[j] - x[j], floor_value);
      ru[j] = upper[j] - x[j] - s[j];
      sum += std::fabs(ru[j]);
    }
    average = sum / divisor;
    if (pass == 1) {
      floor_value = std::max(average, 1e-6);
      for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) x[j] = std::max(x[j], floor_value);
    }
  }
  // The barrier value is half of the second pass's average infeasibility, so a point further from
  // feasible starts with larger duals; 1e-8 keeps it positive when the residuals vanish.
  const double mu0 = std::max(0.5 * average, 1e-8);

  // Has to follow the second pass, when x and s are final and positive.
  build_starting_diagonal(params, x, s, r, diag, diag_copy, regularise_equality);
  // A row counts as dependent in the factorisation only when its dual is
  // below TZER in magnitude.
  for (int32_t i = 1; i <= m; ++i) y[i] = 1.0;
  // Needed as an output argument but not passed on; removed_row_count is the count that reaches
  // the caller.
  int32_t dropped = 0;
  const bool push = params.PUSHFACT >= 1;
  // A shallow copy: only four pointers are redirected, and the factor itself is still written into
  // the storage that the solve below reads through the original struct.
  FactorArrays factored = factor;
  factored.diag = diag;
  factored.diag_copy = diag_copy;
  factored.y = y;
  factored.var_state = var_state;
  if (system_kind == SYSTEM_AUGMENTED) {
    if (push) {
      factor_normal_matrix_with_columns_push(params, factored, dropped, removed_row_count);
    } else {
      factor_normal_matrix_with_columns(params, factored, dropped, removed_row_count);
    }
  } else if (push) {
    factor_normal_matrix_push(params, factored, dropped, removed_row_count);
  } else {
    factor_normal_matrix(params, factored, dropped, removed_row_count);
  }

  double* rd = dual_residual;
  // The gradient Qx + c at the new x needs the quadratic part, so the count is restored for this
  // one call and zeroed again before the solve.
  params.quad_col_count = quad_flag;
  multiply_quadratic_objective(params, quad_start, quad_diag, factor.factor_value, factor.factor_index, x, rd);
  params.quad_col_count = 0;
  for (int32_t j = 1; j <= n; ++j) rd[j] += cost[j];
  for (int32_t j = n + 1; j <= total; ++j) rd[j] = 0.0;
  // The residuals are cleared only after mu0 has been derived from them. The solve then fits the
  // duals to the gradient alone, without trying to correct the primal point.
  for (int32_t i = 1; i <= m; ++i) rp[i] = 0.0;
  for (int32_t j = 1; j <= total; ++j) ru[j] = 0.0;

  solve_starting_system(params, arrays, factor, work, mu0);

  // Reflect negative duals and floor them at their average reflection.
  double reflected = 0.0;
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) {
    if (z[j] < 0.0) {
      z[j] = -z[j];
      reflected += z[j];
    }
  }
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
    if (w[j] < 0.0) {
      w[j] = -w[j];
      reflected += w[j];
    }
  }
  const int32_t pairs = pair_count(r);
  // The average is taken over all pairs, not just the reflected ones. Duals -3, 0.2, 1 and 5
  // reflect a total of 3, so the floor is 0.75 and they end as 3, 0.75, 1 and 5. The 1e-6 keeps
  // every pair positive when nothing was reflected, as the centring divides by these values.
  const double dual_floor = std::max(reflected / (pairs > 0 ? pairs : 1), 1e-6);
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) z[j] = std::max(z[j], dual_floor);
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) w[j] = std::max(w[j], dual_floor);

  // A local copy, because the centring shrinks its ratio argument.
  double ratio = ratio_start;
  centre_starting_products(params, ratio, lower_factor, upper_factor, x, s, z, w, r);
  params.quad_col_count = quad_flag;
  params.iteration_flags = saved_flags;
}

void compute_alternative_starting_point(barrier_params& params, const BarrierIterateArrays& arrays,
                                        const int32_t* supernode_end, const int32_t* supernode_mark, double* work,
                                        double omega) {
  double* x = arrays.x;
  double* s = arrays.s;
  double* y = arrays.y;
  double* z = arrays.z;
  double* w = arrays.w;
  const double* rhs = arrays.rhs;
  const double* cost = arrays.cost;
  const double* upper = arrays.upper;
  const int32_t* matrix_start = arrays.matrix_start;
  const int32_t* matrix_end = arrays.matrix_end;
  const int32_t* factor_index = arrays.factor_index;
  const double* factor_value = arrays.factor_value;
  const int32_t* factor_first = arrays.factor_first;
  const int32_t* factor_last = arrays.factor_last;
  const int32_t* pivot_order = arrays.pivot_order;
  // The trial factorisation left the copy of its inverse pivots in diag.
  const double* inverse_pivots = arrays.diag;
  const int32_t* r = arrays.barrier_class_ranges;
  const double* quad_diag = arrays.quad_diag;
  const int32_t* quad_start = arrays.quad_start;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const int32_t total = params.var_count;
  const int32_t method = params.SMETHOD;
  double* v = work;
  // Solves in place on v with the existing factor over all pivot ranks; used once for the primal
  // point and, unless SMETHOD is 1, again for the duals.
  auto solve_all_ranks = [&]() {
    solve_forward_supernodal(params, 1, params.pivot_count, factor_first, factor_index, pivot_order, factor_last,
                             factor_value, inverse_pivots, v, supernode_end, supernode_mark, nullptr);
    solve_backward_supernodal(params, 1, params.pivot_count, factor_first, factor_index, pivot_order, factor_last,
                              supernode_end, factor_value, inverse_pivots, v, nullptr);
  };

  // Minimum-norm primal point.
  for (int32_t j = 1; j <= total; ++j) v[j] = 0.0;
  // UPMAX caps the bounds in the right-hand side so that a huge upper bound does not swamp the
  // other entries.
  for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastBoxedSlack]; ++j) {
    v[j] = 0.5 * std::min(upper[j], params.UPMAX) + rhs[j - n];
  }
  for (int32_t j = r[kFirstLowerSlack]; j <= r[kLastEqualitySlack]; ++j) v[j] = rhs[j - n];
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedColumn]; ++j) v[j] = -omega * std::min(upper[j], params.UPMAX);
  solve_all_ranks();

  for (int32_t j = 1; j <= total; ++j) {
    x[j] = 0.0;
    s[j] = 0.0;
    z[j] = 0.0;
    w[j] = 0.0;
  }
  for (int32_t i = 1; i <= m; ++i) y[i] = 0.0;
  // Everything needed from the primal solution must be read here, because v is reused for the
  // gradient below. The slacks are divided by omega, which therefore must not be zero.
  for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastBoxedColumn]; ++j) x[j] = v[j];
  for (int32_t j = r[kFirstLowerSlack]; j <= r[kLastLowerSlack]; ++j) x[j] = -v[j] / omega;
  // The boxed slack's value takes its own bound, not the capped one.
  for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastBoxedSlack]; ++j) x[j] = (upper[j] - v[j] / omega) / 2.0;
  // May come out negative when x exceeds its bound; the safeguard below repairs s together with x.
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) s[j] = upper[j] - x[j];

  // Duals.
  multiply_quadratic_objective(params, quad_start, quad_diag, factor_value, factor_index, x, v);
  for (int32_t j = 1; j <= n; ++j) v[j] += cost[j];
  for (int32_t j = 1; j <= r[kLastRemovedColumn]; ++j) v[j] = 0.0;
  for (int32_t j = n + 1; j <= total; ++j) v[j] = 0.0;
  if (method == 1) {
    // No solve is made here and y stays zero. A boxed column splits its gradient so that z - w
    // equals it: a gradient of 6 gives z = 3 and w = -3, and the safeguard then deals with the
    // negative half.
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerColumn]; ++j) z[j] = v[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedColumn]; ++j) {
      z[j] = v[j] / 2.0;
      w[j] = -v[j] / 2.0;
    }
  } else {
    solve_all_ranks();
    for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastEqualitySlack]; ++j) y[j - n] = v[j];
    for (int32_t j = r[kFirstLowerSlack]; j <= r[kLastLowerSlack]; ++j) z[j] = -y[j - n];
    // The split keeps z - w equal to -y, the value a slack with a lower bound alone receives.
    for (int32_t j = r[kFirstBoxedSlack]; j <= r[kLastBoxedSlack]; ++j) {
      z[j] = -y[j - n] / 2.0;
      w[j] = y[j - n] / 2.0;
    }
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastBoxedColumn]; ++j) z[j] = -omega * v[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedColumn]; ++j) w[j] = omega * v[j];
  }

  // A zero primal (or dual) part takes the other one.
  double x_square = 0.0, z_square = 0.0;
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) {
    x_square += x[j] * x[j];
    z_square += z[j] * z[j];
  }
  if (x_square <= params.TZER) {
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) x[j] = z[j];
  }
  if (z_square <= params.TZER) {
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) z[j] = x[j];
  }

  // Safeguard.
  const int32_t safemet = params.SAFEMET;
  // The magnitude of SAFEMET selects how the two bounds are computed, its sign how they are
  // applied: zero or positive as a floor, negative as a shift. Kinds other than 2 and 3 use PRMIN
  // and DUMIN unchanged.
  const int32_t kind = std::abs(safemet);
  double primal_bound = params.PRMIN, dual_bound = params.DUMIN;
  double min_primal = 1.0 / params.TZER, min_dual = 1.0 / params.TZER;
  for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) {
    min_primal = std::min(min_primal, x[j]);
    min_dual = std::min(min_dual, z[j]);
  }
  for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
    min_primal = std::min(min_primal, s[j]);
    min_dual = std::min(min_dual, w[j]);
  }
  if (kind == 2) {
    double largest_column = -1.0 / params.TZER, largest_row = 0.0;
    // The slack part of v is free again and collects the matrix times the costs by row, while
    // product forms each column's inner product with rhs. Entries 2 and 1 on rows with rhs 3 and 4
    // give 10. Columns compare signed values, rows magnitudes.
    for (int32_t i = 1; i <= m; ++i) v[n + i] = 0.0;
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastBoxedColumn]; ++j) {
      double product = 0.0;
      for (int32_t e = matrix_start[j]; e <= matrix_end[j]; ++e) {
        product += factor_value[e] * rhs[factor_index[e] - n];
        v[factor_index[e]] += factor_value[e] * cost[j];
      }
      largest_column = std::max(largest_column, product);
    }
    for (int32_t i = 1; i <= m; ++i) largest_row = std::max(largest_row, std::fabs(v[n + i]));
    primal_bound = std::max(params.PRMIN, largest_column);
    dual_bound = std::max(params.DUMIN, largest_row);
  } else if (kind == 3) {
    // Makes all shifted values positive first: a minimum of -2 gives a delta of 3, so the lowest
    // value becomes 1. Half the product sum over the other side's sum is then added; shifted x of
    // 1 and 3 with shifted z of 2 and 2 add 8 / (2 * 4) = 1.
    const double delta_p = std::max(-1.5 * min_primal, 0.001);
    const double delta_d = std::max(-1.5 * min_dual, 0.001);
    double product = 0.0, sigma_p = 0.0, sigma_d = 0.0;
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) {
      product += (x[j] + delta_p) * (z[j] + delta_d);
      sigma_p += x[j] + delta_p;
      sigma_d += z[j] + delta_d;
    }
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
      product += (s[j] + delta_p) * (w[j] + delta_d);
      sigma_p += s[j] + delta_p;
      sigma_d += w[j] + delta_d;
    }
    // Without pairs both sums are zero, and this keeps the divisions below defined.
    sigma_p = std::max(sigma_p, params.TZER);
    sigma_d = std::max(sigma_d, params.TZER);
    primal_bound = delta_p + product / (2.0 * sigma_d);
    dual_bound = delta_d + product / (2.0 * sigma_p);
  }

  if (safemet >= 0) {
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) {
      x[j] = std::max(x[j], primal_bound);
      z[j] = std::max(z[j], dual_bound);
    }
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
      s[j] = std::max(s[j], primal_bound);
      w[j] = std::max(w[j], dual_bound);
    }
  } else {
    // A fixed shift must clear the most negative value, or the start would
    // not be interior; the shift of kind 3 already does.
    if (kind != 3) {
      // With a minimum of -2 and a bound of 5 the shift is 7, so the lowest value lands on 5.
      if (min_primal < 0.0) primal_bound -= min_primal;
      if (min_dual < 0.0) dual_bound -= min_dual;
    }
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) {
      x[j] += primal_bound;
      z[j] += dual_bound;
    }
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) {
      s[j] += primal_bound;
      w[j] += dual_bound;
    }
  }

  // Lift the products that start far below the average.
  const int32_t pairs = pair_count(r);
  // One sweep against a fixed average, unlike the repeated centring of the other route. The
  // infinite upper limit means large products are left alone, and the guard avoids dividing by
  // zero pairs.
  if (pairs > 0) {
    double sum = 0.0;
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) sum += x[j] * z[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) sum += s[j] * w[j];
    const double lo = params.COMPLMIN * sum / pairs;
    const double no_limit = std::numeric_limits<double>::infinity();
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) centre_pair(x[j], z[j], lo, no_limit);
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) centre_pair(s[j], w[j], lo, no_limit);
  }
}

}  // namespace kl
