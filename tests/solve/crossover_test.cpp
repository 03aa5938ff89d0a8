// The barrier's crossover through the exports: a linear problem solved by
// the barrier ends with a basis and the dual simplex's optimum whatever the
// crash level, a maximisation with the reduced costs of a maximisation, an
// early exit of the crossover leaves the working data as it found it, and
// CROSS 0 or a quadratic objective end without a basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "solve/complete_crossover.h"
#include "factor/basis.h"
#include "factor/crossover_state.h"
#include "klsol32.h"
#include "problem/array_ids.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "solve/barrier_front.h"
#include "solve/lp_driver.h"
#include "simplex/lp_solution_checker.h"
#include "simplex/small_lps.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::kInf;
using kltest::Problem;

// Problems whose barrier optimum lies inside a face, so that the pushes
// have work to do: a whole edge of optima, a free column, an equality row,
// a range row and a degenerate vertex.
Problem optimal_edge() {
  // min -x - y, x + y <= 4, x <= 3, y <= 3: every point between (1, 3)
  // and (3, 1) is optimal.
  Problem p;
  p.row_types = "L";
  p.rhs = {4};
  p.columns = {{{{0, 1.0}}, 0, 3, -1}, {{{0, 1.0}}, 0, 3, -1}};
  return p;
}

Problem mixed() {
  // min x0 + x1 + 0 x2 + 2 x3 with a free x2:
  //   x0 + x1 + x2       = 4
  //   x0      - x2 + x3 >= 1
  //        x1 + x2 + x3 in [2, 6]
  Problem p;
  p.row_types = "EGR";
  p.rhs = {4, 1, 6};
  p.ranges = {0, 0, 4};
  p.columns = {{{{0, 1.0}, {1, 1.0}}, 0, kInf, 1},
               {{{0, 1.0}, {2, 1.0}}, 0, 5, 1},
               {{{0, 1.0}, {1, -1.0}, {2, 1.0}}, -kInf, kInf, 0},
               {{{1, 1.0}, {2, 1.0}}, 0, kInf, 2}};
  return p;
}

struct Answer {
  int32_t call = 0;
  int32_t lp_status = 0;
  double objective = 0.0;
  std::vector<double> x, slack, dual, reduced;
  int32_t basic = -1;
};

class Crossover : public kltest::LpSession {
 protected:
  Answer solve(const Problem& p, bool maximise, const char* letters) {
    Answer a;
    EXPECT_EQ(load(p), 0);
    a.call = maximise ? KLMAXIM(letters) : KLMINIM(letters);
    KLGETIPV(KLIA_LPSTATUS, &a.lp_status);
    KLGETDPV(KLDA_OBJVAL, &a.objective);
    a.x.resize(static_cast<size_t>(p.ncols()));
    a.reduced.resize(a.x.size());
    a.slack.resize(static_cast<size_t>(p.nrows()));
    a.dual.resize(a.slack.size());
    KLSOLUTION(a.x.data(), a.slack.data(), a.dual.data(), a.reduced.data());
    std::vector<int32_t> rows(a.slack.size()), cols(a.x.size());
    if (KLGETBASIS(rows.data(), cols.data()) == 0) {
      a.basic = 0;
      for (int32_t s : rows) a.basic += s == 1 ? 1 : 0;
      for (int32_t s : cols) a.basic += s == 1 ? 1 : 0;
    }
    return a;
  }
};

