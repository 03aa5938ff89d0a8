// Every vector KLSOLUTION returns, held to the model as the query exports
// give it back (rows, bounds, costs, matrix and quadratic objective), from
// outside the optimisers:
// - each column within its bounds, each row's activity within its limits
//   and each slack within its bounds, to ZTOLZE relative to max(1, |limit|):
//   the feasibility the library promises in the caller's units;
// - each slack the row's own, s = b - Ax (the objective row's activity is
//   c'x), and each reduced cost d = c + Qx - A'y, in the caller's sense;
// - with a basis (KLGETBASIS), every basic column's reduced cost and every
//   basic row's dual zero;
// - the optimality conditions: a reduced cost never pushes against an
//   absent bound, and with a basis never against a bound the variable does
//   not sit at (a slack's reduced cost is -y); without a basis, where an
//   interior answer comes near its bounds only as the barrier converges,
//   the products |d| x distance to that bound sum to at most ZTOLZE of the
//   objective, the gap the barrier's own acceptance allows.
// The identities are held to 1e-9 of the magnitudes of the terms that make
// up the value (|b| + sum |a x| for a slack, |c| + sum |q x| + sum |a y| for
// a reduced cost), never of the value itself, which cancellation makes as
// small as its rounding; below terms of 1 the measure is absolute, since
// such values carry the rounding of the solves that made them, which is of
// the problem's scale and not of the row's. A reduced cost's sign is held
// to ZTOLDJ of its terms: the simplex prices to a tolerance, and ZTOLDJ is
// where the library's own KLGETINF calls a reduced cost dual infeasible.
#ifndef KLSOL_TESTS_SIMPLEX_RETURNED_VECTOR_CHECK_H
#define KLSOL_TESTS_SIMPLEX_RETURNED_VECTOR_CHECK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "klsol32.h"
#include "simplex/caller_solution_check.h"

namespace kltest {

inline constexpr double kIdentityTolerance = 1e-9;

// The largest of one measure over the rows and columns, and where it is.
struct WorstOf {
  double value = 0.0;
  std::string where;
  void note(double measure, const char* what, int32_t k, double returned, double expected) {
    if (!(measure > value) && !std::isnan(measure)) return;
    value = std::isnan(measure) ? HUGE_VAL : measure;
    char text[200];
    std::snprintf(text, sizeof text, "%s %d: returned %.15g, expected %.15g", what, k, returned, expected);
    where = text;
  }
};

struct ReturnedVectorCheck {
  WorstOf limits;         // beyond a bound or row limit, relative to max(1, |limit|)
  WorstOf slacks;         // s - (b - Ax), relative to the terms
  WorstOf reduced_costs;  // d - (c + Qx - A'y), relative to the terms
  WorstOf basic;          // d of a basic column, y of a basic row
  WorstOf signs;          // a reduced cost pushing against a bound it may not
  double gap = 0.0;       // sum |d| x distance to the bound it pushes against, relative to the objective
  bool has_basis = false;
  double feasibility = 0.0;     // ZTOLZE
  double dual_tolerance = 0.0;  // ZTOLDJ

