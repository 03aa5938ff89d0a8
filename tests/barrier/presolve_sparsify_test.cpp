// The barrier presolve's sparsification (PRESOLV bit 0x400): which rows it
// combines, the entries it cancels, the row operations it records, and the
// whole solve restored against the same solve without it (values, slacks,
// reduced costs and the duals of the original rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "barrier/pipeline.h"
#include "barrier/presolve/presolve_data.h"
#include "support/barrier_pipeline_fixture.h"

namespace {

using kltest::barrier_pipeline::DirectStages;
using kltest::barrier_pipeline::expect_solution;
using kltest::barrier_pipeline::kInf;
using kltest::barrier_pipeline::Problem;
using kltest::barrier_pipeline::Settings;
using kltest::barrier_pipeline::Solve;

constexpr int32_t kSparsify = 0x400;
constexpr int32_t kSingletonRows = 0x1;
constexpr int32_t kSecondRun = 0x2000;
constexpr int32_t kEveryBit = 0x7ff;

Problem::Entry e(int32_t row, double value) { return {row, value}; }

// min x1 - x3 / 2 - x4, x >= 0;
//   r1: x1 + x2                 = 2   (rhs b1, slack fixed at 2 - b1)
//   r2: 2 x1 + 3 x2 + x3       <= 5
//   r3: x1 + x2 + x3 + x4      <= 6
//   r4: x1 + x2 + x4           <= 5
// Optimum -2 at x = (1, 1, 0, 3), duals y = (4, -1, 0, -1), unique. r1 is
// the only equality row and every other row holds both its columns: r2
// loses x1 (multiplier -2), r3 and r4 lose x1 and x2 (-1), and r4 is left
// a singleton row on x4.
Problem nested_problem(double b1 = 0.0, double r3_scale = 1.0) {
  Problem p;
  p.cost = {1.0, 0.0, -0.5, -1.0};
  p.col_lower = {0.0, 0.0, 0.0, 0.0};
  p.col_upper = {kInf, kInf, kInf, kInf};
  const double s = r3_scale;
  p.columns = {{e(1, 1.0), e(2, 2.0), e(3, s), e(4, 1.0)},
               {e(1, 1.0), e(2, 3.0), e(3, s), e(4, 1.0)},
               {e(2, 1.0), e(3, s)},
               {e(3, s), e(4, 1.0)}};
  p.row_lo = {2.0, -kInf, -kInf, -kInf};
  p.row_hi = {2.0, 5.0, 6.0 * s, 5.0};
  p.rhs = {b1, 0.0, 0.0, 0.0};
  return p;
}

const std::vector<double> kNestedDuals = {4.0, -1.0, 0.0, -1.0};

// The nested problem with r2 := 2 x r1 = 4, an equality row that the
// sparsification empties (it stays in the problem, with no entries). Its
// dual and r1's are not unique any more.
Problem multiple_row_problem() {
  Problem p = nested_problem();
  p.row_lo[1] = p.row_hi[1] = 4.0;
  p.columns[0][1].value = 2.0;
  p.columns[1][1].value = 2.0;
  p.columns[2] = {e(3, 1.0)};
  return p;
}

using Entries = std::vector<std::vector<std::pair<int32_t, double>>>;

// Every column's entries, sorted by row.
Entries column_entries(const DirectStages& st) {
  Entries out;
  for (int32_t j = 1; j <= st.s.params.col_count; ++j) {
    std::vector<std::pair<int32_t, double>> col;
    for (int32_t t = st.s.a.matrix_start[j]; t < st.s.a.matrix_start[j + 1]; ++t) {
      col.emplace_back(st.s.a.factor_index[t], st.s.a.factor_value[t]);
    }
    std::sort(col.begin(), col.end());
    out.push_back(col);
  }
  return out;
}

struct Operation {
  int32_t target, source;
  double multiplier;
  bool operator==(const Operation& o) const {
    return target == o.target && source == o.source && multiplier == o.multiplier;
  }
};

std::vector<Operation> operations(const DirectStages& st) {
  std::vector<Operation> out;
  for (const kl::RowOperation& op : st.row_operations.operations) out.push_back({op.target, op.source, op.multiplier});
  return out;
}

TEST(BarrierPresolveSparsify, CancelsEntriesAndRecordsTheRowOperations) {
  DirectStages st(nested_problem(0.5));
  ASSERT_EQ(st.first(0), 0);
  ASSERT_EQ(st.s.params.matrix_nz, 12);
  ASSERT_EQ(st.second(kSparsify), 0);
  // Five entries cancelled: x1 from r2, x1 and x2 from r3 and r4.
  EXPECT_EQ(st.s.params.matrix_nz, 7);
  EXPECT_EQ(st.s.a.matrix_start[5], 8);
  EXPECT_EQ(operations(st), (std::vector<Operation>{{2, 1, -2.0}, {3, 1, -1.0}, {4, 1, -1.0}}));
  EXPECT_EQ(st.row_operations.list_position, 0);
  EXPECT_DOUBLE_EQ(st.row_operations.operations[0].source_slack, 1.5);
  using Col = std::vector<std::pair<int32_t, double>>;
  const Entries cols = column_entries(st);
  EXPECT_EQ(cols[0], (Col{{1, 1.0}}));
  EXPECT_EQ(cols[1], (Col{{1, 1.0}, {2, 1.0}}));
  EXPECT_EQ(cols[2], (Col{{2, 1.0}, {3, 1.0}}));
  EXPECT_EQ(cols[3], (Col{{3, 1.0}, {4, 1.0}}));
  // Each live column is its live range; the rows' right-hand sides took the
  // multiple of r1's (folded: b1 + fixed slack = 2).
  for (int32_t j = 1; j <= 4; ++j) {
    EXPECT_EQ(st.s.a.factor_first[j], st.s.a.matrix_start[j]);
    EXPECT_EQ(st.s.a.factor_last[j], st.s.a.matrix_start[j + 1] - 1);
  }
  EXPECT_DOUBLE_EQ(st.s.a.rhs[2], -4.0);
  EXPECT_DOUBLE_EQ(st.s.a.rhs[3], -2.0);
  EXPECT_DOUBLE_EQ(st.s.a.rhs[4], -2.0);
}

TEST(BarrierPresolveSparsify, RowsItLeavesAlone) {
  Problem inequality = nested_problem();
  inequality.row_lo[0] = -kInf;  // no equality row to pivot on
  Problem partial = nested_problem();
  partial.columns[1] = {e(1, 1.0), e(2, 3.0)};  // only r2 still holds all of r1
  Problem large = nested_problem(0.0, 200.0);   // r3's multiplier -200 is beyond 1 / PIVRTOL
  const Problem multiple = multiple_row_problem();
  const struct {
    const char* name;
    Problem problem;
    std::vector<Operation> expected;
    int32_t matrix_nz;
  } cases[] = {
      {"no equality row", inequality, {}, 12},
      {"row without every column of the pivot row", partial, {{2, 1, -2.0}}, 9},
      {"multiplier beyond 1 / PIVRTOL", large, {{2, 1, -2.0}, {4, 1, -1.0}}, 9},
      {"exact multiple of an equality row", multiple, {{2, 1, -2.0}, {3, 1, -1.0}, {4, 1, -1.0}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectStages st(c.problem);
    ASSERT_EQ(st.first(0), 0);
    ASSERT_EQ(st.second(kSparsify), 0);
    EXPECT_EQ(operations(st), c.expected);
    EXPECT_EQ(st.s.params.matrix_nz, c.matrix_nz);
  }
}

// The solve with the bits against the solve without: the same optimum of
// the original problem, and (the optimum being unique) the same point,
// slacks and duals.
void expect_same_answer(const Problem& pr, const Settings& with, const std::vector<double>& duals,
                        const std::string& name) {
  SCOPED_TRACE(name);
  Settings without = with;
  without.presolv = 0;
  Solve plain(pr, without);
  plain.run();
  ASSERT_EQ(plain.status, kl::BARRIER_OPTIMAL);
  Solve s(pr, with);
  s.run();
  ASSERT_EQ(s.status, kl::BARRIER_OPTIMAL) << kl::barrier_status_text(s.status);
  expect_solution(pr, s, plain.objective, 1e-6);
  const int32_t n = pr.n(), m = pr.m();
  for (int32_t k = 1; k <= n + m; ++k) {
    SCOPED_TRACE("position " + std::to_string(k));
    EXPECT_NEAR(s.a.x[k], plain.a.x[k], 1e-6);
    EXPECT_NEAR(s.a.z[k], plain.a.z[k], 1e-6);
  }
  for (int32_t i = 1; i <= m; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_NEAR(s.a.y[i], plain.a.y[i], 1e-6);
    EXPECT_NEAR(s.a.y[i], duals[static_cast<size_t>(i) - 1], 1e-6);
  }
}

TEST(BarrierPresolveSparsify, RestorationGivesValuesAndDualsOfTheOriginal) {
  Problem maximised = nested_problem();
  maximised.sense = -1;
  for (double& c : maximised.cost) c = -c;
  const struct {
    const char* name;
    Problem problem;
  } problems[] = {{"nested", nested_problem()},
                  {"fixed slack", nested_problem(0.5)},
                  {"maximised", maximised},
                  // r3 times 10: the row scale differs from r1's, so the
                  // recorded multiplier is not the scaled one.
                  {"rows of other scales", nested_problem(0.5, 10.0)}};
  const struct {
    const char* name;
    int32_t bits;
  } runs[] = {{"sparsify", kSparsify},
              // r4 is left a singleton row; the second run takes it out
              // after the row operations, so its dual is recovered on the
              // modified row before they are undone.
              {"sparsify, then singleton rows", kSparsify | kSingletonRows | kSecondRun},
              {"every bit", kEveryBit},
              {"every bit and the second run", kEveryBit | kSecondRun}};
  for (const auto& p : problems) {
    for (const auto& r : runs) {
      for (int32_t scaling : {0, 2}) {
        const Settings settings{scaling, 100.0, 0.0, r.bits, 0};
        expect_same_answer(p.problem, settings, kNestedDuals,
                           std::string(p.name) + ", " + r.name + ", scaling " + std::to_string(scaling));
      }
    }
  }
}

// A row the sparsification empties stays in the problem; the duals of r1
// and r2 are not unique any more, so the answer is held to being an
// optimum of the original with the objective of the solve without presolve.
TEST(BarrierPresolveSparsify, RowLeftEmptyStillGivesAnOptimumOfTheOriginal) {
  for (int32_t bits : {kSparsify, kEveryBit, kEveryBit | kSecondRun}) {
    kltest::barrier_pipeline::expect_same_optimum(multiple_row_problem(), bits, "bits " + std::to_string(bits));
  }
}

// With a quadratic objective the reduced costs carry Qx, which the row
// operations do not touch. The barrier ends this one loosely (a column
// 3e-5 off its bound with reduced cost 2e-4, with or without presolve), so
// each sign is not asked for; the answer must be that of the solve without
// presolve.
TEST(BarrierPresolveSparsify, QuadraticObjective) {
  Problem pr = nested_problem(0.5);
  pr.quad_diag = {0.0, 1.0, 2.0, 0.5};
  pr.quad.push_back({1, 3, 0.5});
  Solve plain(pr, Settings{0, 100.0, 0.0, 0, 0});
  plain.run();
  ASSERT_EQ(plain.status, kl::BARRIER_OPTIMAL);
  for (int32_t bits : {kSparsify, kEveryBit, kEveryBit | kSecondRun}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    Solve s(pr, Settings{0, 100.0, 0.0, bits, 0});
    s.run();
    ASSERT_EQ(s.status, kl::BARRIER_OPTIMAL);
    expect_solution(pr, s, plain.objective, 1e-6, false);
    for (int32_t k = 1; k <= pr.n() + pr.m(); ++k) {
      EXPECT_NEAR(s.a.x[k], plain.a.x[k], 1e-5) << "position " << k;
      EXPECT_NEAR(s.a.z[k], plain.a.z[k], 1e-5) << "position " << k;
    }
  }
}

TEST(BarrierPresolveSparsify, SingletonRowLeftBySparsificationIsRemovedAfterIt) {
  // The second run of the first stage sees r4 as x4 <= 3 and removes it:
  // the removal list then holds a position recorded after the row
  // operations, which the restoration must undo first.
  const Problem pr = nested_problem();
  Solve s(pr, Settings{0, 100.0, 0.0, kSparsify | kSingletonRows | kSecondRun, 0});
  s.run();
  ASSERT_EQ(s.status, kl::BARRIER_OPTIMAL);
  EXPECT_LT(s.a.var_state[pr.n() + 4], -1);
  EXPECT_NEAR(s.a.y[4], -1.0, 1e-6);
  EXPECT_NEAR(s.a.y[1], 4.0, 1e-6);
}

}  // namespace

