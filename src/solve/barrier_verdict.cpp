#include "solve/barrier_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "barrier/barrier_params.h"
#include "factor/simplex_state.h"
#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/scale_exponents.h"
#include "problem/solve_outcome.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/messages.h"
#include "runtime/rounding_share.h"
#include "solve/optimum_check.h"

namespace kl {

BarrierVerdictStats barrier_verdict_stats;

namespace {

bool finite(double bound) { return std::fabs(bound) < kInfiniteBound; }

uint32_t word(OneBased<int32_t> status, int32_t p) { return static_cast<uint32_t>(status[p]); }

// The excesses beyond kInteriorRowAccuracy priced, in stored terms (the
// product of an excess and its price is the same in the caller's units):
// a row's excess times the largest |c_j| / |a_ij| of its columns, a
// column's times its |c_j| plus |a_ij| times its rows' prices.
class ExcessPricer {
 public:
  explicit ExcessPricer(const PointArrays& a) : a_(a) {}
  void add_row(int32_t i, double stored_excess) { rows_.push_back({i, stored_excess}); }
  void add_column(int32_t j, double stored_excess) { columns_.push_back({j, stored_excess}); }
  bool empty() const { return rows_.empty() && columns_.empty(); }

  double total() const {
    // One pass over the matrix: the rows' prices.
    std::vector<double> price(static_cast<size_t>(nrow) + 1, 0.0);
    for (int32_t j = store.first_col; j <= nseq; ++j) {
      const double c = std::fabs(a_.cost[j]);
      if (c == 0.0) continue;
      for (int32_t k = a_.start[j]; k < a_.start[j + 1]; ++k) {
        const double entry = std::fabs(a_.value[k]);
        if (entry > 0.0) price[static_cast<size_t>(a_.row[k])] = std::max(price[static_cast<size_t>(a_.row[k])], c / entry);
      }
    }
    double sum = 0.0;
    for (const Excess& e : rows_) sum += e.amount * price[static_cast<size_t>(e.position)];
    for (const Excess& e : columns_) {
      double unit = std::fabs(a_.cost[e.position]);
      for (int32_t k = a_.start[e.position]; k < a_.start[e.position + 1]; ++k)
        unit += std::fabs(a_.value[k]) * price[static_cast<size_t>(a_.row[k])];
      sum += e.amount * unit;
    }
    return sum;
  }

