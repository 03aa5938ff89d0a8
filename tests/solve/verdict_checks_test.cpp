// Verdicts judged before they stand: "unbounded" only along a ray of the
// problem as the caller gave it, "optimal" only within the library's
// infinity. Small fixtures show each fault; seeds of the scaled LPs (data
// over 1e-7..1e7, tests/support/random_differential.h) carry the cases the
// long run met, with the verdict an exact rational solve gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "klsol32.h"
#include "simplex/small_lps.h"
#include "solve/lp_driver.h"
#include "solve/verdict_checks.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/random_differential.h"

namespace {

using namespace kl;
using namespace kltest;

// min -x0 subject to a x0 + x1 <= b, x >= 0: the optimum is -b / a at
// x0 = b / a, however small a.
Problem one_row(double a, double b) {
  Problem p;
  p.row_types = "L";
  p.rhs = {b};
  p.columns = {{{{0, a}}, 0, kInf, -1.0}, {{{0, 1.0}}, 0, kInf, 0.0}};
  return p;
}

const char* const kLetters[] = {"", "p", "d", "b"};

class Verdicts : public LpSession {
 protected:
  void SetUp() override {
    LpSession::SetUp();
    verdict_check_stats = VerdictCheckStats{};
  }
  // Minimises p with presolve on or off and the option letters given.
  void minimise(const Problem& p, bool presolve, const char* letters) {
    ASSERT_EQ(load(p), 0);
    KLSETICV(KLIC_IFPRES, presolve ? 1 : 0);
    captured_lines().clear();
    verdict_check_stats = VerdictCheckStats{};
    ASSERT_EQ(KLMINIM(letters), 0);
  }
};

// An optimum whose objective lies at or beyond the infinity (1e20) is no
// answer: values of that size are infinite to the library. Every method
// called -1e21 optimal; judged again from a slack basis it is the same, so
// the run is unfinished. One within the infinity stands.
TEST_F(Verdicts, OptimumBeyondTheInfinityIsNoAnswer) {
  const struct {
    const char* name;
    double rhs;
    int32_t status;
  } cases[] = {{"beyond", 1e13, LP_UNFINISHED}, {"within", 1e11, LP_OPTIMAL}};
  for (const auto& c : cases) {
    for (const bool presolve : {false, true}) {
      for (const char* letters : kLetters) {
        SCOPED_TRACE(std::string(c.name) + (presolve ? ", presolve" : "") + ", letters '" + letters + "'");
        minimise(one_row(1e-8, c.rhs), presolve, letters);
        EXPECT_EQ(int_attribute_value(ATTR_LP_STATUS), c.status);
        const bool beyond = c.status == LP_UNFINISHED;
        // Found, and found again after the primal from a slack basis.
        EXPECT_EQ(verdict_check_stats.optima_beyond_infinity, beyond ? 2 : 0);
        EXPECT_EQ(any_line_contains("lies at or beyond the infinite value again: the run is unfinished"), beyond);
        if (!beyond) {
          EXPECT_NEAR(objective_value(), -1e19, 1e10);
        }
      }
    }
  }
}

// What is wrong with x, or empty: a bound broken by more than ZTOLZE of
// max(1, |bound|), or a row's limit by more than 1e-9 of its terms
// sum |a_ij x_j| plus ZTOLZE of max(1, |limit|). Optima of 1e12 and more
// sum terms far larger than their limits, whose rounding alone breaks a
// limit by more than ZTOLZE of itself.
std::string point_fault(const kldiff::Instance& p, const std::vector<double>& x) {
  constexpr double kZtolze = 1e-6;
  constexpr double kTermsShare = 1e-9;
  std::string fault;
  // Whether v lies below the finite limit lo (or above the finite up) by
  // more than `allowed` and ZTOLZE of the limit.
  const auto outside = [&](double v, double lo, double up, double allowed) {
    return (lo > -kInf && v < lo - allowed - kZtolze * std::max(1.0, std::fabs(lo))) ||
           (up < kInf && v > up + allowed + kZtolze * std::max(1.0, std::fabs(up)));
  };
  for (int j = 0; j < p.ncols(); ++j) {
    const auto u = static_cast<size_t>(j);
    if (outside(x[u], p.lower[u], p.upper[u], 0.0)) fault += " column " + std::to_string(j);
  }
  std::vector<double> activity(static_cast<size_t>(p.nrows()), 0.0), terms(activity.size(), 0.0);
  for (int j = 0; j < p.ncols(); ++j)
    for (const auto& [r, v] : p.columns[static_cast<size_t>(j)]) {
      activity[static_cast<size_t>(r)] += v * x[static_cast<size_t>(j)];
      terms[static_cast<size_t>(r)] += std::fabs(v * x[static_cast<size_t>(j)]);
    }
  for (int i = 0; i < p.nrows(); ++i) {
    const auto u = static_cast<size_t>(i);
    const char t = p.row_types[u];
    const double b = p.rhs[u];
    const double lo = t == 'E' || t == 'G' ? b : t == 'R' ? b - std::fabs(p.ranges[u]) : -kInf;
    const double up = t == 'E' || t == 'L' || t == 'R' ? b : kInf;
    if (outside(activity[u], lo, up, kTermsShare * terms[u])) fault += " row " + std::to_string(i);
  }
  return fault;
}

// Every method but a re-read of the written MPS file (whose writer rounds
// values within ZTOLZE of 0 to 0) on a scaled LP of the random differential
// check, or those with presolve only, each optimum's point checked against
// the problem.
void expect_every_method(uint64_t seed, const std::string& dir, kldiff::Verdict verdict, double optimum = 0.0,
                         bool presolve_only = false) {
  const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, seed);
  for (const kldiff::Method& m : kldiff::methods(kldiff::Kind::lp)) {
    if (m.reread || (presolve_only && !m.presolve)) continue;
    const kldiff::Answer a = kldiff::solve(p, m, dir + "/rdiff");
    SCOPED_TRACE("scaled LP " + std::to_string(seed) + " by " + m.name + ": " + a.note);
    EXPECT_STREQ(kldiff::verdict_name(a.verdict), kldiff::verdict_name(verdict));
    if (verdict != kldiff::Verdict::optimal || a.verdict != verdict) continue;
    // Rows hold to ZTOLZE of their limits in the optimiser's scaled terms,
    // which moves an optimum of 1e18 by up to some 1e-5 of itself.
    EXPECT_NEAR(a.objective, optimum, 1e-4 * std::fabs(optimum));
    EXPECT_EQ(point_fault(p, a.x), "");
  }
}