// Every crash level, minimising and maximising: optimal with a full basis
// at the dual's objective, and duals and reduced costs of the same sign
// conventions as the dual simplex gives.
TEST_F(Crossover, EveryCrashLevelEndsWithTheDualsOptimumAndABasis) {
  struct Case {
    const char* name;
    Problem problem;
    bool maximise;
  };
  const Case cases[] = {{"optimal edge", optimal_edge(), false},
                        {"optimal edge, maximised", optimal_edge().negated(), true},
                        {"mixed rows and a free column", mixed(), false},
                        {"production, maximised", kltest::production(), true},
                        {"transport", kltest::transport(3, 4), false},
                        {"beale", kltest::beale(), false}};
  for (const Case& c : cases) {
    const Answer dual = solve(c.problem, c.maximise, "d");
    ASSERT_EQ(dual.lp_status, 1) << c.name;
    for (int32_t level = 0; level <= 5; ++level) {
      SCOPED_TRACE(std::string(c.name) + ", ICRASH " + std::to_string(level));
      const int64_t crossovers = kl::barrier_front_stats.crossovers;
      KLSETICV(KLIC_ICRASH, level);
      const Answer b = solve(c.problem, c.maximise, "b");
      EXPECT_EQ(b.call, 0);
      EXPECT_EQ(b.lp_status, 1);
      EXPECT_EQ(kl::barrier_front_stats.crossovers, crossovers + 1);
      EXPECT_EQ(kl::crossover_stats.last_result, kl::CrossoverResult::kDone);
      EXPECT_EQ(b.basic, c.problem.nrows());
      EXPECT_NEAR(b.objective, dual.objective, 1e-9 * (1.0 + std::fabs(dual.objective)));
      const kltest::SolutionCheck check = kltest::check_lp_solution();
      EXPECT_TRUE(check.ok(1e-9)) << check.report();
      // Reduced costs keep the caller's sign convention: for a
      // maximisation a column at its lower bound has d <= 0.
      const double sense = c.maximise ? -1.0 : 1.0;
      for (size_t j = 0; j < b.x.size(); ++j) {
        const kltest::Column& col = c.problem.columns[j];
        if (col.upper <= col.lower + 1e-9) continue;
        if (b.x[j] <= col.lower + 1e-9) {
          EXPECT_GE(sense * b.reduced[j], -1e-9) << j;
        }
        if (b.x[j] >= col.upper - 1e-9) {
          EXPECT_LE(sense * b.reduced[j], 1e-9) << j;
        }
      }
      EXPECT_EQ(kl::crossover_mode, 0);
    }
    KLSETICV(KLIC_ICRASH, 2);
  }
}

// The report of a crossover: its heading with the completion fetched into
// it, then the objective and the time.
TEST_F(Crossover, ReportsWhenPrlevAsksForIt) {
  for (const int32_t prlev : {0, 1}) {
    KLSETICV(KLIC_PRLEV, prlev);
    kltest::captured_lines().clear();
    const Answer b = solve(optimal_edge(), false, "b");
    EXPECT_EQ(b.lp_status, 1);
    EXPECT_EQ(kltest::any_line_contains("Crossover complete"), prlev > 0);
    EXPECT_EQ(kltest::any_line_contains("Crossover objective"), prlev > 0);
  }
}

// The working right-hand side and costs are the problem's own again and the
// crossover's mode is off.
void expect_working_data_restored() {
  kl::OneBased<double> rhs = kl::real_array(kl::ARR_RHS);
  kl::OneBased<double> work_rhs = kl::real_array(kl::ARR_WORK_RHS);
  for (int32_t i = 1; i <= kl::nrow; ++i) EXPECT_EQ(work_rhs[i], rhs[i]) << "row " << i;
  kl::OneBased<double> cost = kl::real_array(kl::ARR_OBJECTIVE);
  kl::OneBased<double> working = kl::real_array(kl::ARR_WORKING_COSTS);
  for (int32_t j = kl::store.first_col; j <= kl::nseq; ++j) EXPECT_EQ(working[j], cost[j]) << "column " << j;
  EXPECT_EQ(kl::crossover_mode, 0);
}

// An early exit (an interrupt or a failed refactorisation during the
// crossover) ends without a basis and without an optimum, but with the
// working right-hand side and costs as they were; the next solve reaches
// the optimum.
TEST_F(Crossover, EarlyExitRestoresTheWorkingDataForTheNextSolve) {
  struct Case {
    const char* name;
    bool interrupt;
    kl::CrossoverResult status;
  };
  for (const Case& c : {Case{"interrupt", true, kl::CrossoverResult::kInterrupted},
                        Case{"refactorisation fails", false, kl::CrossoverResult::kFactorFailed}}) {
    for (const Problem& p : {mixed(), kltest::transport(3, 4)}) {
      SCOPED_TRACE(c.name);
      const Answer dual = solve(p, false, "d");
      KLSETICV(KLIC_IFPRES, 0);
      if (c.interrupt)
        kl::crossover_stats.interrupt_at_refactorisation = 1;
      else
        kl::crossover_stats.fail_at_refactorisation = 1;
      kltest::captured_lines().clear();
      const Answer b = solve(p, false, "b");
      kl::crossover_stats.interrupt_at_refactorisation = 0;
      kl::crossover_stats.fail_at_refactorisation = 0;
      EXPECT_EQ(kl::crossover_stats.last_result, c.status);
      EXPECT_NE(b.lp_status, 1);
      if (!c.interrupt) {
        EXPECT_NE(b.call, 0);
        EXPECT_TRUE(kltest::any_line_contains("not enough memory for the factor")) << "message 251";
      }
      expect_working_data_restored();
      // Solved again in memory, by the default algorithm.
      ASSERT_EQ(KLMINIM(""), 0);
      double objective = 0.0;
      KLGETDPV(KLDA_OBJVAL, &objective);
      int32_t status = 0;
      KLGETIPV(KLIA_LPSTATUS, &status);
      EXPECT_EQ(status, 1);
      EXPECT_NEAR(objective, dual.objective, 1e-9 * (1.0 + std::fabs(dual.objective)));
      KLSETICV(KLIC_IFPRES, 1);
    }
  }
}

