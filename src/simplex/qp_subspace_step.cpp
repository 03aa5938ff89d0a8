#include "simplex/qp_subspace_step.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/basis.h"
#include "factor/solves.h"
#include "factor/starting_basis.h"
#include "problem/nonbasic_row_copy.h"
#include "problem/quadratic_terms.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/rounding_share.h"
#include "simplex/basic_values.h"
#include "simplex/kernel.h"
#include "simplex/objective_value.h"
#include "simplex/primal_state.h"
#include "factor/simplex_state.h"

namespace kl {

namespace {

// A pivot of the reduced Hessian's Cholesky factor at or below this share
// of its largest diagonal entry: the objective is flat along a combination
// of the held variables (the Hessian is only semidefinite).
constexpr double kFlatShare = 1e-10;
// Held variables beyond this count are left to the single moves: the step
// is dense in them (a cube for the factor, a square of edge products).
constexpr size_t kMostHeld = 400;
// A move whose largest change of a held variable is below this is no move.
constexpr double kShortestMove = 1e-12;

using Matrix = std::vector<std::vector<double>>;

// FTRAN of the column of position p, by basis position.
std::vector<double> solve_column(int32_t p) {
  OneBased<double> w = work_vector();
  // The whole vector is cleared: the duals of the pricing are still in it.
  factor.work_vector_state = WV_CLEAR_ALL;
  unpack_column(p);
  factor.work_vector_state = WV_CLEAR_ALL;
  basis_solve_work_vector();
  std::vector<double> alpha(static_cast<size_t>(nrow) + 1, 0.0);
  for (int32_t r = 1; r <= nrow; ++r) {
    alpha[static_cast<size_t>(r)] = w[r];
    w[r] = 0.0;
  }
  factor.work_vector_state = WV_ZERO;
  factor.work_vector_count = 0;
  return alpha;
}

// The quadratic columns, numbered compactly: only they carry curvature.
struct QuadraticColumns {
  std::vector<int32_t> position;  // compact number -> position
  std::vector<int32_t> number;    // position -> compact number, or -1

  QuadraticColumns() : number(static_cast<size_t>(nseq) + 1, -1) {
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    for (int32_t j = store.first_col; j <= nseq; ++j) {
      if ((static_cast<uint32_t>(status[j]) & PS_QUADRATIC) == 0) continue;
      number[static_cast<size_t>(j)] = static_cast<int32_t>(position.size());
      position.push_back(j);
    }
  }

  // Q e over the quadratic columns (both stored triangles), in the
  // optimiser's sense as the reduced costs are: a maximisation minimises
  // -(c'x + x'Qx/2). With magnitudes, |Q| |e|: the size of the terms that
  // Q e sums, against which its rounding is measured.
  std::vector<double> times(const std::vector<double>& e, bool magnitudes = false) const {
    OneBased<int32_t> upper_start = int_array(ARR_QUAD_UPPER_START);
    OneBased<int32_t> lower_start = int_array(ARR_QUAD_LOWER_START);
    OneBased<int32_t> index = int_array(ARR_QUAD_INDEX);
    OneBased<double> q = real_array(ARR_QUAD_VALUES);
    std::vector<double> qe(e.size(), 0.0);
    if (!upper_start || !lower_start || !index || !q) return qe;
    auto term = [&](int32_t n) {
      const int32_t p = index[n];
      const int32_t k = p > 0 && p <= nseq ? number[static_cast<size_t>(p)] : -1;
      const double t = k < 0 ? 0.0 : q[n] * e[static_cast<size_t>(k)];
      return magnitudes ? std::fabs(t) : t;
    };
    for (size_t k = 0; k < position.size(); ++k) {
      const int32_t j = position[k];
      double sum = 0.0;
      for (int32_t n = upper_start[j]; n < upper_start[j + 1]; ++n) sum += term(n);
      for (int32_t n = lower_start[j]; n < lower_start[j + 1]; ++n) sum += term(n);
      qe[k] = magnitudes ? sum : sense_factor * sum;
    }
    return qe;
  }
};

// Cholesky factor of a positive semidefinite h that passes over the
// variables along which h is flat given the earlier ones: l[j][k] for the
// kept k < j holds, also for a passed-over j, the row of its elimination.
// A pivot is flat at or below kFlatShare of `largest`, the largest diagonal
// of the terms h sums: where every diagonal of h is the rounding of terms
// that cancel, h's own largest diagonal measures nothing.
struct SemidefiniteFactor {
  Matrix l;
  std::vector<bool> kept;

