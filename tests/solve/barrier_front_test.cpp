// The barrier's verdicts as the LP driver reads them: the message, the
// status letter, lp_status and the status word of each status, outside and
// during a global search (where an unfinished barrier is a node without a
// solution, not an error); the checks of an optimal point; and the runs
// through the exports that once ended wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "barrier/barrier_params.h"
#include "factor/simplex_state.h"
#include "klsol/message_ids.h"
#include "solve/barrier_front.h"
#include "solve/barrier_verdict.h"
#include "solve/lp_driver.h"
#include "simplex/small_lps.h"
#include "problem/array_ids.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "support/output_capture.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"

namespace {

using namespace kl;

struct Row {
  int32_t barrier_status;
  bool search;
  int32_t message;
  char letter;  // 0: the default U stays
  int32_t lp_status;  // 0: unchanged
  bool status_word;
};

void PrintTo(const Row& r, std::ostream* out) {
  *out << "status " << r.barrier_status << (r.search ? " in a search" : "");
}

class BarrierStatusTable : public ::testing::TestWithParam<Row> {};

TEST_P(BarrierStatusTable, MapsAsTheDriverExpects) {
  const Row r = GetParam();
  const BarrierOutcome o = map_barrier_status(r.barrier_status, r.search);
  EXPECT_EQ(o.message, r.message);
  EXPECT_EQ(o.letter, r.letter);
  EXPECT_EQ(o.lp_status, r.lp_status);
  EXPECT_EQ(o.status_word, r.status_word);
}

constexpr int32_t kUnfinished = MSG_BARRIER_UNFINISHED;
constexpr int32_t kNumerical = MSG_BARRIER_NUMERICAL_TROUBLE;

INSTANTIATE_TEST_SUITE_P(
    Statuses, BarrierStatusTable,
    ::testing::Values(
        Row{BARRIER_STOPPED_SHORT, false, kUnfinished, 0, 0, true},
        Row{BARRIER_STOPPED_SHORT, true, kUnfinished, kLetterInfeasible, LP_UNFINISHED, false},
        Row{BARRIER_NOT_CONVERGED, false, MSG_LP_ITERATION_LIMIT, kLetterUnfinished, 0, false},
        Row{BARRIER_NOT_CONVERGED, true, MSG_LP_ITERATION_LIMIT, kLetterInfeasible, LP_UNFINISHED, false},
        Row{BARRIER_GO_ON, false, 0, kLetterStopped, 0, false},
        Row{BARRIER_GO_ON, true, 0, kLetterStopped, 0, false},
        Row{BARRIER_SPACE_SHORT, false, MSG_BARRIER_SPACE_SHORT, 0, 0, true},
        Row{BARRIER_LISTS_TOO_LONG, true, MSG_BARRIER_SPACE_SHORT, 0, 0, true},
        Row{BARRIER_NOT_CONVEX, false, MSG_BARRIER_NOT_CONVEX, 0, 0, true},
        Row{BARRIER_NOT_CONVEX, true, MSG_BARRIER_NOT_CONVEX, 0, 0, true},
        Row{BARRIER_OPTIMAL, false, 0, kLetterOptimal, LP_OPTIMAL, false},
        Row{BARRIER_OPTIMAL, true, 0, kLetterOptimal, LP_OPTIMAL, false},
        Row{BARRIER_UNBOUNDED, false, 0, kLetterUnbounded, LP_UNBOUNDED, false},
        // Like "unbounded", the barrier's "infeasible" is judged by the
        // simplex, which reports the outcome.
        Row{BARRIER_INFEASIBLE, false, 0, kLetterInfeasible, LP_UNFINISHED, false},
        Row{BARRIER_INFEASIBLE, true, 0, kLetterInfeasible, LP_UNFINISHED, false},
        Row{BARRIER_NUMERICAL_FAILURE, false, kNumerical, 0, 0, true},
        Row{BARRIER_NUMERICAL_FAILURE, true, kNumerical, kLetterInfeasible, LP_UNFINISHED, false}),
    [](const ::testing::TestParamInfo<Row>& info) {
      const int32_t s = info.param.barrier_status;
      return (s < 0 ? "minus_" + std::to_string(-s) : std::to_string(s)) + (info.param.search ? "_search" : "");
    });

// The check that an optimal barrier status must pass, on the answer of a
// small LP (max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: 11 at (3, 1)) and
// on that answer spoiled in each of the ways the check guards against.
class BarrierSolutionChecks : public kltest::LpSession {};

TEST_F(BarrierSolutionChecks, OptimumPassesAndEachSpoiledAnswerFails) {
  ASSERT_EQ(load(kltest::production()), 0);
  ASSERT_EQ(KLMAXIM("b"), 0);
  EXPECT_EQ(barrier_front_stats.last_barrier_status, BARRIER_OPTIMAL);
  const double tolerance = dcv(dc::ZTOLZE);
  const double constant = dcv(kObjectiveConstantSlot);
  const BarrierMeasures good = measure_barrier_point(constant);
  EXPECT_EQ(refusing_measure(good, tolerance, true), BarrierMeasure::kNone)
      << good.row_residual << " " << good.dual_residual << " " << good.gap << " " << good.priced_excess;
  EXPECT_NEAR(good.objective, objval, 1e-12);
  EXPECT_NEAR(objval, 11.0, 1e-6);

  OneBased<double> x = real_array(ARR_X);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  const int32_t column = store.first_col + 1;  // y, between its bounds
  struct Spoil {
    const char* what;
    double* cell;
    double by;
    double BarrierMeasures::*measure;
  };
  const Spoil spoils[] = {
      {"a column value off its rows", &x[column], 1e-3, &BarrierMeasures::row_residual},
      {"a slack below its bound", &x[1], -1.0 - x[1], &BarrierMeasures::bound_violation},
      {"a reduced cost off c - A'y", &d[column], 1e-3, &BarrierMeasures::dual_residual},
  };
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.what);
    const double kept = *s.cell;
    *s.cell += s.by;
    const BarrierMeasures bad = measure_barrier_point(constant);
    *s.cell = kept;
    EXPECT_NE(refusing_measure(bad, tolerance, false), BarrierMeasure::kNone);
    EXPECT_GT(bad.*s.measure, tolerance);
  }

  // y 1e-8 up, which takes x + 3y <= 6 3e-8 beyond its limit while its
  // slack stays 0: within the tolerance of the residual and the bounds, but
  // no exact row of an interior answer, and priced at the costs 3 and 2 of
  // its columns well beyond what a vertex's rounding could cost.
  const double kept = x[column];
  x[column] += 1e-8;
  const BarrierMeasures spoiled = measure_barrier_point(constant);
  x[column] = kept;
  EXPECT_NEAR(spoiled.row_excess, 3e-8 / 6.0, 1e-12);
  EXPECT_EQ(refusing_measure(spoiled, tolerance, true), BarrierMeasure::kPricedExcess);
  EXPECT_EQ(refusing_measure(spoiled, tolerance, false), BarrierMeasure::kNone)
      << spoiled.row_residual << " " << spoiled.bound_violation << " " << spoiled.gap;
}