// An unbounded problem that the barrier leaves unfinished: the crossover
// meets a column that improves the objective without limit either way and
// ends as unbounded, with the working data restored; the next solve finds
// the problem unbounded.
TEST_F(Crossover, UnboundedMoveEndsTheCrossoverAndTheNextSolveSaysUnbounded) {
  // min x0 - x2 with x0 + x1 >= 1 and a free x2 in no row.
  Problem p;
  p.row_types = "G";
  p.rhs = {1};
  p.columns = {{{{0, 1.0}}, 0, kInf, 1}, {{{0, 1.0}}, 0, 4, 2}, {{}, -kInf, kInf, -1}};
  int32_t maxiter = 0;
  KLGETICV(KLIC_MAXITER, &maxiter);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_MAXITER, 1);
  const Answer b = solve(p, false, "b");
  KLSETICV(KLIC_MAXITER, maxiter);
  EXPECT_EQ(kl::crossover_stats.last_result, kl::CrossoverResult::kUnbounded);
  EXPECT_NE(b.lp_status, 1);
  expect_working_data_restored();
  ASSERT_EQ(KLMINIM(""), 0);
  int32_t status = 0;
  KLGETIPV(KLIA_LPSTATUS, &status);
  EXPECT_EQ(status, kl::LP_UNBOUNDED);
  KLSETICV(KLIC_IFPRES, 1);
}

// CROSS 0 and a quadratic objective end with the barrier's point and no
// basis; CROSS 1 on a quadratic problem runs no crossover either: there is
// no vertex to go to, and the answer is the barrier's own optimum.
TEST_F(Crossover, NoBasisWithoutTheCrossoverOrForAQuadraticObjective) {
  Problem qp;
  qp.row_types = "G";
  qp.rhs = {10};
  qp.columns = {{{{0, 10.0}}, 2, 50, 0}, {{{0, -1.0}}, -50, 50, 0}};
  qp.quadratic = {{0, 0, 0.02}, {1, 1, 2.0}};
  struct Case {
    const char* name;
    Problem problem;
    int32_t cross;  // -1: not set
    double objective;
    bool crossover;
  };
  // In this order: a setting of CROSS stays for the cases after it.
  for (const Case& c : {Case{"quadratic", qp, -1, 0.04, false}, Case{"quadratic, CROSS 1", qp, 1, 0.04, false},
                        Case{"CROSS 0", optimal_edge(), 0, -4.0, false}}) {
    SCOPED_TRACE(c.name);
    if (c.cross >= 0) KLSETICV(KLIC_CROSS, c.cross);
    const int64_t crossovers = kl::barrier_front_stats.crossovers;
    const Answer b = solve(c.problem, false, "b");
    EXPECT_EQ(b.lp_status, 1);
    EXPECT_NEAR(b.objective, c.objective, 1e-6);
    EXPECT_EQ(kl::barrier_front_stats.crossovers, crossovers + (c.crossover ? 1 : 0));
    EXPECT_EQ(b.basic, -1) << "no basis to give";
    EXPECT_NE(kltest::int_attribute_value(kl::ATTR_PROBLEM_FLAGS) & kl::PF_NO_BASIS, 0);
  }
}

