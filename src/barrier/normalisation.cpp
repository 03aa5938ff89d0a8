// The objective and right-hand-side normalisations, the quadratic term's
// share of the scaling, and the undoing of all of them after the iterations.
#include <cmath>

#include "barrier/scaling.h"

namespace kl {

namespace {

// The below-diagonal quadratic entries of column j: factor_index holds the
// other column c, factor_value the value.
template <class Visit>
void for_each_quadratic_entry(const barrier_params& params, const int32_t* quad_start, Visit visit) {
  // Needs quad_start[col_count + 1] as the end of the last column. Without quadratic columns, or
  // with a null start array, visit is not called at all.
  if (params.quad_col_count <= 0 || quad_start == nullptr) return;
  for (int32_t j = 1; j <= params.col_count; ++j) {
    for (int32_t k = quad_start[j]; k < quad_start[j + 1]; ++k) visit(j, k);
  }
}

}  // namespace

// One factor f is taken from the columns that are not removed, but removed columns are divided by
// it too, so that multiplying by obj_factor later restores all columns alike. With costs 3 and -8,
// objnorm 2 and no quadratic term, f is 8 / 2 = 4 and the costs become 0.75 and -2.
void normalise_barrier_objective(barrier_params& params, double* cost, const int32_t* quad_start,
                                 double* quad_diag, double* factor_value, double& obj_factor,
                                 const int32_t* var_state, double objnorm) {
  const int32_t n = params.col_count;
  const bool quadratic = params.quad_col_count > 0 && quad_diag != nullptr;
  double f = 0.0;
  double d = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    if (var_state[j] <= -2) continue;
    f = std::max(f, std::fabs(cost[j]));
    if (quadratic) d = std::max(d, quad_diag[j] * quad_diag[j]);
  }
  // With a quadratic diagonal the curvature alone sets the factor.
  if (d <= params.TZER) {
    f /= objnorm;
  } else {
    // d is a square, so f is the largest diagonal magnitude over sqrt(objnorm): a diagonal of 6
    // with objnorm 4 gives sqrt(36 / 4) = 3 and becomes 2.
    f = std::sqrt(d / objnorm);
  }
  // A factor below TZER, as from costs that are all zero, is replaced by 1, which leaves the
  // objective unchanged.
  if (f < params.TZER) f = 1.0;
  for (int32_t j = 1; j <= n; ++j) cost[j] /= f;
  if (quadratic) {
    for (int32_t j = 1; j <= n; ++j) quad_diag[j] /= f;
    for_each_quadratic_entry(params, quad_start, [&](int32_t, int32_t k) { factor_value[k] /= f; });
  }
  obj_factor = f;
}

// The iterates then live in units of rhs_factor, which unscale_barrier_problem multiplies back
// into x and s. A largest right-hand side of 30 with rhsnorm 10 gives 3, unless kMinRhsFactor is
// larger, and an upper bound of 12 becomes 4.
void normalise_barrier_rhs(barrier_params& params, double* rhs, double& rhs_factor, const int32_t* var_state,
                           double rhsnorm, double* upper) {
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  double f = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    if (var_state[n + i] > -2) f = std::max(f, std::fabs(rhs[i]));
  }
  f /= rhsnorm;
  if (f < kMinRhsFactor) f = kMinRhsFactor;
  for (int32_t i = 1; i <= m; ++i) rhs[i] /= f;
  // An absent bound stays beyond the barrier's infinite bound: divided by a
  // factor above 1.1 it would read as a finite bound, and the undo would
  // bring it back as one.
  for (int32_t k = 1; k <= n + m; ++k) {
    if (upper[k] < kBarrierInfiniteBound) upper[k] /= f;
  }
  rhs_factor = f;
}

// A diagonal of 12 in a column with scale 2 becomes 3; an entry of 10 between columns with scales
// 2 and 5 becomes 1. The product keeps its sign, and the undo multiplies by the same signed
// product.
void scale_barrier_quadratic(barrier_params& params, const double* scale, const int32_t* quad_start,
                             const int32_t* factor_index, double* factor_value, double* quad_diag) {
  if (params.quad_col_count <= 0) return;
  for (int32_t j = 1; j <= params.col_count; ++j) quad_diag[j] /= scale[j] * scale[j];
  for_each_quadratic_entry(params, quad_start, [&](int32_t j, int32_t k) {
    factor_value[k] /= scale[j] * scale[factor_index[k]];
  });
}

void unscale_barrier_problem(barrier_params& params, const UnscaledProblem& problem, const UnscaleFactors& factors,
                             const BarrierSolutionArrays& solution) {
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const double rf = factors.rhs_factor;
  const double of = factors.obj_factor;
  const double big = factors.big;
  const double* scale = problem.scale;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t p = n + i;
    const double f = std::fabs(scale[p]);
    problem.rhs[i] = f * problem.rhs[i] * rf;
    if (problem.upper[p] < big) problem.upper[p] = f * problem.upper[p] * rf;
    // No rf here: normalise_barrier_rhs divides rhs and upper but leaves the lower bounds alone.
    if (problem.lower[p] > -big) problem.lower[p] = f * problem.lower[p];
    if (solution.x != nullptr) solution.x[p] = f * solution.x[p] * rf;
    if (solution.s != nullptr) solution.s[p] = f * rf * solution.s[p];
    // Duals take the inverse row scale, so that rhs times y gains exactly of * rf, as cost times x
    // does below.
    if (solution.y != nullptr) solution.y[i] = of * solution.y[i] / f;
    if (solution.z != nullptr) solution.z[p] = solution.z[p] / f * of;
  }
  if (params.quad_col_count > 0 && problem.quad_diag != nullptr) {
    for (int32_t j = 1; j <= n; ++j) problem.quad_diag[j] = scale[j] * problem.quad_diag[j] * (of * scale[j]);
    for_each_quadratic_entry(params, problem.quad_start, [&](int32_t j, int32_t k) {
      problem.factor_value[k] = scale[problem.factor_index[k]] * problem.factor_value[k] * (of * scale[j]);
    });
  }
  for (int32_t j = 1; j <= n; ++j) {
    const double f = std::fabs(scale[j]);
    problem.cost[j] = f * problem.cost[j] * of;
    if (problem.upper[j] < big) problem.upper[j] = rf * problem.upper[j] / f;
    if (problem.lower[j] > -big) problem.lower[j] = problem.lower[j] / f;
    for (int32_t k = problem.matrix_start[j]; k < problem.matrix_start[j + 1]; ++k) {
      // Adding n means that the row indices must be 1..m here, not the slack positions n+i of the
      // classified problem.
      problem.factor_value[k] = std::fabs(scale[n + problem.factor_index[k]]) * problem.factor_value[k] * f;
    }
    if (solution.x != nullptr) solution.x[j] = solution.x[j] / f * rf;
    if (solution.s != nullptr) solution.s[j] = solution.s[j] / f * rf;
    if (solution.z != nullptr) solution.z[j] = f * solution.z[j] * of;
  }
}

}  // namespace kl
