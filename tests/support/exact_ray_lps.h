// LPs unbounded by construction, with the ray checked in exact arithmetic,
// and their bounded twins.
//
// Each instance has a point x0 within its bounds and rows (each
// right-hand side its activity at x0 summed exactly and rounded once, so
// that x0 holds to the rounding of the limit, however large the terms that
// cancel in it), and a direction d with
//   - every row's a_i d within its sense: 0 for an equality or a ranged
//     row (d in its null space), <= 0 for an L row, >= 0 for a G row, any
//     value for an N row; a share of the inequality rows are tight along d
//     (a_i d = 0), where a direction measured wrongly leaves them;
//   - every column of d's support free, or bounded only on the side d
//     moves away from; the columns off it boxed, one-sided, free or fixed;
//   - c d < 0 when minimising, > 0 when maximising.
// The products a_ij d_j are exact (d_j is a signed power of two) and the
// signs of their sums are taken exactly (an expansion of two-sums), so the
// ray holds exactly whatever the data: small integers and quarters, or six
// digits spread over 1e-7..1e7 as in the scaled LPs.
//
// The twin is the same LP with every infinite bound made finite, a box
// around x0 wide enough to leave it well inside: bounded and feasible, it
// has an optimum.
#ifndef KLSOL_TESTS_SUPPORT_EXACT_RAY_LPS_H
#define KLSOL_TESTS_SUPPORT_EXACT_RAY_LPS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/random_differential.h"

