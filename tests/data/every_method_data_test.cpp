// What a caller reads back from every method on every Netlib LP and every
// convex QP of the data set: the default algorithm (the dual for an LP, the
// barrier for a QP), option d (for a QP, the primal's quadratic engine),
// option p (the primal), option b (the barrier, which crosses over to a
// basis for an LP) and option b with CROSS 0, each with presolve on and
// off. Each answer must be optimal at the published optimum (relative 1e-6
// of max(1, |optimum|) for an LP; for a QP of max(|optimum|, 1e-3), which
// keeps the test honest for qsc205's -5.8e-3), its reported objective must
// be c'x + x'Qx/2 of its own x less the objective row's right-hand side
// (relative 1e-9), and every vector KLSOLUTION returns must hold the model
// as the query exports give it (simplex/returned_vector_check.h).
//
// A case whose barrier verdict is still open is listed below with its
// reason: it must never claim an optimum it does not hold, and it says so
// when it reaches one, so that the list can be emptied.
//
// The whole set takes some 15 seconds of one core; the table of iterations
// and times is printed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "klsol32.h"
#include "simplex/caller_solution_check.h"
#include "simplex/returned_vector_check.h"
#include "solve/barrier_front.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr double kObjectiveTolerance = 1e-6;
constexpr double kQuadraticObjectiveFloor = 1e-3;
constexpr double kReportedObjective = 1e-9;

struct Method {
  const char* options;
  bool without_crossover;  // CROSS 0 for the call
  const char* name;
};
constexpr Method kMethods[] = {
    {"", false, "default"}, {"d", false, "d"}, {"p", false, "p"}, {"b", false, "b"}, {"b", true, "b CROSS 0"},
};
constexpr int32_t kMethodCount = sizeof kMethods / sizeof kMethods[0];
constexpr int32_t kPresolveSettings[] = {1, 0};

// Barrier verdicts on feasible, bounded problems that are not yet right, by
// problem, method and IFPRES.
const std::map<std::tuple<std::string, std::string, int32_t>, const char*>& open_verdicts() {
  static const std::map<std::tuple<std::string, std::string, int32_t>, const char*> open = {};
  return open;
}

struct Problem {
  std::string folder;  // netlib or qp
  std::string name;
  std::string file() const { return folder + "/" + name + (folder == "qp" ? ".qps" : ".mps"); }
};

void PrintTo(const Problem& p, std::ostream* out) { *out << p.folder << "/" << p.name; }

struct Timing {
  double seconds[2][kMethodCount] = {};
  int32_t iterations[2][kMethodCount] = {};
};

std::map<std::string, Timing>& timings() {
  static std::map<std::string, Timing> table;
  return table;
}

// The objective constant is minus the objective row's right-hand side.
double objective_of(const kltest::CallerProblem& p, const std::vector<double>& q, const std::vector<double>& x) {
  const auto n = static_cast<size_t>(p.ncols);
  double value = 0.0;
  for (size_t i = 0; i < p.types.size(); ++i)
    if (p.types[i] == 'N') value -= p.rhs[i];
  for (size_t j = 0; j < n; ++j) {
    double qx = 0.0;
    if (!q.empty())
      for (size_t k = 0; k < n; ++k) qx += q[j * n + k] * x[k];
    value += (p.cost[j] + 0.5 * qx) * x[j];
  }
  return value;
}

class EveryMethod : public kltest::LibrarySessionOf<::testing::TestWithParam<Problem>> {
 protected:
  static void TearDownTestSuite() {
    if (timings().empty()) return;
    std::printf("\n%-16s %6s", "problem", "IFPRES");
    for (const Method& m : kMethods) std::printf(" %18s", m.name);
    std::printf("\n");
    double total = 0.0;
    for (const auto& [name, t] : timings()) {
      for (int32_t pre = 0; pre < 2; ++pre) {
        std::printf("%-16s %6d", name.c_str(), kPresolveSettings[pre]);
        for (int32_t m = 0; m < kMethodCount; ++m) {
          std::printf(" %8d %8.3fs", t.iterations[pre][m], t.seconds[pre][m]);
          total += t.seconds[pre][m];
        }
        std::printf("\n");
      }
    }
    std::printf("every method, every problem: %.1f seconds\n", total);
    timings().clear();
    std::fflush(stdout);
  }

  kltest::TempDir dir_;
};

