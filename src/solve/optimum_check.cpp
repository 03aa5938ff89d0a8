#include "solve/optimum_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "factor/basis.h"
#include "factor/kept_work_vector.h"
#include "factor/solves.h"
#include "factor/starting_basis.h"
#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/scale_exponents.h"
#include "problem/setup.h"
#include "problem/solve_outcome.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/state_registry.h"
#include "runtime/wide_sum.h"
#include "simplex/basic_values.h"
#include "simplex/objective_value.h"
#include "simplex/primal_driver.h"
#include "simplex/primal_state.h"
#include "solve/infeasibility_certificate.h"
#include "solve/lp_driver_state.h"

namespace kl {

OptimumCheckStats optimum_check_stats;

namespace {

// Iterative refinement steps of the final basic values.
constexpr int32_t kRefinementSteps = 2;

bool finite(double bound) { return std::fabs(bound) < kInfiniteBound; }

uint32_t word(OneBased<int32_t> status, int32_t p) { return static_cast<uint32_t>(status[p]); }

bool has_basis() { return (problem_flags & PF_NO_BASIS) == 0 && lp_driver.no_basis == 0; }

// The largest measure of each kind and where it was found, and the stored
// tolerances that keep the offenders within the caller's.
class Tally {
 public:
  Tally(OptimumCheck& c, double primal_tolerance, double dual_tolerance)
      : c_(c), primal_tolerance_(primal_tolerance), dual_tolerance_(dual_tolerance) {}

  // An amount beyond its allowance, relative to its limit's size (NaN never
  // passes); stored_per_caller takes an amount in the caller's units to the
  // stored ones. Most amounts lie within their allowance: nothing to do.
  void note(OptimumMeasure which, double amount, double allowance, double limit, int32_t position,
            double stored_per_caller) {
    if (amount <= allowance) return;
    const double size = std::max(1.0, std::fabs(limit));
    double measure = (amount - allowance) / size;
    if (std::isnan(measure)) measure = HUGE_VAL;
    double& slot = value(which);
    if (measure > slot) {
      slot = measure;
      where_[static_cast<size_t>(which)] = position;
    }
    const double t = tolerance(which);
    if (measure <= t) return;
    double& kept = primal(which) ? c_.stored_primal_tolerance : c_.stored_dual_tolerance;
    kept = std::min(kept, t * size * stored_per_caller);
  }
  // The lenient standard of a dual measure: the amount beyond its
  // allowance over max(1, size), size that of the terms that make it.
  void note_lenient(OptimumMeasure which, double amount, double allowance, double size) {
    if (amount <= allowance) return;
    double measure = (amount - allowance) / std::max(1.0, std::fabs(size));
    if (std::isnan(measure)) measure = HUGE_VAL;
    double& slot = which == OptimumMeasure::kDualSign ? c_.dual_sign_lenient : c_.dual_residual_lenient;
    slot = std::max(slot, measure);
  }
  // The measure farthest beyond its tolerance.
  void decide() {
    double worst = 1.0;
    for (const OptimumMeasure which : {OptimumMeasure::kRow, OptimumMeasure::kBound, OptimumMeasure::kDualSign,
                                       OptimumMeasure::kDualResidual, OptimumMeasure::kGap}) {
      const double v = value(which);
      const double t = tolerance(which);
      if (v <= t) continue;
      const double ratio = t > 0.0 ? v / t : HUGE_VAL;
      if (c_.refused_by != OptimumMeasure::kNone && ratio <= worst) continue;
      c_.refused_by = which;
      c_.position = where_[static_cast<size_t>(which)];
      worst = ratio;
    }
    c_.lenient = c_.row <= primal_tolerance_ && c_.bound <= primal_tolerance_ && c_.gap <= primal_tolerance_ &&
                 c_.dual_sign_lenient <= dual_tolerance_ && c_.dual_residual_lenient <= dual_tolerance_;
  }

