#include "barrier/iterate/centrality_correctors.h"

#include <algorithm>

#include "barrier/iterate/factor_solves.h"
#include "barrier/iterate/refinement.h"
#include "barrier/iterate/step_lengths.h"
#include "barrier/iterate/variable_classes.h"

namespace kl {

double centrality_target(const barrier_params& params, double product, double mu) {
  if (product <= params.TSMALL * mu) return mu - product;
  if (product >= params.TLARGE * mu) return -params.CENTER * mu;
  return 0.0;
}

void apply_centrality_correctors(const barrier_params& params, const BarrierFactorView& factor,
                                 const BarrierPointView& point, double* upper_residual, const DirectionWork& work,
                                 const BarrierDirection& direction, DirectionScalars& scalars) {
  const int32_t* r = factor.class_ranges;
  const int32_t n = params.col_count;
  const int32_t positions = params.var_count;
  const auto [x, s, z, w, upper] = point;
  const auto [dx, dy, dz, dw] = direction;
  const auto [v, trial_dy, trial_dz, trial_dw] = work;
  // mu is read only: the correctors centre around the direction's mu.
  auto& [mu, alpha_p, alpha_d, primal_tolerance, dual_tolerance, refinement_steps, corrector_count] = scalars;
  const double* e = factor.diag_copy;
  double* ru = upper_residual;

  corrector_count = 0;
  double alpha_p_kept = alpha_p;
  double alpha_d_kept = alpha_d;
  int32_t allowed = params.MAXCCORR;
  if (allowed < 1) return;

  for (int32_t k = 1;; ++k) {
    const double reach_p = std::min(1.0, (1.0 + params.TARGET) * alpha_p_kept + params.TARGET);
    const double reach_d = std::min(1.0, (1.0 + params.TARGET) * alpha_d_kept + params.TARGET);
    // The target change of each pair's product at the enlarged steps. The
    // unpacked fields are captured by name: older compilers refuse a lambda
    // that refers to a structured binding.
    auto lower_target = [&, x = x, dx = dx, z = z, dz = dz, &mu = mu](int32_t j) {
      return centrality_target(params, (x[j] + reach_p * dx[j]) * (z[j] + reach_d * dz[j]), mu);
    };
    auto upper_target = [&, s = s, dx = dx, w = w, dw = dw, &mu = mu](int32_t j) {
      return centrality_target(params, (s[j] + reach_p * (ru[j] - dx[j])) * (w[j] + reach_d * dw[j]), mu);
    };

    int32_t mode = refinement_steps == 0 ? REFINE_PLAIN_SOLVE : params.REFMET;
    // A refined solve rewrites upper_residual to u - x - s; doing it first
    // keeps the targets before and after the solve on one value.
    if (mode >= 0 && params.MAXREF >= 1)
      for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) ru[j] = upper[j] - x[j] - s[j];

    // Right-hand side of the correction with zero residuals.
    for (int32_t j = 1; j <= positions; ++j) v[j] = 0.0;
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) v[j] = -lower_target(j) / x[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) v[j] += upper_target(j) / s[j];
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastLowerSlack]; ++p) v[p] = -e[p] * v[p];

    RefinementSolve solve;
    solve.primal_target = primal_tolerance;
    solve.dual_target = dual_tolerance;
    solve.mode = mode;
    solve.step_count = refinement_steps;
    solve_with_refinement(params, factor, point.boxed(), v, trial_dz, trial_dw, ru, solve);
    primal_tolerance = solve.primal_target;
    dual_tolerance = solve.dual_target;
    mode = solve.mode;
    refinement_steps = solve.step_count;
    solve_backward_supernodal(params, 1, params.in_place_count, factor.factor_first, factor.factor_index,
                              factor.pivot_order, factor.factor_last, factor.supernode_end, factor.factor_value,
                              factor.inverse_pivots, v, trial_dw);
    // An inaccurate solve ends the correctors without being used: the count
    // is that of the correctors kept.
    if (mode == REFINE_STOPPED || mode == REFINE_FELL_SHORT) {
      corrector_count = k - 1;
      return;
    }

    // The corrected direction: dy' in trial_dy, dx' in v, dz' in trial_dz, dw'
    // in trial_dw.
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastEqualitySlack]; ++p) trial_dy[p - n] = dy[p - n] + v[p];
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastLowerSlack]; ++p) v[p] = -(v[p] - lower_target(p) / x[p]) * e[p];
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastBoxedSlack]; ++p) v[p] -= upper_target(p) * e[p] / s[p];
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastFreeColumn]; ++j) trial_dz[j] = -z[j];
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j)
      trial_dz[j] = (lower_target(j) - v[j] * z[j]) / x[j] + dz[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j)
      trial_dw[j] = (v[j] * w[j] + upper_target(j)) / s[j] + dw[j];
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastLowerSlack]; ++j) v[j] += dx[j];

    compute_max_step_lengths(params, {x, s, z, w}, {v, nullptr, trial_dz, trial_dw, ru}, r, alpha_p, alpha_d);

    // Acceptance: the smaller step length must grow; a gain below CORSTOP
    // keeps the corrector but ends the sequence.
    if (k > params.MINCCORR) {
      const double reached = std::min(alpha_p, alpha_d);
      const double before = std::min(alpha_p_kept, alpha_d_kept);
      if (reached < params.CORSTOP * before) {
        if (reached < before) {
          alpha_p = alpha_p_kept;
          alpha_d = alpha_d_kept;
          corrector_count = k - 1;
          return;
        }
        allowed = k;
      }
    }

    alpha_p_kept = alpha_p;
    alpha_d_kept = alpha_d;
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastEqualitySlack]; ++p) dy[p - n] = trial_dy[p - n];
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastLowerSlack]; ++j) dx[j] = v[j];
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) dz[j] = trial_dz[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) dw[j] = trial_dw[j];
    corrector_count = k;
    if (k >= allowed) return;
  }
}

}  // namespace kl
