/*
 * Evaluates the barrier iterate against the optimality conditions, by sweeps over the class
 * ranges. The product Q v is formed first, because the dual residual takes it as q_x; the residual
 * routines then rebuild their vectors from scratch, take the max-norm, and only afterwards
 * overwrite entries that are small relative to it, so the reported norm is that of the untouched
 * residual. The primal and dual norms are passed by reference and carry the previous iteration's
 * value in, which decides a bit in params.iteration_flags. Nothing else is kept between calls.
 */
#include "barrier/iterate/residuals.h"

#include <algorithm>
#include <cmath>

#include "barrier/iterate/iteration_driver.h"
#include "barrier/iterate/variable_classes.h"

namespace kl {

namespace {

// Residual entries below this share of the norm are treated as noise.
double residual_floor_share(const barrier_params& params) { return std::min(params.TOPT1, 1e-4); }

// The bit is set first and withdrawn if the norm did not fall enough, so a bit from an earlier
// iteration never survives by itself. With previous 10, a norm of 8 keeps it and 9.5 clears it; 0
// after 0 also counts as fallen.
void set_fell_bit(barrier_params& params, int32_t bit, double previous, double norm) {
  params.iteration_flags |= bit;
  if (0.9 * previous < norm) params.iteration_flags &= ~bit;
}

}  // namespace

// Must not be called with out aliasing v: out is cleared before v is read.
void multiply_quadratic_objective(const barrier_params& params, const int32_t* quad_start,
                                  const double* quad_diag, const double* factor_value,
                                  const int32_t* factor_index, const double* v, double* out) {
  const int32_t n = params.col_count;
  for (int32_t j = 1; j <= n; ++j) out[j] = 0.0;
  if (params.quad_col_count <= 0) return;
  if (params.quad_nz > 0) {
    for (int32_t j = 1; j <= n; ++j) {
      const double vj = v[j];
      double sum = 0.0;
      // One pass serves both triangles: an entry q in column 1 with index 3 adds q*v[1] to out[3]
      // and, through sum, q*v[3] to out[1].
      for (int32_t e = quad_start[j]; e < quad_start[j + 1]; ++e) {
        const int32_t r = factor_index[e];
        out[r] += factor_value[e] * vj;
        sum += factor_value[e] * v[r];
      }
      // Added rather than assigned, since other columns may already have scattered into out[j].
      out[j] += sum;
    }
  }
  for (int32_t j = 1; j <= n; ++j) out[j] += quad_diag[j] * v[j];
}

void multiply_quadratic_about_origin(const barrier_params& params, const int32_t* quad_start,
                                     const double* quad_diag, const double* factor_value,
                                     const int32_t* factor_index, const double* x, const double* shift,
                                     const double* low, double* scratch, double* out) {
  // The sum is completed in scratch before the product starts, so scratch and out must be
  // different arrays.
  for (int32_t j = 1; j <= params.col_count; ++j) scratch[j] = (x[j] + shift[j]) + low[j];
  multiply_quadratic_objective(params, quad_start, quad_diag, factor_value, factor_index, scratch, out);
}

void compute_primal_residual(barrier_params& params, const double* x, double* primal_residual,
                             const BarrierMatrix& matrix, const double* rhs, const int32_t* ranges,
                             double& primal_norm, const QuadraticOrigin* origin) {
  const int32_t* matrix_start = matrix.matrix_start;
  const int32_t* matrix_end = matrix.matrix_end;
  const int32_t* factor_index = matrix.factor_index;
  const double* factor_value = matrix.factor_value;
  const double* x_low = origin != nullptr ? origin->low : nullptr;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const double previous = primal_norm;
  double* rp = primal_residual;
  // The residual is indexed by row, hence the shift by n wherever a position or a stored index is
  // used.
  for (int32_t i = 1; i <= m; ++i) rp[i] = rhs[i];
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    const double xj = x[j];
    for (int32_t e = matrix_start[j]; e <= matrix_end[j]; ++e) rp[factor_index[e] - n] -= xj * factor_value[e];
  }
  // The low parts go through the matrix in their own pass: added to x[j] first, a low of 1e-20
  // beside an x of 1 would be rounded away.
  if (x_low != nullptr) {
    for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
      const double low = x_low[j];
      if (low == 0.0) continue;
      for (int32_t e = matrix_start[j]; e <= matrix_end[j]; ++e) rp[factor_index[e] - n] -= low * factor_value[e];
    }
  }
  // Stops before the equality rows, which have no slack term; the norm below does include them.
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastLowerSlack]; ++p) rp[p - n] += x[p];
  double norm = 0.0;
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p) {
    norm = std::max(norm, std::fabs(rp[p - n]));
  }
  // With TOPT1 = 1e-8 and a norm of 100 the floor is 1e-6. The test is strict, so a zero norm
  // changes nothing.
  const double floor = residual_floor_share(params) * norm;
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p) {
    if (std::fabs(rp[p - n]) < floor) rp[p - n] = 0.0;
  }
  primal_norm = norm;
  set_fell_bit(params, kPrimalResidualFell, previous, norm);
}