  SemidefiniteFactor(const Matrix& h, double largest)
      : l(h.size(), std::vector<double>(h.size(), 0.0)), kept(h.size(), false) {
    const size_t n = h.size();
    for (size_t j = 0; j < n; ++j) {
      for (size_t i = j; i < n; ++i) {
        double s = h[i][j];
        for (size_t k = 0; k < j; ++k)
          if (kept[k]) s -= l[i][k] * l[j][k];
        l[i][j] = s;
      }
      if (!(l[j][j] > kFlatShare * largest)) continue;
      kept[j] = true;
      const double pivot = std::sqrt(l[j][j]);
      l[j][j] = pivot;
      for (size_t i = j + 1; i < n; ++i) l[i][j] /= pivot;
    }
    // Entries below a passed-over pivot are not part of the factor.
    for (size_t j = 0; j < n; ++j)
      if (!kept[j])
        for (size_t i = j; i < n; ++i) l[i][j] = 0.0;
  }

  // Solves l l' v = b over the kept variables, in place; 0 elsewhere.
  void solve(std::vector<double>& b) const { solve_leading(b, b.size()); }

  // The direction of zero curvature through passed-over variable j: 1 on
  // j, and on the kept variables before it what cancels j's curvature.
  std::vector<double> flat_direction(size_t j, const Matrix& h) const {
    std::vector<double> v(kept.size(), 0.0);
    for (size_t i = 0; i < j; ++i) v[i] = -h[i][j];
    solve_leading(v, j);
    v[j] = 1.0;
    return v;
  }

 private:
  // The solve over the leading m variables of b.
  void solve_leading(std::vector<double>& b, size_t m) const {
    for (size_t i = 0; i < m; ++i) {
      if (!kept[i]) {
        b[i] = 0.0;
        continue;
      }
      double s = b[i];
      for (size_t k = 0; k < i; ++k) s -= l[i][k] * b[k];
      b[i] = s / l[i][i];
    }
    for (size_t i = m; i-- > 0;) {
      if (!kept[i]) continue;
      double s = b[i];
      for (size_t k = i + 1; k < m; ++k) s -= l[k][i] * b[k];
      b[i] = s / l[i][i];
    }
  }
};

// Where the move along a direction first meets a bound.
struct Blocking {
  double length = kInfinity;
  int32_t position = 0;  // 0 when nothing blocks
  int32_t row = 0;       // basis position when the blocking variable is basic
  bool at_upper = false;
};

void limit_move(Blocking& block, int32_t p, int32_t row, double value, double change) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  double room = kInfinity;
  bool at_upper = false;
  if (change < 0.0 && (status[p] & PS_FINITE_LOWER) != 0) {
    room = std::max(value - lower[p], 0.0) / -change;
  } else if (change > 0.0 && (status[p] & PS_FINITE_UPPER) != 0) {
    room = std::max(upper[p] - value, 0.0) / change;
    at_upper = true;
  }
  if (room < block.length) block = Blocking{.length = room, .position = p, .row = row, .at_upper = at_upper};
}

}  // namespace

double gradient_terms(int32_t p) {
  if (p < store.first_col) return 0.0;
  const double linear = std::fabs(real_array(ARR_OBJECTIVE)[p]);
  if ((static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]) & PS_QUADRATIC) == 0) return linear;
  return linear + quadratic_gradient_magnitude(p);
}

