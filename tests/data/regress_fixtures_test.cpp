// The regression fixtures that showed faults from outside: each solves to
// its published answer with the primal (option p) and the dual (option d),
// and the solution left in memory satisfies the problem; the barrier's
// verdicts on the fixtures it got wrong are the simplex's, every way it
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "klsol32.h"
#include "simplex/caller_solution_check.h"
#include "simplex/lp_solution_checker.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"
#include "support/unbounded_column.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr int32_t kUnbounded = 5;

// What is wrong with the optimum of a minimisation the caller reads back
// (its point, reduced costs and basis), or empty.
std::string caller_optimum_fault() {
  kltest::CallerProblem p;
  p.read();
  kltest::CallerSolution x(p.nrows, p.ncols);
  if (x.fetch() != 0) return "no solution to read";
  return kltest::optimum_fault(p, x, kltest::objective_value(), 1.0, kltest::caller_basis(p));
}

struct Fixture {
  const char* file;
  double objective;
};

// The ways a caller runs a fixture: every method, the barrier with and
// without crossover (CROSS -1: left as it is).
struct Setting {
  const char* options;
  int32_t cross;
};

const Setting kSettings[] = {{"", -1}, {"d", -1}, {"p", -1}, {"b", -1}, {"b", 0}};

class RegressFixture : public kltest::LibrarySession {
 protected:
  void solve(const std::string& file, const char* options) {
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
    ASSERT_EQ(KLSETPROB(dir_.file("regress").c_str()), 0);
    KLSETICV(KLIC_IFPRES, 0);
    ASSERT_EQ(KLMINIM(options), 0);
  }
  // Loads file for every setting, with presolve on and off, and runs body
  // (which solves) under a trace naming the run; the first fatal failure
  // ends the loop.
  void for_every_setting(const std::string& file, const std::function<void(const Setting&)>& body) {
    for (const Setting& m : kSettings) {
      for (const int32_t presolve : {1, 0}) {
        SCOPED_TRACE(file + " option \"" + m.options + "\" CROSS " + std::to_string(m.cross) + " IFPRES " +
                     std::to_string(presolve));
        // Each run in a library started afresh: a CROSS the setting before
        // set must not carry into one that leaves it unset.
        KLFREEXO();
        ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
        KLDEFINEUOPENTRY(kltest::capture_plain);
        ASSERT_EQ(KLINPUT(file.c_str()), 0);
        ASSERT_EQ(KLSETPROB(dir_.file("regress").c_str()), 0);
        KLSETICV(KLIC_IFPRES, presolve);
        if (m.cross >= 0) KLSETICV(KLIC_CROSS, m.cross);
        body(m);
        if (HasFatalFailure()) return;
      }
    }
  }
  kltest::TempDir dir_;
};

// qsub is feasible only through long moves of free columns along nearly
// flat directions. (bigcost's cost of 1e50 lies beyond the infinite value:
// the reader refuses it, see objective_refusals_data_test.cpp.)
TEST_F(RegressFixture, SolveWithThePrimalAndTheDual) {
  const Fixture fixtures[] = {{"regress/qsub.mps", 0.0}};
  for (const Fixture& f : fixtures) {
    KLTEST_REQUIRE_DATA(file, f.file);
    for (const char* options : {"p", "d"}) {
      SCOPED_TRACE(std::string(f.file) + " option " + options);
      solve(file, options);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      EXPECT_NEAR(kltest::objective_value(), f.objective, 1e-9);
      const kltest::SolutionCheck check = kltest::check_lp_solution();
      EXPECT_LE(check.primal_infeasibility, check.ztolze) << check.report();
    }
  }
}

// The barrier called qsub infeasible without presolve (its solves lost
// their accuracy in the last iterations, and a full step along a direction
// some 1e11 long left the rows) and scaledlp infeasible every way (data
// spread over 1e-7..1e7); it stopped unfinished on unbqp far out along the
// ray (objective -1.7e14). Each verdict now stands only as the simplex
// confirms it: with presolve on and off, crossover on and off, the answer
// is the simplex's, and an optimum's vector holds its rows and bounds.
TEST_F(RegressFixture, BarrierVerdictsAreTheSimplexs) {
  const struct {
    const char* file;
    const char* options;
    int32_t lp_status;
    double objective;  // of an optimum
  } cases[] = {{"regress/qsub.mps", "b", kOptimal, 0.0},
               {"regress/scaledlp.mps", "b", kOptimal, -302119.58615},
               {"regress/unbqp.mps", "b", kUnbounded, 0.0},
               {"regress/unbqp.mps", "", kUnbounded, 0.0}};
  for (const auto& c : cases) {
    KLTEST_REQUIRE_DATA(file, c.file);
    for (const int32_t presolve : {1, 0}) {
      for (const int32_t cross : {1, 0}) {
        SCOPED_TRACE(std::string(c.file) + " option \"" + c.options + "\" IFPRES " + std::to_string(presolve) +
                     " CROSS " + std::to_string(cross));
        ASSERT_EQ(KLINPUT(file.c_str()), 0);
        ASSERT_EQ(KLSETPROB(dir_.file("regress").c_str()), 0);
        KLSETICV(KLIC_IFPRES, presolve);
        KLSETICV(KLIC_CROSS, cross);
        EXPECT_EQ(KLMINIM(c.options), 0);
        EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), c.lp_status);
        if (c.lp_status != kOptimal) continue;
        EXPECT_NEAR(kltest::objective_value(), c.objective, 1e-9 * std::max(1.0, std::fabs(c.objective)));
        kltest::CallerProblem p;
        p.read();
        kltest::CallerSolution x(p.nrows, p.ncols);
        ASSERT_EQ(x.fetch(), 0);
        EXPECT_LE(kltest::largest_violation(p, x.x), 1e-6);
      }
    }
  }
}

