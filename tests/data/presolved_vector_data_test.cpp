// The vector a caller reads back after a presolved global search, where
// the rows and columns that presolve removed get their values from the
// undo of its records. The searches of slackcol and p0033, whose presolved
// rows bind where the loaded ones do not, and of wideint, whose presolved
// rows over integers have fractional divisors and right-hand sides of 6e5,
// return with presolve on and off vectors that hold every bound and row to
// 1e-9.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "klsol32.h"
#include "primal_vector_check.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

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
                                           SearchCase{"miplib3/p0033.mps", 1, 3089.0},
                                           SearchCase{"regress/wideint.mps", 0, -16137.0},
                                           SearchCase{"regress/wideint.mps", 1, -16137.0}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) {
                           return std::filesystem::path(info.param.file).stem().string() +
                                  (info.param.ifpres != 0 ? "_presolved" : "");
                         });

}  // namespace