// The excess of a point over its rows is priced: max -x3 + x4 + x5 with
// 1e6 x1 + 0.5 x3 = 1e6 and x4 - x5 = 0 (x1 <= 2, x3 <= 10), optimum -10
// at x1 = 0.999995, x3 = 10, x4 = x5 = 0. x1 a share 1e-9 up leaves the
// first row 1e-3 off, which its terms of 1e6 carry within their rounding
// allowance no more: through x3, of coefficient 0.5 and cost 1, a unit of
// the row is worth 2, and the point is refused. x4 1e-9 up leaves the
// second row 1e-9 off, all its terms as small as that: priced at its
// columns' costs of 1 it is worth nothing, and the point passes.
TEST_F(BarrierSolutionChecks, ExcessOverTheRowsIsPricedByTheirColumns) {
  kltest::Problem p;
  p.row_types = "EE";
  p.rhs = {1e6, 0.0};
  p.columns = {{{{0, 1e6}}, 0.0, 2.0, 0.0},
               {{{0, 0.5}}, 0.0, 10.0, -1.0},
               {{{1, 1.0}}, 0.0, kltest::kInf, 1.0},
               {{{1, -1.0}}, 0.0, kltest::kInf, 1.0}};
  KLSETICV(KLIC_IFSCAL, 0);
  ASSERT_EQ(load(p), 0);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_CROSS, 0);
  ASSERT_EQ(KLMINIM("b"), 0);
  ASSERT_EQ(barrier_verdict_stats.last_kind, BarrierVerdictKind::kOptimal);
  const double tolerance = dcv(dc::ZTOLZE);
  const double constant = dcv(kObjectiveConstantSlot);
  OneBased<double> x = real_array(ARR_X);
  struct Case {
    const char* what;
    int32_t column;
    double share;  // of the column's value, else absolute
    double absolute;
    BarrierMeasure refused_by;
  };
  const Case cases[] = {
      {"a row of large terms", store.first_col, 1e-9, 0.0, BarrierMeasure::kPricedExcess},
      {"a row of terms as small as its excess", store.first_col + 2, 0.0, 1e-9, BarrierMeasure::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double kept = x[c.column];
    x[c.column] += c.share * kept + c.absolute;
    const BarrierMeasures m = measure_barrier_point(constant);
    x[c.column] = kept;
    EXPECT_GT(m.row_excess, kInteriorRowAccuracy);
    EXPECT_EQ(refusing_measure(m, tolerance, true), c.refused_by) << "priced excess " << m.priced_excess;
    EXPECT_EQ(refusing_measure(m, tolerance, false), BarrierMeasure::kNone);
  }
}

