// The barrier end to end through the exports, judged as an outsider would:
// every answer is read back with KLSOLUTION and the problem with the query
// exports, and the row and bound feasibility, the dual residual
// d - (c + Qx - A'y), the signs of the reduced costs, the gap and the
// objective c'x + x'Qx/2 are recomputed from it in the caller's terms.
// - every Netlib LP with option b, presolve on and off: optimal, at the
//   published optimum to relative 1e-6, residuals below 1e-6;
// - every infeasible LP with option b: never optimal;
// - every convex QP under the default controls (IALG 1 runs the barrier for
//   a quadratic objective): optimal at the published optimum;
// - a non-convex QP: no optimum claimed, and a message says why;
// - the same answer run after run and whatever CACHE_SIZE says.
// The cases that fail are gathered into one table printed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "barrier_solution_check.h"
#include "klsol32.h"
#include "runtime/controls.h"
#include "solve/barrier_front.h"
#include "solve/barrier_verdict.h"
#include "simplex/caller_solution_check.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::Measures;
using kltest::kResidualTolerance;
using kltest::measure;
using kltest::read_q;

constexpr double kObjectiveTolerance = 1e-6;  // relative, as the published optima
constexpr double kReportedObjective = 1e-9;   // objval against c'x + x'Qx/2 of the returned x
constexpr double kRepeatTolerance = 1e-9;     // run to run and across CACHE_SIZE
constexpr int32_t kOptimal = 1;
constexpr int32_t kInfeasible = 2;
constexpr int32_t kUnbounded = 5;

// One answer as the table at the end shows it.
struct Outcome {
  int32_t call_status = 0;
  int32_t lp_status = 0;
  double objective = 0.0;
  double objective_error = 0.0;  // relative, against the published optimum
  Measures measures;
  bool open = false;  // an open case that ended short of a verified optimum
};

std::map<std::string, Outcome>& failures() {
  static std::map<std::string, Outcome> table;
  return table;
}

void print_failures() {
  if (failures().empty()) return;
  std::printf("\nBarrier cases that failed\n%-24s %5s %4s %18s %10s %10s %10s %10s %10s %10s\n", "case", "call",
              "lp", "objective", "obj error", "row", "bound", "dual", "dual sign", "gap");
  for (const auto& [name, o] : failures()) {
    const Measures& m = o.measures;
    std::printf("%-24s %5d %4d %18.10g %10.2e %10.2e %10.2e %10.2e %10.2e %10.2e\n", name.c_str(), o.call_status,
                o.lp_status, o.objective, o.objective_error, m.row, m.bound, m.dual, m.dual_sign, m.gap);
  }
  std::fflush(stdout);
}

// Reads the problem into the session, naming it into dir so that the
// solution file is written there and never beside the data set.
void read_problem(const std::string& file, const kltest::TempDir& dir, const std::string& name) {
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(dir.file(name).c_str()), 0);
  KLSETICV(KLIC_CROSS, 0);
}

// Solves with the letters and checks the answer against the published
// optimum: optimal, at the optimum, every measure within tolerance, and the
// reported objective that of the returned x.
// Problems the barrier does not yet bring to a verified optimum, and why;
// they must still never claim one. None at present.
const std::set<std::string>& open_presolved() {
  static const std::set<std::string> names = {};
  return names;
}
const std::set<std::string>& open_unpresolved() {
  static const std::set<std::string> names = {};
  return names;
}

