// The caller's limits and what a solve leaves for the next one, on the
// problems where each went wrong:
// - a barrier run at its iteration limit MAXITER, with no crossover to
//   follow (a QP, or CROSS 0), ends there, unfinished (message 88): no
//   judge goes on from its point past the limit the caller set;
// - scorpion maximised, solved by one method and then by another, ends as a
//   fresh load solved by the second does ("unbounded"): the first run's
//   phase 1 mode must not carry into the second's;
// - after a presolved global search the counts answer about the problem as
//   loaded, so that arrays sized from them take the solution, the basis and
//   the queries; KLGETMAP alone speaks of the presolved positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

using kltest::int_attribute_value;

constexpr int32_t kOptimal = 1;
constexpr int32_t kUnfinished = 4;
constexpr int32_t kUnbounded = 5;

class LimitsAndSolveAgain : public kltest::LibrarySessionInDir {
 protected:
  void load(const std::string& path) {
    ASSERT_EQ(KLINPUT(path.c_str()), 0);
    ASSERT_EQ(KLSETPROB(dir_.file("p").c_str()), 0);
  }
};

TEST_F(LimitsAndSolveAgain, BarrierIterationLimitIsTheCallersStop) {
  struct Case {
    const char* file;
    const char* options;
    int32_t cross;  // -1: as the problem decides
    int32_t presolve;
  };
  const Case cases[] = {
      {"regress/boxedqp.mps", "", -1, 1},  {"regress/boxedqp.mps", "b", -1, 0}, {"qp/hs21.qps", "", -1, 1},
      {"qp/hs21.qps", "b", -1, 0},         {"netlib/e226.mps", "b", 0, 1},      {"netlib/e226.mps", "b", 0, 0},
      {"netlib/afiro.mps", "b", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " '" + c.options + "' CROSS " + std::to_string(c.cross) + " IFPRES " +
                 std::to_string(c.presolve));
    KLTEST_REQUIRE_DATA(path, c.file);
    ASSERT_NO_FATAL_FAILURE(load(path));
    KLSETICV(KLIC_IFPRES, c.presolve);
    if (c.cross >= 0) KLSETICV(KLIC_CROSS, c.cross);
    KLSETICV(KLIC_MAXITER, 2);
    kltest::captured_lines().clear();
    ASSERT_EQ(KLMINIM(c.options), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), kUnfinished);
    EXPECT_TRUE(kltest::any_line_contains("Iteration limit reached"));
    EXPECT_FALSE(kltest::any_line_contains("judged again"));
    EXPECT_FALSE(kltest::any_line_contains("Crossover"));
    // The limit lifted, the same problem solves to its optimum.
    KLSETICV(KLIC_MAXITER, 200);
    ASSERT_EQ(KLMINIM(c.options), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), kOptimal);
    ASSERT_EQ(KLSETDEFAULT(), 0);
  }
}

TEST_F(LimitsAndSolveAgain, ScorpionMaximisedAgainEndsAsAFreshLoad) {
  KLTEST_REQUIRE_DATA(path, "netlib/scorpion.mps");
  const char* const methods[] = {"", "d", "p", "b"};
  for (const char* second : methods) {
    ASSERT_NO_FATAL_FAILURE(load(path));
    ASSERT_EQ(KLMAXIM(second), 0);
    const int32_t fresh = int_attribute_value(KLIA_LPSTATUS);
    EXPECT_EQ(fresh, kUnbounded) << "fresh by '" << second << "'";
    for (const char* first : methods) {
      SCOPED_TRACE(std::string("by '") + first + "' then by '" + second + "'");
      ASSERT_NO_FATAL_FAILURE(load(path));
      ASSERT_EQ(KLMAXIM(first), 0);
      ASSERT_EQ(KLMAXIM(second), 0);
      EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), fresh);
    }
  }
  // The path the second barrier judge took then, pure phase 1 from a slack
  // basis, asked for from a fresh load: its ray holds.
  ASSERT_NO_FATAL_FAILURE(load(path));
  KLSETICV(KLIC_IFBIGM, 0);
  ASSERT_EQ(KLMAXIM("b"), 0);
  EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), kUnbounded);
}

TEST_F(LimitsAndSolveAgain, CountsAfterAPresolvedSearchAreThoseLoaded) {
  for (const char* file : {"miplib3/p0201.mps", "miplib3/p0033.mps"}) {
    SCOPED_TRACE(file);
    KLTEST_REQUIRE_DATA(path, file);
    ASSERT_NO_FATAL_FAILURE(load(path));
    constexpr int32_t kCounts[] = {KLIA_NROW, KLIA_NSEQ, KLIA_NCOLS, KLIA_NELEM, KLIA_NGLENT, KLIA_NSETS};
    std::vector<int32_t> loaded;
    for (const int32_t n : kCounts) loaded.push_back(int_attribute_value(n));
    const int32_t columns = loaded[2];
    std::vector<double> costs(static_cast<size_t>(columns));
    ASSERT_EQ(KLGETOBJ(costs.data(), 0, columns - 1), 0);

    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_NE(int_attribute_value(KLIA_PROBLEMFLAGS) & 0x4, 0) << "the search's presolved form is not kept";
    for (size_t k = 0; k < std::size(kCounts); ++k)
      EXPECT_EQ(int_attribute_value(kCounts[k]), loaded[k]) << "attribute " << kCounts[k];

    // Arrays sized from the counts read now take what the queries write.
    const int32_t rows_now = int_attribute_value(KLIA_NROW);
    const int32_t columns_now = int_attribute_value(KLIA_NCOLS);
    std::vector<double> x(static_cast<size_t>(columns_now)), slack(static_cast<size_t>(rows_now));
    EXPECT_EQ(KLSOLUTION(x.data(), slack.data(), nullptr, nullptr), 0);
    std::vector<int32_t> row_status(static_cast<size_t>(rows_now)), col_status(static_cast<size_t>(columns_now));
    EXPECT_EQ(KLGETBASIS(row_status.data(), col_status.data()), 0);
    std::vector<double> costs_now(static_cast<size_t>(columns_now));
    ASSERT_EQ(KLGETOBJ(costs_now.data(), 0, columns_now - 1), 0);
    EXPECT_EQ(costs_now, costs);
    double objective = 0.0;
    for (int32_t j = 0; j < columns; ++j) objective += costs[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    double best = 0.0;
    KLGETDPV(KLDA_DINTSL, &best);
    EXPECT_NEAR(objective, best, 1e-6 * (1.0 + std::abs(objective)));

    // KLGETMAP gives each presolved position its position as loaded.
    std::vector<int32_t> map(static_cast<size_t>(int_attribute_value(KLIA_NSEQ)) + 1, -7);
    ASSERT_EQ(KLGETMAP(map.data()), 0);
    EXPECT_EQ(map.back(), -7) << "KLGETMAP wrote past the loaded positions";
    for (const int32_t p : map) {
      if (p != -7) {
        EXPECT_LE(p, int_attribute_value(KLIA_NSEQ));
      }
    }
  }
}

}  // namespace