// The verdict on each barrier status, with and without the crossover's
// start at hand and during a search: an optimum is judged by its point (a
// small LP's optimum passes), a run stopped short of the iteration limit or
// on numerical trouble goes on by the crossover where it can, the
// iteration limit and the failures end the run.
TEST_F(BarrierSolutionChecks, VerdictOnEachStatus) {
  ASSERT_EQ(load(kltest::production()), 0);
  KLSETICV(KLIC_CROSS, 0);
  ASSERT_EQ(KLMAXIM("b"), 0);
  struct Case {
    int32_t status;
    bool crossover_start;
    bool search;
    BarrierVerdictKind kind;
    int32_t message;
  };
  const Case cases[] = {
      {BARRIER_OPTIMAL, true, false, BarrierVerdictKind::kOptimal, 0},
      {BARRIER_OPTIMAL, false, false, BarrierVerdictKind::kOptimal, 0},
      {BARRIER_INFEASIBLE, true, false, BarrierVerdictKind::kInfeasible, 0},
      {BARRIER_UNBOUNDED, false, false, BarrierVerdictKind::kUnbounded, 0},
      {BARRIER_GO_ON, true, false, BarrierVerdictKind::kStopped, 0},
      {BARRIER_NOT_CONVERGED, true, false, BarrierVerdictKind::kUnfinished, MSG_LP_ITERATION_LIMIT},
      {BARRIER_STOPPED_SHORT, true, false, BarrierVerdictKind::kCrossOver, 0},
      {BARRIER_STOPPED_SHORT, false, false, BarrierVerdictKind::kPrimalFromSlack, 0},
      {BARRIER_STOPPED_SHORT, false, true, BarrierVerdictKind::kPrimalFromSlack, 0},
      {BARRIER_NUMERICAL_FAILURE, true, true, BarrierVerdictKind::kCrossOver, 0},
      {BARRIER_NUMERICAL_FAILURE, false, false, BarrierVerdictKind::kPrimalFromSlack, 0},
      {BARRIER_SPACE_SHORT, true, false, BarrierVerdictKind::kUnfinished, MSG_BARRIER_SPACE_SHORT},
      {BARRIER_NOT_CONVEX, false, false, BarrierVerdictKind::kUnfinished, MSG_BARRIER_NOT_CONVEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(barrier_status_text(c.status)) + (c.crossover_start ? ", with a start" : "") +
                 (c.search ? ", in a search" : ""));
    BarrierPoint point;
    point.status = c.status;
    point.crossover_start = c.crossover_start;
    point.objective_constant = dcv(kObjectiveConstantSlot);
    point.search = c.search;
    const BarrierVerdict v = decide_barrier_verdict(point);
    EXPECT_EQ(v.kind, c.kind) << barrier_verdict_text(v.kind);
    EXPECT_EQ(v.outcome.message, c.message);
    EXPECT_EQ(v.refused_by, BarrierMeasure::kNone);
    EXPECT_FALSE(v.along_a_ray);
    if (c.kind == BarrierVerdictKind::kUnfinished && c.status != BARRIER_NOT_CONVERGED) {
      EXPECT_EQ(v.outcome.status_word, !c.search || c.status < 0);
    }
  }
}

// A quadratic objective has no vertex to cross over to: a run stopped short
// or on numerical trouble goes on with the primal's quadratic engine from a
// slack basis, whether the default chose the barrier or the caller named it;
// one that reached the iteration limit MAXITER ends there.
TEST_F(BarrierSolutionChecks, VerdictOnAQuadraticPointWithoutAnAnswer) {
  ASSERT_EQ(load(kltest::production()), 0);
  KLSETICV(KLIC_CROSS, 0);
  ASSERT_EQ(KLMAXIM("b"), 0);
  struct Case {
    int32_t status;
    BarrierVerdictKind kind;
    int32_t message;
  };
  const Case cases[] = {
      {BARRIER_STOPPED_SHORT, BarrierVerdictKind::kPrimalFromSlack, 0},
      {BARRIER_NUMERICAL_FAILURE, BarrierVerdictKind::kPrimalFromSlack, 0},
      {BARRIER_NOT_CONVERGED, BarrierVerdictKind::kUnfinished, MSG_LP_ITERATION_LIMIT},
      {BARRIER_OPTIMAL, BarrierVerdictKind::kOptimal, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(barrier_status_text(c.status));
    BarrierPoint point;
    point.status = c.status;
    point.quadratic = true;
    point.objective_constant = dcv(kObjectiveConstantSlot);
    const int64_t before = barrier_verdict_stats.primal_from_slack_after_all;
    const BarrierVerdict v = decide_barrier_verdict(point);
    EXPECT_EQ(v.kind, c.kind) << barrier_verdict_text(v.kind);
    EXPECT_EQ(v.outcome.message, c.message);
    EXPECT_FALSE(v.outcome.status_word);
    EXPECT_EQ(barrier_verdict_stats.primal_from_slack_after_all - before,
              c.kind == BarrierVerdictKind::kPrimalFromSlack ? 1 : 0);
  }
}

// Two LPs of the random check's scaled shape (data spread over 1e-7..1e7)
// that the barrier without a crossover (CROSS 0, IFPRES 0) answered
// "optimal" off the optimum. Seed 172 has a column whose bounds 548177 and
// 548177.000054 count as fixed: its entries were taken at the upper bound,
// the column came back at the lower one, and the row of terms 1.5e10 moved
// by 1.5, taking -14.0643 for -14.0809. In seed 1316 rows nearly parallel
// at the optimum meet terms of 1.3e11: a point 2e-9 off its rows, which
// every first-order measure passes at the tolerance, is 0.6 per cent off
// the optimum (648961 for 645148): its excess over the rows, priced at what
// a unit of the rows is worth to their columns' costs, refuses it (message
// 958 names the measure and its value), the crossover settles it, and the
// answer has a basis then.
class BarrierWithoutCrossover : public kltest::LibrarySession {
 protected:
  kltest::TempDir dir;
};

TEST_F(BarrierWithoutCrossover, AnswersTheOptimumOfScaledData) {
  struct Case {
    uint64_t seed;
    double optimum;
    bool crossed_over;  // the crossover after all
  };
  for (const Case& c : {Case{172, -14.080896773797534, false}, Case{1316, 645147.8874, true}}) {
    SCOPED_TRACE(c.seed);
    const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, c.seed, kldiff::Size{});
    ASSERT_EQ(kldiff::load(p, dir.file("scaled").c_str()), 0);
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_CROSS, 0);
    const int64_t before = barrier_front_stats.crossovers_after_all;
    kltest::captured_lines().clear();
    ASSERT_EQ(p.maximise ? KLMAXIM("b") : KLMINIM("b"), 0);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
    EXPECT_NEAR(kltest::objective_value(), c.optimum, 1e-6 * std::fabs(c.optimum));
    EXPECT_EQ(barrier_front_stats.crossovers_after_all - before, c.crossed_over ? 1 : 0);
    EXPECT_EQ(kltest::any_line_contains("its priced excess over the rows and bounds is"), c.crossed_over);
    if (c.crossed_over) {
      EXPECT_EQ(barrier_verdict_stats.last_refused_by, BarrierMeasure::kPricedExcess);
      // The value with the digits that show it, beside the tolerance.
      char text[64];
      std::snprintf(text, sizeof text, "is %.3e beyond the tolerance 1.0e-09",
                    barrier_verdict_stats.last_measures.priced_excess);
      EXPECT_TRUE(kltest::any_line_contains(text)) << text;
    }
    // A basis only from the crossover.
    EXPECT_EQ(KLGETBASIS(nullptr, nullptr) == 0, c.crossed_over);
  }
}

}  // namespace

