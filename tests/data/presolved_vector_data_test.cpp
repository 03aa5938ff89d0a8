// The vector a caller reads back after a presolved solve, where the rows
// and columns that presolve removed get their values from the undo of its
// records. Every Netlib LP under option b with CROSS 0 and the default
// presolve must end optimal, with no basis to say where the removed
// positions rest, and the x and slacks that KLSOLUTION returns must hold
// every bound and row to ZTOLZE relative to max(1, |limit|). The searches
// of slackcol and p0033, whose presolved rows bind where the loaded ones do
// not, return with presolve on and off vectors that hold to 1e-9.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "primal_vector_check.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;

class BarrierVectorAfterPresolve : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  kltest::TempDir dir_;
};

TEST_P(BarrierVectorAfterPresolve, HoldsEveryRowAndBound) {
  const std::string name = GetParam();
  KLTEST_REQUIRE_DATA(source, "netlib/" + name + ".mps");
  const std::string copy = dir_.file(name + ".mps");
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(KLINPUT(dir_.file(name).c_str()), 0);
  KLSETICV(KLIC_CROSS, 0);
  const auto start = std::chrono::steady_clock::now();
  const int32_t call = KLMINIM("b");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int32_t lp_status = kltest::int_attribute_value(KLIA_LPSTATUS);
  double ztolze = 0.0;
  KLGETDCV(KLDC_ZTOLZE, &ztolze);

  kltest::CallerProblem p;
  p.read();
  kltest::CallerSolution s(p.nrows, p.ncols);
  ASSERT_EQ(s.fetch(), 0);
  const kltest::PrimalVectorCheck check = kltest::check_primal_vector(p, s.x, s.slack);
  std::printf("%-10s status %d/%d worst %.2e %s %.2f s\n", name.c_str(), call, lp_status, check.worst,
              check.where.c_str(), seconds);
  EXPECT_EQ(call, 0);
  EXPECT_EQ(lp_status, kOptimal);
  EXPECT_TRUE(check.within(ztolze)) << check.worst << " at " << check.where;
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierVectorAfterPresolve, ::testing::ValuesIn(kltest::mps_problems("netlib")),
                         kltest::problem_test_name);

struct SearchCase {
  std::string file;  // in the data set
  int32_t ifpres = 0;
  double optimum = 0.0;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.file << " IFPRES " << c.ifpres; }

class SearchVectorAfterPresolve : public kltest::LibrarySessionOf<::testing::TestWithParam<SearchCase>> {
 protected:
  kltest::TempDir dir_;
};

TEST_P(SearchVectorAfterPresolve, HoldsEveryRowAndBoundTo1e9) {
  const SearchCase c = GetParam();
  KLTEST_REQUIRE_DATA(source, c.file);
  const std::string stem = std::filesystem::path(c.file).stem().string();
  std::filesystem::copy_file(source, dir_.file(stem + ".mps"), std::filesystem::copy_options::overwrite_existing);
  KLSETICV(KLIC_IFPRES, c.ifpres);
  ASSERT_EQ(KLINPUT(dir_.file(stem).c_str()), 0);
  kltest::CallerProblem p;
  p.read();
  ASSERT_EQ(KLMINIM("g"), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 6);
  double best = 0.0;
  KLGETDPV(KLDA_DINTSL, &best);
  EXPECT_NEAR(best, c.optimum, 1e-9 * std::max(1.0, std::fabs(c.optimum)));
  kltest::CallerSolution s(p.nrows, p.ncols);
  ASSERT_EQ(s.fetch(), 0);
  const kltest::PrimalVectorCheck check = kltest::check_primal_vector(p, s.x, s.slack);
  EXPECT_TRUE(check.within(1e-9)) << check.worst << " at " << check.where;
}

INSTANTIATE_TEST_SUITE_P(Regress, SearchVectorAfterPresolve,
                         ::testing::Values(SearchCase{"regress/slackcol.mps", 0, -34.0},
                                           SearchCase{"regress/slackcol.mps", 1, -34.0},
                                           SearchCase{"miplib3/p0033.mps", 0, 3089.0},
                                           SearchCase{"miplib3/p0033.mps", 1, 3089.0}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) {
                           return std::filesystem::path(info.param.file).stem().string() +
                                  (info.param.ifpres != 0 ? "_presolved" : "");
                         });

}  // namespace
