// The phase 1 in 113-bit arithmetic: small problems made by hand whose
// feasibility turns on rows parted by less than a double's rounding, the
// kinds of rows and bounds, the infinite value as a limit on every column,
// and generated LPs whose verdict the doubles could not reach.
#include "solve/extended_feasibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "factor/starting_basis.h"
#include "klsol32.h"
#include "problem/store.h"
#include "simplex/small_lps.h"
#include "solve/optimum_check.h"
#include "support/random_differential.h"

namespace {

using namespace kl;

constexpr double kNone = 1e20;

// Rows a x + s = rhs, slack bounds from the row's kind as the library
// stores them: L [0, inf), G (-inf, 0], E [0, 0].
DenseFeasibilityProblem dense(int32_t rows, int32_t cols, std::vector<double> a, std::vector<double> rhs,
                              const std::string& kinds, std::vector<double> col_lower, std::vector<double> col_upper) {
  DenseFeasibilityProblem p;
  p.rows = rows;
  p.cols = cols;
  p.a = std::move(a);
  p.rhs = std::move(rhs);
  for (const char k : kinds) {
    p.slack_lower.push_back(k == 'G' ? -kNone : 0.0);
    p.slack_upper.push_back(k == 'L' ? kNone : 0.0);
  }
  p.col_lower = std::move(col_lower);
  p.col_upper = std::move(col_upper);
  p.col_limit.assign(static_cast<size_t>(cols), kNone);
  return p;
}

// x - y - e w = 0, x - y = 1 and y - w = 0 over free x, y, w: the first two
// part by e w alone, and meet only at w = y = 1/e. With e = 2^-60 the point
// lies at 1.2e18, within the infinite value; with e = 2^-70 at 1.2e21,
// beyond it; with e = 0 nowhere. A double's rounding of 1 is 2^-52.
DenseFeasibilityProblem nearly_parallel(double e) {
  return dense(3, 3, {1, -1, -e, 1, -1, 0, 0, 1, -1}, {0, 1, 0}, "EEE", {-kNone, -kNone, -kNone},
               {kNone, kNone, kNone});
}

TEST(ExtendedFeasibility, DecidesWhatTheDoublesCannot) {
  struct Case {
    const char* name;
    DenseFeasibilityProblem problem;
    ExtendedFeasibility verdict;
    double largest;  // of the point, where feasible (0: not looked at)
  };
  const Case cases[] = {
      {"rows parallel to 2^-60, met at 1.2e18", nearly_parallel(std::ldexp(1.0, -60)), ExtendedFeasibility::kFeasible,
       std::ldexp(1.0, 60)},
      {"rows parallel to 2^-70, met only beyond the infinite value", nearly_parallel(std::ldexp(1.0, -70)),
       ExtendedFeasibility::kInfeasible, 0},
      {"parallel rows", nearly_parallel(0), ExtendedFeasibility::kInfeasible, 0},
      // x + y <= 1, x + y >= 1 + 2^-52 over x, y >= 0.
      {"a gap of one rounding of a double",
       dense(2, 2, {1, 1, 1, 1}, {1, 1 + std::ldexp(1.0, -52)}, "LG", {0, 0}, {kNone, kNone}),
       ExtendedFeasibility::kInfeasible, 0},
      {"touching rows", dense(2, 2, {1, 1, 1, 1}, {1, 1}, "LG", {0, 0}, {kNone, kNone}), ExtendedFeasibility::kFeasible,
       1},
      // 2x + 3y = 7 with x in [0, 1], y in [0, 1]: 5 at most.
      {"bounds that cannot reach the row", dense(1, 2, {2, 3}, {7}, "E", {0, 0}, {1, 1}),
       ExtendedFeasibility::kInfeasible, 0},
      {"upper bounds only, a row met below zero", dense(1, 2, {1, 1}, {-5}, "E", {-kNone, -kNone}, {-1, -1}),
       ExtendedFeasibility::kFeasible, 0},
      {"crossed bounds", dense(1, 1, {1}, {0}, "L", {2}, {1}), ExtendedFeasibility::kInfeasible, 0},
      {"no rows", dense(0, 2, {}, {}, "", {0, -3}, {1, kNone}), ExtendedFeasibility::kFeasible, 0},
  };
  for (const Case& c : cases) {
    const ExtendedFeasibilityResult r = decide_feasibility(c.problem);
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    if (c.largest > 0 && r.verdict == ExtendedFeasibility::kFeasible) {
      EXPECT_NEAR(r.largest_value, c.largest, 1e-12 * c.largest) << c.name;
    }
  }
}

TEST(ExtendedFeasibility, ARangedRowIsHeldOnBothSides) {
  // x in [-1, 2] within a row 1 <= 3x <= 1.5 (a slack between 0 and 0.5 on
  // rhs 1.5), then the same row asked to reach 7.
  DenseFeasibilityProblem p = dense(1, 1, {3}, {1.5}, "L", {-1}, {2});
  p.slack_upper = {0.5};
  EXPECT_EQ(decide_feasibility(p).verdict, ExtendedFeasibility::kFeasible);
  p.rhs = {7.5};
  EXPECT_EQ(decide_feasibility(p).verdict, ExtendedFeasibility::kInfeasible);
}

TEST(ExtendedFeasibility, LeavesTooLargeAProblemUndecided) {
  const int32_t n = 100;
  DenseFeasibilityProblem p = dense(n, n, std::vector<double>(static_cast<size_t>(n * n), 1.0),
                                    std::vector<double>(static_cast<size_t>(n), 1.0), std::string(n, 'L'),
                                    std::vector<double>(n, 0.0), std::vector<double>(n, kNone));
  EXPECT_EQ(decide_feasibility(p).verdict, ExtendedFeasibility::kNotDecided);
}

class ExtendedFeasibilityOfLoaded : public kltest::LpSession {};

// Generated LPs by an exact solve: 240098 {8,10} is feasible only at values
// of 2.3e18 (its rows part by 1e-17 of their entries), 231064 {7,9} and
// 180502 {8,10} only beyond the infinite value; 270344 {8,10} and 210429
// {7,9} are infeasible, by 0.0087 and 0.60 of their limits, with proofs in
// doubles that reach as far as the first one's.
TEST_F(ExtendedFeasibilityOfLoaded, TellsApartWhatTheDoublesCannot) {
  using kldiff::Kind;
  struct Case {
    kldiff::Size size;
    uint64_t seed;
    ExtendedFeasibility verdict;
  };
  const Case cases[] = {{{8, 10}, 240098, ExtendedFeasibility::kFeasible},
                        {{7, 9}, 231064, ExtendedFeasibility::kInfeasible},
                        {{8, 10}, 180502, ExtendedFeasibility::kInfeasible},
                        {{8, 10}, 270344, ExtendedFeasibility::kInfeasible},
                        {{7, 9}, 210429, ExtendedFeasibility::kInfeasible}};
  for (const Case& c : cases) {
    const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, c.seed, c.size);
    ASSERT_EQ(kldiff::load(p, dir.file("lp").c_str()), 0) << c.seed;
    const ExtendedFeasibilityResult r = current_problem_feasibility();
    EXPECT_EQ(r.verdict, c.verdict) << c.seed << " after " << r.steps << " steps, largest " << r.largest_value;
  }
}

