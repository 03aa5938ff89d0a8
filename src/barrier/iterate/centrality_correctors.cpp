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
  const double* x = point.x;
  const double* s = point.s;
  const double* z = point.z;
  const double* w = point.w;
  double* v = work.trial_dx;  // the right-hand side, then the corrected dx
  // The correctors centre around the direction's mu and leave it as it is.
  const double mu = scalars.mu;
  double& alpha_p = scalars.alpha_p;
  double& alpha_d = scalars.alpha_d;
  const double* e = factor.diag_copy;
  double* ru = upper_residual;

  scalars.corrector_count = 0;
  double alpha_p_kept = alpha_p;
  double alpha_d_kept = alpha_d;
  int32_t allowed = params.MAXCCORR;
  if (allowed < 1) return;

  for (int32_t k = 1;; ++k) {
    const double reach_p = std::min(1.0, (1.0 + params.TARGET) * alpha_p_kept + params.TARGET);
    const double reach_d = std::min(1.0, (1.0 + params.TARGET) * alpha_d_kept + params.TARGET);
    // The target change of each pair's product at the enlarged steps.
    auto lower_target = [&](int32_t j) {
      const double product = (x[j] + reach_p * direction.dx[j]) * (z[j] + reach_d * direction.dz[j]);
      return centrality_target(params, product, mu);
    };
    auto upper_target = [&](int32_t j) {
      const double product = (s[j] + reach_p * (ru[j] - direction.dx[j])) * (w[j] + reach_d * direction.dw[j]);
      return centrality_target(params, product, mu);
    };

    int32_t mode = scalars.refinement_steps == 0 ? REFINE_PLAIN_SOLVE : params.REFMET;
    // A refined solve rewrites upper_residual to u - x - s; doing it first
    // keeps the targets before and after the solve on one value.
    if (mode >= 0 && params.MAXREF >= 1)
      for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) ru[j] = point.upper[j] - x[j] - s[j];

    // Right-hand side of the correction with zero residuals.
    for (int32_t j = 1; j <= positions; ++j) v[j] = 0.0;
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) v[j] = -lower_target(j) / x[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) v[j] += upper_target(j) / s[j];
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastLowerSlack]; ++p) v[p] = -e[p] * v[p];

    RefinementSolve solve;
    solve.primal_target = scalars.primal_tolerance;
    solve.dual_target = scalars.dual_tolerance;
    solve.mode = mode;
    solve.step_count = scalars.refinement_steps;
    solve_with_refinement(params, factor, point.boxed(), v, work.trial_dz, work.trial_dw, ru, solve);
    scalars.primal_tolerance = solve.primal_target;
    scalars.dual_tolerance = solve.dual_target;
    mode = solve.mode;
    scalars.refinement_steps = solve.step_count;
    solve_backward_supernodal(params, 1, params.in_place_count, factor.factor_first, factor.factor_index,
                              factor.pivot_order, factor.factor_last, factor.supernode_end, factor.factor_value,
                              factor.inverse_pivots, v, work.trial_dw);
    // An inaccurate solve ends the correctors without being used: the count
    // is that of the correctors kept.
    if (mode == REFINE_STOPPED || mode == REFINE_FELL_SHORT) {
      scalars.corrector_count = k - 1;
      return;
    }

    // The corrected direction: dy' in trial_dy, dx' in v, dz' in trial_dz, dw'
    // in trial_dw.
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastEqualitySlack]; ++p)
      work.trial_dy[p - n] = direction.dy[p - n] + v[p];
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastLowerSlack]; ++p) v[p] = -(v[p] - lower_target(p) / x[p]) * e[p];
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastBoxedSlack]; ++p) v[p] -= upper_target(p) * e[p] / s[p];
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastFreeColumn]; ++j) work.trial_dz[j] = -z[j];
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j)
      work.trial_dz[j] = (lower_target(j) - v[j] * z[j]) / x[j] + direction.dz[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j)
      work.trial_dw[j] = (v[j] * w[j] + upper_target(j)) / s[j] + direction.dw[j];
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastLowerSlack]; ++j) v[j] += direction.dx[j];

    compute_max_step_lengths(params, {.x = x, .s = s, .z = z, .w = w},
                             {.dx = v, .dy = nullptr, .dz = work.trial_dz, .dw = work.trial_dw, .upper_residual = ru},
                             r, alpha_p, alpha_d);

    // Acceptance: the smaller step length must grow; a gain below CORSTOP
    // keeps the corrector but ends the sequence.
    if (k > params.MINCCORR) {
      const double reached = std::min(alpha_p, alpha_d);
      const double before = std::min(alpha_p_kept, alpha_d_kept);
      if (reached < params.CORSTOP * before) {
        if (reached < before) {
          alpha_p = alpha_p_kept;
          alpha_d = alpha_d_kept;
          scalars.corrector_count = k - 1;
          return;
        }
        allowed = k;
      }
    }

    alpha_p_kept = alpha_p;
    alpha_d_kept = alpha_d;
    for (int32_t p = r[kFirstBoxedSlack]; p <= r[kLastEqualitySlack]; ++p)
      direction.dy[p - n] = work.trial_dy[p - n];
    for (int32_t j = r[kFirstFreeColumn]; j <= r[kLastLowerSlack]; ++j) direction.dx[j] = v[j];
    for (int32_t j = r[kFirstLowerColumn]; j <= r[kLastLowerSlack]; ++j) direction.dz[j] = work.trial_dz[j];
    for (int32_t j = r[kFirstBoxedColumn]; j <= r[kLastBoxedSlack]; ++j) direction.dw[j] = work.trial_dw[j];
    scalars.corrector_count = k;
    if (k >= allowed) return;
  }
}

}  // namespace kl
