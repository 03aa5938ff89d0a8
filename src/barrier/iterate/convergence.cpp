#include "barrier/iterate/convergence.h"

#include <algorithm>
#include <cmath>

#include "barrier/iterate/residuals.h"
#include "barrier/iterate/step_lengths.h"
#include "barrier/iterate/variable_classes.h"
#include "runtime/rounding_share.h"

namespace kl {

namespace {

// The relative primal infeasibility about the caller's origin
// (QuadraticOrigin). The rows are measured against their own right-hand
// sides there, the bounds against the bounds: taken together against the
// bounds and the shifted right-hand sides, which boxes of 1e8 inflate to
// their size, a row 1e-5 off its limit passes for feasible, and y times
// such residuals then fills the gap between the objectives. What a row's
// residual holds within the rounding of its terms, the values x of up to
// the boxes' widths times the entries, counts as none. ru, su and rp are
// the sums of squares of the test.
double infeasibility_about_origin(const BarrierIterateArrays& arrays, const int32_t* ranges, double ru, double su,
                                  double rp) {
  double largest_value = 0.0, largest_entry = 0.0;
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    largest_value = std::max(largest_value, std::fabs(arrays.x[j]));
    for (int32_t e = arrays.matrix_start[j]; e <= arrays.matrix_end[j]; ++e)
      largest_entry = std::max(largest_entry, std::fabs(arrays.factor_value[e]));
  }
  const double rows = std::max(1, ranges[kLastEqualitySlack] - ranges[kFirstBoxedSlack] + 1);
  const double rounding = kIterateRoundingShare * largest_value * largest_entry * std::sqrt(rows);
  const double row_part = std::max(std::sqrt(rp) - rounding, 0.0) / (arrays.origin->row_scale + 1.0);
  return std::max(row_part, std::sqrt(ru) / (std::sqrt(su) + 1.0));
}

// Σ x_j (Q dx)_j and Σ dx_j (Q dx)_j over the active columns.
void quadratic_step_sums(const int32_t* ranges, const double* x, const double* dx, const double* q_dx,
                         double& x_q_dx, double& dx_q_dx) {
  x_q_dx = 0.0;
  dx_q_dx = 0.0;
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    x_q_dx += x[j] * q_dx[j];
    dx_q_dx += dx[j] * q_dx[j];
  }
}

}  // namespace