namespace klrays {

using kldiff::Instance;
using kldiff::kInf;
using kldiff::Random;

// The exact sum of the terms as a nonoverlapping expansion, its components
// from the smallest up: each term is added in by two-sums.
inline std::vector<double> exact_expansion(const std::vector<double>& terms) {
  std::vector<double> expansion;
  for (const double t : terms) {
    std::vector<double> grown;
    double q = t;
    for (const double e : expansion) {
      const double s = q + e;
      const double e_part = s - q;
      const double error = (q - (s - e_part)) + (e - e_part);
      if (error != 0.0) grown.push_back(error);
      q = s;
    }
    grown.push_back(q);
    expansion.swap(grown);
  }
  return expansion;
}

// The sign (-1, 0, 1) of the exact sum of the terms: the largest component
// of its expansion carries it.
inline int exact_sign(const std::vector<double>& terms) {
  const std::vector<double> expansion = exact_expansion(terms);
  for (auto it = expansion.rbegin(); it != expansion.rend(); ++it)
    if (*it != 0.0) return *it > 0.0 ? 1 : -1;
  return 0;
}

// v'x to within a unit in the last place: every product split exactly into
// its rounded value and its error, the whole summed exactly and rounded.
// A right-hand side computed so holds at x to the rounding of its own
// size, however large the terms that cancel in it.
inline double exact_dot(const std::vector<double>& v, const std::vector<double>& x) {
  std::vector<double> parts;
  for (size_t j = 0; j < v.size(); ++j) {
    const double product = v[j] * x[j];
    parts.push_back(product);
    parts.push_back(std::fma(v[j], x[j], -product));
  }
  double sum = 0.0;
  for (const double e : exact_expansion(parts)) sum += e;
  return sum;
}

struct RayLp {
  Instance lp;    // unbounded along d
  Instance twin;  // the same, boxed: optimal
  std::vector<double> x0, d;
  bool scaled = false;  // data spread over 1e-7..1e7
};

namespace detail {

// A value of the instance's data: small integers and quarters, or six
// digits at a magnitude of 1e-7..1e7.
inline double data_value(Random& g, bool scaled) {
  if (scaled) return kldiff::detail::signed_magnitude(g, -7, 7);
  return g.chance(75) ? g.nonzero(5) : g.nonzero(20) / 4.0;
}

// A positive value of the same kind.
inline double data_size(Random& g, bool scaled) {
  if (scaled) return kldiff::detail::magnitude(g, -3, 4);
  return g.between(1, 12) / 4.0;
}

// A move of d: a signed power of two, so that every a_ij d_j is exact.
inline double move(Random& g) {
  static constexpr double kMoves[] = {1.0, 2.0, 0.5, 4.0, 0.25};
  return (g.chance(50) ? 1.0 : -1.0) * kMoves[g.between(0, 4)];
}

// The terms v_j d_j of v along d.
inline std::vector<double> terms_along(const std::vector<double>& v, const std::vector<double>& d) {
  std::vector<double> t;
  for (size_t j = 0; j < v.size(); ++j)
    if (v[j] != 0.0 && d[j] != 0.0) t.push_back(v[j] * d[j]);
  return t;
}

// Fills the entries of `row` on the support of d in pairs that cancel
// along it (a_k d_k = -a_j d_j exactly, d_j / d_k being a power of two):
// a_i d = 0 whatever else the row holds. An odd entry out is left 0.
inline void cancelling_entries(Random& g, bool scaled, const std::vector<int>& support, const std::vector<double>& d,
                               std::vector<double>& row) {
  std::vector<int> picked;
  for (const int j : support)
    if (g.chance(70)) picked.push_back(j);
  for (size_t k = 0; k + 1 < picked.size(); k += 2) {
    const auto a = static_cast<size_t>(picked[k]);
    const auto b = static_cast<size_t>(picked[k + 1]);
    row[a] = data_value(g, scaled);
    row[b] = -row[a] * d[a] / d[b];
  }
}

}  // namespace detail

inline RayLp generate_ray_lp(uint64_t seed) {
  Random g(seed * 0xa0761d6478bd642fULL + 0x7a4eULL);
  RayLp r;
  r.scaled = g.chance(40);
  const bool scaled = r.scaled;
  Instance& p = r.lp;
  p.kind = kldiff::Kind::lp;
  p.seed = seed;
  p.family = scaled ? "exact ray, scaled" : "exact ray";
  p.shape = kldiff::Shape::unbounded;
  p.maximise = g.chance(30);
  const int n = g.between(2, 10);
  const int m = g.between(1, 9);

  // The direction: one to four columns, the rest still.
  std::vector<int> order(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) order[static_cast<size_t>(j)] = j;
  for (int j = n - 1; j > 0; --j) std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(g.between(0, j))]);
  const int support_size = g.between(1, std::min(n, 4));
  std::vector<int> support(order.begin(), order.begin() + support_size);
  r.d.assign(static_cast<size_t>(n), 0.0);
  for (const int j : support) r.d[static_cast<size_t>(j)] = detail::move(g);

  // Bounds and x0: the support free or bounded on the side d leaves; the
  // other columns of every kind.
  for (int j = 0; j < n; ++j) {
    const auto u = static_cast<size_t>(j);
    const double base = g.chance(30) ? 0.0 : detail::data_value(g, scaled);
    double lo = -kInf, up = kInf;
    if (r.d[u] != 0.0) {
      if (!g.chance(35)) (r.d[u] > 0.0 ? lo : up) = base;
    } else {
      switch (g.between(0, 5)) {
        case 0: break;
        case 1: lo = base; break;
        case 2: up = base; break;
        case 3: lo = up = base; break;
        default: lo = base; up = base + detail::data_size(g, scaled); break;
      }
    }
    p.lower.push_back(lo);
    p.upper.push_back(up);
    const double inside = detail::data_size(g, scaled) * g.between(0, 2);
    r.x0.push_back(lo > -kInf && up < kInf ? lo + (up - lo) * g.between(0, 4) / 4.0
                   : lo > -kInf            ? lo + inside
                   : up < kInf             ? up - inside
                                           : base);
  }

  // Rows through x0, each within its sense along d.
  std::vector<std::vector<double>> a;
  const char kTypes[] = "LGERN";
  for (int i = 0; i < m; ++i) {
    const char t = kTypes[g.between(0, g.chance(10) ? 4 : 3)];
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
      if (r.d[static_cast<size_t>(j)] == 0.0 && g.chance(60)) row[static_cast<size_t>(j)] = detail::data_value(g, scaled);
    const bool tight = t == 'E' || t == 'R' || ((t == 'L' || t == 'G') && g.chance(35));
    if (tight) {
      detail::cancelling_entries(g, scaled, support, r.d, row);
    } else {
      for (const int j : support)
        if (g.chance(70)) row[static_cast<size_t>(j)] = detail::data_value(g, scaled);
      // An L row may only fall along d, a G row only rise.
      const int sign = exact_sign(detail::terms_along(row, r.d));
      if ((t == 'L' && sign > 0) || (t == 'G' && sign < 0))
        for (const int j : support) row[static_cast<size_t>(j)] = -row[static_cast<size_t>(j)];
    }
    const double activity = exact_dot(row, r.x0);
    const auto room = [&]() { return g.chance(35) ? 0.0 : detail::data_size(g, scaled); };
    double rhs = activity, range = 0.0;
    if (t == 'L') rhs = activity + room();
    if (t == 'G') rhs = activity - room();
    if (t == 'R') {
      const double above = room();
      rhs = activity + above;
      range = above + room();
    }
    if (t == 'N') rhs = 0.0;
    a.push_back(row);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(range);
  }

  // Costs: the objective improves along d.
  p.cost.assign(static_cast<size_t>(n), 0.0);
  // Costs of 0.1..10 when the data is spread: beside a cost of 1e6 a
  // rate of 1e-6 along d is within the reduced costs' tolerance, and an
  // optimum there within the tolerances is no fault.
  for (double& c : p.cost)
    c = g.chance(20) ? 0.0 : scaled ? kldiff::detail::signed_magnitude(g, -1, 1) : detail::data_value(g, false);
  const int improving = p.maximise ? 1 : -1;
  const int lead = support.front();
  for (;;) {
    const int sign = exact_sign(detail::terms_along(p.cost, r.d));
    if (sign == improving) break;
    if (sign == -improving) {
      for (const int j : support) p.cost[static_cast<size_t>(j)] = -p.cost[static_cast<size_t>(j)];
    } else {
      p.cost[static_cast<size_t>(lead)] += improving * r.d[static_cast<size_t>(lead)];
    }
  }
  kldiff::detail::fill_columns(p, a, n);

  // The twin: every infinite bound a box edge well away from x0.
  r.twin = p;
  r.twin.shape = kldiff::Shape::around_point;
  for (int j = 0; j < n; ++j) {
    const auto u = static_cast<size_t>(j);
    const double width = 16.0 * std::max({1.0, std::fabs(r.x0[u]), std::fabs(r.d[u])});
    if (r.twin.lower[u] <= -kInf) r.twin.lower[u] = r.x0[u] - width;
    if (r.twin.upper[u] >= kInf) r.twin.upper[u] = r.x0[u] + width;
  }
  return r;
}