// A dual solve, then the barrier with crossover on the presolved problem:
// the crossover's dual pushes start from an empty pivot row. The dual's run
// left its pivot list naming positions of arrays allocated anew since (here
// after an alteration refused for want of element room), and the first
// push cleared those positions: a wild write, found by fuzzing the console.
TEST_F(Crossover, DualPushesAfterADualRunStartFromAnEmptyPivotRow) {
  KLTEST_REQUIRE_DATA(afiro, "netlib/afiro.mps");
  kltest::TempDir dir;
  std::filesystem::copy_file(afiro, dir.file("afiro.mps"));
  std::ofstream(dir.file("afiro.alt")) << "NAME\nCOLUMNS\n  MODIFY\n    X01       COST          -2.0\n"
                                          "    X02       X05            1.5\nBOUNDS\n  MODIFY\n"
                                          " UP BND       X01           50.0\nENDATA\n";
  // The alter file is found beside the problem's, by the problem's name.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.file(""));
  KLSETICV(KLIC_ITRLIM, 2000);
  ASSERT_EQ(KLINPUT("afiro"), 0);
  KLSETDCV(KLDC_ZTOLPV, 40.0);
  const int32_t altered = KLALTER("afiro");
  std::filesystem::current_path(was);
  ASSERT_EQ(altered, 32);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), 415);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(KLMAXIM("b"), 0);
}

}  // namespace

namespace {

// The last solve ended with an optimal LP at the objective given.
void expect_lp_optimum(double expected, double tolerance) {
  EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
  EXPECT_NEAR(kltest::objective_value(), expected, tolerance);
}

// The library's count of singular-basis repairs runs over the problem's life
// and each refactorisation adds it to the crossover's total: at its top the
// total overflowed. It saturates, and the crossover ends at the optimum.
TEST_F(Crossover, ALargestLifeRepairCountStillEndsAtTheOptimum) {
  KLTEST_REQUIRE_DATA(sc205, "netlib/sc205.mps");
  kltest::TempDir dir;
  std::filesystem::copy_file(sc205, dir.file("sc205.mps"));
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(KLINPUT(dir.file("sc205").c_str()), 0);
  kl::repair_record.repair_count = INT32_MAX - 1;
  ASSERT_EQ(KLMINIM("b"), 0);
  expect_lp_optimum(-52.202061212, 1e-6);
}

// A finished search leaves the rows its cuts held as spare rows with the
// cuts' words; the barrier writes nothing there. The crossover that follows
// must not take them for rows of the problem (it pushed one through the
// factor, past the factor's rows), and ends at the LP's optimum.
TEST_F(Crossover, SpareRowsACutHeldAreNoRowsOfTheProblem) {
  KLTEST_REQUIRE_DATA(exmip1, "sample/exmip1.mps");
  kltest::TempDir dir;
  std::filesystem::copy_file(exmip1, dir.file("exmip1.mps"));
  const std::string problem = dir.file("exmip1");
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(KLINPUT(problem.c_str()), 0);
  ASSERT_EQ(KLMINIM("l"), 0);
  double lp_optimum = 0.0;
  ASSERT_EQ(KLGETDPV(KLDA_OBJVAL, &lp_optimum), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_GT(kl::store.first_col - 1, kl::nrow) << "no spare rows";

  ASSERT_EQ(KLMINIM("lb"), 0);
  expect_lp_optimum(lp_optimum, 1e-7 * (1.0 + std::fabs(lp_optimum)));
}

}  // namespace

namespace {

// With INVMIN 0 or below, a push whose pivot a fresh factor still refused
// asked for another refactorisation of that same factor, for ever. Here the
// zero tolerances and one huge coefficient make such a pivot; the run ends.
TEST_F(Crossover, AFreshFactorIsNotRefactorisedAgainWhateverInvmin) {
  std::string types;
  std::vector<double> rhs, ranges, cost, lower, upper, values;
  std::vector<int32_t> starts{0}, rows;
  for (int i = 0; i < 3; ++i) {
    types += 'L';
    rhs.push_back(10.0 + 3 * i);
    ranges.push_back(0.0);
  }
  for (int j = 0; j < 4; ++j) {
    types += 'G';
    rhs.push_back(4.0 + j);
    ranges.push_back(0.0);
  }
  types += 'R';
  rhs.push_back(30.0);
  ranges.push_back(10.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      cost.push_back(1.0 + (i * 7 + j * 3) % 5);
      lower.push_back(0.0);
      upper.push_back(1e20);
      for (const int32_t r : {i, 3 + j, 7}) {
        rows.push_back(r);
        values.push_back(i == 2 && j == 0 && r == i ? -1.1e34 : 1.0);
      }
      starts.push_back(static_cast<int32_t>(rows.size()));
    }
  }
  ASSERT_EQ(KLLOADPROB("invmin", 12, 8, types.data(), rhs.data(), ranges.data(), cost.data(), starts.data(), nullptr,
                       rows.data(), values.data(), lower.data(), upper.data()),
            0);
  for (const int32_t control : {KLDC_ZTOLPV, KLDC_ZTCOST, KLDC_ZTETA}) ASSERT_EQ(KLSETDCV(control, 0.0), 0);
  ASSERT_EQ(KLSETICV(KLIC_INVMIN, -131069), 0);
  // Bounds the run that would not end.
  KLSETICV(KLIC_MAXTIM, -3);
  const int64_t before = kl::crossover_stats.refactorisations;
  ASSERT_EQ(KLMAXIM("b"), 0);
  EXPECT_LT(kl::crossover_stats.refactorisations - before, 1000);
}

}  // namespace