Outcome solve_and_check(const std::string& label, const char* letters, double published, bool quadratic,
                        bool open = false) {
  Outcome o;
  kl::barrier_verdict_stats.last_measures = kl::BarrierMeasures{};
  kl::barrier_front_stats.last_barrier_status = -99;
  if (std::getenv("KLSOL_BARRIER_LOG")) KLSETICV(KLIC_PRLEV, 1);
  kltest::captured_lines().clear();
  o.call_status = KLMINIM(letters);
  if (std::getenv("KLSOL_BARRIER_LOG"))
    for (const auto& line : kltest::captured_lines()) std::printf("%s\n", line.text.c_str());
  o.lp_status = kltest::int_attribute_value(KLIA_LPSTATUS);
  o.objective = kltest::objective_value();
  o.objective_error = std::fabs(o.objective - published) / std::max(1.0, std::fabs(published));
  kltest::CallerProblem p;
  p.read();
  kltest::CallerSolution s(p.nrows, p.ncols);
  const int32_t fetched = s.fetch();
  // An unfinished open case may have no solution to give.
  if (!open) {
    EXPECT_EQ(fetched, 0);
  }
  o.measures = measure(p, s, read_q(p.ncols, quadratic));
  const bool ok = o.call_status == 0 && o.lp_status == kOptimal && o.objective_error <= kObjectiveTolerance &&
                  o.measures.largest() <= kResidualTolerance &&
                  std::fabs(o.objective - o.measures.objective) <= kReportedObjective * (1.0 + std::fabs(o.objective));
  if (!ok) failures()[label] = o;
  // One line per case for the record: the barrier's status and iterations,
  // and the front end's own check of its last optimum (rows and their
  // bounds, duals and their signs, gap), which refuses what fails it.
  const kl::BarrierMeasures& check = kl::barrier_verdict_stats.last_measures;
  std::printf("[ barrier  ] %-26s lp %d status %3d its %3d obj err %9.2e  check: rows %9.2e bounds %9.2e duals %9.2e "
              "gap %9.2e\n",
              label.c_str(), o.lp_status, kl::barrier_front_stats.last_barrier_status,
              kltest::int_attribute_value(KLIA_BARITER), o.objective_error,
              check.row_residual, check.bound_violation,
              std::max(check.dual_residual, check.dual_infeasibility), check.gap);
  o.open = open && !ok;
  if (o.open) {
    // An open case may end short of an optimum, never at an unverified one.
    EXPECT_NE(o.lp_status, kOptimal) << "claims an optimum it does not hold: " << o.measures.report();
    std::printf("[ open     ] %s: no verified optimum yet, and none claimed\n", label.c_str());
    return o;
  }
  if (open) std::printf("%s now reaches a verified optimum: take it off the open list\n", label.c_str());
  EXPECT_EQ(o.call_status, 0);
  EXPECT_EQ(o.lp_status, kOptimal);
  EXPECT_LE(o.objective_error, kObjectiveTolerance) << "objective " << o.objective << " published " << published;
  EXPECT_LE(o.measures.largest(), kResidualTolerance) << o.measures.report();
  EXPECT_NEAR(o.objective, o.measures.objective, kReportedObjective * (1.0 + std::fabs(o.objective)))
      << "the reported objective is not c'x + x'Qx/2 of the returned x";
  return o;
}