namespace {

// The magnitude of the terms position p's reduced cost sums itself: its
// gradient's and a_p'y's.
double own_reduced_cost_terms(int32_t p) {
  double magnitude = gradient_terms(p);
  if (p >= store.first_col) {
    OneBased<double> d = real_array(ARR_REDUCED_COSTS);
    OneBased<int32_t> start = int_array(ARR_COL_START);
    OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
    OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
    for (int32_t k = start[p]; k < start[p + 1]; ++k) magnitude += std::fabs(elem_value[k] * d[elem_row[k]]);
  }
  return magnitude;
}

}  // namespace

double reduced_cost_rounding(int32_t p, double basic_gradients) {
  return kReducedCostRoundingShare * own_reduced_cost_terms(p) + kDualRoundingShare * basic_gradients;
}

SubspaceOutcome qp_subspace_step(int32_t* ray_column, SubspaceExchange* exchange) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  const double tolerance = dcv(dc::ZTCOST);

  std::vector<int32_t> held;
  bool worth = false;
  for (int32_t p = 1; p <= nseq; ++p) {
    const int32_t s = status[p];
    if ((s & (PS_BASIC | PS_NONBASIC_BETWEEN | PS_FIXED | PS_MARK | PS_SEARCH_FIXED)) != PS_NONBASIC_BETWEEN)
      continue;
    held.push_back(p);
    if (std::fabs(d[p]) >= tolerance) worth = true;
  }
  if (!worth) return SubspaceOutcome::kNone;
  if (held.size() > kMostHeld) {
    ++primal_engine_stats.subspace_too_wide;
    return SubspaceOutcome::kNone;
  }
  const size_t n = held.size();

  // The edges p_s (+1 on s, -alpha_s on the basic variables) over the
  // quadratic columns, and the reduced Hessian p_t'Q p_s.
  const QuadraticColumns quadratic;
  const size_t width = quadratic.position.size();
  Matrix alphas;
  Matrix edges;
  Matrix curved;
  Matrix curved_terms;
  for (const int32_t s : held) {
    std::vector<double> alpha = solve_column(s);
    std::vector<double> e(width, 0.0);
    const int32_t own = quadratic.number[static_cast<size_t>(s)];
    if (own >= 0) e[static_cast<size_t>(own)] = 1.0;
    for (int32_t r = 1; r <= nrow; ++r) {
      const int32_t k = quadratic.number[static_cast<size_t>(header[r])];
      if (k >= 0) e[static_cast<size_t>(k)] -= alpha[static_cast<size_t>(r)];
    }
    curved.push_back(quadratic.times(e));
    std::vector<double> magnitude(e.size());
    for (size_t k = 0; k < e.size(); ++k) magnitude[k] = std::fabs(e[k]);
    curved_terms.push_back(quadratic.times(magnitude, true));
    edges.push_back(std::move(e));
    alphas.push_back(std::move(alpha));
  }
  // The held variables' reduced costs, those within their rounding read as
  // 0: the step stays where they are, and a step for them alone is none.
  std::vector<double> basic_terms(static_cast<size_t>(nrow) + 1, 0.0);
  for (int32_t r = 1; r <= nrow; ++r) basic_terms[static_cast<size_t>(r)] = gradient_terms(header[r]);
  std::vector<double> reduced(n, 0.0);
  // All the terms each reduced cost is made of, the duals' included.
  std::vector<double> reduced_terms(n, 0.0);
  worth = false;
  for (size_t s = 0; s < n; ++s) {
    double basic_gradients = 0.0;
    for (int32_t r = 1; r <= nrow; ++r)
      basic_gradients += std::fabs(alphas[s][static_cast<size_t>(r)]) * basic_terms[static_cast<size_t>(r)];
    const double dj = d[held[s]];
    if (std::fabs(dj) > reduced_cost_rounding(held[s], basic_gradients)) reduced[s] = dj;
    reduced_terms[s] = own_reduced_cost_terms(held[s]) + basic_gradients;
    if (std::fabs(reduced[s]) >= tolerance) worth = true;
  }
  if (!worth) {
    ++primal_engine_stats.rounding_prices;
    return SubspaceOutcome::kNone;
  }
  // h_ts and the magnitude of the terms it sums, |p_t|'|Q||p_s|.
  Matrix h(n, std::vector<double>(n, 0.0));
  Matrix h_terms(n, std::vector<double>(n, 0.0));
  double largest_terms = 0.0;
  for (size_t t = 0; t < n; ++t) {
    for (size_t s = 0; s <= t; ++s) {
      double sum = 0.0;
      double terms = 0.0;
      for (size_t k = 0; k < width; ++k) {
        sum += edges[t][k] * curved[s][k] + edges[s][k] * curved[t][k];
        terms += std::fabs(edges[t][k]) * curved_terms[s][k] + std::fabs(edges[s][k]) * curved_terms[t][k];
      }
      h[t][s] = h[s][t] = 0.5 * sum;
      h_terms[t][s] = h_terms[s][t] = 0.5 * terms;
    }
    largest_terms = std::max(largest_terms, h_terms[t][t]);
  }
  const SemidefiniteFactor factor_h(h, largest_terms);

  // Along a flat direction with a slope the objective falls linearly: move
  // to the first bound. Otherwise the Newton step over the kept variables
  // is a minimiser over all of them.
  std::vector<double> step;
  double longest = 1.0;
  for (size_t j = 0; j < n && step.empty(); ++j) {
    if (factor_h.kept[j]) continue;
    std::vector<double> v = factor_h.flat_direction(j, h);
    double slope = 0.0;
    double size = 0.0;
    for (size_t s = 0; s < n; ++s) {
      slope += reduced[s] * v[s];
      size = std::max(size, std::fabs(v[s]));
    }
    if (std::fabs(slope) < tolerance * size) continue;
    for (double& value : v) value = slope > 0.0 ? -value : value;
    step = std::move(v);
    longest = kInfinity;
    ++primal_engine_stats.subspace_flat_moves;
  }
  if (step.empty()) {
    step.resize(n);
    for (size_t s = 0; s < n; ++s) step[s] = -reduced[s];
    factor_h.solve(step);
  }

  // Entries the ratio test would pass over (ZTOLPV) do not block: read as
  // a change of a basic variable sitting on its bound, rounding left in
  // them would stop every step at length zero. Along a flat direction, which
  // has no length of its own, a change that small beside the direction's
  // largest entry is rounding too: it would stop the move only some 1e16
  // out, leaving values of that size for every later test to misread.
  const double pivot_tolerance = dcv(dc::ZTOLPV);
  double size = 0.0;  // the direction's largest entry
  for (size_t s = 0; s < n; ++s) size = std::max(size, std::fabs(step[s]));
  const double negligible = longest >= kInfiniteBound ? pivot_tolerance * size : 0.0;
  Blocking block;
  block.length = longest;
  for (size_t s = 0; s < n; ++s)
    if (std::fabs(step[s]) > negligible) limit_move(block, held[s], 0, x[held[s]], step[s]);
  for (int32_t r = 1; r <= nrow; ++r) {
    double change = 0.0;
    for (size_t s = 0; s < n; ++s) {
      const double a = alphas[s][static_cast<size_t>(r)];
      if (std::fabs(a) > pivot_tolerance) change -= step[s] * a;
    }
    if (std::fabs(change) > negligible) limit_move(block, header[r], r, values[r], change);
  }
  // A flat direction that meets no bound: the objective falls along it
  // without end unless curvature above the factor's flatness test (the
  // direction is flat only to that share) puts a minimum within reach. The
  // single moves never see such a ray (their edges are curved, or flat and
  // then unbounded themselves), so it is reported here.
  if (block.length >= kInfiniteBound) {
    if (longest < kInfiniteBound) return SubspaceOutcome::kNone;
    double slope = 0.0;
    double slope_terms = 0.0;
    double curvature = 0.0;
    double terms = 0.0;
    for (size_t s = 0; s < n; ++s) {
      slope += reduced[s] * step[s];
      slope_terms += reduced_terms[s] * std::fabs(step[s]);
      for (size_t t = 0; t < n; ++t) {
        curvature += step[s] * h[s][t] * step[t];
        terms += std::fabs(step[s] * step[t]) * h_terms[s][t];
      }
    }
    // A ray needs a fall the rounding of its reduced costs cannot make:
    // each may be a unit in the last place of terms of 1e9 (1e-7), which
    // a tightened pricing takes for a descent, and the objective along the
    // direction then does not fall at all. The share is the check's.
    if (!(-slope > kRoundingShare * slope_terms)) return SubspaceOutcome::kNone;
    // Flat to the factor's test, the direction may still be curved well
    // above the rounding of its own terms: beside a held variable whose
    // edge runs through a badly scaled basis (a diagonal of 1e13 where the
    // direction's curvature is 1e3), the test's share of the largest
    // diagonal is no measure of it, and a minimum a few units out was
    // taken for a ray.
    const bool curved = curvature > kFlatShare * largest_terms * size * size ||
                        quadratic_form_is_curved(curvature, terms);
    if (curved && -slope / curvature * size < kInfiniteBound) {
      block = Blocking{};
      block.length = -slope / curvature;
    } else {
      if (ray_column != nullptr) {
        size_t most = 0;
        for (size_t s = 1; s < n; ++s)
          if (std::fabs(step[s]) > std::fabs(step[most])) most = s;
        *ray_column = held[most];
      }
      return SubspaceOutcome::kUnbounded;
    }
  }

  double largest_change = 0.0;
  for (size_t s = 0; s < n; ++s) largest_change = std::max(largest_change, std::fabs(block.length * step[s]));
  const bool moves = largest_change >= kShortestMove;
  // A held variable that meets its bound stays there, non-basic. One held
  // on the bound already (the barrier's point leaves such marks) stops the
  // step at once; left held, it would stop every later step there too, and
  // the single moves would zig-zag over the others without end.
  const bool held_stops = block.position != 0 && block.row == 0;
  if (!moves && block.row == 0 && !held_stops) return SubspaceOutcome::kNone;

  if (moves || held_stops) {
    if (moves)
      for (size_t s = 0; s < n; ++s) x[held[s]] += block.length * step[s];
    if (held_stops) {
      const int32_t p = block.position;
      x[p] = block.at_upper ? upper[p] : lower[p];
      status[p] &= ~(PS_NONBASIC_BETWEEN | PS_AT_UPPER);
      if (block.at_upper) status[p] |= PS_AT_UPPER;
    }
    compute_basic_values();
    for (int32_t r = 1; r <= nrow; ++r) x[header[r]] = values[r];
    check_basic_feasibility();
    compute_objective_value();
  }
  if (block.row == 0) return block.position == 0 ? SubspaceOutcome::kMinimised : SubspaceOutcome::kMoved;

  // A basic variable stopped at its bound leaves the basis; the held
  // variable with the largest entry in its row takes its place.
  const size_t r = static_cast<size_t>(block.row);
  size_t best = n;
  double best_pivot = dcv(dc::ZTOLPV);
  for (size_t s = 0; s < n; ++s) {
    if ((status[held[s]] & PS_NONBASIC_BETWEEN) == 0) continue;
    const double pivot = std::fabs(alphas[s][r]);
    if (pivot > best_pivot) {
      best_pivot = pivot;
      best = s;
    }
  }
  if (best == n) return moves ? SubspaceOutcome::kMoved : SubspaceOutcome::kNone;
  const int32_t leaving = block.position;
  const int32_t entering = held[best];
  x[leaving] = block.at_upper ? upper[leaving] : lower[leaving];
  status[leaving] &= ~(PS_BASIC | PS_AT_UPPER | PS_NONBASIC_BETWEEN);
  if (block.at_upper) status[leaving] |= PS_AT_UPPER;
  status[entering] = (status[entering] & ~(PS_AT_UPPER | PS_NONBASIC_BETWEEN)) | PS_BASIC;
  header[block.row] = entering;
  values[block.row] = x[entering];
  nonbasic_row_copy_basis_changed();
  if (exchange != nullptr) *exchange = SubspaceExchange{entering, leaving};
  return SubspaceOutcome::kBasisChanged;
}

}  // namespace kl