  bool passed() const {
    return limits.value <= feasibility && slacks.value <= kIdentityTolerance &&
           reduced_costs.value <= kIdentityTolerance && basic.value <= kIdentityTolerance &&
           signs.value <= dual_tolerance && gap <= feasibility;
  }
  std::string report() const {
    std::string r = has_basis ? "with a basis: " : "without a basis: ";
    const auto add = [&r](const char* name, double value, const std::string& where) {
      char text[64];
      std::snprintf(text, sizeof text, "%s %.2e", name, value);
      r += text;
      if (!where.empty()) r += " (" + where + ")";
      r += "; ";
    };
    add("limits", limits.value, limits.where);
    add("slacks", slacks.value, slacks.where);
    add("reduced costs", reduced_costs.value, reduced_costs.where);
    add("basic", basic.value, basic.where);
    add("signs", signs.value, signs.where);
    add("gap", gap, "");
    return r;
  }
};

// The full symmetric Q of the caller's columns, n x n, read through
// KLGETQOBJ; empty when the problem has no quadratic objective.
inline std::vector<double> read_quadratic_objective(int32_t ncols) {
  std::vector<double> q;
  int32_t entries = 0;
  KLGETIPV(KLIA_NQELEM, &entries);
  if (entries <= 0) return q;
  const auto n = static_cast<size_t>(ncols);
  q.assign(n * n, 0.0);
  for (int32_t j = 0; j < ncols; ++j)
    for (int32_t k = 0; k < ncols; ++k) KLGETQOBJ(j, k, &q[static_cast<size_t>(j) * n + static_cast<size_t>(k)]);
  return q;
}

// p: the problem as the queries give it back; s: KLSOLUTION's four arrays;
// q: read_quadratic_objective's. The sense is the library's (KLDA_SENSE:
// 1 minimise, -1 maximise); the basis is read with KLGETBASIS when the
// answer has one.
inline ReturnedVectorCheck check_returned_vectors(const CallerProblem& p, const CallerSolution& s,
                                                  const std::vector<double>& q) {
  ReturnedVectorCheck c;
  KLGETDCV(KLDC_ZTOLZE, &c.feasibility);
  KLGETDCV(KLDC_ZTOLDJ, &c.dual_tolerance);
  double sense = 1.0;
  KLGETDPV(KLDA_SENSE, &sense);
  const auto n = static_cast<size_t>(p.ncols);
  const auto m = static_cast<size_t>(p.nrows);
  std::vector<int32_t> row_basis(m, -1), col_basis(n, -1);
  c.has_basis = KLGETBASIS(row_basis.data(), col_basis.data()) == 0;

  const double feasibility = c.feasibility;
  const auto relative = [](double amount, double terms) { return amount / std::max(terms, 1.0); };
  const auto within = [&c](double value, double lo, double up, const char* what, int32_t k) {
    if (lo > -1e20 && value < lo) c.limits.note((lo - value) / std::max(1.0, std::fabs(lo)), what, k, value, lo);
    if (up < 1e20 && value > up) c.limits.note((value - up) / std::max(1.0, std::fabs(up)), what, k, value, up);
  };
  const auto sits_at = [feasibility](double value, double bound) {
    return bound > -1e20 && bound < 1e20 && std::fabs(value - bound) <= feasibility * std::max(1.0, std::fabs(bound));
  };
  // d improves the objective downwards (sense d > 0: the variable wants its
  // lower bound) or upwards; terms is the size of d's terms.
  double gap = 0.0;
  const auto sign = [&](double value, double lo, double up, double d, double terms, const char* what, int32_t k) {
    const double oriented = sense * d;
    if (oriented == 0.0) return;
    const double bound = oriented > 0.0 ? lo : up;
    const bool finite = bound > -1e20 && bound < 1e20;
    if (!finite || (c.has_basis && !sits_at(value, bound))) c.signs.note(relative(std::fabs(d), terms), what, k, d, 0.0);
    if (finite) gap += std::fabs(d) * std::fabs(value - bound);
  };

  std::vector<double> qx(n, 0.0), qx_terms(n, 0.0);
  if (!q.empty())
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) {
        const double t = q[j * n + k] * s.x[k];
        qx[j] += t;
        qx_terms[j] += std::fabs(t);
      }

  std::vector<double> ax(m, 0.0), ax_terms(m, 0.0);
  double objective = 0.0;
  double gradient_size = 0.0;  // the scale the duals are made of
  for (size_t j = 0; j < n; ++j) {
    double ya = 0.0;
    double terms = std::fabs(p.cost[j]) + qx_terms[j];
    for (int32_t k = p.starts[j]; k < p.starts[j + 1]; ++k) {
      const auto i = static_cast<size_t>(p.rows[static_cast<size_t>(k)]);
      const double a = p.values[static_cast<size_t>(k)];
      ax[i] += a * s.x[j];
      ax_terms[i] += std::fabs(a * s.x[j]);
      ya += a * s.dual[i];
      terms += std::fabs(a * s.dual[i]);
    }
    objective += (p.cost[j] + 0.5 * qx[j]) * s.x[j];
    gradient_size = std::max(gradient_size, std::fabs(p.cost[j]) + qx_terms[j]);
    const auto col = static_cast<int32_t>(j);
    const double d = s.reduced_cost[j];
    const double expected = p.cost[j] + qx[j] - ya;
    within(s.x[j], p.lower[j], p.upper[j], "column", col);
    c.reduced_costs.note(relative(std::fabs(d - expected), terms), "reduced cost of column", col, d, expected);
    if (c.has_basis && col_basis[j] == 1) c.basic.note(relative(std::fabs(d), terms), "basic column", col, d, 0.0);
    sign(s.x[j], p.lower[j], p.upper[j], d, terms, "reduced cost of column", col);
  }
  for (size_t i = 0; i < m; ++i) {
    const auto row = static_cast<int32_t>(i);
    const double b = p.rhs[i];
    c.slacks.note(relative(std::fabs(s.slack[i] - (b - ax[i])), std::fabs(b) + ax_terms[i]), "slack of row", row,
                  s.slack[i], b - ax[i]);
    if (p.types[i] == 'N') continue;
    double lo = 0.0, up = 0.0;
    p.slack_bounds(row, lo, up);
    within(ax[i], up < 1e20 ? b - up : -1e20, lo > -1e20 ? b - lo : 1e20, "activity of row", row);
    within(s.slack[i], lo, up, "slack of row", row);
    // A dual has no terms of its own: it is measured against the size of
    // the objective's gradient, which every dual is made of.
    const double dual_terms = gradient_size;
    if (c.has_basis && row_basis[i] == 1)
      c.basic.note(relative(std::fabs(s.dual[i]), dual_terms), "basic row", row, s.dual[i], 0.0);
    sign(s.slack[i], lo, up, -s.dual[i], dual_terms, "dual of row", row);
  }
  c.gap = gap / (1.0 + std::fabs(objective));
  return c;
}

}  // namespace kltest

#endif