void compute_upper_residual(const barrier_params& params, const double* x, const double* s,
                            double* upper_residual, const double* upper, const int32_t* ranges,
                            double& upper_norm) {
  double norm = 0.0;
  // Boxed columns and boxed slacks adjoin in class order, so one range covers both.
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    upper_residual[j] = upper[j] - x[j] - s[j];
    norm = std::max(norm, std::fabs(upper_residual[j]));
  }
  const double floor = residual_floor_share(params) * norm;
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    // The sign is dropped here: at a floor of 5e-7 an entry of -1e-9 becomes +5e-7.
    if (std::fabs(upper_residual[j]) < floor) upper_residual[j] = floor;
  }
  upper_norm = norm;
}

void compute_dual_residual(barrier_params& params, const double* y, const double* z,
                           const double* w, double* dual_residual, const int32_t* matrix_start,
                           const int32_t* matrix_end, const int32_t* factor_index,
                           const double* factor_value, const double* cost, const double* q_x,
                           const int32_t* ranges, double& dual_norm) {
  const int32_t n = params.col_count;
  const double previous = dual_norm;
  double* rd = dual_residual;
  // A slack has no cost and a single matrix entry, so its dual residual needs only its row's y and
  // its own bound multipliers.
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastBoxedSlack]; ++p) rd[p] = y[p - n] - z[p] + w[p];
  for (int32_t p = ranges[kFirstLowerSlack]; p <= ranges[kLastLowerSlack]; ++p) rd[p] = y[p - n] - z[p];
  for (int32_t p = ranges[kFirstEqualitySlack]; p <= ranges[kLastEqualitySlack]; ++p) rd[p] = 0.0;
  for (int32_t p = ranges[kFirstPosition]; p <= ranges[kLastRemovedColumn]; ++p) rd[p] = 0.0;
  for (int32_t p = ranges[kFirstRemovedSlack]; p <= ranges[kLastRemovedSlack]; ++p) rd[p] = 0.0;
  // The part common to the active columns comes first; the two loops after it add the bound
  // multipliers by class, and free columns keep this value as they have none.
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    double sum = 0.0;
    for (int32_t e = matrix_start[j]; e <= matrix_end[j]; ++e) sum += y[factor_index[e] - n] * factor_value[e];
    rd[j] = cost[j] - sum + q_x[j];
  }
  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerColumn]; ++j) rd[j] -= z[j];
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedColumn]; ++j) rd[j] = rd[j] - z[j] + w[j];
  // Free columns and every position with a lower bound lie in one range.
  double norm = 0.0;
  for (int32_t p = ranges[kFirstFreeColumn]; p <= ranges[kLastLowerSlack]; ++p) norm = std::max(norm, std::fabs(rd[p]));
  const double floor = residual_floor_share(params) * norm;
  for (int32_t p = ranges[kFirstFreeColumn]; p <= ranges[kLastLowerSlack]; ++p) {
    // Unlike the primal residual, small entries are lifted to the positive floor instead of
    // cleared, exact zeros included when the norm is positive. Equality slacks and removed
    // positions lie outside this range and stay 0.
    if (std::fabs(rd[p]) < floor) rd[p] = floor;
  }
  dual_norm = norm;
  set_fell_bit(params, kDualResidualFell, previous, norm);
}

void compute_barrier_objectives(const barrier_params& params, double& primal, double& dual,
                                const double* cost, const double* rhs, const double* upper,
                                const double* x, const double* y, const double* w,
                                const int32_t* ranges) {
  const int32_t n = params.col_count;
  double p = 0.0;
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) p += cost[j] * x[j];
  double d = 0.0;
  for (int32_t k = ranges[kFirstBoxedSlack]; k <= ranges[kLastEqualitySlack]; ++k) d += rhs[k - n] * y[k - n];
  // Subtracting u w matches the +w in the dual residual: for a linear problem with zero residuals,
  // primal minus dual equals the sum of x z over the lower-bounded positions plus s w over the
  // boxed ones.
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) d -= upper[j] * w[j];
  primal = p;
  dual = d;
}

}  // namespace kl
