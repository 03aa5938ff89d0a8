// The primal's quadratic engine on every convex quadratic program of the
// data set. Moving the variables held between their bounds one at a time
// zig-zags across the narrow valleys of some of these objectives for
// hundreds of thousands to tens of millions of iterations (qscagr7,
// qshare1b); minimising over all of them together ends each run within a
// few iterations per row and column, at the published optimum.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "data/quadratic_solution_check.h"
#include "klsol32.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
// Iterations allowed per row and column of the problem.
constexpr int32_t kIterationsPerDimension = 4;

class QpPrimal : public kltest::LibrarySessionOf<::testing::TestWithParam<const char*>> {
 protected:
  kltest::TempDir dir_;
};

TEST_P(QpPrimal, ReachesThePublishedOptimumInFewIterations) {
  const std::string problem = GetParam();
  KLTEST_REQUIRE_DATA(source, "qp/" + problem + ".qps");
  const std::map<std::string, double> known = kltest::known_objectives("qp");
  ASSERT_EQ(known.count(problem), 1U);
  // Read from a copy: the solution file is written beside the problem.
  std::filesystem::copy_file(source, dir_.file(problem + ".qps"));
  ASSERT_EQ(KLINPUT(dir_.file(problem).c_str()), 0);
  const int32_t bound =
      kIterationsPerDimension * (kltest::int_attribute_value(KLIA_NROW) + kltest::int_attribute_value(KLIA_NCOLS));
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_ITRLIM, bound);
  ASSERT_EQ(KLMINIM("p"), 0);
  ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
  EXPECT_LT(kltest::int_attribute_value(KLIA_ITCNT), bound);
  kltest::expect_quadratic_solution(known.at(problem));
}

// From every starting basis the crash can hand over (none, the slack basis
// with its placement, the two passes and the long one), presolved or not:
// phase 1 may end anywhere, and the optimum must still be the problem's,
// within as few iterations as from the default crash (qpcblend, feasible at
// the slack basis, once crept there for 5300 iterations).
// qpcrash is a fixture that the default crash once ended at "optimal"
// after one phase-1 iteration, priced without the quadratic term.
struct CrashCase {
  const char* name;
  const char* file;
  double optimum;  // 0: take the published one of qp/objectives.csv
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class QpPrimalFromCrash : public kltest::LibrarySessionOf<::testing::TestWithParam<CrashCase>> {
 protected:
  kltest::TempDir dir_;
};

TEST_P(QpPrimalFromCrash, EveryCrashReachesThePublishedOptimum) {
  const CrashCase c = GetParam();
  KLTEST_REQUIRE_DATA(source, c.file);
  double optimum = c.optimum;
  if (optimum == 0.0) {
    const std::map<std::string, double> known = kltest::known_objectives("qp");
    ASSERT_EQ(known.count(c.name), 1U);
    optimum = known.at(c.name);
  }
  std::filesystem::copy_file(source, dir_.file(std::string(c.name) + ".qps"));
  for (const int32_t presolve : {1, 0}) {
    for (const int32_t crash : {-1, 0, 1, 2, 10}) {
      SCOPED_TRACE("IFPRES " + std::to_string(presolve) + " ICRASH " + std::to_string(crash));
      ASSERT_EQ(KLINPUT(dir_.file(c.name).c_str()), 0);
      const int32_t dimension = kltest::int_attribute_value(KLIA_NROW) + kltest::int_attribute_value(KLIA_NCOLS);
      KLSETICV(KLIC_IFPRES, presolve);
      KLSETICV(KLIC_ICRASH, crash);
      KLSETICV(KLIC_ITRLIM, kIterationsPerDimension * dimension);
      ASSERT_EQ(KLMINIM("p"), 0);
      EXPECT_LT(kltest::int_attribute_value(KLIA_ITCNT), kIterationsPerDimension * dimension);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      if (kltest::int_attribute_value(KLIA_LPSTATUS) == kOptimal) kltest::expect_quadratic_optimum_within_ztolze(optimum);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Qp, QpPrimalFromCrash,
    ::testing::Values(CrashCase{"cvxqp1_s", "qp/cvxqp1_s.qps", 0.0}, CrashCase{"dual1", "qp/dual1.qps", 0.0},
                      CrashCase{"genhs28", "qp/genhs28.qps", 0.0}, CrashCase{"hs118", "qp/hs118.qps", 0.0},
                      CrashCase{"hs21", "qp/hs21.qps", 0.0}, CrashCase{"hs35", "qp/hs35.qps", 0.0},
                      CrashCase{"hs76", "qp/hs76.qps", 0.0}, CrashCase{"lotschd", "qp/lotschd.qps", 0.0},
                      CrashCase{"qadlittl", "qp/qadlittl.qps", 0.0}, CrashCase{"qafiro", "qp/qafiro.qps", 0.0},
                      CrashCase{"qpcblend", "qp/qpcblend.qps", 0.0}, CrashCase{"qptest", "qp/qptest.qps", 0.0},
                      CrashCase{"qrecipe", "qp/qrecipe.qps", 0.0}, CrashCase{"qsc205", "qp/qsc205.qps", 0.0},
                      CrashCase{"qscagr7", "qp/qscagr7.qps", 0.0}, CrashCase{"qshare1b", "qp/qshare1b.qps", 0.0},
                      CrashCase{"tame", "qp/tame.qps", 0.0}, CrashCase{"zecevic2", "qp/zecevic2.qps", 0.0},
                      CrashCase{"qpcrash", "regress/qpcrash.qps", 8120.9405}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Qp, QpPrimal,
                         ::testing::Values("cvxqp1_s", "dual1", "genhs28", "hs118", "hs21", "hs35", "hs76",
                                           "lotschd", "qadlittl", "qafiro", "qpcblend", "qptest", "qrecipe",
                                           "qsc205", "qscagr7", "qshare1b", "tame", "zecevic2"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
