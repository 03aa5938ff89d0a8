#include "barrier/iterate/iteration_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "barrier/factor/augmented_system.h"
#include "barrier/factor/cache_blocking.h"
#include "barrier/factor/numeric_factor.h"
#include "barrier/factor/push_factor.h"
#include "barrier/iterate/centrality_correctors.h"
#include "barrier/iterate/convergence.h"
#include "barrier/iterate/dense_columns.h"
#include "barrier/iterate/iteration_log.h"
#include "barrier/iterate/iteration_setup.h"
#include "barrier/iterate/residuals.h"
#include "barrier/iterate/search_direction.h"
#include "barrier/iterate/starting_point.h"
#include "barrier/iterate/step_lengths.h"
#include "barrier/iterate/variable_classes.h"
#include "barrier/ordering/ordering_driver.h"
#include "barrier/ordering/symbolic_factor.h"
#include "runtime/callbacks.h"
#include "runtime/platform.h"

namespace kl {

using namespace barrier_iteration;

namespace {

// Bits of iteration_flags that the driver keeps between passes.
constexpr int32_t kRegularisedMode = 0x1;
constexpr int32_t kTroubleCounter = 0xe;
constexpr int32_t kTroubleCounterStep = 2;
constexpr int32_t kTroubleSecond = 0x4;
constexpr int32_t kTroubleLimit = 0x8;
constexpr int32_t kCorrectorGrew = 0x20;
constexpr int32_t kCorrectorAccurate = 0x100;

constexpr double kSqrtTen = 3.1622776601683795;

// The keys the driver may change during a solve and gives back on exit.
struct SavedKeys {
  int32_t setlam, maxccorr, maxref, regularize, mincorr;
  double bargrow, topt1;

