// Checks the solution of a quadratic program as an outsider would: every
// bound and row limit against the returned values, and the objective
// recomputed from the returned solution against the published optimum and
// against the objective the library reports.
#ifndef KLSOL_TESTS_DATA_QUADRATIC_SOLUTION_CHECK_H
#define KLSOL_TESTS_DATA_QUADRATIC_SOLUTION_CHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/setup.h"
#include "runtime/controls.h"
#include "support/library_session.h"

namespace kltest {

// What a caller reads back of a quadratic program and its solution, with the
// row activities Ax and the objective c'x + x'Qx / 2 + the constant
// recomputed from the returned columns. A range row's right-hand side is its
// upper limit.
struct ReadBackQp {
  std::vector<double> x, cost, lower, upper, rhs, range, activity;
  std::string types;
  double objective = 0.0;

  // Fatal failures inside leave `read` false.
  bool read = false;
  void load() {
    const int32_t nrows = int_attribute_value(KLIA_NROW);
    const int32_t ncols = int_attribute_value(KLIA_NCOLS);
    const auto rows = static_cast<size_t>(nrows);
    const auto cols = static_cast<size_t>(ncols);
    x.assign(cols, 0.0);
    cost = lower = upper = x;
    rhs.assign(rows, 0.0);
    range = rhs;
    types.assign(rows, ' ');
    ASSERT_EQ(KLSOLUTION(x.data(), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KLGETOBJ(cost.data(), 0, ncols - 1), 0);
    ASSERT_EQ(KLGETBDL(lower.data(), 0, ncols - 1), 0);
    ASSERT_EQ(KLGETBDU(upper.data(), 0, ncols - 1), 0);
    ASSERT_EQ(KLGETROWTYPE(types.data(), 0, nrows - 1), 0);
    ASSERT_EQ(KLGETRHS(rhs.data(), 0, nrows - 1), 0);
    ASSERT_EQ(KLGETRNG(range.data(), 0, nrows - 1), 0);
    int32_t count = 0;
    ASSERT_EQ(KLGETCOLS(nullptr, nullptr, nullptr, 0, &count, 0, ncols - 1), 0);
    std::vector<int32_t> starts(cols + 1), row_of(static_cast<size_t>(std::max(count, 1)));
    std::vector<double> values(row_of.size());
    ASSERT_EQ(KLGETCOLS(starts.data(), row_of.data(), values.data(), count, &count, 0, ncols - 1), 0);
    activity.assign(rows, 0.0);
    for (size_t j = 0; j < cols; ++j)
      for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
        activity[static_cast<size_t>(row_of[static_cast<size_t>(k)])] += values[static_cast<size_t>(k)] * x[j];
    objective = kl::dcv(kl::kObjectiveConstantSlot);
    for (size_t j = 0; j < cols; ++j) {
      objective += cost[j] * x[j];
      for (size_t k = 0; k < cols; ++k) {
        double q = 0.0;
        ASSERT_EQ(KLGETQOBJ(static_cast<int32_t>(j), static_cast<int32_t>(k), &q), 0);
        if (q != 0.0) objective += 0.5 * q * x[j] * x[k];
      }
    }
    read = true;
  }

  // The lower and upper limits of row i's activity.
  double row_low(size_t i) const {
    const char t = types[i];
    return t == 'G' || t == 'E' ? rhs[i] : t == 'R' ? rhs[i] - range[i] : -HUGE_VAL;
  }
  double row_up(size_t i) const {
    const char t = types[i];
    return t == 'L' || t == 'E' || t == 'R' ? rhs[i] : HUGE_VAL;
  }
};

inline void expect_quadratic_solution(double published) {
  constexpr double kFeasibility = 1e-6;      // relative to the size of the limit
  constexpr double kObjectiveAgrees = 1e-6;  // relative, as the published optima
  ReadBackQp qp;
  qp.load();
  ASSERT_TRUE(qp.read);
  for (size_t j = 0; j < qp.x.size(); ++j) {
    EXPECT_GE(qp.x[j], qp.lower[j] - kFeasibility * (1.0 + std::fabs(qp.lower[j]))) << "column " << j;
    EXPECT_LE(qp.x[j], qp.upper[j] + kFeasibility * (1.0 + std::fabs(qp.upper[j]))) << "column " << j;
  }
  for (size_t i = 0; i < qp.activity.size(); ++i) {
    const double tolerance = kFeasibility * (1.0 + std::fabs(qp.rhs[i]));
    EXPECT_GE(qp.activity[i], qp.row_low(i) - tolerance) << "row " << i << " " << qp.types[i];
    EXPECT_LE(qp.activity[i], qp.row_up(i) + tolerance) << "row " << i << " " << qp.types[i];
  }
  EXPECT_NEAR(qp.objective, published, kObjectiveAgrees * (1.0 + std::fabs(published)));
  EXPECT_NEAR(objective_value(), qp.objective, 1e-9 * (1.0 + std::fabs(qp.objective)));
}

// The answer a caller reads back after an "optimal" quadratic solve, held to
// the accuracy asked of every path: the objective recomputed from
// KLSOLUTION's columns within 1e-6 of the published optimum relative to
// max(|optimum|, 1e-3), and each bound and row limit within ZTOLZE relative
// to max(1, |limit|).
inline void expect_quadratic_optimum_within_ztolze(double published) {
  constexpr double kObjectiveAgrees = 1e-6;
  constexpr double kSmallestScale = 1e-3;
  double ztolze = 0.0;
  ASSERT_EQ(KLGETDCV(KLDC_ZTOLZE, &ztolze), 0);
  ReadBackQp qp;
  qp.load();
  ASSERT_TRUE(qp.read);
  const auto limit_tolerance = [&](double limit) { return ztolze * std::max(1.0, std::fabs(limit)); };
  for (size_t j = 0; j < qp.x.size(); ++j) {
    if (qp.lower[j] > -1e20) {
      EXPECT_GE(qp.x[j], qp.lower[j] - limit_tolerance(qp.lower[j])) << "column " << j;
    }
    if (qp.upper[j] < 1e20) {
      EXPECT_LE(qp.x[j], qp.upper[j] + limit_tolerance(qp.upper[j])) << "column " << j;
    }
  }
  for (size_t i = 0; i < qp.activity.size(); ++i) {
    if (qp.types[i] == 'N') continue;
    const double low = qp.row_low(i), up = qp.row_up(i);
    if (low > -HUGE_VAL) {
      EXPECT_GE(qp.activity[i], low - limit_tolerance(low)) << "row " << i << " " << qp.types[i];
    }
    if (up < HUGE_VAL) {
      EXPECT_LE(qp.activity[i], up + limit_tolerance(up)) << "row " << i << " " << qp.types[i];
    }
  }
  const double scale = std::max(std::fabs(published), kSmallestScale);
  EXPECT_NEAR(qp.objective, published, kObjectiveAgrees * scale) << "recomputed from the returned columns";
  EXPECT_NEAR(objective_value(), published, kObjectiveAgrees * scale) << "as the library reports it";
}

}  // namespace kltest

#endif