namespace {

// The pushes refactorise after a small pivot past 75 updates or when the
// update etas outweigh the factor, never by the engines' 74-update limit
// of an inaccurate factor: one failed accuracy check made a large
// crossover refactorise every 74 pushes to its end.
TEST(CrossoverRefactorRule, SmallPivotOrFillOnlyWhateverTheFactorsAccuracy) {
  struct Case {
    bool small_pivot;
    int32_t updates, live, row_etas, accurate;
    bool due;
  } cases[] = {
      {false, 74, 1000000, 0, 0, false},  {false, 5000, 1000000, 0, 0, false}, {false, 2, 100, 2000, 0, true},
      {false, 2, 100, 2000, 1, true},     {false, 1, 100, 10, 1, false},       {true, 75, 1000000, 0, 1, false},
      {true, 76, 1000000, 0, 1, true},    {true, 76, 1000000, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.small_pivot << " " << c.updates << " " << c.row_etas << " " << c.accurate);
    kl::update_count = c.updates;
    kl::u_active_entries = c.live;
    kl::row_eta_entries = c.row_etas;
    kl::factor_accurate = c.accurate;
    EXPECT_EQ(kl::crossover_refactor_due(c.small_pivot), c.due);
  }
  kl::factor_accurate = 1;
  kl::update_count = 0;
  kl::u_active_entries = 0;
  kl::row_eta_entries = 0;
}

}  // namespace

