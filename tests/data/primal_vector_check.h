// The primal vector a caller reads back with KLSOLUTION, held to the
// problem as the queries give it: every column within its bounds, every
// row's activity within its limits, and each slack the row's own, b - Ax,
// within the slack's bounds. Each measure is relative to max(1, |limit|)
// of the bound or row limit concerned.
#ifndef KLSOL_TESTS_DATA_PRIMAL_VECTOR_CHECK_H
#define KLSOL_TESTS_DATA_PRIMAL_VECTOR_CHECK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simplex/caller_solution_check.h"

namespace kltest {

struct PrimalVectorCheck {
  double worst = 0.0;  // the largest relative violation
  std::string where;   // and what it was
  bool within(double tolerance) const { return worst <= tolerance; }
};

// x and slack in the caller's terms (a_i x + s_i = b_i).
inline PrimalVectorCheck check_primal_vector(const CallerProblem& p, const std::vector<double>& x,
                                             const std::vector<double>& slack) {
  PrimalVectorCheck c;
  const auto note = [&c](double violation, double limit, const char* what, int32_t k, double value) {
    const double relative = violation / std::max(1.0, std::fabs(limit));
    if (relative <= c.worst) return;
    c.worst = relative;
    char text[160];
    std::snprintf(text, sizeof text, "%s %d: %.12g against %.12g", what, k, value, limit);
    c.where = text;
  };
  const auto within = [&](double value, double lo, double up, const char* what, int32_t k) {
    if (lo > -1e20 && value < lo) note(lo - value, lo, what, k, value);
    if (up < 1e20 && value > up) note(value - up, up, what, k, value);
  };
  std::vector<double> ax(static_cast<size_t>(p.nrows), 0.0);
  for (int32_t j = 0; j < p.ncols; ++j) {
    const auto uj = static_cast<size_t>(j);
    within(x[uj], p.lower[uj], p.upper[uj], "column", j);
    for (int32_t k = p.starts[uj]; k < p.starts[uj + 1]; ++k)
      ax[static_cast<size_t>(p.rows[static_cast<size_t>(k)])] += p.values[static_cast<size_t>(k)] * x[uj];
  }
  for (int32_t i = 0; i < p.nrows; ++i) {
    const auto ui = static_cast<size_t>(i);
    if (p.types[ui] == 'N') continue;
    const double b = p.rhs[ui];
    double lo = 0.0, up = 0.0;
    p.slack_bounds(i, lo, up);
    // The activity's limits are b minus the slack's bounds.
    within(ax[ui], up < 1e20 ? b - up : -1e20, lo > -1e20 ? b - lo : 1e20, "row activity", i);
    within(slack[ui], lo, up, "row slack", i);
    note(std::fabs(b - ax[ui] - slack[ui]), b, "row slack against b - Ax of row", i, slack[ui]);
  }
  return c;
}

}  // namespace kltest

#endif