class BarrierData : public kltest::LibrarySession {
 protected:
  static void TearDownTestSuite() { print_failures(); }
  kltest::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Netlib LPs with option b, presolve on (IFPRES default) and off.

struct LpCase {
  std::string problem;
  bool presolve;
};
void PrintTo(const LpCase& c, std::ostream* out) { *out << c.problem << (c.presolve ? " presolved" : ""); }

class BarrierNetlib : public kltest::LibrarySessionOf<::testing::TestWithParam<LpCase>> {
 protected:
  static void TearDownTestSuite() { print_failures(); }
  kltest::TempDir dir_;
};

TEST_P(BarrierNetlib, OptionBReachesThePublishedOptimum) {
  const LpCase c = GetParam();
  KLTEST_REQUIRE_DATA(file, "netlib/" + c.problem + ".mps");
  const std::map<std::string, double> known = kltest::known_objectives();
  ASSERT_EQ(known.count(c.problem), 1U) << c.problem << " has no entry in objectives.csv";
  read_problem(file, dir_, c.problem);
  if (!c.presolve) KLSETICV(KLIC_IFPRES, 0);
  // The barrier alone: no crossover polishes its answer.
  KLSETICV(KLIC_CROSS, 0);
  const bool open = (c.presolve ? open_presolved() : open_unpresolved()).count(c.problem) != 0;
  const int64_t crossovers = kl::barrier_front_stats.crossovers_after_all;
  const Outcome o = solve_and_check(c.problem + (c.presolve ? "" : " (no presolve)"), "b", known.at(c.problem), false, open);
  // Without a crossover there is no basis to give, unless the barrier's
  // point was no verified optimum and the crossover took over. At the
  // published optimum it is one: a right answer is not solved again.
  const bool took_over = kl::barrier_front_stats.crossovers_after_all != crossovers;
  EXPECT_FALSE(took_over) << "the barrier's point was refused by its "
                          << kl::barrier_measure_text(kl::barrier_verdict_stats.last_refused_by);
  EXPECT_EQ(KLGETBASIS(nullptr, nullptr) == 0, took_over);
}

// Every problem of a folder, presolve on and off.
std::vector<LpCase> cases_of(const std::string& folder) {
  std::vector<LpCase> all;
  for (const std::string& name : kltest::mps_problems(folder)) {
    all.push_back({name, true});
    all.push_back({name, false});
  }
  return all;
}

std::string case_name(const ::testing::TestParamInfo<LpCase>& info) {
  std::string name = info.param.problem;
  std::replace(name.begin(), name.end(), '-', '_');
  return name + (info.param.presolve ? "_presolve" : "_no_presolve");
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierNetlib, ::testing::ValuesIn(cases_of("netlib")), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BarrierNetlib);

// ---------------------------------------------------------------------------
// Infeasible LPs: never optimal.

class BarrierInfeasible : public kltest::LibrarySessionOf<::testing::TestWithParam<LpCase>> {
 protected:
  static void TearDownTestSuite() { print_failures(); }
  kltest::TempDir dir_;
};

TEST_P(BarrierInfeasible, OptionBNeverClaimsAnOptimum) {
  const std::string name = GetParam().problem;
  KLTEST_REQUIRE_DATA(file, "infeas/" + name + ".mps");
  read_problem(file, dir_, name);
  // Without presolve the barrier itself must find the infeasibility.
  if (!GetParam().presolve) KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_CROSS, 0);
  Outcome o;
  o.call_status = KLMINIM("b");
  o.lp_status = kltest::int_attribute_value(KLIA_LPSTATUS);
  o.objective = kltest::objective_value();
  const bool verdict = o.lp_status == kInfeasible || o.lp_status == kUnbounded;
  if (!verdict) failures()["infeasible " + name + (GetParam().presolve ? "" : " (no presolve)")] = o;
  EXPECT_NE(o.lp_status, kOptimal);
  EXPECT_TRUE(verdict) << "lp_status " << o.lp_status << ", call status " << o.call_status;
}

INSTANTIATE_TEST_SUITE_P(Infeas, BarrierInfeasible, ::testing::ValuesIn(cases_of("infeas")), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BarrierInfeasible);

// ---------------------------------------------------------------------------
// Convex QPs under the default controls.

class BarrierQp : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  static void TearDownTestSuite() { print_failures(); }
  kltest::TempDir dir_;
};

TEST_P(BarrierQp, DefaultControlsReachThePublishedOptimum) {
  const std::string name = GetParam();
  KLTEST_REQUIRE_DATA(source, "qp/" + name + ".qps");
  const std::map<std::string, double> known = kltest::known_objectives("qp");
  ASSERT_EQ(known.count(name), 1U);
  // Read from a copy: the solution file is written beside the problem.
  std::filesystem::copy_file(source, dir_.file(name + ".qps"));
  ASSERT_EQ(KLINPUT(dir_.file(name).c_str()), 0);
  // A quadratic objective gets no crossover by default; said here so that
  // the barrier alone stays under test whatever that default becomes.
  KLSETICV(KLIC_CROSS, 0);
  const Outcome o = solve_and_check("qp " + name, "", known.at(name), true, open_unpresolved().count(name) != 0);
}