 private:
  static bool primal(OptimumMeasure which) {
    return which == OptimumMeasure::kRow || which == OptimumMeasure::kBound || which == OptimumMeasure::kGap;
  }
  double tolerance(OptimumMeasure which) const { return primal(which) ? primal_tolerance_ : dual_tolerance_; }
  double& value(OptimumMeasure which) {
    switch (which) {
      case OptimumMeasure::kRow: return c_.row;
      case OptimumMeasure::kBound: return c_.bound;
      case OptimumMeasure::kDualSign: return c_.dual_sign;
      case OptimumMeasure::kDualResidual: return c_.dual_residual;
      default: return c_.gap;
    }
  }
  OptimumCheck& c_;
  double primal_tolerance_;
  double dual_tolerance_;
  int32_t where_[6] = {};
};

// The wrong-signed part of a reduced cost r (minimisation) at a position of
// a basis: at a lower bound r may not be negative, at an upper bound not
// positive, and basic, between its bounds or free not either. A nonbasic
// position marked between its bounds whose value lies on one (a mark the
// barrier's point left, which the simplex then held at that bound) is at
// that bound. A mark at a bound that is not there (at lower with no finite
// lower) holds nothing: such a position is judged by where its value is.
double wrong_at_vertex(uint32_t s, double r, double value, double lower, double upper) {
  if ((s & PS_BASIC) != 0) return std::fabs(r);
  const bool at_upper = (s & PS_AT_UPPER) != 0;
  if ((s & (PS_NONBASIC_BETWEEN | PS_FREE)) != 0 || !finite(at_upper ? upper : lower)) {
    if (finite(lower) && value == lower) return -r;
    if (finite(upper) && value == upper) return r;
    return std::fabs(r);
  }
  return at_upper ? r : -r;
}

// Without a basis: how far a reduced cost pushes a column towards a side
// that has no bound to hold it (a positive one with no finite lower bound,
// a negative one with no finite upper bound).
double wrong_without_basis(double r, bool finite_lower, bool finite_upper) {
  if (r > 0.0 && !finite_lower) return r;
  if (r < 0.0 && !finite_upper) return -r;
  return 0.0;
}

}  // namespace

const char* optimum_measure_text(OptimumMeasure measure) {
  switch (measure) {
    case OptimumMeasure::kNone: return "nothing";
    case OptimumMeasure::kRow: return "row violation";
    case OptimumMeasure::kBound: return "bound violation";
    case OptimumMeasure::kDualSign: return "wrong-signed reduced cost";
    case OptimumMeasure::kDualResidual: return "reduced cost residual";
    case OptimumMeasure::kGap: return "duality gap";
  }
  return "unknown measure";
}

double optimum_measure_tolerance(OptimumMeasure measure) {
  const bool dual = measure == OptimumMeasure::kDualSign || measure == OptimumMeasure::kDualResidual;
  return dcv(dual ? dc::ZTOLDJ : dc::ZTOLZE);
}

std::vector<double> caller_value_factors(OneBased<int32_t> status) {
  std::vector<double> f(static_cast<size_t>(nseq) + 1, 1.0);
  for (int32_t i = 1; i <= nrow; ++i) f[static_cast<size_t>(i)] = caller_value_factor(i, status[i]);
  for (int32_t j = store.first_col; j <= nseq; ++j) f[static_cast<size_t>(j)] = caller_value_factor(j, status[j]);
  return f;
}

std::vector<double> quadratic_products(OneBased<double> x, std::vector<double>* sizes) {
  std::vector<double> qx(static_cast<size_t>(nseq) + 1, 0.0);
  if (sizes != nullptr) sizes->assign(static_cast<size_t>(nseq) + 1, 0.0);
  if (nqelem <= 0) return qx;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> start = int_array(ARR_QUAD_UPPER_START);
  OneBased<int32_t> index = int_array(ARR_QUAD_INDEX);
  OneBased<double> q = real_array(ARR_QUAD_VALUES);
  if (!start || !index || !q) return qx;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((word(status, j) & PS_QUADRATIC) == 0) continue;
    for (int32_t k = start[j]; k < start[j + 1]; ++k) {
      const int32_t i = index[k];
      if (i < store.first_col || i > nseq) continue;
      qx[static_cast<size_t>(j)] += q[k] * x[i];
      if (i != j) qx[static_cast<size_t>(i)] += q[k] * x[j];
      if (sizes == nullptr) continue;
      (*sizes)[static_cast<size_t>(j)] += std::fabs(q[k] * x[i]);
      if (i != j) (*sizes)[static_cast<size_t>(i)] += std::fabs(q[k] * x[j]);
    }
  }
  return qx;
}

