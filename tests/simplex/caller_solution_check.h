// Checks a solution as a caller sees it: the problem read back through the
// query exports, the solution through KLSOLUTION's four arrays. Ax against
// the activities b - s, the reduced costs against c - A'y, the bounds, and
// the optimality conditions (a reduced cost that would improve the
// objective only at the bound it pushes against, for columns and slacks
// alike: a slack's reduced cost is -y_i).
#ifndef KLSOL_TESTS_SIMPLEX_CALLER_SOLUTION_CHECK_H
#define KLSOL_TESTS_SIMPLEX_CALLER_SOLUTION_CHECK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"

namespace kltest {

// KLSOLUTION's arrays for nrows rows and ncols columns.
struct CallerSolution {
  std::vector<double> x, slack, dual, reduced_cost;
  CallerSolution(int32_t nrows, int32_t ncols)
      : x(static_cast<size_t>(ncols)),
        slack(static_cast<size_t>(nrows)),
        dual(static_cast<size_t>(nrows)),
        reduced_cost(static_cast<size_t>(ncols)) {}
  int32_t fetch() { return KLSOLUTION(x.data(), slack.data(), dual.data(), reduced_cost.data()); }
};

// The problem as the queries give it back (caller's terms).
struct CallerProblem {
  int32_t nrows = 0, ncols = 0;
  std::string types;
  std::vector<double> rhs, range, cost, lower, upper;
  std::vector<int32_t> starts, rows;
  std::vector<double> values;