// Widened by a tolerance t, each limit moves out by t x max(1, |limit|):
// the problem is then feasible exactly where a point within t of every row
// and bound exists. x + y <= 1000 against x + y >= 1000 + g is met within
// t = 1e-6 of both limits where g is 2e-3 at most; a column bounded above
// by -g within a row x >= 0, where g is 2e-6 at most (a limit under 1 is
// measured in units).
TEST_F(ExtendedFeasibilityOfLoaded, WidenedByTheToleranceFindsOnlyPointsWithinIt) {
  struct Case {
    const char* name;
    kltest::Problem problem;
    ExtendedFeasibility widened;
  };
  // Rows x + y of these types and limits; a single row has the one
  // column x, free below and bounded above by `upper`.
  const auto problem = [](const std::string& types, std::vector<double> rhs, double upper) {
    kltest::Problem p;
    p.row_types = types;
    p.rhs = std::move(rhs);
    for (int32_t j = 0; j < (types.size() > 1 ? 2 : 1); ++j) {
      kltest::Column c;
      for (int32_t i = 0; i < static_cast<int32_t>(types.size()); ++i) c.entries.emplace_back(i, 1.0);
      if (types.size() == 1) {
        c.lower = -kNone;
        c.upper = upper;
      }
      p.columns.push_back(c);
    }
    return p;
  };
  const auto apart = [&problem](double g) { return problem("LG", {1000, 1000 + g}, 0.0); };
  const Case cases[] = {
      {"rows 1.5e-3 apart, each within 1e-6 of 1000 at the middle", apart(1.5e-3), ExtendedFeasibility::kFeasible},
      {"rows 3e-3 apart", apart(3e-3), ExtendedFeasibility::kInfeasible},
      {"a bound 1.5e-6 beyond a row", problem("G", {0}, -1.5e-6), ExtendedFeasibility::kFeasible},
      {"a bound 3e-6 beyond a row", problem("G", {0}, -3e-6), ExtendedFeasibility::kInfeasible},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.problem), 0) << c.name;
    EXPECT_EQ(current_problem_feasibility().verdict, ExtendedFeasibility::kInfeasible) << c.name;
    EXPECT_EQ(current_problem_feasibility(1e-6).verdict, c.widened) << c.name;
  }
}