INSTANTIATE_TEST_SUITE_P(Qp, BarrierQp,
                         ::testing::Values("cvxqp1_s", "dual1", "genhs28", "hs118", "hs21", "hs35", "hs76",
                                           "lotschd", "qadlittl", "qafiro", "qpcblend", "qptest", "qrecipe",
                                           "qsc205", "qscagr7", "qshare1b", "tame", "zecevic2"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---------------------------------------------------------------------------
// A non-convex QP: min -x0^2 - x1^2 + x0 + x1 over 0 <= x <= 1 with
// x0 + x1 <= 1.5. Its stationary points are no optimum; the call must not
// claim one, and must say what it ended with.

TEST_F(BarrierData, NonConvexQuadraticFailsCleanly) {
  const char types[] = "L";
  const double rhs[] = {1.5};
  const double cost[] = {1.0, 1.0};
  const int32_t starts[] = {0, 1, 2};
  const int32_t rows[] = {0, 0};
  const double values[] = {1.0, 1.0};
  const double lower[] = {0.0, 0.0};
  const double upper[] = {1.0, 1.0};
  const int32_t q1[] = {0, 1};
  const int32_t q2[] = {0, 1};
  const double qv[] = {-2.0, -2.0};
  ASSERT_EQ(KLLOADQPROB(dir_.file("nonconvex").c_str(), 2, 1, types, rhs, nullptr, cost, starts, nullptr, rows, values,
                     lower, upper, 2, q1, q2, qv),
            0);
  kltest::captured_lines().clear();
  const int32_t status = KLMINIM("");
  const int32_t lp_status = kltest::int_attribute_value(KLIA_LPSTATUS);
  EXPECT_NE(lp_status, kOptimal) << "call status " << status;
  EXPECT_NE(status, 0);
  EXPECT_TRUE(kltest::any_line_contains("not convex"));
  // A convex objective over the same rows is solved as usual.
  const double convex[] = {2.0, 2.0};
  ASSERT_EQ(KLLOADQPROB(dir_.file("convex").c_str(), 2, 1, types, rhs, nullptr, cost, starts, nullptr, rows, values,
                        lower, upper, 2, q1, q2, convex),
            0);
  EXPECT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
  EXPECT_NEAR(kltest::objective_value(), 0.0, 1e-7);
}

// ---------------------------------------------------------------------------
// The same answer run after run, and across CACHE_SIZE values.

std::vector<double> solve_values(const std::string& file, const kltest::TempDir& dir, const std::string& name,
                                 const char* letters, int32_t cache_size) {
  EXPECT_EQ(KLINPUT(file.c_str()), 0);
  EXPECT_EQ(KLSETPROB(dir.file(name).c_str()), 0);
  KLSETICV(KLIC_CACHE_SIZE, cache_size);
  KLSETICV(KLIC_CROSS, 0);
  EXPECT_EQ(KLMINIM(letters), 0);
  kltest::CallerProblem p;
  p.read();
  kltest::CallerSolution s(p.nrows, p.ncols);
  EXPECT_EQ(s.fetch(), 0);
  std::vector<double> all = s.x;
  all.insert(all.end(), s.dual.begin(), s.dual.end());
  all.insert(all.end(), s.reduced_cost.begin(), s.reduced_cost.end());
  all.push_back(kltest::objective_value());
  return all;
}

TEST_F(BarrierData, AnswersRepeatAndDoNotDependOnTheCacheSize) {
  bool any = false;
  for (const char* relative : {"netlib/afiro.mps", "netlib/adlittle.mps", "netlib/bandm.mps", "netlib/scfxm1.mps",
                               "qp/qafiro.qps", "qp/cvxqp1_s.qps"}) {
    const std::string file = kltest::data_file(relative);
    if (file.empty()) continue;
    any = true;
    SCOPED_TRACE(relative);
    const std::string name = std::filesystem::path(relative).stem().string();
    const std::vector<double> first = solve_values(file, dir_, name, "b", 0);
    for (const int32_t cache : {0, 32, 256, 1024, 8192}) {
      SCOPED_TRACE("CACHE_SIZE " + std::to_string(cache));
      const std::vector<double> again = solve_values(file, dir_, name, "b", cache);
      ASSERT_EQ(again.size(), first.size());
      double largest = 0.0;
      for (size_t k = 0; k < first.size(); ++k)
        largest = std::max(largest, std::fabs(again[k] - first[k]) / (1.0 + std::fabs(first[k])));
      if (cache == 0) {
        EXPECT_EQ(largest, 0.0) << "a second run differs";
      } else {
        EXPECT_LE(largest, kRepeatTolerance);
      }
    }
  }
  if (!any) GTEST_SKIP() << "problem data not found in " << kltest::data_dir() << " (set KLSOL_DATA)";
}

}  // namespace