// rayl is unbounded along a ray checked exactly. The primal and the barrier
// (whose verdict the primal judges) refused every direction they found: a
// row whose only terms were entries of 1e-23 the solve leaves where the
// direction does not move a column, judged by a share of those terms
// alone, left its limits. Every method, presolve on and off, calls it
// unbounded, naming the same column (or none) in KLGETUNB and its message.
TEST_F(RegressFixture, RaylIsUnboundedEveryWay) {
  KLTEST_REQUIRE_DATA(file, "regress/rayl.mps");
  for_every_setting(file, [](const Setting& m) {
    kltest::captured_lines().clear();
    ASSERT_EQ(KLMINIM(m.options), 0);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kUnbounded);
    EXPECT_FALSE(kltest::any_line_contains("no ray"));
    EXPECT_EQ(kltest::unbounded_column_disagreement(), "");
  });
}

// boxedqp: a convex QP with a low-rank Q and bounds up to 1e8, its optimum
// out at 6.5e7. The barrier, the default for a quadratic objective, stopped
// unfinished (status 32) with presolve on and off, and the solution file
// was missing for KLSOLUTION. The default now goes on with the primal's
// quadratic engine where the barrier has no verified optimum (message
// 1013): an optimum that KLSOLUTION returns, its vector within the rows and
// bounds. A caller who names the barrier gets the barrier's own outcome.
TEST_F(RegressFixture, DefaultAnswersABoxedQuadraticProgram) {
  KLTEST_REQUIRE_DATA(file, "regress/boxedqp.mps");
  constexpr double kOptimum = -2.0075495472e8;
  for (const int32_t presolve : {1, 0}) {
    SCOPED_TRACE("IFPRES " + std::to_string(presolve));
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
    ASSERT_EQ(KLSETPROB(dir_.file("regress").c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve);
    ASSERT_EQ(KLMINIM(""), 0);
    ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
    EXPECT_NEAR(kltest::objective_value(), kOptimum, 1e-9 * std::fabs(kOptimum));
    kltest::CallerProblem p;
    p.read();
    kltest::CallerSolution x(p.nrows, p.ncols);
    ASSERT_EQ(x.fetch(), 0);
    EXPECT_LE(kltest::largest_violation(p, x.x), 1e-6);
    // The barrier ran first: either its optimum stood or the primal took over.
    EXPECT_GT(kltest::int_attribute_value(KLIA_BARITER), 1);
  }
}

// "Optimal" only at a point that holds. Every method, with presolve on and
// off, called these optimal at points that failed the problem asked:
// infeas_crossover by the barrier and its crossover (row R5 missed by
// 3.7e-5, after presolve's "infeasible" was confirmed by the barrier rather
// than the simplex), infeas_barrier by the crossover (row R1 missed by
// 3.98), infeas_presolve by presolve and the simplex (row R3 broken by
// 1.5e-2), scaled_dual by the barrier without crossover (a reduced cost of
// the wrong sign, -2.7375e11 for the optimum -2.7453030057e11). The first
// two are infeasible: infeasible or unfinished, never optimal. The third is
// infeasible in exact arithmetic but not beyond the tolerance: with every
// limit and bound widened by ZTOLZE of max(1, |limit|) it has an optimum
// (-334.529484 in exact arithmetic), so an optimum whose point holds within
// the tolerance is an answer too. Any optimum must hold in what the exports
// return, and a feasible one's be the right one.
TEST_F(RegressFixture, OptimalOnlyWhereThePointHolds) {
  enum Kind { kInfeasible, kWithinTolerance, kFeasible };
  const struct {
    const char* file;
    Kind kind;
    double objective;  // of a feasible one
  } fixtures[] = {{"regress/infeas_crossover.mps", kInfeasible, 0.0},
                  {"regress/infeas_barrier.mps", kInfeasible, 0.0},
                  {"regress/infeas_presolve.mps", kWithinTolerance, 0.0},
                  {"regress/scaled_dual.mps", kFeasible, -2.7453030057e11}};
  for (const auto& f : fixtures) {
    KLTEST_REQUIRE_DATA(file, f.file);
    ASSERT_NO_FATAL_FAILURE(for_every_setting(file, [&](const Setting& m) {
      KLMINIM(m.options);
      const int32_t status = kltest::int_attribute_value(KLIA_LPSTATUS);
      if (f.kind == kInfeasible || (f.kind == kWithinTolerance && status != kOptimal)) {
        EXPECT_TRUE(status == 2 || status == 4) << "lp status " << status;
        return;
      }
      if (status != kOptimal) return;
      if (f.kind == kFeasible) {
        EXPECT_NEAR(kltest::objective_value(), f.objective, 1e-9 * std::fabs(f.objective));
      }
      EXPECT_EQ(caller_optimum_fault(), "");
    }));
  }
}

// lp_refused, a small LP whose data spread over several orders of
// magnitude, by every method with presolve on and off: the barrier without
// presolve crossed over to a basis whose values the crossover's repair had
// computed against a shifted right-hand side, missing row R10 by 1.5e-6;
// the check refused it and the primal, computing against the same shift,
// saw nothing to repair, and the run ended unfinished. Every run reaches
// the optimum 2.2460603, at a point that holds.
TEST_F(RegressFixture, RefusedBarrierPointIsRepaired) {
  KLTEST_REQUIRE_DATA(file, "regress/lp_refused.mps");
  for_every_setting(file, [](const Setting& m) {
    ASSERT_EQ(KLMINIM(m.options), 0);
    ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
    EXPECT_NEAR(kltest::objective_value(), 2.2460603, 1e-6);
    EXPECT_EQ(caller_optimum_fault(), "");
  });
}

}  // namespace