// Scaled LP 550974 {8,10} is infeasible as stored, by the rounding of its
// data, and its optimum holds every row within the tolerance; 550124 {7,9}
// misses a row by 29% of its limit at best.
TEST_F(ExtendedFeasibilityOfLoaded, InfeasibleAsStoredIsNotInfeasibleBeyondTheTolerance) {
  struct Case {
    kldiff::Size size;
    uint64_t seed;
    ExtendedFeasibility widened;
  };
  for (const Case& c : {Case{{8, 10}, 550974, ExtendedFeasibility::kFeasible},
                        Case{{7, 9}, 550124, ExtendedFeasibility::kInfeasible}}) {
    const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, c.seed, c.size);
    ASSERT_EQ(kldiff::load(p, dir.file("lp").c_str()), 0) << c.seed;
    EXPECT_EQ(current_problem_feasibility().verdict, ExtendedFeasibility::kInfeasible) << c.seed;
    EXPECT_EQ(current_problem_feasibility(1e-6).verdict, c.widened) << c.seed;
  }
}

// The vertex a widened phase 1 ends at, put in the library's basis. With
// room for the basic positions only, its nonbasic ones on the limits as
// stored, its point holds them to that room: rows x + y <= 1000 and
// x + y >= 1000.0004 are met within 0.5e-6 of 1000 with one row on its
// limit, and so is scaled LP 550974 {8,10}, infeasible as stored. A
// column on its bound moves into its room to become basic there:
// 1.08e6 x <= -0.083 with x >= 0 is met at x = -7.7e-8. With the limits
// moved instead, the nonbasic positions sit on the moved limits, and on
// 550974 the point as stored misses a row by 3.4e-4 (the vertex every
// simplex run without presolve stops at).
TEST_F(ExtendedFeasibilityOfLoaded, ItsVertexWithRoomHoldsTheLimitsAsStored) {
  const double room = 0.5e-6;
  const auto vertex_misses = [](const ExtendedFeasibilityResult& r) {
    EXPECT_TRUE(set_basis(r.basic, r.at_upper));
    normalise_status_flags();
    reinvert_and_recompute();
    const OptimumCheck c = check_optimum();
    return std::max(c.row, c.bound);
  };
  kltest::Problem apart;
  apart.row_types = "LG";
  apart.rhs = {1000, 1000.0004};
  for (int32_t j = 0; j < 2; ++j) apart.columns.push_back(kltest::Column{{{0, 1.0}, {1, 1.0}}});
  ASSERT_EQ(load(apart), 0);
  ExtendedFeasibilityResult r = current_problem_feasibility(room, Widening::kBasicRoom);
  ASSERT_EQ(r.verdict, ExtendedFeasibility::kFeasible);
  ASSERT_EQ(r.basic.size(), 2u);
  EXPECT_LE(vertex_misses(r), room);

  kltest::Problem below;
  below.row_types = "L";
  below.rhs = {-0.083};
  below.columns.push_back(kltest::Column{{{0, 1.08e6}}});
  ASSERT_EQ(load(below), 0);
  r = current_problem_feasibility(room, Widening::kBasicRoom);
  ASSERT_EQ(r.verdict, ExtendedFeasibility::kFeasible);
  EXPECT_EQ(r.basic, std::vector<int32_t>{store.first_col});
  EXPECT_LE(vertex_misses(r), room);

  const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, 550974, {8, 10});
  ASSERT_EQ(kldiff::load(p, dir.file("lp").c_str()), 0);
  r = current_problem_feasibility(room, Widening::kBasicRoom);
  ASSERT_EQ(r.verdict, ExtendedFeasibility::kFeasible);
  EXPECT_LE(vertex_misses(r), 1e-6);
  r = current_problem_feasibility(room, Widening::kLimits);
  ASSERT_EQ(r.verdict, ExtendedFeasibility::kFeasible);
  EXPECT_GT(vertex_misses(r), 1e-4);
}

}  // namespace