namespace {

// The convexity test before the barrier, on min c'x + x'Qx/2 over
// 0 <= x <= 1 with x0 + x1 + x2 <= 2: Q refused when some direction curves
// down, also when every diagonal entry and every 2 x 2 minor is fine.
struct ConvexityCase {
  const char* what;
  std::vector<int32_t> first, second;
  std::vector<double> value;  // the upper triangle, diagonal included
  bool convex;
};

class BarrierFrontConvexity : public kltest::LpSession {};

TEST_F(BarrierFrontConvexity, NonConvexObjectivesAreRefusedBeforeTheBarrier) {
  const ConvexityCase cases[] = {
      {"positive diagonal", {0, 1, 2}, {0, 1, 2}, {1.0, 2.0, 3.0}, true},
      {"semidefinite: (x0 - x1)^2", {0, 0, 1}, {0, 1, 1}, {2.0, -2.0, 2.0}, true},
      {"negative diagonal entry", {0, 1}, {0, 1}, {1.0, -1.0}, false},
      {"2 x 2 minor below 0", {0, 0, 1}, {0, 1, 1}, {1.0, 2.0, 1.0}, false},
      // Diagonal 1 and off-diagonals -0.9: every 2 x 2 minor is positive,
      // yet e'Qe = 3 - 5.4 < 0.
      {"indefinite 3 x 3", {0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}, {1.0, -0.9, -0.9, 1.0, -0.9, 1.0}, false},
      {"zero pivot with a coupling left", {0, 1, 1, 2}, {0, 1, 2, 2}, {1.0, 0.0, 1.0, 0.0}, false},
  };
  const char types[] = "L";
  const double rhs[] = {2.0};
  const double cost[] = {-1.0, -1.0, -1.0};
  const int32_t starts[] = {0, 1, 2, 3};
  const int32_t rows[] = {0, 0, 0};
  const double values[] = {1.0, 1.0, 1.0};
  const double lower[] = {0.0, 0.0, 0.0};
  const double upper[] = {1.0, 1.0, 1.0};
  for (const ConvexityCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(KLLOADQPROB(dir.file("qp").c_str(), 3, 1, types, rhs, nullptr, cost, starts, nullptr, rows, values,
                          lower, upper, static_cast<int32_t>(c.value.size()), c.first.data(), c.second.data(),
                          c.value.data()),
              0);
    kltest::captured_lines().clear();
    const int32_t status = KLMINIM("");
    EXPECT_EQ(kltest::any_line_contains("not convex"), !c.convex);
    if (c.convex) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), LP_OPTIMAL);
    } else {
      EXPECT_EQ(status, 32);
      EXPECT_NE(kltest::int_attribute_value(KLIA_LPSTATUS), LP_OPTIMAL);
    }
  }
}

}  // namespace

namespace {

// A feasible set without interior: empty rows whose slacks are held at
// their limit. Their duals grow without end as the gap closes, and the dual
// residual, rounding of those duals, stopped the barrier short of the
// optimum (unfinished). min -x1 + x2 + 5 x1^2 - 5 x1 x2 + 2.5 x2^2 with
// x1 >= 0, -4 <= x2 <= 1 and five empty rows (<= 0, <= 0, >= 0, = 0,
// <= 0): optimum -0.1 at (0, -0.2).
class BarrierFrontStalls : public kltest::LpSession {};

TEST_F(BarrierFrontStalls, QuadraticWithEmptyRowsReachesItsOptimum) {
  const char types[] = "LLGEL";
  const double rhs[] = {0.0, 0.0, 0.0, 0.0, 0.0};
  const double cost[] = {-1.0, 1.0};
  const int32_t starts[] = {0, 0, 0};
  const int32_t rows[] = {0};
  const double values[] = {0.0};
  const double lower[] = {0.0, -4.0};
  const double upper[] = {1e20, 1.0};
  const int32_t first[] = {0, 0, 1};
  const int32_t second[] = {0, 1, 1};
  const double q[] = {10.0, -5.0, 5.0};
  for (const int32_t presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    ASSERT_EQ(KLLOADQPROB(dir.file("empty_rows").c_str(), 2, 5, types, rhs, nullptr, cost, starts, nullptr, rows,
                          values, lower, upper, 3, first, second, q),
              0);
    KLSETICV(KLIC_IFPRES, presolve);
    ASSERT_EQ(KLMINIM("b"), 0);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), LP_OPTIMAL);
    EXPECT_NEAR(kltest::objective_value(), -0.1, 1e-7);
  }
}

}  // namespace