void test_barrier_convergence(barrier_params& params, const BarrierIterateArrays& arrays, const int32_t* ranges,
                              int32_t iteration, double objective_scale, BarrierPassMeasures& pass,
                              BarrierConvergenceVerdict& verdict, double& alpha_p, double& alpha_d,
                              BarrierConvergenceMemory& memory) {
  double& rel_primal = verdict.rel_primal;
  double& rel_dual = verdict.rel_dual;
  int32_t& status = verdict.status;
  int32_t& primal_flag = verdict.primal_flag;
  int32_t& dual_flag = verdict.dual_flag;
  double& primal = pass.primal;
  double& dual = pass.dual;
  double& complementarity = pass.complementarity;
  double& last_move = pass.last_move;
  double& primal_norm = pass.primal_norm;
  const double& upper_norm = pass.upper_norm;
  double& dual_norm = pass.dual_norm;
  const double* primal_residual = arrays.primal_residual;
  const double* upper_residual = arrays.upper_residual;
  const double* dual_residual = arrays.dual_residual;
  const double* cost = arrays.cost;
  const double* rhs = arrays.rhs;
  const double* upper = arrays.upper;
  double* x = arrays.x;
  const double* dx = arrays.dx;
  double* z = arrays.z;
  const double* dz = arrays.dz;
  double* w = arrays.w;
  const double* dw = arrays.dw;
  double* y = arrays.y;
  const double* dy = arrays.dy;
  double* s = arrays.s;
  double* x_low = arrays.origin != nullptr ? arrays.origin->low : nullptr;
  const double* q_x = arrays.q_x;
  const double* q_dx = arrays.q_dx;
  const int32_t n = params.col_count;
  const bool quadratic = params.quad_col_count > 0;
  const double fac = (params.iteration_flags & 0x1) != 0 ? 10.0 : 1.0;
  status = BARRIER_GO_ON;
  rel_primal = 0.0;
  rel_dual = 0.0;

  // The gradient c + Qx, about the caller's origin when it is kept.
  const double* gradient_cost = arrays.origin != nullptr ? arrays.origin->cost : cost;
  double sc = 0.0, rd = 0.0, su = 0.0, ru = 0.0, sb = 0.0, rp = 0.0;
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    const double c = gradient_cost[j] + (q_x != nullptr ? q_x[j] : 0.0);
    sc += c * c;
    rd += dual_residual[j] * dual_residual[j];
  }
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) {
    su += upper[j] * upper[j];
    ru += upper_residual[j] * upper_residual[j];
  }
  for (int32_t j = ranges[kFirstBoxedSlack]; j <= ranges[kLastEqualitySlack]; ++j) {
    const int32_t i = j - n;
    sb += rhs[i] * rhs[i];
    rp += primal_residual[i] * primal_residual[i];
    rd += dual_residual[j] * dual_residual[j];
  }
  const double bound_scale = std::sqrt(su + sb);
  const double cost_scale = std::sqrt(sc);
  double p = arrays.origin != nullptr ? infeasibility_about_origin(arrays, ranges, ru, su, rp)
                                      : std::sqrt(ru + rp) / (bound_scale + 1.0);
  double d = std::sqrt(rd) / (cost_scale + 1.0);
  // The dual residual cannot be computed more closely than the rounding of
  // its terms. Where the feasible set has no interior (empty rows, a row
  // that pins a column at its bound), the duals grow without end as the
  // barrier closes the gap, and what is left of the residual is that
  // rounding, not infeasibility: it would otherwise stop the run short of
  // the optimum.
  double dual_size = 0.0;
  for (int32_t k = ranges[kFirstBoxedSlack]; k <= ranges[kLastEqualitySlack]; ++k)
    dual_size = std::max(dual_size, std::fabs(y[k - n]));
  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerSlack]; ++j)
    dual_size = std::max(dual_size, std::fabs(z[j]));
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j)
    dual_size = std::max(dual_size, std::fabs(w[j]));
  const bool dual_rounding_only = std::sqrt(rd) <= kIterateRoundingShare * dual_size;
  d = std::min(d, dual_norm);
  p = std::min(p, std::max(primal_norm, upper_norm));
  rel_primal = p;
  rel_dual = d;

  const double gap = std::fabs(primal - dual);
  const double merit = gap / (cost_scale * objective_scale + bound_scale + 1.0) + p + d;
  const double small = std::min(std::fabs(primal), std::fabs(dual));
  const double large = std::max(std::fabs(primal), std::fabs(dual));
  const double g1 = (dual - primal) / (small + 1.0);
  const double g2 = gap / (large + 1.0);
  if (iteration < 2) memory.best_merit = merit;

  primal_flag = p <= params.TFEAS1 * fac ? kBarrierFeasible : kBarrierNotFeasible;
  // Rounding stands for feasibility only up to a hundred times TFEAS2 (the
  // optimality check's tolerance at the defaults): beyond that the duals
  // have grown past any use, their objective too.
  const bool dual_by_rounding = d > params.TFEAS2 * fac && dual_rounding_only && d <= 100.0 * params.TFEAS2 * fac;
  dual_flag = d <= params.TFEAS2 * fac || dual_by_rounding ? kBarrierFeasible : kBarrierNotFeasible;
  const double abs_compl = std::fabs(complementarity);
  const bool both_feasible = primal_flag == kBarrierFeasible && dual_flag == kBarrierFeasible;

  // A vanished complementarity stands for a closed gap only when the
  // objectives are near each other too: on a barely infeasible problem the
  // iterate can sit within the feasibility tolerances with tiny
  // complementarity and objectives far apart.
  const bool near = g2 <= std::sqrt(params.TOPT1);
  // The gap of the point itself, complementarity in the objective's units.
  // Without a crossover the point is the answer, and the objectives alone
  // do not show its gap: on rows of terms far beyond their limits, y times
  // a residual within the tolerance brings them together while the
  // complementarity still stands well above it. Within a hundredfold TOPT1
  // it is well inside what the answer's own check allows; closer, the last
  // steps only move the point along a degenerate optimal face as the
  // rounding of the factor has it.
  const double closed = std::fabs(complementarity) * objective_scale / (std::fabs(primal) + 1.0);
  const bool point_closed = params.point_is_answer == 0 || closed <= 100.0 * params.TOPT1;
  if (both_feasible && point_closed &&
      (g2 <= params.TOPT1 || (near && params.TZER < abs_compl && abs_compl < params.TOPT2))) {
    status = BARRIER_OPTIMAL;
    return;
  }
  // Complementarity has vanished but feasibility has not come with it: the
  // iterate cannot improve any further.
  // It can still come when the residuals of the infeasible sides are
  // falling tenfold a pass: complementarity and residuals shrink together
  // under full steps, and the complementarity may simply get there first.
  const bool closing = iteration > 0 &&
                       (primal_flag == kBarrierFeasible || p <= 0.1 * memory.saved_rel_primal) &&
                       (dual_flag == kBarrierFeasible || d <= 0.1 * memory.saved_rel_dual);
  if (params.TZER < abs_compl && abs_compl < 0.01 * params.TOPT2 && !closing) {
    // Unless the primal objective is running away on a point whose rows
    // hold: the divergence test below would call that unbounded, a hint
    // that the caller has the simplex check (a free column without rows
    // leaves nothing to complement).
    const bool diverging = !(merit <= params.TOPT1 || merit <= params.INFTOL * memory.best_merit ||
                             g1 <= params.INFTOL);
    const bool running_away = diverging && primal_flag == kBarrierFeasible && std::fabs(primal) > std::fabs(dual);
    status = running_away ? BARRIER_UNBOUNDED : BARRIER_NOT_CONVERGED;
    return;
  }
  if (both_feasible) {
    // After a long primal step the gap may be up to ten times TOPT1. Only
    // the gap is loosened: a point outside the feasibility tolerances is
    // not optimal however close its objectives are (the starting point of
    // a problem without bounds may have equal objectives and a dual
    // residual well above TFEAS2).
    const double t = std::max(1.0 - alpha_p, 0.1);
    if (g2 <= params.TOPT1 / t && point_closed) {
      status = BARRIER_OPTIMAL;
      return;
    }
  }

  // Crossing objectives: the last step went past the point where the two
  // objectives meet; go back to it.
  if (primal < dual && both_feasible && iteration > 0) {
    const double scale = objective_scale;
    double cd = 0.0, bd = 0.0;
    compute_barrier_objectives(params, cd, bd, cost, rhs, upper, dx, dy, dw, ranges);
    const double p1 = alpha_p * scale * cd;
    const double d1 = scale * alpha_d * bd;
    double q1 = 0.0, q2 = 0.0;
    if (quadratic) {
      double x_q_dx = 0.0, dx_q_dx = 0.0;
      quadratic_step_sums(ranges, x, dx, q_dx, x_q_dx, dx_q_dx);
      q1 = alpha_p * scale * x_q_dx;
      q2 = alpha_p * scale * alpha_p * 0.5 * dx_q_dx;
    }
    const double pp = primal - p1 + q2 - q1;
    const double dp = dual - d1 - q2 + q1;
    // Objectives cross both when the gap has closed and when residual terms
    // outweigh a complementarity that is still large (an infeasible problem
    // within the feasibility tolerances); only the first is an optimum.
    if (dp <= pp && closed <= std::sqrt(params.TOPT1) && point_closed) {
      status = BARRIER_OPTIMAL;
      double theta;
      if (std::fabs(q2) <= params.TZER) {
        theta = 1.0 - (pp - dp) / (pp - primal - dp + dual);
      } else {
        const double k = d1 - (2.0 * q1 + p1);
        theta = (std::sqrt(std::max(k * k - 8.0 * q2 * (primal - dual), 0.0)) - k) / (4.0 * q2);
      }
      primal = q2 * theta * theta + primal - p1 * theta - q1 * theta;
      dual = q1 * theta + dual - d1 * theta - q2 * theta * theta;
      alpha_d = -theta * alpha_d;
      alpha_p = -theta * alpha_p;
      last_move = theta;
      take_barrier_step(params, {.x = x, .s = s, .y = y, .z = z, .w = w, .x_low = x_low},
                        {.dx = dx, .dy = dy, .dz = dz, .dw = dw, .upper_residual = upper_residual}, ranges, alpha_p,
                        alpha_d, last_move);
      return;
    }
  }

  // Back to the iterate of the previous pass, which went on, with its
  // objectives and measures.
  const bool saved_feasible =
      memory.saved_primal_flag == kBarrierFeasible && memory.saved_dual_flag == kBarrierFeasible;
  auto step_back = [&]() {
    alpha_p = -alpha_p;
    alpha_d = -alpha_d;
    take_barrier_step(params, {.x = x, .s = s, .y = y, .z = z, .w = w, .x_low = x_low},
                      {.dx = dx, .dy = dy, .dz = dz, .dw = dw, .upper_residual = upper_residual}, ranges, alpha_p,
                      alpha_d, last_move);
    double cd = 0.0, bd = 0.0;
    compute_barrier_objectives(params, cd, bd, cost, rhs, upper, dx, dy, dw, ranges);
    primal += alpha_p * objective_scale * cd;
    dual += objective_scale * alpha_d * bd;
    if (quadratic) {
      double x_q_dx = 0.0, dx_q_dx = 0.0;
      quadratic_step_sums(ranges, x, dx, q_dx, x_q_dx, dx_q_dx);
      const double f = alpha_p * objective_scale * x_q_dx;
      const double h = alpha_p * alpha_p * objective_scale * 0.5 * dx_q_dx;
      primal = primal - h + f;
      dual = dual + h - f;
    }
    rel_primal = memory.saved_rel_primal;
    rel_dual = memory.saved_rel_dual;
    primal_norm = memory.saved_primal_norm;
    dual_norm = memory.saved_dual_norm;
    primal_flag = memory.saved_primal_flag;
    dual_flag = memory.saved_dual_flag;
    complementarity = memory.previous_complementarity;
  };

  // A feasible iterate stays feasible under exact Newton steps; losing
  // feasibility right after a feasible pass whose gap had all but closed
  // (within a hundredfold TOPT1) means the solves have run out of accuracy,
  // and the previous iterate is the answer. A wider gap is no optimum that
  // the front end's check (ZTOLZE) would pass, or one only just: the run
  // stops there instead.
  if (iteration > 0 && !both_feasible && saved_feasible && memory.saved_gap <= 100.0 * params.TOPT1) {
    status = BARRIER_OPTIMAL;
    step_back();
    return;
  }

  const bool progress = merit <= params.TOPT1 || merit <= params.INFTOL * memory.best_merit || g1 <= params.INFTOL;
  if (progress) {
    // The dual objective well above the primal one while both sides are
    // within their tolerances and the complementarity accounts for next to
    // none of the difference: the difference is y times a primal residual
    // that the tolerance admits, so y has grown without bound along a ray
    // that raises the dual objective, which is how primal infeasibility shows
    // (a barely infeasible problem passes every feasibility test).
    // Not when the duals are feasible only to within their rounding: their
    // objective then carries that rounding too.
    if (both_feasible && !dual_by_rounding && iteration > 0 && g1 > std::sqrt(params.TOPT1) &&
        closed <= 0.01 * g1) {
      status = BARRIER_INFEASIBLE;
      return;
    }

    if (iteration >= params.MAXITER) {
      status = BARRIER_NOT_CONVERGED;
      return;
    }
    if (iteration > 1) {
      const bool regularised_calm = (params.iteration_flags & 0x21) == 0x1;
      if (last_move < params.TSDIR ||
          (regularised_calm && std::max(alpha_p, alpha_d) < std::sqrt(params.TSDIR))) {
        status = BARRIER_NOT_CONVERGED;
        return;
      }
    }
    const double g = std::max(std::fabs(g1), params.TOPT1);
    if ((both_feasible || memory.stall_iteration > 0) && g <= std::sqrt(params.TOPT1)) {
      if (memory.stall_iteration < 1 || 10.0 * g <= memory.stall_gap) {
        memory.stall_iteration = iteration;
        memory.stall_gap = g;
      } else if (iteration - memory.stall_iteration >= 10 && both_feasible) {
        // Ten iterations near optimality without a tenfold gap reduction.
        // The window may have opened while feasible; the verdict needs the
        // iterate feasible now.
        status = BARRIER_OPTIMAL;
        const double mean2 = primal + dual;
        const double h = std::fabs(mean2) * std::sqrt(g) * g;
        primal = (mean2 + h) / 2.0;
        dual = (mean2 - h) / 2.0;
        return;
      }
    }
  } else if (both_feasible) {
    status = BARRIER_NOT_CONVERGED;
    return;
  } else if (saved_feasible) {
    // Diverging after a feasible pass: return to it and stop there.
    status = BARRIER_NOT_CONVERGED;
    step_back();
    return;
  } else {
    status = std::fabs(primal) <= std::fabs(dual) ? BARRIER_INFEASIBLE : BARRIER_UNBOUNDED;
    return;
  }

  memory.best_merit = std::min(memory.best_merit, merit);
  memory.saved_rel_primal = p;
  memory.saved_rel_dual = d;
  memory.saved_primal_norm = primal_norm;
  memory.saved_dual_norm = dual_norm;
  memory.saved_primal_flag = primal_flag;
  memory.saved_dual_flag = dual_flag;
  memory.saved_gap = g2;
}