// Whether d is a ray of p, in exact arithmetic: rows in their sense,
// bounds left behind, the objective improving. The generator's promise,
// checked by the test so that a fault of the generator is not taken for
// one of the library.
inline bool is_exact_ray(const Instance& p, const std::vector<double>& d) {
  for (int j = 0; j < p.ncols(); ++j) {
    const auto u = static_cast<size_t>(j);
    if ((d[u] > 0.0 && p.upper[u] < kInf) || (d[u] < 0.0 && p.lower[u] > -kInf)) return false;
  }
  std::vector<std::vector<double>> terms(static_cast<size_t>(p.nrows()));
  for (int j = 0; j < p.ncols(); ++j)
    for (const auto& [i, v] : p.columns[static_cast<size_t>(j)])
      if (d[static_cast<size_t>(j)] != 0.0) terms[static_cast<size_t>(i)].push_back(v * d[static_cast<size_t>(j)]);
  for (int i = 0; i < p.nrows(); ++i) {
    const int sign = exact_sign(terms[static_cast<size_t>(i)]);
    const char t = p.row_types[static_cast<size_t>(i)];
    if (((t == 'E' || t == 'R') && sign != 0) || (t == 'L' && sign > 0) || (t == 'G' && sign < 0)) return false;
  }
  const int rate = exact_sign(detail::terms_along(p.cost, d));
  return p.maximise ? rate > 0 : rate < 0;
}

}  // namespace klrays

#endif
