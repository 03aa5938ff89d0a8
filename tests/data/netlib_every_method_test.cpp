// What a caller reads back from every method on the Netlib LP set, with the
// default controls (presolve on): the default algorithm, option p (primal),
// option d (dual) and option b (barrier with crossover). Each answer must be
// optimal at the published objective (objectives.csv, relative 1e-6), and
// the vector KLSOLUTION returns must hold every column bound and every row
// to ZTOLZE relative to max(1, |limit|), the row activities recomputed from
// the returned columns: the tolerance holds in the caller's units, not only
// in the optimiser's scaled terms.
//
// The whole set takes a few seconds of one core; the table of iterations
// and times is printed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "simplex/caller_solution_check.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr double kObjectiveTolerance = 1e-6;

struct Method {
  const char* options;
  const char* name;
};
constexpr Method kMethods[] = {{"", "default"}, {"p", "primal"}, {"d", "dual"}, {"b", "barrier"}};

// The largest violation of a bound or a row by the returned vector, each
// relative to max(1, |limit|), and where it is.
struct Violation {
  double worst = 0.0;
  std::string where;
  void note(double amount, double limit, const std::string& at) {
    const double relative = amount / std::max(1.0, std::fabs(limit));
    if (relative > worst) {
      worst = relative;
      where = at;
    }
  }
};

Violation caller_violation(const kltest::CallerProblem& p, const kltest::CallerSolution& s) {
  Violation v;
  std::vector<double> ax(static_cast<size_t>(p.nrows), 0.0);
  for (int32_t j = 0; j < p.ncols; ++j) {
    const size_t uj = static_cast<size_t>(j);
    const double x = s.x[uj];
    for (int32_t k = p.starts[uj]; k < p.starts[uj + 1]; ++k)
      ax[static_cast<size_t>(p.rows[static_cast<size_t>(k)])] += p.values[static_cast<size_t>(k)] * x;
    std::ostringstream at;
    at << "column " << j << " = " << x;
    if (p.lower[uj] > -1e20) v.note(p.lower[uj] - x, p.lower[uj], at.str() + " below " + std::to_string(p.lower[uj]));
    if (p.upper[uj] < 1e20) v.note(x - p.upper[uj], p.upper[uj], at.str() + " above " + std::to_string(p.upper[uj]));
  }
  for (int32_t i = 0; i < p.nrows; ++i) {
    const size_t ui = static_cast<size_t>(i);
    // a x + s = b with the slack within its bounds: the activity lies in
    // [b - slack upper, b - slack lower].
    double slack_lower = 0.0, slack_upper = 0.0;
    p.slack_bounds(i, slack_lower, slack_upper);
    std::ostringstream at;
    at << "row " << i << " (" << p.types[ui] << ") activity " << ax[ui];
    if (slack_upper < 1e20) {
      const double low = p.rhs[ui] - slack_upper;
      v.note(low - ax[ui], low, at.str() + " below " + std::to_string(low));
    }
    if (slack_lower > -1e20) {
      const double high = p.rhs[ui] - slack_lower;
      v.note(ax[ui] - high, high, at.str() + " above " + std::to_string(high));
    }
  }
  return v;
}

double ztolze() {
  double value = 0.0;
  KLGETDCV(KLDC_ZTOLZE, &value);
  return value;
}

struct Timing {
  double seconds[4] = {0.0, 0.0, 0.0, 0.0};
  int32_t iterations[4] = {0, 0, 0, 0};
};

std::map<std::string, Timing>& timings() {
  static std::map<std::string, Timing> table;
  return table;
}

class NetlibEveryMethod : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  static void TearDownTestSuite() {
    if (timings().empty()) return;
    std::printf("\n%-10s %7s %8s %7s %8s %7s %8s %7s %8s\n", "problem", "default", "seconds", "primal", "seconds", "dual",
                "seconds", "barrier", "seconds");
    double total = 0.0;
    for (const auto& [name, t] : timings()) {
      std::printf("%-10s", name.c_str());
      for (int m = 0; m < 4; ++m) {
        std::printf(" %7d %8.3f", t.iterations[m], t.seconds[m]);
        total += t.seconds[m];
      }
      std::printf("\n");
    }
    std::printf("all methods, all problems: %.1f seconds\n", total);
    timings().clear();
    std::fflush(stdout);
  }

  void solve_every_way() {
    const std::string name = GetParam();
    KLTEST_REQUIRE_DATA(source, "netlib/" + name + ".mps");
    const std::map<std::string, double> known = kltest::known_objectives();
    ASSERT_EQ(known.count(name), 1U) << name << " has no entry in objectives.csv";
    const double expected = known.at(name);
    // Read from a copy: the solution file is written beside the problem.
    const std::string copy = dir_.file(name + ".mps");
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    Timing& timing = timings()[name];
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(std::string("method ") + kMethods[m].name);
      ASSERT_EQ(KLINPUT(dir_.file(name).c_str()), 0);
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(KLMINIM(kMethods[m].options), 0);
      timing.seconds[m] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      KLGETIPV(KLIA_ITCNT, &timing.iterations[m]);
      ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      const double objective = kltest::objective_value();
      EXPECT_LE(std::fabs(objective - expected), kObjectiveTolerance * std::max(1.0, std::fabs(expected)))
          << "objective " << objective << " expected " << expected;
      kltest::CallerProblem problem;
      problem.read();
      kltest::CallerSolution solution(problem.nrows, problem.ncols);
      ASSERT_EQ(solution.fetch(), 0);
      const Violation v = caller_violation(problem, solution);
      EXPECT_LE(v.worst, ztolze()) << v.where;
    }
  }

  kltest::TempDir dir_;
};

TEST_P(NetlibEveryMethod, OptimalVectorHoldsBoundsAndRowsInCallerUnits) { solve_every_way(); }

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibEveryMethod, ::testing::ValuesIn(kltest::mps_problems("netlib")),
                         kltest::problem_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NetlibEveryMethod);

}  // namespace