namespace {

// A move a vertex's reduced costs leave open: a nonbasic position whose
// reduced cost has the wrong sign by more than the rounding of its terms
// (though within the tolerance), what the objective gains per unit of its
// move (caller's units of the objective per stored unit of the position),
// the direction (+1 up, -1 down), the room its own bounds leave, and its
// stored reduced cost.
struct GainingMove {
  int32_t position;
  double gain_per_unit;
  double direction;
  double room;
  double stored_cost;
};

// How far a move goes before a basic variable meets a bound, by the ratio
// test over alpha = B^-1 a_p (stored): with entries within ZTETA taken for
// zero as the simplex takes them (what the primal can pivot on), and with
// every entry the solve left (what the data say of the move). Uses the
// work vector.
struct MoveLength {
  double pivotable;
  double every_entry;
};
MoveLength move_length(const PointArrays& a, const GainingMove& m) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> basic = real_array(ARR_BASIC_VALUES);
  const std::vector<double> alpha = solve_with_basis(m.position);
  const double drop = dcv(dc::ZTETA);
  MoveLength length{m.room, m.room};
  for (int32_t k = 1; k <= nrow; ++k) {
    const double entry = alpha[static_cast<size_t>(k)];
    if (entry == 0.0 || std::isnan(entry)) continue;
    const int32_t q = header[k];
    const double change = -entry * m.direction;
    double stop = HUGE_VAL;
    if (change < 0.0 && finite(a.lower[q])) stop = std::max(0.0, basic[k] - a.lower[q]) / -change;
    if (change > 0.0 && finite(a.upper[q])) stop = std::max(0.0, a.upper[q] - basic[k]) / change;
    length.every_entry = std::min(length.every_entry, stop);
    if (std::fabs(entry) > drop) length.pivotable = std::min(length.pivotable, stop);
  }
  return length;
}

// The duality gap of a vertex: what its wrong-signed reduced costs gain,
// each along its column as far as the basis lets it go, over
// max(1, |objective|). A reduced cost of 1e-11 on a column whose move the
// basis lets run to 1e8 before a basic variable meets its bound gains
// 1e-3, and the vertex beyond can open a way the tolerance hid (scaled LP
// 11489 stopped at 41.9 where its minimum is -3858.6). Where the point
// passes every other measure (strict), the moves end at entries beyond
// ZTETA: a refusal sends the primal on from the point, pricing below those
// reduced costs and pivoting on such entries. The lenient standard takes
// the moves as every entry of the solve ends them: a point the repairs
// left stands on it only where those gain within the tolerance too (scaled
// LP 3666 stood at 8.94e6 where its minimum, reached only as a basic
// variable's entry of 1.1e-19 lets a column run to -3.2e18, is -3.34e9),
// while a move that ends at once, on an entry within ZTETA at a basic
// variable on its bound, gains nothing by either. Only where the factor is
// the basis'.
void judge_vertex_gain(OptimumCheck& c, const PointArrays& a, const std::vector<GainingMove>& moves,
                       double objective, bool strict) {
  if ((problem_flags & PF_FACTOR_VALID) == 0 || !int_array(ARR_BASIS_HEADER) || !real_array(ARR_BASIC_VALUES)) return;
  const KeptWorkVector kept;
  const double size = std::max(1.0, objective);
  double gain = 0.0, every_gain = 0.0, largest = 0.0, least_cost = HUGE_VAL;
  int32_t where = 0;
  for (const GainingMove& m : moves) {
    const MoveLength length = move_length(a, m);
    every_gain += m.gain_per_unit * length.every_entry;
    // A point already refused needs only the lenient verdict: the first
    // moves that gain beyond the tolerance settle it, without a solve for
    // each of the rest.
    if (!strict && every_gain / size > dcv(dc::ZTOLZE)) break;
    const double g = m.gain_per_unit * length.pivotable;
    if (!(g > 0.0)) continue;
    gain += g;
    least_cost = std::min(least_cost, std::fabs(m.stored_cost));
    if (g > largest) {
      largest = g;
      where = m.position;
    }
  }
  if (every_gain / size > dcv(dc::ZTOLZE)) c.lenient = false;
  if (!strict) return;
  c.gap = gain / size;
  if (!(c.gap > dcv(dc::ZTOLZE))) return;
  c.refused_by = OptimumMeasure::kGap;
  c.position = where;
  c.stored_dual_tolerance = std::min(c.stored_dual_tolerance, least_cost);
}

}  // namespace