// Bounded scaled LPs, with their optima as an exact rational solve gives
// them, that some or all methods called unbounded. The direction behind
// the verdict ran out of a bound through an entry of the solved column that
// the ratio test's passes left out, beside entries twelve orders larger
// (412, 1001, 1361, 2134, 2671), or that the iteration's solves dropped
// below ZTETA while a row balanced only with it (1467); without presolve
// alone (699, 3081; and 466 by the dual and the barrier).
TEST_F(Verdicts, BoundedScaledLpsAreSolved) {
  const struct {
    uint64_t seed;
    double optimum;
  } cases[] = {{412, -5.110923265e15}, {466, 3.250359462e11},  {699, -7.47325653e15},
               {1001, -2.728157417e13}, {1361, -202796.7724},   {1467, -5.17889277e18},
               {2134, -3.180383388e10}, {2671, -1.346655666e13}, {3081, -7178484.83}};
  for (const auto& c : cases) expect_every_method(c.seed, dir.path(), kldiff::Verdict::optimal, c.optimum);
}

// Unbounded scaled LPs, as an exact rational solve finds them, whose rays
// run through entries of every size: the ray check must let them stand.
// (A peer program calls several of them optimal.) Where the simplex
// stopped on a direction that is no ray, judged again it finds one that is
// (1935 and 21 after the dual; 2239 and 2916 through their rows' balance
// of 1e-15 entries).
TEST_F(Verdicts, RaysOfScaledLpsStand) {
  for (const uint64_t seed : {21, 451, 465, 537, 725, 910, 966, 1935, 2239, 2389, 2390, 2916})
    expect_every_method(seed, dir.path(), kldiff::Verdict::unbounded);
}

// Scaled LPs that presolve calls infeasible, each solved by the simplex on
// the problem as loaded. Its optimum overturns the verdict: feasible as
// an exact rational solve finds it (7788), or within the tolerances, a
// contradiction of less than ZTOLZE of the rows' terms (4666, 9192). Where
// the simplex ends without a verdict, its last point far outside the rows
// (an optimum the check refused), presolve's verdict stands, as the exact
// solve agrees (3631, 4386, 4461). 5236 is infeasible in exact arithmetic
// but feasible once its limits are widened by 1e-9 of themselves: within
// the tolerances either answer is right. The judges' points miss only the
// bound of a column its rows pin through their rounding; put on that
// bound, the point holds every row to the tolerance, and it is optimal.
TEST_F(Verdicts, PresolveInfeasibleVerdictsAreJudgedAsLoaded) {
  const struct {
    uint64_t seed;
    kldiff::Verdict verdict;
    double optimum;
  } cases[] = {{7788, kldiff::Verdict::optimal, -12639223.7},  {4666, kldiff::Verdict::optimal, -4568.56045},
               {9192, kldiff::Verdict::optimal, 13298.2089},   {3631, kldiff::Verdict::infeasible, 0.0},
               {4386, kldiff::Verdict::infeasible, 0.0},        {4461, kldiff::Verdict::infeasible, 0.0},
               {5236, kldiff::Verdict::optimal, -1.592013688}};
  for (const auto& c : cases)
    expect_every_method(c.seed, dir.path(), c.verdict, c.optimum, c.verdict != kldiff::Verdict::optimal);
}

// A scaled LP whose optimum, exactly, is 1.17e24: beyond the infinity, so
// every method leaves it unfinished. It was called unbounded.
TEST_F(Verdicts, ScaledLpWithAnOptimumBeyondTheInfinity) {
  expect_every_method(3214, dir.path(), kldiff::Verdict::unfinished);
}

}  // namespace