bool barrier_rows_proved_infeasible(const barrier_params& params, const double* candidate, const double* rhs,
                                    const double* upper, const int32_t* matrix_start, const int32_t* matrix_end,
                                    const int32_t* factor_index, const double* factor_value,
                                    const int32_t* ranges) {
  const int32_t n = params.col_count;
  const double* v = candidate;  // by row, v[p - n] for the slack position p
  double ray_objective = 0.0, limit_size = 0.0, violation = 0.0, terms = 0.0;
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p) {
    ray_objective += rhs[p - n] * v[p - n];
    terms += std::fabs(rhs[p - n] * v[p - n]);
    limit_size = std::max(limit_size, std::fabs(rhs[p - n]));
  }
  // g = A'v by active position (a slack's column is -e_i); a bound-free side
  // cannot absorb its sign.
  const auto judge = [&](int32_t p, double g) {
    const bool has_upper = p >= ranges[kFirstBoxedColumn] && p <= ranges[kLastBoxedSlack];
    const bool has_lower = p >= ranges[kFirstLowerColumn] && p <= ranges[kLastLowerSlack];
    if (g > 0.0) {
      if (has_upper) {
        ray_objective -= upper[p] * g;
        terms += std::fabs(upper[p] * g);
        limit_size = std::max(limit_size, std::fabs(upper[p]));
      } else {
        violation += g;
      }
    } else if (!has_lower) {
      violation -= g;
    }
  };
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    double g = 0.0;
    for (int32_t e = matrix_start[j]; e <= matrix_end[j]; ++e) g += v[factor_index[e] - n] * factor_value[e];
    judge(j, g);
  }
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastLowerSlack]; ++p) judge(p, -v[p - n]);
  // Normalised to a largest price of 1, the ray must hold within the dual
  // feasibility tolerance, and its objective must be a contradiction well
  // beyond the primal one (a hundred times TFEAS1 relative to the terms it
  // sums), not the rounding left where the terms cancel: a row that pins a
  // column at its bound drives the duals along a ray whose objective is
  // exactly 0. Every point within the rows and bounds has
  // b'v - u'w <= sum x_p g_p over the positions that cannot absorb g_p, at
  // most the violation times the largest |x_p| there: the proof also
  // excludes every point whose values there stay below a thousand times
  // the largest limit.
  double size = 0.0;
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p)
    size = std::max(size, std::fabs(v[p - n]));
  constexpr double kReach = 1e3;
  constexpr double kMargin = 100.0;
  return ray_objective > kMargin * params.TFEAS1 * terms && violation <= params.TFEAS2 * size &&
         ray_objective > kReach * (1.0 + limit_size) * violation;
}