OptimumCheck check_optimum() {
  OptimumCheck c;
  const double ztolze = dcv(dc::ZTOLZE);
  const double ztoldj = dcv(dc::ZTOLDJ);
  c.stored_primal_tolerance = ztolze;
  c.stored_dual_tolerance = dcv(dc::ZTCOST);
  ++optimum_check_stats.checks;
  const PointArrays a;
  if (!a.complete()) {
    optimum_check_stats.last = c;
    return c;
  }
  Tally tally(c, ztolze, ztoldj);
  const bool vertex = has_basis();
  // A stored cost or reduced cost over (its position's factor times this)
  // is the caller's, in the orientation of a minimisation.
  const double objective_scale = dcv(kObjectiveScaleSlot) != 0.0 ? dcv(kObjectiveScaleSlot) : 1.0;
  const double sense = sense_factor != 0.0 ? sense_factor : 1.0;
  const double cost_unit = objective_scale * std::fabs(sense);
  // The value the caller reads: a fixed column held at its bound reads as
  // the bound.
  const auto value = [&a](int32_t p) {
    const uint32_t s = word(a.status, p);
    return p >= store.first_col && (s & PS_FIXED) != 0 && (s & PS_NONBASIC_BETWEEN) == 0 ? a.lower[p] : a.x[p];
  };
  // Qx, and the magnitudes of the terms each of its entries sums.
  std::vector<double> qx;
  std::vector<double> qx_terms;
  if (nqelem > 0) {
    std::vector<double> values(static_cast<size_t>(nseq) + 1, 0.0);
    for (int32_t p = 1; p <= nseq; ++p) values[static_cast<size_t>(p)] = value(p);
    qx = quadratic_products(OneBased<double>(values.data() + 1), &qx_terms);
  }
  const auto qx_at = [&qx](int32_t j) { return qx.empty() ? 0.0 : qx[static_cast<size_t>(j)]; };

  // The reduced cost r (minimisation) of position p stored as `stored`, in
  // the caller's units unit times smaller: its sign, and without a basis
  // the gap it proves at the point's distance from the bound it pushes
  // against. magnitude: of the terms it sums; limit: of its dual row (a
  // column's c + Qx, a row's 0); size: what the lenient standard measures
  // its wrong-signed part against.
  double gap = 0.0;
  std::vector<GainingMove> moves;
  const auto judge_dual = [&](int32_t p, double stored, double unit, double magnitude, double point, double limit,
                              double size) {
    const uint32_t s = word(a.status, p);
    const bool lower_finite = finite(a.lower[p]);
    const bool upper_finite = finite(a.upper[p]);
    // A position fixed by its bounds carries any reduced cost.
    if (lower_finite && upper_finite && a.lower[p] == a.upper[p]) return;
    if (p >= store.first_col && (s & PS_FIXED) != 0) return;
    const double r = stored / unit;
    const double allowance = kRoundingShare * magnitude / unit;
    // The strict standard holds a vertex's reduced costs to ZTOLDJ itself,
    // the standard the infeasibility queries report by, and an interior
    // point's against the size of their dual row's limit; the lenient one
    // against the size of the terms.
    if (vertex) {
      const double wrong = wrong_at_vertex(s, r, point, a.lower[p], a.upper[p]);
      tally.note(OptimumMeasure::kDualSign, wrong, allowance, 0.0, p, unit);
      tally.note_lenient(OptimumMeasure::kDualSign, wrong, allowance, size);
      // A move counts where its reduced cost is more than the rounding of
      // its terms. A row's dual has none of its own: it is measured by
      // what it weighs in its columns' dual rows, the size the lenient
      // standard takes (a dual of -2.7e-15 on a row whose columns' costs
      // are some 4 is a zero, and the move it opens, which no basic
      // variable stops, gains nothing).
      const double noise = p < store.first_col ? std::max(allowance, kRoundingShare * size) : allowance;
      if ((s & PS_BASIC) == 0 && wrong > noise) {
        const double direction = r < 0.0 ? 1.0 : -1.0;
        const double room = direction > 0.0 ? (upper_finite ? a.upper[p] - point : HUGE_VAL)
                                            : (lower_finite ? point - a.lower[p] : HUGE_VAL);
        moves.push_back({p, (wrong - noise) * unit / cost_unit, direction, std::max(0.0, room), stored});
      }
      return;
    }
    const double wrong = wrong_without_basis(r, lower_finite, upper_finite);
    tally.note(OptimumMeasure::kDualSign, wrong, allowance, limit, p, unit);
    tally.note_lenient(OptimumMeasure::kDualSign, wrong, allowance, size);
    const double pushing = std::max(0.0, std::fabs(r) - allowance);
    const double fp = unit / cost_unit;
    if (r > 0.0 && lower_finite) gap += pushing * std::fabs(point - a.lower[p]) * fp;
    if (r < 0.0 && upper_finite) gap += pushing * std::fabs(a.upper[p] - point) * fp;
  };

  // The columns, in one pass over the matrix: Ax (summed exactly) and the
  // magnitude of its terms (stored), each column's bounds, and its reduced
  // cost against c + Qx - A'y of the duals returned (a row's stored dual is
  // -sense y).
  // Every optimum is checked: the row sums live on between checks rather
  // than being allocated for each.
  const auto rows = static_cast<size_t>(nrow) + 1;
  static std::vector<double> terms, row_weight;
  static std::vector<WideSum> activity;
  activity.assign(rows, WideSum{});
  terms.assign(rows, 0.0);
  row_weight.assign(rows, 0.0);
  double linear = 0.0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const double xj = value(j);
    const double gradient = a.cost[j] + qx_at(j);
    // The objective scales the gap.
    linear += (a.cost[j] + 0.5 * qx_at(j)) * xj;
    // A quadratic objective is reported from the point: what it is there,
    // the fixed columns' linear part being in the second constant.
    if (!qx.empty()) {
      const double linear_part = (word(a.status, j) & PS_FIXED) != 0 ? 0.0 : a.cost[j] * xj;
      c.objective += linear_part + 0.5 * qx_at(j) * xj;
      c.objective_terms += std::fabs(linear_part) + 0.5 * qx_terms[static_cast<size_t>(j)] * std::fabs(xj);
    }
    double expected = sense * gradient;
    double magnitude = std::fabs(sense) * (std::fabs(a.cost[j]) + std::fabs(qx_at(j))) + std::fabs(a.d[j]);
    const int32_t entries = a.start[j + 1] - a.start[j];
    if (entries > 0) add_products(activity.data(), &a.row[a.start[j]], &a.value[a.start[j]], entries, xj);
    for (int32_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const auto i = static_cast<size_t>(a.row[k]);
      const double term = a.value[k] * xj;
      terms[i] += std::fabs(term);
      const double priced = a.d[a.row[k]] * a.value[k];
      expected += priced;
      magnitude += std::fabs(priced);
    }
    const double fj = caller_value_factor(j, a.status[j]);
    if (finite(a.lower[j])) tally.note(OptimumMeasure::kBound, (a.lower[j] - xj) * fj, 0.0, a.lower[j] * fj, j, 1.0 / fj);
    if (finite(a.upper[j])) tally.note(OptimumMeasure::kBound, (xj - a.upper[j]) * fj, 0.0, a.upper[j] * fj, j, 1.0 / fj);
    const double unit = fj * cost_unit;
    // The reduced cost closes the column's dual row a_j'y + d_j = c_j +
    // (Qx)_j, whose limit is the cost. The lenient standard measures against
    // the size of the terms that make the reduced cost: 1e-7 beside terms of
    // 1e4 tells no improving direction from their rounding, and the scale
    // factors the optimisers work in move such terms over many orders.
    const double limit = gradient / unit;
    const double size = std::max(1.0, magnitude / unit);
    const double residual = std::fabs(a.d[j] - expected) / unit;
    const double rounding = kRoundingShare * magnitude / unit;
    tally.note(OptimumMeasure::kDualResidual, residual, rounding, limit, j, unit);
    tally.note_lenient(OptimumMeasure::kDualResidual, residual, rounding, size);
    judge_dual(j, a.d[j], unit, magnitude, xj, limit, size);
    for (int32_t k = a.start[j]; k < a.start[j + 1]; ++k) {
      const auto i = static_cast<size_t>(a.row[k]);
      row_weight[i] = std::max(row_weight[i], std::fabs(a.value[k]) / (fj * size));
    }
  }

  // The rows: the activity within [b - upper, b - lower] of the slack, and
  // the row's dual; a row is taken where its activity puts it, b - Ax.
  for (int32_t i = 1; i <= nrow; ++i) {
    if (i == store.objective_row) continue;
    const auto u = static_cast<size_t>(i);
    const double fi = caller_value_factor(i, a.status[i]);
    const double b = a.rhs[i];
    // The activity at the point's values, summed exactly, and rounded.
    const WideSum& w = activity[u];
    const double ax = w.value();
    // amount: beyond the limit, as rounded; exact: beyond it as summed.
    const auto against = [&](double bound, double amount, double exact) {
      const double allowance = kRoundingShare * (terms[u] + std::fabs(b) + std::fabs(bound)) * fi;
      const double size = std::max(1.0, std::fabs((b - bound) * fi));
      tally.note(OptimumMeasure::kRow, amount * fi, allowance, (b - bound) * fi, i, 1.0 / fi);
      // Only a row the point itself misses by more than the tolerance was
      // passed by its rounding: one it holds holds whatever its terms.
      if (exact * fi > ztolze * size && allowance / (ztolze * size) > c.row_rounding) {
        c.row_rounding = allowance / (ztolze * size);
        c.row_rounding_position = i;
        c.row_rounding_miss = exact * fi / size;
      }
    };
    if (finite(a.upper[i])) against(a.upper[i], (b - a.upper[i]) - ax, ((b - a.upper[i]) - w.hi) - w.lo);
    if (finite(a.lower[i])) against(a.lower[i], ax - (b - a.lower[i]), (w.hi - (b - a.lower[i])) + w.lo);
    // A row's dual y_i enters the dual row of each of its columns as
    // y_i a_ij: its wrong-signed part is measured by what it weighs there
    // beside that row's terms, the most over the row's columns (a_ij in the
    // caller's units is the stored entry times fi / fj).
    const double weight = row_weight[u] * fi;
    judge_dual(i, a.d[i], fi * cost_unit, 0.0, vertex ? a.x[i] : b - ax, 0.0,
               weight > 0.0 ? 1.0 / weight : 1.0);
  }
  if (!qx.empty()) {
    const double constants = dcv(kObjectiveConstantSlot) + dcv(kSecondObjectiveConstantSlot);
    c.objective += constants;
    c.objective_terms += std::fabs(constants);
    c.objective_known = true;
  }
  const double objective = std::max(std::fabs(linear), std::fabs(objval)) / objective_scale;
  if (!vertex) c.gap = gap / std::max(1.0, objective);
  tally.decide();
  if (vertex && qx.empty() && !moves.empty() && (c.passes() || c.lenient))
    judge_vertex_gain(c, a, moves, objective, c.passes());
  optimum_check_stats.last = c;
  return c;
}