 private:
  struct Excess {
    int32_t position;
    double amount;
  };
  const PointArrays& a_;
  std::vector<Excess> rows_, columns_;
};

// An unfinished run: a search takes it as a node without a solution, any
// other caller as a failure.
BarrierOutcome unfinished(int32_t message, bool search) {
  BarrierOutcome o;
  o.message = message;
  if (search) {
    o.letter = kLetterInfeasible;
    o.lp_status = LP_UNFINISHED;
  } else {
    o.status_word = true;
  }
  return o;
}

}  // namespace

BarrierOutcome map_barrier_status(int32_t barrier_status, bool search) {
  BarrierOutcome o;
  switch (barrier_status) {
    case BARRIER_OPTIMAL:
      o.letter = kLetterOptimal;
      o.lp_status = LP_OPTIMAL;
      break;
    case BARRIER_UNBOUNDED:
      // No message: the LP driver has the verdict checked by the primal
      // simplex, whose outcome is the one reported.
      o.letter = kLetterUnbounded;
      o.lp_status = LP_UNBOUNDED;
      break;
    case BARRIER_INFEASIBLE:
      // No message either: the LP driver has the verdict judged by the
      // simplex, which reports the outcome.
      o.letter = kLetterInfeasible;
      o.lp_status = LP_UNFINISHED;
      break;
    case BARRIER_GO_ON:
      // Stopped by the caller's callback or an interrupt.
      o.letter = kLetterStopped;
      break;
    case BARRIER_NOT_CONVERGED:
      // At the iteration limit MAXITER.
      o.message = MSG_LP_ITERATION_LIMIT;
      o.letter = search ? kLetterInfeasible : kLetterUnfinished;
      if (search) o.lp_status = LP_UNFINISHED;
      break;
    case BARRIER_STOPPED_SHORT:
      o = unfinished(MSG_BARRIER_UNFINISHED, search);
      break;
    case BARRIER_NUMERICAL_FAILURE:
      o = unfinished(MSG_BARRIER_NUMERICAL_TROUBLE, search);
      break;
    case BARRIER_NOT_CONVEX:
      // Nothing was solved: the problem is outside what the barrier solves.
      o.message = MSG_BARRIER_NOT_CONVEX;
      o.status_word = true;
      break;
    default:
      if (barrier_status < 0) {
        o.message = MSG_BARRIER_SPACE_SHORT;
        o.status_word = true;
      }
      break;
  }
  return o;
}

const char* barrier_measure_text(BarrierMeasure measure) {
  switch (measure) {
    case BarrierMeasure::kNone: return "none";
    case BarrierMeasure::kRowResidual: return "row residual";
    case BarrierMeasure::kBoundViolation: return "bound violation";
    case BarrierMeasure::kDualResidual: return "dual residual";
    case BarrierMeasure::kDualInfeasibility: return "dual infeasibility";
    case BarrierMeasure::kGap: return "gap";
    case BarrierMeasure::kPricedExcess: return "priced excess over the rows and bounds";
    case BarrierMeasure::kOptimumCheck: return "check of the optimum";
  }
  return "unknown measure";
}

const char* barrier_verdict_text(BarrierVerdictKind kind) {
  switch (kind) {
    case BarrierVerdictKind::kOptimal: return "optimal";
    case BarrierVerdictKind::kInfeasible: return "infeasible";
    case BarrierVerdictKind::kUnbounded: return "unbounded";
    case BarrierVerdictKind::kCrossOver: return "cross over";
    case BarrierVerdictKind::kUnfinished: return "unfinished";
    case BarrierVerdictKind::kStopped: return "stopped";
    case BarrierVerdictKind::kPrimalFromSlack: return "primal from a slack basis";
  }
  return "unknown verdict";
}

BarrierMeasures measure_barrier_point(double constant) {
  BarrierMeasures c;
  const PointArrays a;
  const double sense = sense_factor;
  const auto rows = static_cast<size_t>(nrow) + 1;

  // The measures are taken in the caller's units, where the tolerances
  // mean what they say.
  const std::vector<double> f = caller_value_factors(a.status);
  const auto factor = [&f](int32_t p) { return f[static_cast<size_t>(p)]; };

  std::vector<double> qx_sizes;
  const std::vector<double> qx = quadratic_products(a.x, &qx_sizes);
  double linear = 0.0;
  double half_xqx = 0.0;
  double largest_cost = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    linear += a.cost[j] * a.x[j];
    half_xqx += 0.5 * a.x[j] * qx[static_cast<size_t>(j)];
    largest_cost = std::max(largest_cost, std::fabs(a.cost[j]) / factor(j));
  }
  c.objective = constant + linear + half_xqx;

  // Rows: b - Ax - s, relative to the largest term it sums.
  std::vector<double> residual(rows, 0.0), size(rows, 0.0);
  for (int32_t i = 1; i <= nrow; ++i) {
    residual[static_cast<size_t>(i)] = a.rhs[i] - a.x[i];
    size[static_cast<size_t>(i)] = std::max(std::fabs(a.rhs[i]), std::fabs(a.x[i]));
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    for (int32_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const auto i = static_cast<size_t>(a.row[k]);
      const double term = a.value[k] * a.x[j];
      residual[i] -= term;
      size[i] = std::max(size[i], std::fabs(term));
    }
  }
  ExcessPricer pricer(a);
  for (int32_t i = 1; i <= nrow; ++i) {
    if (!finite(a.lower[i]) && !finite(a.upper[i])) continue;
    const auto u = static_cast<size_t>(i);
    c.row_residual = std::max(c.row_residual, std::fabs(residual[u]) * f[u] / (1.0 + size[u] * f[u]));
    // The slack the activity leaves, b - Ax, against the row's limits.
    const double slack = a.x[i] + residual[u];
    double beyond = 0.0;
    if (finite(a.lower[i])) beyond = std::max(beyond, a.lower[i] - slack);
    if (finite(a.upper[i])) beyond = std::max(beyond, slack - a.upper[i]);
    const double excess = beyond * f[u] / std::max(size[u] * f[u], 1.0);
    c.row_excess = std::max(c.row_excess, excess);
    if (excess > kInteriorRowAccuracy) pricer.add_row(i, beyond);
  }