TEST_P(EveryMethod, ReturnsOptimalVectorsThatHoldTheModel) {
  const Problem problem = GetParam();
  KLTEST_REQUIRE_DATA(source, problem.file());
  const std::map<std::string, double> known =
      kltest::known_objectives(problem.folder == "qp" ? "qp" : "");
  ASSERT_EQ(known.count(problem.name), 1U) << problem.name << " has no published optimum";
  const double expected = known.at(problem.name);
  const double objective_scale =
      problem.folder == "qp" ? std::max(std::fabs(expected), kQuadraticObjectiveFloor) : std::max(1.0, std::fabs(expected));
  // Read from a copy: the solution file is written beside the problem.
  const std::string copy = dir_.file(std::filesystem::path(problem.file()).filename().string());
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  Timing& timing = timings()[problem.folder == "qp" ? problem.name + " (qp)" : problem.name];
  for (int32_t pre = 0; pre < 2; ++pre) {
    for (int32_t m = 0; m < kMethodCount; ++m) {
      const Method& method = kMethods[m];
      const int32_t presolve = kPresolveSettings[pre];
      SCOPED_TRACE(std::string("method ") + method.name + ", IFPRES " + std::to_string(presolve));
      // Every other control as start-up leaves it, for a caller who sets
      // none: the defaults, and indices that count from 0.
      ASSERT_EQ(KLSETDEFAULT(), 0);
      KLSETICV(KLIC_IFDBG, 1);
      ASSERT_EQ(KLINPUT(dir_.file(problem.name).c_str()), 0);
      if (presolve == 0) KLSETICV(KLIC_IFPRES, 0);
      if (method.without_crossover) KLSETICV(KLIC_CROSS, 0);
      const int64_t crossovers = kl::barrier_front_stats.crossovers_after_all;
      const auto start = std::chrono::steady_clock::now();
      const int32_t call = KLMINIM(method.options);
      timing.seconds[pre][m] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      KLGETIPV(KLIA_ITCNT, &timing.iterations[pre][m]);
      const int32_t lp_status = kltest::int_attribute_value(KLIA_LPSTATUS);

      const auto open = open_verdicts().find({problem.name, method.name, presolve});
      if (open != open_verdicts().end()) {
        if (lp_status != kOptimal) {
          std::printf("[ open     ] %s, %s, IFPRES %d: %s\n", problem.name.c_str(), method.name, presolve,
                      open->second);
          continue;
        }
        std::printf("%s, %s, IFPRES %d now ends optimal: take it off the list of open verdicts\n",
                    problem.name.c_str(), method.name, presolve);
      }
      EXPECT_EQ(call, 0);
      ASSERT_EQ(lp_status, kOptimal);
      const double objective = kltest::objective_value();
      EXPECT_LE(std::fabs(objective - expected), kObjectiveTolerance * objective_scale)
          << "objective " << objective << " published " << expected;

      kltest::CallerProblem p;
      p.read();
      const std::vector<double> q = kltest::read_quadratic_objective(p.ncols);
      kltest::CallerSolution s(p.nrows, p.ncols);
      ASSERT_EQ(s.fetch(), 0);
      const double recomputed = objective_of(p, q, s.x);
      EXPECT_LE(std::fabs(objective - recomputed), kReportedObjective * (1.0 + std::fabs(recomputed)))
          << "the reported objective " << objective << " is not that of the returned x, " << recomputed;
      const kltest::ReturnedVectorCheck check = kltest::check_returned_vectors(p, s, q);
      EXPECT_TRUE(check.passed()) << check.report();
      // An interior answer without a crossover has no basis to give; every
      // other answer has one, and so has a barrier point that failed its
      // checks, from which the crossover went on.
      const bool took_over = kl::barrier_front_stats.crossovers_after_all != crossovers;
      const bool interior = !took_over && (method.options[0] == 'b' ? (method.without_crossover || !q.empty())
                                                                    : (method.options[0] == '\0' && !q.empty()));
      EXPECT_EQ(check.has_basis, !interior);
    }
  }
}

std::vector<Problem> every_problem() {
  std::vector<Problem> all;
  for (const char* folder : {"netlib", "qp"})
    for (const std::string& name : kltest::mps_problems(folder)) all.push_back({folder, name});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Data, EveryMethod, ::testing::ValuesIn(every_problem()),
                         [](const ::testing::TestParamInfo<Problem>& info) {
                           std::string name = info.param.folder + "_" + info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryMethod);

}  // namespace