double wide_basis_violation() {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // A presolved form's point is no point of the problem as loaded: the
  // columns presolve took out get their values from postsolve, and those
  // may lie beyond the infinite value.
  if ((problem_flags & PF_FACTOR_VALID) == 0 || (problem_flags & (PF_NO_BASIS | PF_PRESOLVED_LP)) != 0) return kNone;
  const PointArrays a;
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  if (!a.complete() || !header) return kNone;
  const WideBasicValues v = wide_basic_values();
  if (v.values.empty()) return kNone;
  double worst = 0.0;
  const auto note = [&](double miss, double f, double limit) {
    if (miss > 0.0) worst = std::max(worst, miss * f / std::max(1.0, std::fabs(limit * f)));
  };
  for (int32_t k = 1; k <= nrow; ++k) {
    const int32_t p = header[k];
    const auto u = static_cast<size_t>(k);
    const double f = caller_value_factor(p, a.status[p]);
    // A column's value the library cannot tell from an infinite one makes
    // no point: the problem may be feasible only out there (scaled LP 455
    // needs a column at -1.9e23), and no finite point is.
    const WideSum& value = v.values[u];
    if (p >= store.first_col && !finite(value.hi * f)) return kNone;
    if (finite(a.lower[p])) note((a.lower[p] - value.hi) - value.lo, f, a.lower[p]);
    if (finite(a.upper[p])) note((value.hi - a.upper[p]) + value.lo, f, a.upper[p]);
  }
  // The columns held between their bounds keep the values they have.
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if ((a.status[j] & (PS_BASIC | PS_NONBASIC_BETWEEN)) == PS_NONBASIC_BETWEEN &&
        !finite(a.x[j] * caller_value_factor(j, a.status[j])))
      return kNone;
  for (int32_t i = 1; i <= nrow; ++i) {
    if (i == store.objective_row) continue;
    const double f = caller_value_factor(i, a.status[i]);
    note(std::fabs(v.residual[static_cast<size_t>(i)]), f, a.rhs[i]);
  }
  return worst;
}