namespace {

// The barrier's verdicts on problems without an optimum, as the caller reads
// them (lp status 2 infeasible, 5 unbounded), with and without the presolve
// and the crossover, and on one it once called infeasible. A problem that is primal and dual infeasible diverges
// in the barrier like an unbounded one; it is infeasible, as the simplex
// finds.
kltest::Problem primal_and_dual_infeasible() {
  // Found among random LPs: R3 (>= -3.125) cannot hold within the bounds of
  // C2, C5, C6 and C9, and the free C3 of cost 8.34 in no row is a ray.
  kltest::Problem p;
  // R1 and R2 are ranges below their right-hand sides.
  p.row_types = "RRG";
  p.rhs = {55.125, 20.268, -3.125};
  p.ranges = {2.0, 1.0, 0.0};
  p.columns = {
      {{}, 0.0, 3.0, 0.0},
      {{{2, -9.491}}, 4.0, 4.0, 0.0},
      {{}, -kltest::kInf, kltest::kInf, 8.34},
      {{}, 2.0, 7.0, 9.591},
      {{{2, -8.053}}, -4.0, 3.0, 2.694},
      {{{1, 9.855}, {2, -9.549}}, -1.0, -1.0, -9.365},
      {{{0, 9.415}, {1, 7.785}}, -1.0, 5.0, 5.133},
      {{}, -7.0, -5.0, 7.344},
      {{{0, -8.96}, {1, -3.256}, {2, -8.43}}, -3.0, 3.0, -6.066},
  };
  return p;
}

// R1 holds only a column fixed at 0 and asks 3.375 x0 = -59.048: infeasible
// before the barrier starts, although no bound of x0 is crossed.
kltest::Problem fixed_columns_empty_an_equality_row() {
  kltest::Problem p;
  p.row_types = "EG";
  p.rhs = {-59.048, 1.0};
  p.columns = {
      {{{0, 3.375}}, 0.0, 0.0, -3.879},
      {{{1, 1.0}}, 0.0, 10.0, 1.0},
  };
  return p;
}

// A QP whose only row becomes a bound in presolve: the presolved problem
// has no rows, and the free x4 of cost 3 falls without limit.
kltest::Problem quadratic_unbounded_without_rows() {
  kltest::Problem p;
  p.row_types = "L";
  p.rhs = {4.245};
  p.columns = {
      {{}, 0.0, 6.0, -1.0},
      {{}, 3.0, 3.0, -5.0},
      {{}, -2.0, kltest::kInf, -4.0},
      {{}, 0.0, 2.375, -3.0},
      {{{0, 0.07}}, -kltest::kInf, kltest::kInf, 3.0},
  };
  p.quadratic = {{1, 1, 4.0}, {2, 2, 6.0}, {3, 3, 5.0}};
  return p;
}

// Found among random QPs: R2 repeats R1 three times over, and R4, which is
// 3 R1 - x8 >= -4480, asks x8 <= -2 where x8 >= -1. The repeated equality
// rows make the barrier's system singular; its duals drifted in the
// direction where R1 and R2 cancel, and it ended unfinished. With the
// crossover asked for, it ended unfinished without the repeated row too.
kltest::Problem repeated_equality_rows_and_a_contradiction() {
  kltest::Problem p;
  p.row_types = "EEEG";
  p.rhs = {-1494.0, -4482.0, 9.0, -4480.0};
  p.columns = {
      {{}, 0.0, 0.0, 2.0},
      {{}, 0.0, kltest::kInf, 2.0},
      {{}, 0.0, 1.0, 5.0},
      {{{0, 2.0}, {1, 6.0}, {3, 6.0}}, 0.0, kltest::kInf, 1.0},
      {{{0, -500.0}, {1, -1500.0}, {2, 3.0}, {3, -1500.0}}, -kltest::kInf, kltest::kInf, 1.0},
      {{}, 0.0, 2.0, -2.0},
      {{}, -kltest::kInf, -2.0, -3.0},
      {{}, 0.0, kltest::kInf, 1.0},
      {{{2, 2.0}, {3, -1.0}}, -1.0, 0.625, 5.0},
  };
  p.quadratic = {{0, 0, 3.0}, {2, 2, 5.0}, {3, 3, 5.0}, {5, 5, 3.0}, {6, 6, 4.0}, {8, 8, 5.0}};
  return p;
}

// Two equality rows, one a negative multiple of the other, that ask
// different activities.
kltest::Problem parallel_equality_rows_that_contradict() {
  kltest::Problem p;
  p.row_types = "EEL";
  p.rhs = {4.0, -9.0, 10.0};
  p.columns = {
      {{{0, 1.0}, {1, -2.0}, {2, 1.0}}, 0.0, kltest::kInf, 1.0},
      {{{0, 2.0}, {1, -4.0}}, 0.0, kltest::kInf, 2.0},
  };
  p.quadratic = {{0, 0, 2.0}, {1, 1, 1.0}};
  return p;
}

// The barrier called this LP infeasible, with presolve and without, with
// crossover and without: coefficients, bounds and right-hand sides spread
// over 1e-7..1e7, on which its iterates are feasible in its own units long
// before they are in the caller's. The dual and the primal find -302119.58615.
kltest::Problem data_spread_over_fourteen_decades() {
  kltest::Problem p;
  p.row_types = "REE";
  p.rhs = {0.897251, -1166.91, 246878.0};
  p.ranges = {1.0, 0.0, 0.0};
  p.columns = {
      {{{0, -5.37345e-06}, {2, 97.2357}}, 0.0, 0.562175, -5.3761e-07},
      {{{0, -757077.0}, {1, -1.85697e-05}, {2, -6.12264e-07}}, 0.0, kltest::kInf, 330.448},
      {{{1, -58.7748}, {2, 7263300.0}}, 0.0, 885836.0, -8888720.0},
      {{{1, -1224580.0}, {2, 2680980.0}}, -0.00115929, 17994.8, 3.34152e-06},
      {{{0, -2.21948}, {1, -25163.3}, {2, 5.42704e-05}}, -kltest::kInf, kltest::kInf, 131.644},
  };
  return p;
}

struct VerdictCase {
  const char* what;
  kltest::Problem (*problem)();
  int32_t lp_status;
  double objective = 0.0;  // of an optimum
};

class BarrierVerdicts : public kltest::LpSession {};

TEST_F(BarrierVerdicts, InfeasibleAndUnboundedAsTheSimplexFindsThem) {
  const VerdictCase cases[] = {
      {"primal and dual infeasible", primal_and_dual_infeasible, LP_INFEASIBLE},
      {"unbounded", kltest::unbounded, LP_UNBOUNDED},
      {"infeasible", kltest::infeasible, LP_INFEASIBLE},
      {"fixed columns empty an equality row", fixed_columns_empty_an_equality_row, LP_INFEASIBLE},
      {"quadratic, unbounded without rows after presolve", quadratic_unbounded_without_rows, LP_UNBOUNDED},
      {"repeated equality rows and a contradiction", repeated_equality_rows_and_a_contradiction, LP_INFEASIBLE},
      {"parallel equality rows that contradict", parallel_equality_rows_that_contradict, LP_INFEASIBLE},
      {"data spread over fourteen decades", data_spread_over_fourteen_decades, LP_OPTIMAL, -302119.58615},
  };
  for (const VerdictCase& c : cases) {
    for (const int32_t presolve : {1, 0}) {
      for (const int32_t cross : {1, 0}) {
        SCOPED_TRACE(std::string(c.what) + (presolve != 0 ? ", presolve" : ", no presolve") +
                     (cross != 0 ? ", crossover" : ", no crossover"));
        ASSERT_EQ(load(c.problem()), 0);
        KLSETICV(KLIC_IFPRES, presolve);
        KLSETICV(KLIC_CROSS, cross);
        EXPECT_EQ(KLMINIM("b"), 0);
        EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), c.lp_status);
        if (c.lp_status == LP_OPTIMAL) {
          EXPECT_NEAR(kltest::objective_value(), c.objective, 1e-9 * std::max(1.0, std::fabs(c.objective)));
        }
      }
    }
  }
}

}  // namespace