  // Call with IFDBG 1 (the caller counts from 0).
  void read() {
    KLGETIPV(1001, &nrows);
    KLGETIPV(1018, &ncols);
    types.assign(static_cast<size_t>(nrows), ' ');
    rhs.assign(static_cast<size_t>(nrows), 0.0);
    range.assign(static_cast<size_t>(nrows), 0.0);
    cost.assign(static_cast<size_t>(ncols), 0.0);
    lower.assign(static_cast<size_t>(ncols), 0.0);
    upper.assign(static_cast<size_t>(ncols), 0.0);
    if (nrows > 0) {
      KLGETROWTYPE(types.data(), 0, nrows - 1);
      KLGETRHS(rhs.data(), 0, nrows - 1);
      KLGETRNG(range.data(), 0, nrows - 1);
    }
    if (ncols > 0) {
      KLGETOBJ(cost.data(), 0, ncols - 1);
      KLGETBDL(lower.data(), 0, ncols - 1);
      KLGETBDU(upper.data(), 0, ncols - 1);
      int32_t count = 0;
      KLGETCOLS(nullptr, nullptr, nullptr, 0, &count, 0, ncols - 1);
      starts.assign(static_cast<size_t>(ncols) + 1, 0);
      rows.assign(static_cast<size_t>(std::max(count, 1)), 0);
      values.assign(static_cast<size_t>(std::max(count, 1)), 0.0);
      KLGETCOLS(starts.data(), rows.data(), values.data(), count, &count, 0, ncols - 1);
    }
  }
  // Bounds of row i's slack (a_i x + s_i = b_i).
  void slack_bounds(int32_t i, double& lo, double& up) const {
    switch (types[static_cast<size_t>(i)]) {
      case 'L':
        lo = 0.0;
        up = 1e20;
        break;
      case 'G':
        lo = -1e20;
        up = 0.0;
        break;
      case 'E':
        lo = 0.0;
        up = 0.0;
        break;
      case 'R':
        lo = 0.0;
        up = range[static_cast<size_t>(i)];
        break;
      default:
        lo = -1e20;
        up = 1e20;
        break;
    }
  }
};

struct CallerCheck {
  double activity_error = 0.0;
  double reduced_cost_error = 0.0;
  double primal_infeasibility = 0.0;
  double complementarity = 0.0;  // largest improving reduced cost off its bound
  std::string worst;
  bool ok(double tolerance) const {
    return activity_error <= tolerance && reduced_cost_error <= tolerance && primal_infeasibility <= tolerance &&
           complementarity <= tolerance;
  }
  std::string report() const {
    std::ostringstream s;
    s << "activity " << activity_error << ", reduced cost " << reduced_cost_error << ", primal " << primal_infeasibility
      << ", complementarity " << complementarity << " (" << worst << ")";
    return s.str();
  }
};

// sense: 1 minimise, -1 maximise. Errors are relative to the magnitudes
// involved.
inline CallerCheck check_caller_solution(const CallerProblem& p, const CallerSolution& s, double sense) {
  CallerCheck c;
  const auto note = [&c](double& measure, double value, const std::string& where) {
    if (value > measure) {
      measure = value;
      c.worst = where;
    }
  };
  const double tol = 1e-7;
  // An improving reduced cost (sense x d < 0) pushes the variable up: it
  // must sit at its upper bound; a worsening one at its lower bound.
  const auto complementary = [&](double value, double lo, double up, double d, const std::string& where) {
    const double scale = 1.0 + std::fabs(value);
    double wrong = 0.0;
    if (sense * d < -tol && value < up - tol * scale) wrong = -sense * d;
    if (sense * d > tol && value > lo + tol * scale) wrong = sense * d;
    note(c.complementarity, wrong, where);
  };
  std::vector<double> ax(static_cast<size_t>(p.nrows), 0.0);
  std::vector<double> magnitude(static_cast<size_t>(p.nrows), 0.0);
  for (int32_t j = 0; j < p.ncols; ++j) {
    const size_t uj = static_cast<size_t>(j);
    double ya = 0.0;
    double ya_magnitude = 0.0;
    for (int32_t k = p.starts[uj]; k < p.starts[uj + 1]; ++k) {
      const size_t i = static_cast<size_t>(p.rows[static_cast<size_t>(k)]);
      const double a = p.values[static_cast<size_t>(k)];
      ax[i] += a * s.x[uj];
      magnitude[i] += std::fabs(a * s.x[uj]);
      ya += s.dual[i] * a;
      ya_magnitude += std::fabs(s.dual[i] * a);
    }
    const std::string where = "column " + std::to_string(j);
    note(c.reduced_cost_error,
         std::fabs(s.reduced_cost[uj] - (p.cost[uj] - ya)) / (1.0 + std::fabs(p.cost[uj]) + ya_magnitude), where);
    note(c.primal_infeasibility, std::max(p.lower[uj] - s.x[uj], s.x[uj] - p.upper[uj]) / (1.0 + std::fabs(s.x[uj])),
         where);
    complementary(s.x[uj], p.lower[uj], p.upper[uj], s.reduced_cost[uj], where);
  }
  for (int32_t i = 0; i < p.nrows; ++i) {
    const size_t ui = static_cast<size_t>(i);
    const std::string where = "row " + std::to_string(i);
    if (p.types[ui] != 'N')
      note(c.activity_error, std::fabs(ax[ui] - (p.rhs[ui] - s.slack[ui])) / (1.0 + magnitude[ui]), where);
    double lo = 0.0, up = 0.0;
    p.slack_bounds(i, lo, up);
    note(c.primal_infeasibility, std::max(lo - s.slack[ui], s.slack[ui] - up) / (1.0 + std::fabs(p.rhs[ui])), where);
    complementary(s.slack[ui], lo, up, -s.dual[ui], where);
  }
  return c;
}

// Largest violation of a column's bounds and of a row's limits by Ax, each
// relative to max(1, |limit|).
inline double largest_violation(const CallerProblem& p, const std::vector<double>& x) {
  double worst = 0.0;
  const auto beyond = [&worst](double value, double lo, double up) {
    if (lo > -1e20) worst = std::max(worst, (lo - value) / std::max(1.0, std::fabs(lo)));
    if (up < 1e20) worst = std::max(worst, (value - up) / std::max(1.0, std::fabs(up)));
  };
  std::vector<double> ax(static_cast<size_t>(p.nrows), 0.0);
  for (int32_t j = 0; j < p.ncols; ++j) {
    const auto uj = static_cast<size_t>(j);
    beyond(x[uj], p.lower[uj], p.upper[uj]);
    for (int32_t k = p.starts[uj]; k < p.starts[uj + 1]; ++k)
      ax[static_cast<size_t>(p.rows[static_cast<size_t>(k)])] += p.values[static_cast<size_t>(k)] * x[uj];
  }
  for (int32_t i = 0; i < p.nrows; ++i) {
    const auto ui = static_cast<size_t>(i);
    if (p.types[ui] == 'N') continue;
    // a_i x + s_i = b_i with the slack in [lo, up]: b - up <= Ax <= b - lo.
    double lo = 0.0, up = 0.0;
    p.slack_bounds(i, lo, up);
    beyond(ax[ui], up < 1e20 ? p.rhs[ui] - up : -1e20, lo > -1e20 ? p.rhs[ui] - lo : 1e20);
  }
  return worst;
}

// What is wrong with an answer called optimal, or empty: the library's
// standard, recomputed from what the exports return. Rows (Ax) and bounds
// within ZTOLZE x max(1, |limit|); reduced costs against c - A'y within
// ZTOLDJ x max(1, |c_j|) (the limit of the column's dual row), and of the
// sign their position allows: with a basis (KLGETBASIS codes) within ZTOLDJ
// at a lower bound r >= 0, at an upper bound r <= 0, basic or off its
// bounds r = 0; without one (basis empty) r may push only against a bound
// that exists, within ZTOLDJ x max(1, |c_j|) at a column and ZTOLDJ at a
// row, and the gap, sum of |r| x the distance to that bound, is within
// ZTOLZE x max(1, |objective|); the objective is c'x. r is taken in
// the orientation of a minimisation (sense -1 maximises), a slack's is -y.
// Each sum may miss by its rounding, a share of the magnitudes it sums;
// the check allows twice the library's, so that the order of the sums
// never decides.
struct CallerBasis {
  std::vector<int32_t> rows, columns;  // empty: the answer has no basis
};

inline std::string optimum_fault(const CallerProblem& p, const CallerSolution& s, double objective, double sense,
                                 const CallerBasis& basis) {
  constexpr double kZtolze = 1e-6, kZtoldj = 1e-7;  // the defaults
  constexpr double kRounding = 512.0 * 2.220446049250313e-16;
  constexpr double kMargin = 1.001;
  std::ostringstream fault;
  const bool vertex = !basis.columns.empty();
  double gap = 0.0, linear = 0.0;
  const auto finite = [](double b) { return std::fabs(b) < 1e20; };
  const auto beyond = [&](const std::string& where, double amount, double limit, double terms) {
    if (amount > kMargin * kZtolze * std::max(1.0, std::fabs(limit)) + kRounding * terms)
      fault << " " << where << " beyond its limit " << limit << " by " << amount << ";";
  };
  // r: reduced cost (minimisation); code: basis code, -1 without a basis.
  // limit: of the position's dual row, a column's cost (0 for a row).
  const auto judge = [&](const std::string& where, double value, double lo, double up, double r, double terms,
                         int32_t code, double limit) {
    if (finite(lo) && finite(up) && lo == up) return;
    const double allowed = kMargin * kZtoldj * (code < 0 ? std::max(1.0, std::fabs(limit)) : 1.0) + kRounding * terms;
    double wrong = 0.0;
    if (code < 0) {
      if (r > 0.0 && !finite(lo)) wrong = r;
      if (r < 0.0 && !finite(up)) wrong = -r;
      const double pushing = std::max(0.0, std::fabs(r) - kRounding * terms);
      if (r > 0.0 && finite(lo)) gap += pushing * std::fabs(value - lo);
      if (r < 0.0 && finite(up)) gap += pushing * std::fabs(up - value);
    } else if (code == 0 && finite(lo) && value == lo) {
      wrong = -r;
    } else if (code == 2 && finite(up) && value == up) {
      wrong = r;
    } else {
      wrong = std::fabs(r);
    }
    if (wrong > allowed) fault << " " << where << " reduced cost " << r << " of the wrong sign;";
  };
  std::vector<double> ax(static_cast<size_t>(p.nrows), 0.0), terms(static_cast<size_t>(p.nrows), 0.0);
  for (int32_t j = 0; j < p.ncols; ++j) {
    const auto uj = static_cast<size_t>(j);
    const std::string where = "column " + std::to_string(j);
    const double x = s.x[uj];
    linear += p.cost[uj] * x;
    if (finite(p.lower[uj])) beyond(where, p.lower[uj] - x, p.lower[uj], 0.0);
    if (finite(p.upper[uj])) beyond(where, x - p.upper[uj], p.upper[uj], 0.0);
    double ya = 0.0, magnitude = std::fabs(p.cost[uj]) + std::fabs(s.reduced_cost[uj]);
    for (int32_t k = p.starts[uj]; k < p.starts[uj + 1]; ++k) {
      const auto i = static_cast<size_t>(p.rows[static_cast<size_t>(k)]);
      const double a = p.values[static_cast<size_t>(k)];
      ax[i] += a * x;
      terms[i] += std::fabs(a * x);
      ya += s.dual[i] * a;
      magnitude += std::fabs(s.dual[i] * a);
    }
    if (std::fabs(s.reduced_cost[uj] - (p.cost[uj] - ya)) >
        kMargin * kZtoldj * std::max(1.0, std::fabs(p.cost[uj])) + kRounding * magnitude)
      fault << " " << where << " reduced cost " << s.reduced_cost[uj] << " but c - A'y is " << p.cost[uj] - ya << ";";
    judge(where, x, p.lower[uj], p.upper[uj], sense * s.reduced_cost[uj], magnitude,
          vertex ? basis.columns[uj] : -1, p.cost[uj]);
  }
  for (int32_t i = 0; i < p.nrows; ++i) {
    const auto ui = static_cast<size_t>(i);
    if (p.types[ui] == 'N') continue;
    const std::string where = "row " + std::to_string(i);
    double lo = 0.0, up = 0.0;
    p.slack_bounds(i, lo, up);
    const double b = p.rhs[ui];
    // a_i x + s_i = b_i with the slack in [lo, up]: b - up <= Ax <= b - lo.
    if (finite(up)) beyond(where, (b - up) - ax[ui], b - up, terms[ui] + std::fabs(b) + std::fabs(up));
    if (finite(lo)) beyond(where, ax[ui] - (b - lo), b - lo, terms[ui] + std::fabs(b) + std::fabs(lo));
    // At a vertex the slack returned says whether the row is at a limit;
    // without a basis the row stands where its activity puts it.
    judge(where, vertex ? s.slack[ui] : b - ax[ui], lo, up, -sense * s.dual[ui], 0.0, vertex ? basis.rows[ui] : -1, 0.0);
  }
  if (gap > kMargin * kZtolze * std::max(1.0, std::fabs(objective))) fault << " gap " << gap << ";";
  if (std::fabs(objective - linear) > 1e-6 * std::max(1.0, std::fabs(linear)))
    fault << " objective " << objective << " but c'x is " << linear << ";";
  return fault.str();
}

// The basis of the answer in memory, or none.
inline CallerBasis caller_basis(const CallerProblem& p) {
  CallerBasis b;
  b.rows.assign(static_cast<size_t>(p.nrows), 0);
  b.columns.assign(static_cast<size_t>(p.ncols), 0);
  if (KLGETBASIS(b.rows.data(), b.columns.data()) != 0) return CallerBasis{};
  return b;
}

}  // namespace kltest

#endif