bool refine_reduced_costs() {
  if ((problem_flags & (PF_NO_BASIS | PF_FACTOR_VALID)) != PF_FACTOR_VALID || nqelem > 0 ||
      factor.factor_permuted != 0)
    return false;
  OneBased<double> w = work_vector();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> row = int_array(ARR_ELEM_ROW);
  OneBased<double> value = real_array(ARR_ELEM_VALUE);
  if (!w || !header || !status || !d || !cost || !start || !row || !value) return false;
  const double sense = dcv(dc::SENSE_FACTOR);
  // A column's reduced cost from the rows' duals: sense c_j + sum d_i a_ij.
  const auto priced = [&](int32_t j) {
    double dj = sense * cost[j];
    for (int32_t k = start[j]; k < start[j + 1]; ++k) dj += d[row[k]] * value[k];
    return dj;
  };
  // The basic positions price at zero by construction: what they price at
  // is the residual of the duals' solve, and B'dy = -residual corrects it.
  factor.work_vector_state = WV_CLEAR_ALL;
  clear_work_vector();
  for (int32_t k = 1; k <= nrow; ++k) {
    const int32_t p = header[k];
    w[k] = -(p < store.first_col ? d[p] : priced(p));
  }
  factor.work_vector_state = WV_CLEAR_ALL;
  basis_btran_work_vector();
  for (int32_t i = 1; i <= nrow; ++i) d[i] += w[i];
  factor.work_vector_state = WV_CLEAR_ALL;
  clear_work_vector();
  factor.work_vector_state = WV_ZERO;
  factor.work_vector_count = 0;
  for (int32_t j = store.first_col; j <= nseq; ++j) d[j] = (status[j] & PS_BASIC) != 0 ? 0.0 : priced(j);
  return true;
}

void refresh_basic_values(bool wide) {
  if ((problem_flags & (PF_NO_BASIS | PF_FACTOR_VALID)) != PF_FACTOR_VALID || nqelem > 0) return;
  // A shift a run left in the working right-hand side (an absorbed
  // infeasibility, a repair of the crossover) is the run's own: the values
  // the caller reads hold the rows as given.
  restore_working_rhs();
  const int32_t algorithm = lp_algorithm;
  lp_algorithm = kAlgorithmPrimal;
  compute_basic_values();
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  if (wide) {
    const WideBasicValues v = wide_basic_values();
    for (int32_t k = 1; k <= nrow && static_cast<size_t>(k) < v.values.size(); ++k)
      values[k] = v.values[static_cast<size_t>(k)].value();
    compute_objective_value();
  } else {
    for (int32_t step = 0; step < kRefinementSteps; ++step) refine_basic_values();
  }
  lp_algorithm = algorithm;
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> x = real_array(ARR_X);
  for (int32_t i = 1; i <= nrow; ++i) x[header[i]] = values[i];
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, optimum_check_stats, [] { optimum_check_stats = OptimumCheckStats{}; }),
    }};

}  // namespace

}  // namespace kl