  // Reduced costs: d_j = sense (c_j + (Qx)_j) + sum_i d_i a_ij, where a
  // row's stored value is -sense y_i; bounds, dual signs and the gap by
  // position. The gap is relative to the caller's objective: presolve may
  // have moved most of it into the constant.
  //
  // The gap is the distance between the point's objective and the bound
  // its duals prove, so it takes every position as it really stands: a
  // row's slack as b - Ax, which carries the row's residual, and a column's
  // reduced cost as c + Qx - A'y of the duals returned. A residual within
  // the tolerance of the row's terms moves the objective by y_i times it,
  // which on rows of terms far beyond their limits is no small share.
  // A reduced cost pushing against an absent bound proves no bound at all;
  // within the tolerance of the costs it still moves the duals' objective
  // by as much as it times the position's extent (a row's largest term, a
  // column's value), which counts into the gap: a row dual of the wrong sign
  // at 1e-7 on a row of terms 2e4 is 0.002 of objective.
  const double objective_size = 1.0 + std::max(std::fabs(linear + half_xqx), std::fabs(c.objective));
  double gap = 0.0;
  // rounding: what of the reduced cost is its rounding (stored units), which
  // pushes against no bound.
  const auto judge = [&](int32_t p, double stored_slack, double stored_reduced_cost, double extent,
                         double rounding) {
    const double fp = factor(p);
    const double lo = a.lower[p] * fp;
    const double up = a.upper[p] * fp;
    const double v = a.x[p] * fp;
    // A row's slack is b - Ax: a bound of it is the limit b - bound of the
    // row's activity, against which the caller measures the row.
    const double base = p <= nrow ? a.rhs[p] * fp : 0.0;
    if (finite(a.lower[p])) c.bound_violation = std::max(c.bound_violation, (lo - v) / (1.0 + std::fabs(base - lo)));
    if (finite(a.upper[p])) c.bound_violation = std::max(c.bound_violation, (v - up) / (1.0 + std::fabs(base - up)));
    const double at = stored_slack * fp;
    const double beyond_rounding = std::max(std::fabs(stored_reduced_cost) - rounding, 0.0);
    const double dp = std::copysign(beyond_rounding, stored_reduced_cost) / fp;
    const auto against_absent_bound = [&](double push) {
      c.dual_infeasibility = std::max(c.dual_infeasibility, push / (1.0 + largest_cost));
      gap += push * extent;
    };
    if (dp > 0.0) {
      if (finite(a.lower[p]))
        gap += dp * std::fabs(at - lo);
      else
        against_absent_bound(dp);
    } else if (dp < 0.0) {
      if (finite(a.upper[p]))
        gap -= dp * std::fabs(up - at);
      else
        against_absent_bound(-dp);
    }
  };
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    judge(i, a.x[i] + residual[u], a.d[i], size[u] * f[u], 0.0);
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    double expected = sense * (a.cost[j] + qx[static_cast<size_t>(j)]);
    double magnitude = std::fabs(a.cost[j]) + std::fabs(qx[static_cast<size_t>(j)]);
    // The sum of the magnitudes of all its terms, whose rounding the
    // reduced cost cannot be told from.
    double terms = std::fabs(a.cost[j]) + qx_sizes[static_cast<size_t>(j)];
    for (int32_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const double term = a.d[a.row[k]] * a.value[k];
      expected += term;
      magnitude += std::fabs(term);
      terms += std::fabs(term);
    }
    const double fj = factor(j);
    c.dual_residual = std::max(c.dual_residual, std::fabs(a.d[j] - expected) / fj / (1.0 + magnitude / fj));
    // A fixed column carries any reduced cost.
    if ((word(a.status, j) & PS_FIXED) == 0 || a.lower[j] != a.upper[j])
      judge(j, a.x[j], expected, std::fabs(a.x[j]) * fj, kIterateRoundingShare * terms);
    // An interior point lies within its bounds; one beyond them walked past
    // a bound the barrier dropped when its dual vanished.
    double beyond = 0.0;
    double bound = 0.0;
    if (finite(a.lower[j]) && a.lower[j] - a.x[j] > beyond) {
      beyond = a.lower[j] - a.x[j];
      bound = a.lower[j];
    }
    if (finite(a.upper[j]) && a.x[j] - a.upper[j] > beyond) {
      beyond = a.x[j] - a.upper[j];
      bound = a.upper[j];
    }
    const double excess = beyond * fj / std::max(std::fabs(bound) * fj, 1.0);
    c.row_excess = std::max(c.row_excess, excess);
    if (excess > kInteriorRowAccuracy) pricer.add_column(j, beyond);
  }
  c.gap = gap / objective_size;
  if (!pricer.empty()) c.priced_excess = pricer.total() / objective_size;
  return c;
}