  explicit SavedKeys(const barrier_params& p)
      : setlam(p.SETLAM), maxccorr(p.MAXCCORR), maxref(p.MAXREF), regularize(p.REGULARIZE),
        mincorr(p.MINCORR), bargrow(p.BARGROW), topt1(p.TOPT1) {}
  void restore(barrier_params& p) const {
    p.SETLAM = setlam;
    p.MAXCCORR = maxccorr;
    p.MAXREF = maxref;
    p.REGULARIZE = regularize;
    p.MINCORR = mincorr;
    p.BARGROW = bargrow;
    p.TOPT1 = topt1;
  }
};

// The gap a closing move of a quadratic problem's rows may add to the
// point's (internal units): its complementarity, or, where that has all but
// vanished, a tenth of what the optimality test allows the point.
double closing_gap_room(const barrier_params& p, const BarrierPassMeasures& pass, double objective_scale) {
  constexpr double kShareOfTheTest = 10.0;
  const double allowed = kShareOfTheTest * p.TOPT1 * (std::fabs(pass.primal) + 1.0) / objective_scale;
  return std::max(pass.complementarity, allowed);
}

}  // namespace

int64_t iterate_barrier_work_ints(const barrier_params& params) {
  const int64_t len = static_cast<int64_t>(params.col_count) + params.row_count + 2;
  return (kPositionArrays + 4) * len + shared_work_ints(params) + 1;
}

void iterate_barrier(barrier_params& params, const BarrierIterateArrays& arrays, int32_t* int_work,
                     int32_t& status, double& primal_objective, BarrierSolveCounters& counters,
                     double& objective_constant, double objective_scale) {
  int32_t& iteration_count = counters.iteration_count;
  int32_t& corrector_count = counters.corrector_count;
  int32_t& removed_col_count = counters.removed_col_count;
  int32_t& removed_row_count = counters.removed_row_count;
  int64_t& factor_nonzeros = counters.factor_nonzeros;
  int64_t& budget_nonzeros = counters.budget_nonzeros;
  int32_t& factor_time = counters.factor_time;
  const SavedKeys saved(params);
  Run r{params, arrays, carve_work(params, int_work), arrays.barrier_class_ranges};
  r.n = params.col_count;
  r.m = params.row_count;
  r.positions = r.n + r.m;
  r.quadratic = params.quad_col_count > 0;
  const auto& a = arrays;
  auto& p = params;
  int32_t* ranges = r.ranges;

  status = BARRIER_GO_ON;
  iteration_count = 0;
  corrector_count = 0;
  budget_nonzeros = 0;
  p.free_space = (p.factor_space - p.matrix_nz - p.quad_nz - 1) / 2 - 1;
  r.ratio_floor = p.TRABS;
  p.in_place_count = 0;
  p.iteration_flags = 0;
  factor_time = 0;
  // The lists are built afresh below; offsets of an earlier run do not apply.
  p.index_shift = nullptr;
  for (int32_t k = 1; k <= r.positions; ++k) {
    a.factor_first[k] = p.matrix_nz + p.quad_nz + 1;
    a.pivot_order[k] = k;
    a.pivot_rank[k] = k;
  }
  ranges[kFirstFreeColumn] = -1;
  classify(r);
  compact_factor_columns(p, ranges, a.matrix_start, a.matrix_end, a.factor_first, a.factor_last, a.factor_index,
                         a.factor_value, a.var_state, a.pivot_inverse, r.w.row_mark, a.pivot_rank);
  if (r.quadratic) compact_matrix_columns(p, a.quad_start, a.quad_diag, a.factor_index, a.factor_value, a.var_state);

  bool store_objective = false;
  double objective_out = 0.0;

  // Every end of the call passes here: keys back, final states, net reduced
  // costs on boxed positions, and the entry order.
  auto finish = [&]() {
    if (store_objective) primal_objective = objective_out;
    saved.restore(p);
    for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastFreeColumn]; ++j) a.var_state[j] = -1;
    if (r.started) {
      // diag holds inverse pivots by rank after a factorisation; the system
      // diagonal by position is the copy.
      for (int32_t j = ranges[kFirstEqualitySlack]; j <= ranges[kLastEqualitySlack]; ++j) {
        if (std::fabs(a.diag_copy[j]) <= p.TZER) a.var_state[j] = -1;
      }
      // s and w exist only once the starting point has set them.
      for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) a.z[j] -= a.w[j];
    }
    classify(r);
  };

  const int32_t cols_at_setup = removed_col_count;
  const int32_t rows_at_setup = removed_row_count;
  if (set_up_system(r, status, removed_col_count, removed_row_count, factor_nonzeros) == SetUp::kEnd) {
    finish();
    return;
  }

  budget_nonzeros = factor_nonzeros;
  compact_after_removals(r, cols_at_setup, rows_at_setup, removed_col_count, removed_row_count);
  if (p.quad_nz > 0) r.system_kind = SYSTEM_AUGMENTED;
  set_budgets(p, r.flops, budget_nonzeros);

  // Starting point.
  const FactorArrays factor = factor_arrays(r);
  if (p.SMETHOD < 1) {
    compute_starting_point(p, a, factor, {.v = a.dx, .saved_rhs = a.q_dx, .scratch = a.dz, .upper_scratch = a.dw},
                           r.system_kind, r.regularise_equality, removed_row_count);
  } else {
    compute_alternative_starting_point(p, a, r.w.supernode_end, r.w.supernode_mark, a.pivot_inverse, r.lsq_weight);
  }
  r.started = true;
  // The measures of a pass and the test's verdict on it, read and written
  // by the whole loop.
  BarrierPassMeasures pass;
  BarrierConvergenceVerdict verdict;
  double& last_move = pass.last_move;
  for (int32_t k = 1; k <= p.pivot_count; ++k) {
    if (a.var_state[a.pivot_order[k]] < -1) {
      reclassify(r);
      break;
    }
  }
  for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerSlack]; ++j) {
    a.var_state[j] = a.x[j] > a.z[j] ? 1 : 0;
  }
  for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastFreeColumn]; ++j) a.var_state[j] = 1;
  for (int32_t j = ranges[kFirstEqualitySlack]; j <= ranges[kLastEqualitySlack]; ++j) a.var_state[j] = 0;
  log_iteration_header(p);

  // The iterations.
  BarrierConvergenceMemory memory;
  double previous_complementarity = 0.0;
  double& primal_norm = pass.primal_norm;
  double& dual_norm = pass.dual_norm;
  double& upper_norm = pass.upper_norm;
  // mu lives from one iteration to the next; the step lengths are read by
  // the convergence test and the step.
  DirectionScalars step;
  double& alpha_p = step.alpha_p;
  double& alpha_d = step.alpha_d;
  // The factor's arrays stay where they are for the whole run; the
  // direction's solves and the closing correction read them.
  const BarrierFactorView factor_view{.inverse_pivots = a.diag,
                                      .diag_copy = a.diag_copy,
                                      .pivot_order = a.pivot_order,
                                      .factor_first = a.factor_first,
                                      .factor_last = a.factor_last,
                                      .factor_index = a.factor_index,
                                      .factor_value = a.factor_value,
                                      .matrix_start = a.matrix_start,
                                      .matrix_end = a.matrix_end,
                                      .quad_start = a.quad_start,
                                      .supernode_end = r.w.supernode_end,
                                      .supernode_mark = r.w.supernode_mark,
                                      .class_ranges = ranges};
  int32_t near_optimal = 0;
  int32_t& primal_flag = verdict.primal_flag;
  int32_t& dual_flag = verdict.dual_flag;
  // A run that ends without a verdict while the rows do not hold may still
  // carry a proof of their infeasibility in its dual iterate: a dual ray
  // found in the first steps makes the merit huge at once, so that the
  // divergence test, which judges against the best merit, never fires.
  // One whose rows hold while the duals never do may have run along a ray
  // of the objective: unbounded, a hint the caller has the simplex check.
  // The residuals and Qx are those of the current iterate. A run may also
  // have left such a ray for steps along directions its solves could no
  // longer give accurately, and end far from it: one seen on the way is the
  // same hint.
  bool ray_seen = false;
  auto shows_a_ray = [&]() {
    return dual_flag != kBarrierFeasible &&
           barrier_columns_show_a_ray(p, a.x, a.cost, a.q_x, a.rhs, a.upper, a.primal_residual, ranges);
  };
  auto judge_unfinished_end = [&]() {
    if (primal_flag != kBarrierFeasible) {
      if (barrier_rows_proved_infeasible(p, a.y, a.rhs, a.upper, a.matrix_start, a.matrix_end, a.factor_index,
                                         a.factor_value, ranges))
        status = BARRIER_INFEASIBLE;
      else if (ray_seen)
        status = BARRIER_UNBOUNDED;
    } else if (ray_seen || shows_a_ray()) {
      status = BARRIER_UNBOUNDED;
    }
  };
  for (;;) {
    // Fix or remove the positions that reached a bound.
    BarrierFixingCounts fixing;
    fix_barrier_variables(p, a, a.pivot_inverse, a.push_work, removed_col_count, removed_row_count,
                          objective_constant, objective_scale, fixing);
    const int32_t fixed_columns = fixing.fixed_columns;
    const int32_t removed_slacks = fixing.removed_slacks;
    const int32_t dropped_bounds = fixing.dropped_bounds;
    if (fixed_columns + removed_slacks + dropped_bounds > 0) {
      reclassify(r);
      if (r.quadratic) {
        multiply_quadratic_objective(p, a.quad_start, a.quad_diag, a.factor_value, a.factor_index, a.dx, a.q_dx);
      }
    }
    // Residuals, objectives, complementarity. About the caller's origin
    // when it is kept: the gradient c_o + Q (x + v), and the objectives
    // c_o'x + (x + v)'Q(x + v)/2 and b'y - u'w - (x - v)'Q(x + v)/2 plus
    // the origin's constant, which are the shifted ones without their
    // cancelling terms.
    const QuadraticOrigin* origin = a.origin;
    const double* gradient_cost = origin != nullptr ? origin->cost : a.cost;
    if (origin != nullptr) {
      multiply_quadratic_about_origin(p, a.quad_start, a.quad_diag, a.factor_value, a.factor_index, a.x,
                                      origin->shift, origin->low, a.push_work, a.q_x);
    } else {
      multiply_quadratic_objective(p, a.quad_start, a.quad_diag, a.factor_value, a.factor_index, a.x, a.q_x);
    }
    compute_primal_residual(p, a.x, a.primal_residual,
                            {.matrix_start = a.matrix_start,
                             .matrix_end = a.matrix_end,
                             .factor_index = a.factor_index,
                             .factor_value = a.factor_value},
                            a.rhs, ranges, primal_norm, origin);
    compute_dual_residual(p, a.y, a.z, a.w, a.dual_residual, a.matrix_start, a.matrix_end, a.factor_index,
                          a.factor_value, gradient_cost, a.q_x, ranges, dual_norm);
    compute_upper_residual(p, a.x, a.s, a.upper_residual, a.upper, ranges, upper_norm);
    double& primal = pass.primal;
    double& dual = pass.dual;
    primal = 0.0;
    dual = 0.0;
    compute_barrier_objectives(p, primal, dual, gradient_cost, a.rhs, a.upper, a.x, a.y, a.w, ranges);
    if (r.quadratic) {
      // The value of a column is x + v + low about the origin (v = low = 0
      // without it): its linear term takes the low part too.
      double q_primal = 0.0, q_dual = 0.0;
      for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
        const double v = origin != nullptr ? origin->shift[j] : 0.0;
        const double low = origin != nullptr ? origin->low[j] : 0.0;
        if (origin != nullptr) primal += gradient_cost[j] * low;
        q_primal += ((a.x[j] + v) + low) * a.q_x[j];
        q_dual += ((a.x[j] - v) + low) * a.q_x[j];
      }
      primal += 0.5 * q_primal;
      dual -= 0.5 * q_dual;
    }
    const double constant = origin != nullptr ? origin->constant : objective_constant;
    primal = primal * objective_scale + constant;
    dual = dual * objective_scale + constant;
    double& complementarity = pass.complementarity;
    complementarity = 0.0;
    for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastLowerSlack]; ++j) complementarity += a.x[j] * a.z[j];
    for (int32_t j = ranges[kFirstBoxedColumn]; j <= ranges[kLastBoxedSlack]; ++j) complementarity += a.s[j] * a.w[j];
    const int32_t pair_count = std::max(1, (ranges[kFirstEqualitySlack] - ranges[kFirstLowerColumn]) +
                                               (ranges[kFirstLowerSlack] - ranges[kFirstBoxedColumn]));
    const double mean_complementarity = complementarity / pair_count;

    // The convergence test, the log line, the stop requests.
    memory.previous_complementarity = previous_complementarity;
    test_barrier_convergence(p, a, ranges, iteration_count, objective_scale, pass, verdict, alpha_p, alpha_d,
                             memory);
    status = verdict.status;
    if (p.objective_sense == -1) {
      primal = -primal;
      dual = -dual;
    }
    log_iteration(p, {.iteration = iteration_count,
                      .primal_norm = primal_norm,
                      .dual_norm = dual_norm,
                      .upper_norm = upper_norm,
                      .primal_objective = primal,
                      .dual_objective = dual,
                      .complementarity = complementarity});
    objective_out = primal;
    if (barrier_stop_requested()) {
      // A stop is not a verdict: the objective is written only when the
      // test of this pass reached one, so an optimum always carries its own
      // objective and BARRIER_GO_ON stays distinguishable as a stop.
      store_objective = status != BARRIER_GO_ON;
      finish();
      return;
    }
    store_objective = true;
    if (status == BARRIER_OPTIMAL && iteration_count > 0 && fixed_columns + removed_slacks + dropped_bounds == 0) {
      // The last factor still matches the classes: let it close the rows
      // that the directions' solves left open.
      const double change = close_primal_residual(
          p, factor_view, {.upper = a.upper, .rhs = a.rhs, .cost = a.cost, .quad_diag = a.quad_diag, .origin = origin},
          {.x = a.x,
           .s = a.s,
           .q_x = a.q_x,
           .primal_residual = a.primal_residual,
           .upper_residual = a.upper_residual,
           .z = r.quadratic ? a.z : nullptr,
           .w = r.quadratic ? a.w : nullptr,
           .gap_room = closing_gap_room(p, pass, objective_scale)},
          {.v = a.q_dx,
           .reduced_rhs = a.dz,
           .residual = a.push_work,
           .saved_x = a.dx,
           .saved_s = a.dw,
           .direction = a.pivot_inverse});
      objective_out += change * objective_scale * (p.objective_sense == -1 ? -1.0 : 1.0);
    }
    if (status != BARRIER_GO_ON) {
      if (status == BARRIER_NOT_CONVERGED) judge_unfinished_end();
      finish();
      return;
    }
    if (!ray_seen) ray_seen = shows_a_ray();

    // The diagonal.
    if ((p.REGULARIZE & 0x40) != 0) r.regularise_equality = 1;
    const double sigma = std::min(std::max(mean_complementarity, p.TZER), 1.0);
    build_barrier_diagonal(
        p, a,
        {.mean_complementarity = mean_complementarity, .sigma = sigma, .regularise_equality = r.regularise_equality});
    if (r.quadratic) {
      for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastFreeColumn]; ++j) {
        if (std::fabs(a.quad_diag[j]) <= p.TZER) continue;
        const double t = std::fabs(p.SCFREE * a.quad_diag[j]);
        if (std::fabs(a.diag[j]) > t) a.diag[j] = -t;
        a.diag[j] -= a.quad_diag[j];
      }
      for (int32_t j = ranges[kFirstLowerColumn]; j <= ranges[kLastBoxedColumn]; ++j) a.diag[j] -= a.quad_diag[j];
    }
    for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastEqualitySlack]; ++j) a.diag_copy[j] = a.diag[j];
    if ((p.REGULARIZE & 0x40) != 0) {
      for (int32_t j = ranges[kFirstBoxedSlack]; j <= ranges[kLastEqualitySlack]; ++j) {
        a.diag[j] = a.slack_diag[j - r.n];
      }
    }

    // Trouble escalation.
    int32_t& flags = p.iteration_flags;
    if ((flags & kCorrectorGrew) != 0) {
      const int32_t c = (primal_flag == kBarrierNotFeasible && (flags & kPrimalResidualFell) != 0) +
                        (dual_flag == kBarrierNotFeasible && (flags & kDualResidualFell) != 0) +
                        (primal_flag == kBarrierFeasible) + (dual_flag == kBarrierFeasible);
      const bool feasible_and_stuck = primal_flag == kBarrierFeasible && dual_flag == kBarrierFeasible &&
                                      complementarity > 0.9 * previous_complementarity;
      if (!feasible_and_stuck && c >= 2) flags &= ~kCorrectorGrew;
    }
    if ((flags & (kCorrectorGrew | kRegularisedMode)) == (kCorrectorGrew | kRegularisedMode)) {
      if ((flags & kTroubleLimit) != 0) {
        if (!(primal_flag == kBarrierFeasible && dual_flag == kBarrierFeasible)) {
          status = BARRIER_NUMERICAL_FAILURE;
          judge_unfinished_end();
          finish();
          return;
        }
      } else {
        r.ratio_floor *= 10.0;
        flags += kTroubleCounterStep;
      }
    }
    if ((flags & kCorrectorGrew) != 0 && (flags & kRegularisedMode) == 0) {
      const int32_t before = flags;
      flags += kTroubleCounterStep;
      if ((flags & kTroubleSecond) != 0) {
        // Second troubled pass: enter the regularised mode for good.
        flags = before - 1;
        flags = (flags & ~kTroubleCounter) | kRegularisedMode;
        p.MAXREF *= 2;
        p.REFMET = 4;
        if (p.MINCORR < 0) p.MINCORR = 0;
        p.MAXCCORR = 0;
      }
    }

    // Regularised mode keeps the column diagonal within the floor.
    if ((flags & kRegularisedMode) != 0) {
      double smallest = 0.0;
      for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
        if (a.var_state[j] == 1) smallest = std::min(smallest, a.diag[j] + a.quad_diag[j]);
      }
      smallest *= r.ratio_floor;
      for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
        if (a.diag[j] + a.quad_diag[j] > smallest) a.diag[j] = smallest - a.quad_diag[j];
      }
    }

    // Near the optimum the barrier grows slower and the gap tolerance
    // loosens every fifth such pass.
    double gap = std::fabs(dual - primal) / (std::fabs(primal) + 1.0);
    gap = std::max(std::min(gap, 1.0), p.TOPT1);
    if (primal_flag == kBarrierFeasible && dual_flag == kBarrierFeasible && gap <= 10.0 * p.TOPT1) {
      p.BARGROW = std::min(p.BARGROW, 0.1);
      if (++near_optimal == 5) {
        near_optimal = 0;
        p.TOPT1 *= kSqrtTen;
      }
    }

    // Factorise, with the remedies for dropped pivots.
    const int32_t cols_before = removed_col_count;
    const int32_t rows_before = removed_row_count;
    previous_complementarity = complementarity;
    int32_t attempt_time = 0;
    for (;;) {
      int32_t dropped = 0;
      const int32_t start = cpu_centiseconds();
      factorise(r, dropped, removed_row_count);
      attempt_time = cpu_centiseconds() - start;
      if (dropped == 0) break;
      if (r.regularise_equality == 1 && std::fabs(p.SCFREE) > p.TZER) {
        status = BARRIER_NUMERICAL_FAILURE;
        judge_unfinished_end();
        finish();
        return;
      }
      std::copy(a.diag_copy + 1, a.diag_copy + r.positions + 1, a.diag + 1);
      if (r.regularise_equality == 0) {
        r.regularise_equality = 1;
        continue;
      }
      if (rebuild_structure(r, status, factor_nonzeros) != 0) {
        finish();
        return;
      }
    }
    if ((flags & kRegularisedMode) != 0) p.in_place_count = 0;
    factor_time += attempt_time;
    compact_after_removals(r, cols_before, rows_before, removed_col_count, removed_row_count);

    // Directions.
    step.primal_tolerance = p.TRES1 * primal_norm;
    step.dual_tolerance = p.TRES1 * dual_norm;
    step.refinement_steps = 0;
    double predicted = complementarity;
    const BarrierPointView point{.x = a.x, .s = a.s, .z = a.z, .w = a.w, .upper = a.upper};
    const DirectionWork lent{.trial_dx = a.q_dx, .trial_dy = a.slack_diag, .trial_dz = a.q_x, .trial_dw = a.push_work};
    const BarrierDirection direction{.dx = a.dx, .dy = a.dy, .dz = a.dz, .dw = a.dw};
    compute_search_direction(p, factor_view, point,
                             {.primal = a.primal_residual, .dual = a.dual_residual, .upper = a.upper_residual}, lent,
                             direction, a.var_state, step, pair_count, predicted);
    corrector_count += step.corrector_count;
    apply_centrality_correctors(p, factor_view, point, a.upper_residual, lent, direction, step);
    corrector_count += step.corrector_count;

    // An accurate corrector solve lets the floor tighten.
    if ((flags & kCorrectorAccurate) != 0 && (flags & kRegularisedMode) == 0) {
      double smallest = p.TZER;
      double largest = -1.0 / p.TZER;
      for (int32_t j = ranges[kFirstFreeColumn]; j <= ranges[kLastBoxedColumn]; ++j) {
        if (a.var_state[j] != 1) continue;
        smallest = std::min(smallest, a.diag_copy[j] + a.quad_diag[j]);
        largest = std::max(largest, a.diag_copy[j] + a.quad_diag[j]);
      }
      r.ratio_floor = std::min(r.ratio_floor, largest / smallest);
      flags &= ~kTroubleCounter;
    }

    // The step.
    ++iteration_count;
    alpha_p *= p.PRDARE;
    alpha_d *= p.DUDARE;
    const StepDirection step_direction{
        .dx = a.dx, .dy = a.dy, .dz = a.dz, .dw = a.dw, .upper_residual = a.upper_residual};
    limit_step_by_complementarity(p, {.x = a.x, .s = a.s, .z = a.z, .w = a.w}, step_direction, ranges, alpha_p,
                                  alpha_d);
    if (r.quadratic) {
      balance_step_lengths(p, alpha_p, alpha_d, a.dual_residual, a.dx, a.q_dx, a.quad_diag, a.quad_start,
                           a.factor_index, a.factor_value, ranges);
    } else {
      for (int32_t j = 1; j <= r.n; ++j) a.q_dx[j] = 0.0;
    }
    take_barrier_step(p,
                      {.x = a.x, .s = a.s, .y = a.y, .z = a.z, .w = a.w,
                       .x_low = origin != nullptr ? origin->low : nullptr},
                      step_direction, ranges, alpha_p, alpha_d, last_move);
  }
}

}  // namespace kl