bool barrier_columns_show_a_ray(const barrier_params& params, const double* x, const double* cost, const double* q_x,
                                 const double* rhs, const double* upper, const double* primal_residual,
                                 const int32_t* ranges) {
  const int32_t n = params.col_count;
  double size = 0.0, cost_size = 0.0, descent = 0.0, curvature = 0.0;
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
    size = std::max(size, std::fabs(x[j]));
    cost_size = std::max(cost_size, std::fabs(cost[j]));
    descent += cost[j] * x[j];
    curvature = std::max(curvature, std::fabs(q_x != nullptr ? q_x[j] : 0.0));
  }
  // Slacks grow along a ray through inequality rows.
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastLowerSlack]; ++p) size = std::max(size, std::fabs(x[p]));
  // A x - s = b - r over the rows: what the direction x / size leaves of them.
  double rows = 0.0, limit_size = 0.0;
  for (int32_t p = ranges[kFirstBoxedSlack]; p <= ranges[kLastEqualitySlack]; ++p) {
    rows = std::max(rows, std::fabs(rhs[p - n] - primal_residual[p - n]));
    limit_size = std::max(limit_size, std::fabs(rhs[p - n]));
  }
  for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j)
    limit_size = std::max(limit_size, std::fabs(upper[j]));
  // The iterate must have left every limit far behind (a million times the
  // largest right-hand side or upper bound), so that x / size, bounds
  // shifted to 0, keeps to the sides they allow with boxed positions shrunk
  // to nothing. It must lower the objective by a share of the costs that
  // neither its curvature Q x / size nor what it leaves of the rows
  // accounts for.
  constexpr double kRayReach = 1e6;
  if (size <= kRayReach * (1.0 + limit_size)) return false;
  const double scale = 1.0 + cost_size;
  return descent / size < -std::sqrt(params.TFEAS2) * scale && curvature / size <= params.TFEAS2 * scale &&
         rows / size <= params.TFEAS1 * scale;
}

}  // namespace kl