namespace {

// The ratio test skips its division where the quotient is surely above the
// current step: a skip of a quotient that would still have won changes the
// pivot. Every claim must hold for the rounded quotient, near ties, signs,
// zeros, underflow and overflow included.
TEST(CrossoverQuotientTest, ClaimsAQuotientAboveOnlyWhenItIs) {
  const double values[] = {0.0, -0.0, 1e-320, 4.9e-324, 1e-300, 1e-200, 1e-15, 0.001, 0.5, 1.0, 1.0 + 1e-15,
                           3.0, 7.0 / 3.0, 1e6, 1e15, 1e20, 1e100, 1e300, 1.7e308, INFINITY, NAN};
  int32_t claims = 0;
  for (const double n0 : values)
    for (const double a0 : values)
      for (const double t0 : values)
        for (const int signs : {0, 1, 2, 3, 4, 5, 6, 7}) {
          const double num = signs & 1 ? -n0 : n0;
          const double a = signs & 2 ? -a0 : a0;
          const double t = signs & 4 ? -t0 : t0;
          if (a == 0.0 || std::isnan(a) || std::isinf(a)) continue;
          if (!kl::quotient_above(num, a, t)) continue;
          ++claims;
          EXPECT_GT(num / a, t) << num << " / " << a << " against " << t;
        }
  // Near ties: a quotient a rounding step away from t is left to the division.
  for (const double t : {1.0, 0.1, 3.0, 1e-10, 1e10}) {
    const double a = 7.0;
    const double exact = t * a;
    EXPECT_FALSE(kl::quotient_above(exact, a, t));
    EXPECT_FALSE(kl::quotient_above(std::nextafter(exact, INFINITY), a, t));
    EXPECT_TRUE(kl::quotient_above(exact * 2.0, a, t));
    EXPECT_TRUE(kl::quotient_above(-exact * 2.0, -a, t));
  }
  EXPECT_GT(claims, 1000);
}

// The per-step form claims only what the rounded quotient bears out, for
// every entry above its least magnitude, and leaves near ties to the
// division; where it cannot multiply directly it claims what the plain test
// claims.
TEST(CrossoverQuotientTest, StepBoundClaimsOnlyWhatTheQuotientBearsOut) {
  const double values[] = {0.0, -0.0, 1e-320, 4.9e-324, 1e-300, 1e-200, 1e-15, 1e-9, 0.001, 0.5, 1.0, 1.0 + 1e-15,
                           3.0, 7.0 / 3.0, 1e6, 1e15, 1e20, 1e100, 1e300, 1.7e308, INFINITY, NAN};
  int32_t claims = 0;
  for (const double least : {0.0, 1e-300, 1e-9, 0.5})
    for (const double t0 : values)
      for (const bool negative_t : {false, true}) {
        const double t = negative_t ? -t0 : t0;
        const kl::QuotientBound bound(t, least);
        for (const double n0 : values)
          for (const double a0 : values)
            for (const int signs : {0, 1, 2, 3}) {
              const double num = signs & 1 ? -n0 : n0;
              const double a = signs & 2 ? -a0 : a0;
              if (!(std::fabs(a) > least) || std::isinf(a)) continue;
              const bool claim = bound.above(num, a);
              if (!(t > 0.0) || !(t * least >= 1e-290)) {
                EXPECT_EQ(claim, kl::quotient_above(num, a, t));
              }
              if (!claim) continue;
              ++claims;
              EXPECT_GT(num / a, t) << num << " / " << a << " against " << t << " above " << least;
            }
      }
  for (const double t : {1.0, 0.1, 3.0, 1e-10, 1e10}) {
    const kl::QuotientBound bound(t, 1e-9);
    for (const double a : {7.0, -7.0, 1e-8, 3e12}) {
      const double exact = t * a;
      EXPECT_FALSE(bound.above(exact, a));
      EXPECT_FALSE(bound.above(std::nextafter(exact, a > 0.0 ? INFINITY : -INFINITY), a));
      EXPECT_TRUE(bound.above(exact * 2.0, a));
    }
  }
  EXPECT_GT(claims, 1000);
}

// The ratio test's walk without branches on the sign asks the step bound
// with the numerator times the sign of a and with |a|: wherever the bound
// multiplies directly, that must be its plain answer, ties, zeros and
// infinities included.
TEST(CrossoverQuotientTest, SignFreeFormGivesThePlainAnswer) {
  const double values[] = {0.0, -0.0, 1e-320, 1e-300, 1e-15, 1e-9, 0.001, 0.5, 1.0, 1.0 + 1e-15, 3.0,
                           7.0 / 3.0, 1e6, 1e20, 1e300, 1.7e308, INFINITY, NAN};
  int32_t direct = 0;
  for (const double least : {1e-300, 1e-9, 0.5})
    for (const double t : values) {
      const kl::QuotientBound bound(t, least);
      if (!bound.direct()) continue;
      ++direct;
      for (const double n0 : values)
        for (const double a0 : values)
          for (const int signs : {0, 1, 2, 3}) {
            const double num = signs & 1 ? -n0 : n0;
            const double a = signs & 2 ? -a0 : a0;
            if (!(std::fabs(a) > least)) continue;
            const double sign = a > 0.0 ? 1.0 : -1.0;
            EXPECT_EQ(bound.above_direct(num * sign, std::fabs(a)), bound.above(num, a))
                << num << " / " << a << " against " << t;
          }
      // Near a tie on either side of the sign.
      for (const double a : {7.0, -7.0, 1e-8, -3e12}) {
        const double exact = t * a;
        for (const double num : {exact, std::nextafter(exact, INFINITY), std::nextafter(exact, -INFINITY), exact * 2.0}) {
          const double sign = a > 0.0 ? 1.0 : -1.0;
          EXPECT_EQ(bound.above_direct(num * sign, std::fabs(a)), bound.above(num, a)) << num << " / " << a;
        }
      }
    }
  EXPECT_GT(direct, 20);
}

}  // namespace
