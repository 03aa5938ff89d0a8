// The check every optimum passes before it stands: its measures on an
// optimum and on that optimum spoiled in each way they guard against, the
// rounding a row of large terms is allowed against the tolerance its limit
// is held to, and what the driver makes of an optimum the check refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "barrier/barrier_params.h"
#include "klsol32.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "simplex/small_lps.h"
#include "solve/barrier_front.h"
#include "solve/barrier_verdict.h"
#include "solve/optimum_check.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

using namespace kl;
using namespace kltest;

class OptimumChecks : public LpSession {
 protected:
  void SetUp() override {
    LpSession::SetUp();
    optimum_check_stats = OptimumCheckStats{};
  }
  // Solves p unscaled (stored values are the caller's) without presolve.
  void solve(const Problem& p, const char* letters, bool maximise = false, int32_t cross = -1) {
    KLSETICV(KLIC_IFSCAL, 0);
    ASSERT_EQ(load(p), 0);
    KLSETICV(KLIC_IFPRES, 0);
    if (cross >= 0) KLSETICV(KLIC_CROSS, cross);
    ASSERT_EQ(maximise ? KLMAXIM(letters) : KLMINIM(letters), 0);
    ASSERT_EQ(int_attribute_value(ATTR_LP_STATUS), LP_OPTIMAL);
  }
};

// max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: 11 at x = 3 (at its upper
// bound), y = 1 (basic), the first row tight, the second's slack basic. At
// the vertex of the dual and at the barrier's point (no basis) the optimum
// passes; each spoiled point fails on the measure that guards against it.
TEST_F(OptimumChecks, OptimumPassesAndEachSpoiledPointFails) {
  struct Spoil {
    const char* what;
    bool vertex;     // spoil the dual's vertex, else the barrier's point
    bool reduced;    // spoil a reduced cost, else a value
    int32_t offset;  // position: a row 1.., a column first_col + offset - 1 - nrow
    double by;
    double OptimumCheck::*measure;
  };
  const int32_t x_col = 3, y_col = 4, first_row = 1;  // positions, unscaled LP of 2 rows
  const Spoil spoils[] = {
      {"y off its rows", true, false, y_col, 1e-3, &OptimumCheck::row},
      {"x beyond its upper bound", true, false, x_col, 1e-3, &OptimumCheck::bound},
      {"x at its upper bound with the wrong sign", true, true, x_col, 10.0, &OptimumCheck::dual_sign},
      {"the first row's dual of the wrong sign", true, true, first_row, -10.0, &OptimumCheck::dual_sign},
      {"basic y with a reduced cost", true, true, y_col, 1e-3, &OptimumCheck::dual_residual},
      {"the barrier's x off its bound by 1", false, false, x_col, -1.0, &OptimumCheck::gap},
  };
  for (const bool vertex : {true, false}) {
    SCOPED_TRACE(vertex ? "the dual's vertex" : "the barrier's point");
    solve(production(), vertex ? "d" : "b", true, 0);
    ASSERT_EQ(store.first_col, 3);
    EXPECT_EQ((problem_flags & PF_NO_BASIS) == 0, vertex);
    const OptimumCheck good = check_optimum();
    EXPECT_TRUE(good.passes()) << optimum_measure_text(good.refused_by) << " " << good.refusing_value();
    for (const Spoil& s : spoils) {
      if (s.vertex != vertex) continue;
      SCOPED_TRACE(s.what);
      OneBased<double> cells = s.reduced ? real_array(ARR_REDUCED_COSTS) : real_array(ARR_X);
      const double kept = cells[s.offset];
      cells[s.offset] += s.by;
      const OptimumCheck bad = check_optimum();
      cells[s.offset] = kept;
      EXPECT_FALSE(bad.passes());
      const double tolerance = s.measure == &OptimumCheck::dual_sign || s.measure == &OptimumCheck::dual_residual
                                   ? dcv(dc::ZTOLDJ)
                                   : dcv(dc::ZTOLZE);
      EXPECT_GT(bad.*s.measure, tolerance);
    }
  }
}

// min -x with x <= 3 and no lower bound, x + y <= 10, y in [0, 1]: x ends
// at its upper bound with reduced cost -1. Marked at the lower bound it
// lacks, its value still on the upper one, the position is held there by
// nothing: a reduced cost of +1, right at a lower bound, improves the
// objective as x falls without limit. The check judges such a position by
// where its value is, not by the mark.
TEST_F(OptimumChecks, AMarkAtABoundThatIsNotThereHoldsNothing) {
  Problem p;
  p.row_types = "L";
  p.rhs = {10.0};
  p.columns = {{{{0, 1.0}}, -kInf, 3, -1.0}, {{{0, 1.0}}, 0, 1, 0.0}};
  solve(p, "p");
  ASSERT_TRUE(check_optimum().passes());
  const int32_t x = store.first_col;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  ASSERT_NE(status[x] & PS_AT_UPPER, 0);
  const int32_t kept_status = status[x];
  const double kept_d = d[x];
  // The cost moves with the reduced cost, so that the duals still price it.
  status[x] &= ~static_cast<int32_t>(PS_AT_UPPER);
  d[x] = -kept_d;
  cost[x] -= 2.0 * kept_d;
  const OptimumCheck c = check_optimum();
  status[x] = kept_status;
  d[x] = kept_d;
  cost[x] += 2.0 * kept_d;
  EXPECT_FALSE(c.passes());
  EXPECT_EQ(c.refused_by, OptimumMeasure::kDualSign);
}