namespace {

double measure_value(const BarrierMeasures& m, BarrierMeasure which) {
  switch (which) {
    case BarrierMeasure::kRowResidual: return m.row_residual;
    case BarrierMeasure::kBoundViolation: return m.bound_violation;
    case BarrierMeasure::kDualResidual: return m.dual_residual;
    case BarrierMeasure::kDualInfeasibility: return m.dual_infeasibility;
    case BarrierMeasure::kGap: return m.gap;
    case BarrierMeasure::kPricedExcess: return m.priced_excess;
    case BarrierMeasure::kOptimumCheck:
    case BarrierMeasure::kNone: break;
  }
  return 0.0;
}

// The priced excess has a limit of its own; the first-order measures share
// the tolerance.
double measure_limit(BarrierMeasure which, double tolerance) {
  return which == BarrierMeasure::kPricedExcess ? kPricedExcessTolerance : tolerance;
}

}  // namespace

BarrierMeasure refusing_measure(const BarrierMeasures& m, double tolerance, bool priced) {
  BarrierMeasure worst = BarrierMeasure::kNone;
  double worst_ratio = 1.0;
  for (const BarrierMeasure which :
       {BarrierMeasure::kRowResidual, BarrierMeasure::kBoundViolation, BarrierMeasure::kDualResidual,
        BarrierMeasure::kDualInfeasibility, BarrierMeasure::kGap, BarrierMeasure::kPricedExcess}) {
    if (which == BarrierMeasure::kPricedExcess && !priced) continue;
    const double value = measure_value(m, which);
    const double limit = measure_limit(which, tolerance);
    // A measure at or within its limit passes; NaN never does.
    if (value <= limit) continue;
    const double ratio = limit > 0.0 ? value / limit : HUGE_VAL;
    if (worst == BarrierMeasure::kNone || !(ratio <= worst_ratio)) {
      worst = which;
      worst_ratio = ratio;
    }
  }
  return worst;
}