namespace {

// QPs whose presolve takes out fixed columns with quadratic terms, solved
// by the barrier with and without presolve and crossover: each ends optimal
// at the primal simplex's objective, and reports the objective its vector
// gives.
struct QpCase {
  const char* what;
  bool maximise;
  std::string types;
  std::vector<double> rhs, range, cost;
  std::vector<int32_t> starts, rows;
  std::vector<double> values, lower, upper;
  std::vector<int32_t> q_first, q_second;
  std::vector<double> q_value;  // the upper triangle, diagonal included
};

constexpr double kNoBound = 1e20;

// x5 (fixed at 1) has a diagonal term, x7 (fixed at 1) none. Without a
// basis nothing recomputes the objective after postsolve but the log line
// of the loaded problem, which once added the presolved problem's
// fixed-column constant to an x that holds those columns too (reported
// -1.5 for 3.5).
QpCase fixed_columns_in_the_objective() {
  return {"fixed columns in the objective",
          true,
          "LR",
          {9.0, -27.0},
          {0.0, 3.0},
          {-3.0, -5.0, 4.0, -2.0, -2.0, 5.0, 0.0, -5.0, 0.0},
          {0, 1, 1, 2, 3, 4, 5, 6, 7, 9},
          {1, 1, 1, 1, 1, 1, 1, 0, 1},
          {-2.0, -2.0, -2.0, 5.0, -30.0, 1.0, -1.0, 4.0, 5.0},
          {0.0, -kNoBound, 0.0, -2.0, 0.0, 1.0, 0.0, 1.0, 1.0},
          {kNoBound, 5.0, kNoBound, 1.0, 0.0, 1.0, kNoBound, 1.0, kNoBound},
          {1, 2, 4, 5, 6, 8},
          {1, 2, 4, 5, 6, 8},
          {-5.0, -3.0, -1.0, -5.0, -3.0, -3.0}};
}

// With x3 = 2 and x6 = 0 fixed, R3 is a singleton row that gives x2 its
// upper bound -1, where the optimum holds it. Its dual comes back from
// x2's reduced cost, (Qx)_2 included, which pairs x2 with x3: undone
// before x3 had its value again, the row took too little, and the
// postsolved answer of an interior solution failed its dual check.
QpCase singleton_row_bounds_a_quadratic_column() {
  return {"singleton row bounds a quadratic column",
          false,
          "LGLR",
          {800.0, -4.0, 7.25, 19.0},
          {0.0, 0.0, 0.0, 6.0},
          {0.0, -4.0, -5.0, -5.0, -5.0, 2.0, -5.0},
          {0, 1, 4, 8, 10, 12, 13, 14},
          {1, 0, 1, 2, 0, 1, 2, 3, 0, 3, 0, 1, 0, 3},
          {4.0, 800.0, -10.0, 2.0, 4.0, -3.0, -3.25, -5.0, -1.0, 4.0, -2.0, -1.0, -2.0, 4.0},
          {0.0, 0.0, -2.0, 2.0, -kNoBound, -kNoBound, 0.0},
          {kNoBound, kNoBound, kNoBound, 2.0, kNoBound, kNoBound, 0.0},
          {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6},
          {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 2, 3, 4, 5, 3, 5, 6, 4, 6, 5, 6, 6},
          {18.0, -4.0, -6.0, 7.0, -3.0, -9.0, -6.0, 2.0, -2.0, 1.0, 3.0, 3.0, 15.0, -13.0, -3.0, -3.0, 14.0, 3.0,
           3.0, 9.0, -9.0, 9.0, 9.0, 18.0}};
}

// x0 and x2 fixed leave R1 a singleton row that raises x1's lower bound
// to its upper one, 3, where the optimum pushes against R1: the column
// comes back from the row's record, which gives R1 the dual of x1's
// reduced cost, (Qx)_1 (with x2 and x3) included.
QpCase singleton_row_fixes_a_quadratic_column() {
  return {"singleton row fixes a quadratic column",
          true,
          "ELGG",
          {13.0, -20.88, 5.0, 12.0},
          {0.0, 0.0, 0.0, 0.0},
          {4.0, 5.0, 0.0, 2.0, 1.0},
          {0, 3, 6, 9, 10, 12},
          {0, 1, 3, 1, 2, 3, 1, 2, 3, 0, 2, 3},
          {1.0, 0.04, 3.0, -2.0, -2.0, -2.0, -5.0, 4.0, 4.0, 5.0, 3.75, 1.0},
          {3.0, 1.0, 3.0, 0.0, 0.0},
          {3.0, 3.0, 3.0, 6.0, 1.0},
          {1, 1, 1, 2, 2, 3, 4},
          {1, 2, 3, 2, 3, 3, 4},
          {-9.0, -9.0, -6.0, -9.0, -6.0, -4.0, -13.0}};
}

// R4 becomes a singleton row on x0 once x1 and x3 (fixed) and x2 (fixed
// by R1) are out, and bounds x0 where the optimum holds it; x2, with no
// quadratic term, gets its dual from R1 and its sisters, and needs R4's
// from x0's reduced cost, (Qx)_0 with the fixed x1 and x3 included, by
// the time R1's record is undone.
QpCase singleton_rows_in_a_chain() {
  return {"singleton rows in a chain",
          false,
          "GERLL",
          {3.0, 1.0, -22.0, -3.0, -28.0},
          {0.0, 0.0, 7.0, 0.0, 0.0},
          {0.0, -5.0, 0.0, -5.0},
          {0, 2, 4, 9, 10},
          {2, 4, 2, 4, 0, 1, 2, 3, 4, 2},
          {5.0, 2.0, -4.0, -5.0, -3.0, -1.0, 5.0, 3.0, 20.0, 1.0},
          {-kNoBound, 0.0, -kNoBound, -2.0},
          {-1.0, 0.0, 0.0, -2.0},
          {0, 0, 0, 1, 1, 3},
          {0, 1, 3, 1, 3, 3},
          {5.0, -4.0, 4.0, 14.0, -7.0, 5.0}};
}

// R2 on x0 comes back before x1, x0's partner, which R1 fixes; R1 then
// needs R2's dual in x1's reduced cost.
QpCase singleton_row_before_its_partner() {
  return {"singleton row before its partner",
          false,
          "EG",
          {8.0, 0.0},
          {0.0, 0.0},
          {-2.0, 3.0},
          {0, 1, 3},
          {1, 0, 1},
          {-4.0, 4.0, -3.0},
          {-kNoBound, 0.0},
          {2.0, kNoBound},
          {0, 0, 1},
          {0, 1, 1},
          {4.0, 1.0, 1.0}};
}

// The same before a forcing row (R1, a range of width 0 on x2) whose dual
// reads R2's through x2's reduced cost.
QpCase singleton_rows_before_a_forcing_row() {
  return {"singleton rows before a forcing row",
          false,
          "RGLL",
          {-1.0, 17.0, 0.0, 0.0},
          {0.0, 0.0, 0.0, 0.0},
          {-5.0, 0.0, -4.0},
          {0, 2, 3, 5},
          {2, 3, 1, 0, 1},
          {4.25, 3.0, 5.0, -1.0, 2.0},
          {0.0, -kNoBound, 1.0},
          {5.0, 3.0, 3.0},
          {0, 0, 1},
          {0, 1, 1},
          {4.0, -6.0, 18.0}};
}

// Without presolve the iterations shrink complementarity and residuals a
// thousandfold a pass; the complementarity fell below its floor one pass
// before the residuals met their tolerance, and the run stopped unfinished.
QpCase equalities_meeting_at_a_vertex() {
  return {"equalities meeting at a vertex, an empty row",
          false,
          "EEGGEE",
          {-7.5, 0.0, 13.0, 5.0, -10.0, 24.0},
          {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
          {-3.0, 0.0},
          {0, 5, 9},
          {0, 2, 3, 4, 5, 0, 2, 3, 5},
          {2.75, -5.0, -2.25, 5.0, -2.0, 2.0, -3.0, -0.5, -20.0},
          {-2.0, -kNoBound},
          {kNoBound, -1.0},
          {1},
          {1},
          {13.0}};
}

QpCase equalities_meeting_at_the_origin() {
  return {"equalities meeting at the origin",
          false,
          "ELGE",
          {0.0, 0.0, 0.0, 0.0},
          {0.0, 0.0, 0.0, 0.0},
          {0.0, 1.0},
          {0, 3, 6},
          {0, 1, 2, 0, 1, 3},
          {-0.25, 0.125, -3.0, 1.0, -0.5, 200.0},
          {-kNoBound, 0.0},
          {0.0, kNoBound},
          {0, 0, 1},
          {0, 1, 1},
          {1.0, 2.0, 4.0}};
}

// R2 is twice R1 and R3 is R1 negated; all three hold at the optimum, and
// without presolve the barrier's system is singular in them.
QpCase repeated_equality_rows() {
  return {"repeated equality rows",
          false,
          "EEEG",
          {6.0, 12.0, -6.0, 1.0},
          {0.0, 0.0, 0.0, 0.0},
          {-1.0, 2.0, -3.0},
          {0, 4, 7, 11},
          {0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 3},
          {1.0, 2.0, -1.0, 1.0, 2.0, 4.0, -2.0, 1.0, 2.0, -1.0, 3.0},
          {0.0, -kNoBound, 0.0},
          {kNoBound, kNoBound, 5.0},
          {0, 1, 2},
          {0, 1, 2},
          {2.0, 1.0, 3.0}};
}

class BarrierQuadraticPostsolve : public kltest::LpSession {
 protected:
  int32_t load(const QpCase& c) {
    return KLLOADQPROB(dir.file("qp").c_str(), static_cast<int32_t>(c.cost.size()),
                       static_cast<int32_t>(c.rhs.size()), c.types.c_str(), c.rhs.data(), c.range.data(),
                       c.cost.data(), c.starts.data(), nullptr, c.rows.data(), c.values.data(), c.lower.data(),
                       c.upper.data(), static_cast<int32_t>(c.q_value.size()), c.q_first.data(), c.q_second.data(),
                       c.q_value.data());
  }
  int32_t solve(const QpCase& c, const char* method) { return c.maximise ? KLMAXIM(method) : KLMINIM(method); }
};

TEST_F(BarrierQuadraticPostsolve, OptimalAtThePrimalObjectiveWhichTheVectorGives) {
  for (const QpCase& c : {fixed_columns_in_the_objective(), singleton_row_bounds_a_quadratic_column(),
                          singleton_row_fixes_a_quadratic_column(), singleton_rows_in_a_chain(),
                          singleton_row_before_its_partner(), singleton_rows_before_a_forcing_row(),
                          equalities_meeting_at_the_origin(), equalities_meeting_at_a_vertex(),
                          repeated_equality_rows()}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(c), 0);
    KLSETICV(KLIC_IFPRES, 1);
    ASSERT_EQ(solve(c, "p"), 0);
    ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), LP_OPTIMAL);
    double primal = 0.0;
    KLGETDPV(KLDA_OBJVAL, &primal);
    for (const int32_t presolve : {1, 0}) {
      for (const int32_t cross : {1, 0}) {
        SCOPED_TRACE(std::string(presolve != 0 ? "presolve" : "no presolve") +
                     (cross != 0 ? ", crossover" : ", no crossover"));
        ASSERT_EQ(load(c), 0);
        KLSETICV(KLIC_IFPRES, presolve);
        KLSETICV(KLIC_CROSS, cross);
        ASSERT_EQ(solve(c, "b"), 0);
        EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), LP_OPTIMAL);
        double reported = 0.0;
        KLGETDPV(KLDA_OBJVAL, &reported);
        std::vector<double> x(c.cost.size(), 0.0);
        ASSERT_EQ(KLSOLUTION(x.data(), nullptr, nullptr, nullptr), 0);
        double given = 0.0;
        for (size_t j = 0; j < x.size(); ++j) given += c.cost[j] * x[j];
        for (size_t t = 0; t < c.q_value.size(); ++t) {
          const double product = x[static_cast<size_t>(c.q_first[t])] * x[static_cast<size_t>(c.q_second[t])];
          given += (c.q_first[t] == c.q_second[t] ? 0.5 : 1.0) * c.q_value[t] * product;
        }
        const double size = std::max(1.0, std::fabs(primal));
        EXPECT_LE(std::fabs(given - primal) / size, 1e-6) << "vector " << given << ", primal " << primal;
        EXPECT_LE(std::fabs(reported - given) / size, 1e-6) << "reported " << reported << ", vector " << given;
      }
    }
  }
}

}  // namespace