// min -x - y with 1e9 x - 1e9 y <= -25, x, y in [0, 10]: the row sums terms
// of 1e10 to a limit of 25. A point 4 beyond the limit is 0.16 of it, far
// beyond ZTOLZE and beyond any rounding of the terms (some 6e-4): refused,
// as a measure relative to the largest term (4e-10) would not have it. One
// 1e-4 beyond it lies within that rounding: it passes.
TEST_F(OptimumChecks, RowsAllowTheRoundingOfTheirTermsAndHoldTheToleranceToTheLimit) {
  Problem p;
  p.row_types = "L";
  p.rhs = {-25.0};
  p.columns = {{{{0, 1e9}}, 0, 10, -1.0}, {{{0, -1e9}}, 0, 10, -1.0}};
  solve(p, "d");
  ASSERT_TRUE(check_optimum().passes());
  OneBased<double> x = real_array(ARR_X);
  const int32_t column = store.first_col;
  const double kept = x[column];
  // At the optimum the row holds as summed exactly: its rounding passed
  // nothing. 1e-4 beyond the limit it is the rounding that passes it.
  EXPECT_LE(check_optimum().row_rounding, 1.0);
  for (const double off : {4.0, 1e-4}) {
    SCOPED_TRACE(off);
    x[column] = kept + off / 1e9;
    const OptimumCheck c = check_optimum();
    EXPECT_EQ(c.passes(), off < 1.0);
    if (off < 1.0) {
      EXPECT_GT(c.row_rounding, 1.0);
    }
    if (off > 1.0) {
      EXPECT_EQ(c.refused_by, OptimumMeasure::kRow);
      EXPECT_NEAR(c.row, off / 25.0, 1e-3);
    }
  }
  x[column] = kept;
}

// The barrier's verdict refuses what the check refuses. The second row of
// the LP above, its limit raised to 100, is slack at the optimum and its
// dual vanishes. With costs of 3e4 and 2e4 a dual of that row that pushes
// its slack by 1e-5 against the upper bound it lacks is within every
// measure of the barrier's own, each relative to the costs (some 3e-10),
// but a row's dual has no cost to be relative to: 1e-5 is beyond ZTOLDJ,
// the point is no optimum, and the crossover takes over from it.
TEST_F(OptimumChecks, BarrierVerdictRefusesWhatTheCheckRefuses) {
  Problem p = production();
  p.rhs[1] = 100.0;
  for (Column& c : p.columns) c.cost *= 1e4;
  solve(p, "b", true, 0);
  ASSERT_NE(problem_flags & PF_NO_BASIS, 0U);
  BarrierPoint point;
  point.status = BARRIER_OPTIMAL;
  point.crossover_start = true;
  point.objective_constant = dcv(kObjectiveConstantSlot);
  const BarrierVerdict good = decide_barrier_verdict(point);
  EXPECT_EQ(good.kind, BarrierVerdictKind::kOptimal);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  const int32_t second_row = 2;
  d[second_row] = -1e-5;  // the reduced cost of its slack in the caller's minimisation
  const BarrierVerdict bad = decide_barrier_verdict(point);
  EXPECT_EQ(refusing_measure(bad.measures, dcv(dc::ZTOLZE), true), BarrierMeasure::kNone);
  EXPECT_EQ(bad.refused_by, BarrierMeasure::kOptimumCheck);
  EXPECT_EQ(bad.check.refused_by, OptimumMeasure::kDualSign);
  EXPECT_EQ(bad.kind, BarrierVerdictKind::kCrossOver);
}

// Presolve's "infeasible" is confirmed by the simplex its message names,
// not by the barrier asked for: x + y >= 5 with x, y in [0, 1].
TEST_F(OptimumChecks, PresolvesInfeasibleVerdictGoesToTheSimplex) {
  Problem p;
  p.row_types = "G";
  p.rhs = {5.0};
  p.columns = {{{{0, 1.0}}, 0, 1, 1.0}, {{{0, 1.0}}, 0, 1, 1.0}};
  for (const int32_t cross : {1, 0}) {
    SCOPED_TRACE(cross);
    ASSERT_EQ(load(p), 0);
    KLSETICV(KLIC_CROSS, cross);
    barrier_front_stats = BarrierFrontStats{};
    ASSERT_EQ(KLMINIM("b"), 0);
    EXPECT_TRUE(any_line_contains("Presolve found the problem infeasible"));
    EXPECT_EQ(int_attribute_value(ATTR_LP_STATUS), LP_INFEASIBLE);
    EXPECT_EQ(barrier_front_stats.runs, 0);
  }
}

}  // namespace