// With d = x / max |x_j|: every row and bound holds d to within its share (b
// and the bounds shrink to nothing beside the size), Q d vanishes and c'd
// falls by a share of the costs. That is a direction of unbounded descent;
// whether any point is feasible the simplex decides.
bool barrier_point_runs_along_a_ray() {
  const PointArrays a;
  const std::vector<double> f = caller_value_factors(a.status);
  const auto factor = [&f](int32_t p) { return f[static_cast<size_t>(p)]; };
  const auto free_row = [&a](int32_t i) { return !finite(a.lower[i]) && !finite(a.upper[i]); };

  double size = 0.0, limit = 0.0, largest_cost = 0.0, descent = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    size = std::max(size, std::fabs(a.x[j]) * factor(j));
    largest_cost = std::max(largest_cost, std::fabs(a.cost[j]) / factor(j));
    descent += a.cost[j] * a.x[j];
  }
  for (int32_t p = 1; p <= nseq; ++p) {
    if (p <= nrow && free_row(p)) continue;
    if (finite(a.lower[p])) limit = std::max(limit, std::fabs(a.lower[p]) * factor(p));
    if (finite(a.upper[p])) limit = std::max(limit, std::fabs(a.upper[p]) * factor(p));
    if (p <= nrow) limit = std::max(limit, std::fabs(a.rhs[p]) * factor(p));
  }
  if (!(size > kRayReach * (1.0 + limit))) return false;
  const double share = kRayTolerance * size;
  for (int32_t p = 1; p <= nseq; ++p) {
    if (p <= nrow && free_row(p)) continue;
    if (finite(a.lower[p]) && (a.lower[p] - a.x[p]) * factor(p) > share) return false;
    if (finite(a.upper[p]) && (a.x[p] - a.upper[p]) * factor(p) > share) return false;
  }
  // Rows: b - Ax - s, against the size times the row's largest coefficient.
  std::vector<double> residual(static_cast<size_t>(nrow) + 1, 0.0), largest(static_cast<size_t>(nrow) + 1, 1.0);
  for (int32_t i = 1; i <= nrow; ++i) residual[static_cast<size_t>(i)] = a.rhs[i] - a.x[i];
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    for (int32_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const auto i = static_cast<size_t>(a.row[k]);
      residual[i] -= a.value[k] * a.x[j];
      largest[i] = std::max(largest[i], std::fabs(a.value[k]) * f[i] / factor(j));
    }
  }
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    if (!free_row(i) && std::fabs(residual[u]) * f[u] > share * largest[u]) return false;
  }
  // Q d in the costs' units, against the larger of the costs and Q itself.
  double curvature = 0.0;
  const std::vector<double> qx = quadratic_products(a.x);
  for (int32_t j = store.first_col; j <= nseq; ++j)
    curvature = std::max(curvature, std::fabs(qx[static_cast<size_t>(j)]) / factor(j));
  double largest_q = 0.0;
  if (nqelem > 0) {
    OneBased<int32_t> q_start = int_array(ARR_QUAD_UPPER_START);
    OneBased<int32_t> q_index = int_array(ARR_QUAD_INDEX);
    OneBased<double> q = real_array(ARR_QUAD_VALUES);
    if (q_start && q_index && q)
      for (int32_t j = store.first_col; j <= nseq; ++j)
        for (int32_t k = q_start[j]; k < q_start[j + 1]; ++k)
          if (q_index[k] >= store.first_col && q_index[k] <= nseq)
            largest_q = std::max(largest_q, std::fabs(q[k]) / (factor(j) * factor(q_index[k])));
  }
  const double cost_size = 1.0 + largest_cost + largest_q;
  if (curvature > share * cost_size) return false;
  return sense_factor * descent < -std::sqrt(kRayTolerance) * size * (1.0 + largest_cost);
}

BarrierVerdict decide_barrier_verdict(const BarrierPoint& point) {
  BarrierVerdict v;
  v.barrier_status = point.status;
  // What the status says, but where the point overrules it below.
  v.outcome = map_barrier_status(point.status, point.search);
  ++barrier_verdict_stats.verdicts;
  // A point with neither a verified optimum nor a verdict, which a method
  // after the barrier can still settle: the judge of every outcome names it.
  const auto go_on = [&](BarrierVerdictKind unsettled) {
    const OutcomeJudge local(JudgeContext{.quadratic = point.quadratic, .crossover_start = point.crossover_start});
    const OutcomeJudge& judge = point.judge != nullptr ? *point.judge : local;
    switch (judge.repair_without_basis()) {
      case Rejudge::kCrossover:
        v.kind = BarrierVerdictKind::kCrossOver;
        break;
      case Rejudge::kPrimalFromSlack:
        v.kind = BarrierVerdictKind::kPrimalFromSlack;
        ++barrier_verdict_stats.primal_from_slack_after_all;
        break;
      default:
        v.kind = unsettled;
        return;
    }
    v.outcome = BarrierOutcome{};
  };
  switch (point.status) {
    case BARRIER_OPTIMAL: {
      v.measures = measure_barrier_point(point.objective_constant);
      // The rows and bounds are held to the closer standard only where the
      // crossover can take over from a point that fails it.
      const bool priced = point.crossover_start && !point.quadratic;
      v.refused_by = refusing_measure(v.measures, dcv(dc::ZTOLZE), priced);
      // The check of every optimum refuses a point here where the
      // crossover can take over from it; one without that start goes on
      // from a slack basis once the LP driver's own check refuses it.
      if (v.refused_by == BarrierMeasure::kNone && point.crossover_start) {
        v.check = check_optimum();
        if (!v.check.passes()) v.refused_by = BarrierMeasure::kOptimumCheck;
      }
      barrier_verdict_stats.last_measures = v.measures;
      barrier_verdict_stats.last_refused_by = v.refused_by;
      if (v.refused_by == BarrierMeasure::kNone) {
        v.kind = BarrierVerdictKind::kOptimal;
        break;
      }
      ++barrier_verdict_stats.refused_optima;
      v.outcome = unfinished(MSG_BARRIER_UNFINISHED, point.search);
      go_on(BarrierVerdictKind::kUnfinished);
      break;
    }
    case BARRIER_UNBOUNDED:
      v.kind = BarrierVerdictKind::kUnbounded;
      break;
    case BARRIER_INFEASIBLE:
      v.kind = BarrierVerdictKind::kInfeasible;
      break;
    case BARRIER_GO_ON:
      v.kind = BarrierVerdictKind::kStopped;
      break;
    case BARRIER_NOT_CONVERGED:
    case BARRIER_STOPPED_SHORT:
    case BARRIER_NUMERICAL_FAILURE:
      // A run that stopped without a verdict may have stalled far out along
      // a ray of the objective, where no step closes the gap.
      if (barrier_point_runs_along_a_ray()) {
        ++barrier_verdict_stats.stalls_along_a_ray;
        v.kind = BarrierVerdictKind::kUnbounded;
        v.outcome = map_barrier_status(BARRIER_UNBOUNDED, point.search);
        v.along_a_ray = true;
      } else if (point.status != BARRIER_NOT_CONVERGED) {
        go_on(BarrierVerdictKind::kUnfinished);
      } else {
        v.kind = BarrierVerdictKind::kUnfinished;
      }
      break;
    default:
      v.kind = BarrierVerdictKind::kUnfinished;
      break;
  }
  barrier_verdict_stats.last_kind = v.kind;
  return v;
}

void report_barrier_verdict(const BarrierVerdict& v) {
  if (icv(ic::IQUIET) != 0) return;
  if (v.refused_by != BarrierMeasure::kNone) {
    const bool checked = v.refused_by == BarrierMeasure::kOptimumCheck;
    const double value = checked ? v.check.refusing_value() : measure_value(v.measures, v.refused_by);
    const double tolerance = checked ? optimum_measure_tolerance(v.check.refused_by)
                                     : measure_limit(v.refused_by, dcv(dc::ZTOLZE));
    char value_text[32];
    char tolerance_text[32];
    std::snprintf(value_text, sizeof value_text, "%.3e", value);
    std::snprintf(tolerance_text, sizeof tolerance_text, "%.1e", tolerance);
    begin_message(MSG_BARRIER_OPTIMUM_REFUSED);
    insert_message_string(checked ? optimum_measure_text(v.check.refused_by) : barrier_measure_text(v.refused_by));
    insert_message_string(value_text);
    insert_message_string(tolerance_text);
    emit_message();
  }
  if (v.along_a_ray) {
    begin_message(MSG_BARRIER_ALONG_A_RAY);
    emit_message();
  }
  if (v.kind == BarrierVerdictKind::kCrossOver) {
    begin_message(MSG_BARRIER_CROSSOVER_AFTER_ALL);
    emit_message();
  }
  if (v.kind == BarrierVerdictKind::kPrimalFromSlack) {
    begin_message(MSG_BARRIER_PRIMAL_FROM_SLACK);
    emit_message();
  }
  if (v.outcome.message != 0) {
    begin_message(v.outcome.message);
    if (v.outcome.message == MSG_BARRIER_SPACE_SHORT) {
      insert_message_int(v.barrier_status);
      insert_message_int(0);
    }
    emit_message();
  }
}

}  // namespace kl
