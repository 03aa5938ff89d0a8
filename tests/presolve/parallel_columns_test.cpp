// Parallel columns: merging, dominance, the two-entry and one-entry
// equality rows, the conflicts, and the records left for postsolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "factor/simplex_state.h"
#include "presolve/duplicates.h"
#include "presolve/rounding.h"
#include "presolve/record_stack.h"
#include "presolve_state_fixture.h"

namespace kltest {
namespace {

using namespace kl;

constexpr double kInf = 1e20;

struct Col {
  double cost, lower, upper;
};

// Two columns with the same entries (times `ratio` for the second) in rows
// 2x + y <= 20 and x + 3y >= 1, plus optional extra rows in `rows`.
ArrayProblem pair_problem(Col a, Col b, double ratio = 1.0) {
  ArrayProblem p;
  p.row('L', 20.0);
  p.row('G', 1.0);
  p.column(a.cost, a.lower, a.upper, {{0, 2.0}, {1, 1.0}});
  p.column(b.cost, b.lower, b.upper, {{0, 2.0 * ratio}, {1, ratio}});
  return p;
}

class ParallelColumnsTest : public PresolveStateTest {
 protected:
  int32_t run(int32_t& outcome) {
    sense_factor = 1.0;
    columns_removed = rows_removed = elements_removed = 0;
    return presolve_parallel_columns(outcome, columns_removed, rows_removed, elements_removed);
  }
  void restart() {
    KLFREEXO();
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
  }
  int32_t columns_removed = 0, rows_removed = 0, elements_removed = 0;
};

TEST_F(ParallelColumnsTest, EqualCostsMergeIntoOneColumnWithSummedBounds) {
  load(pair_problem({1.0, 0.0, 5.0}, {1.0, 0.0, 3.0}));
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(columns_removed, 1);
  EXPECT_EQ(elements_removed, 2);
  EXPECT_EQ(lower(col(0)), 0.0);
  EXPECT_EQ(upper(col(0)), 8.0);
  EXPECT_NE(status(col(1)) & PS_FIXED, 0);
  const PresolveRecord r = pop_record(5, 6);
  EXPECT_EQ(r.ints, (std::vector<int32_t>{col(0), col(1), 0, 0, REC_DUPLICATE_COLUMN}));
  EXPECT_EQ(r.reals, (std::vector<double>{1.0, 0.0, 5.0, 0.0, 3.0, 0.0}));
  EXPECT_EQ(presolve_int_top, 0);
}

TEST_F(ParallelColumnsTest, NegativeRatioMergeCombinesOppositeBounds) {
  // x + r y with r = -2, y in [1, 4]: x's [0, 5] becomes [-8, 3].
  load(pair_problem({1.0, 0.0, 5.0}, {-2.0, 1.0, 4.0}, -2.0));
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(lower(col(0)), -8.0);
  EXPECT_EQ(upper(col(0)), 3.0);
  const PresolveRecord r = pop_record(5, 6);
  EXPECT_EQ(r.reals, (std::vector<double>{-2.0, 0.0, 5.0, 1.0, 4.0, 0.0}));
}

// x + r y keeps x's finite bound when r times the bound of y that feeds it
// is 0: y goes to that bound, and x + r y keeps its range. Fixed at its
// other bound, y would shift the range (x in [0, inf) and y in [-4, 0] with
// r = -1.5 would make x - 1.5 y at least 6).
TEST_F(ParallelColumnsTest, BoundThatDoesNotMoveTakesThePartnerToTheBoundThatFedIt) {
  struct Case {
    const char* name;
    Col x, y;
    double ratio;
    int32_t at_lower;
  };
  const Case cases[] = {
      {"negative ratio, x's lower bound", {0.0, 0.0, kInf}, {0.0, -4.0, 0.0}, -1.5, 0},
      {"positive ratio, x's lower bound", {0.0, 0.0, kInf}, {0.0, 0.0, 4.0}, 2.0, 1},
      {"positive ratio, x's upper bound", {0.0, -kInf, 5.0}, {0.0, -3.0, 0.0}, 2.0, 0},
      {"negative ratio, x's upper bound", {0.0, -kInf, 5.0}, {0.0, 0.0, 3.0}, -1.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(pair_problem(c.x, c.y, c.ratio));
    int32_t outcome = -1;
    ASSERT_EQ(run(outcome), 0);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(lower(col(0)), c.x.lower);
    EXPECT_EQ(upper(col(0)), c.x.upper);
    EXPECT_NE(status(col(1)) & PS_FIXED, 0);
    const PresolveRecord r = pop_record(5, 1);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{col(0), col(1), c.at_lower, 1 - c.at_lower, REC_DUPLICATE_COLUMN}));
    EXPECT_EQ(r.reals[0], 0.0);
    restart();
  }
}

TEST_F(ParallelColumnsTest, DearerColumnGoesToItsLowerBoundOrProvesUnbounded) {
  load(pair_problem({1.0, 0.0, kInf}, {2.0, 2.0, 10.0}));
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(outcome, 0);
  EXPECT_NE(status(col(1)) & PS_FIXED, 0);
  EXPECT_DOUBLE_EQ(dcv(kObjectiveConstantSlot), 4.0);
  EXPECT_DOUBLE_EQ(work_rhs(1), 16.0);
  EXPECT_DOUBLE_EQ(work_rhs(2), -1.0);
  PresolveRecord r = pop_record(5, 1);
  EXPECT_EQ(r.ints, (std::vector<int32_t>{col(0), col(1), 1, 0, REC_DUPLICATE_COLUMN}));
  EXPECT_EQ(r.reals[0], 2.0);

  restart();
  load(pair_problem({1.0, 0.0, kInf}, {2.0, -kInf, 10.0}));
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(columns_removed, 0);
  r = pop_record(5, 1);
  EXPECT_EQ(r.ints, (std::vector<int32_t>{col(1), col(0), 1, 0, REC_DUPLICATE_COLUMN}));
}

TEST_F(ParallelColumnsTest, FreeColumnMakesItsBoundedPartnerGoToABound) {
  struct Case {
    double lower, upper, fixed_at;
    int32_t at_lower;
  };
  for (const Case& c : {Case{1.0, 6.0, 1.0, 1}, Case{-kInf, 6.0, 6.0, 0}}) {
    SCOPED_TRACE(c.lower);
    load(pair_problem({1.0, c.lower, c.upper}, {1.0, -kInf, kInf}));
    int32_t outcome = -1;
    ASSERT_EQ(run(outcome), 0);
    EXPECT_EQ(outcome, 0);
    EXPECT_NE(status(col(0)) & PS_FIXED, 0);
    const PresolveRecord r = pop_record(5, 1);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{col(1), col(0), c.at_lower, 1 - c.at_lower, REC_DUPLICATE_COLUMN}));
    EXPECT_EQ(r.reals[0], c.fixed_at);
    restart();
  }
}

TEST_F(ParallelColumnsTest, TwoEntryEqualityLeavesOneColumnThenFixesIt) {
  // x + y = 4 alone, x cheaper: y goes to 0, then x is fixed at 4 by the
  // row, which leaves the problem (type 10 on top of type 9).
  ArrayProblem p;
  p.row('E', 4.0);
  p.column(1.0, 0.0, 10.0, {{0, 1.0}});
  p.column(2.0, 0.0, 10.0, {{0, 1.0}});
  load(p);
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(columns_removed, 2);
  EXPECT_EQ(rows_removed, 1);
  EXPECT_NE(status(1) & PS_FREE, 0);
  EXPECT_EQ(row_type(1), ROW_N);
  EXPECT_DOUBLE_EQ(dcv(kObjectiveConstantSlot), 4.0);
  const PresolveRecord basic = pop_record(4, 3);
  EXPECT_EQ(basic.ints, (std::vector<int32_t>{0, 1, -col(0), REC_DUPLICATE_COLUMN_BASIC}));
  EXPECT_EQ(basic.reals, (std::vector<double>{1.0, 1.0, 4.0}));
  const PresolveRecord fixed = pop_record(5, 1);
  EXPECT_EQ(fixed.ints, (std::vector<int32_t>{col(0), col(1), 1, 0, REC_DUPLICATE_COLUMN}));
  EXPECT_EQ(fixed.reals[0], 0.0);
  EXPECT_EQ(presolve_int_top, 0);
}

TEST_F(ParallelColumnsTest, TwoEntryEqualityOutOfReachIsInfeasible) {
  ArrayProblem p;
  p.row('E', 25.0);
  p.column(1.0, 0.0, 10.0, {{0, 1.0}});
  p.column(2.0, 0.0, 10.0, {{0, 1.0}});
  load(p);
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(outcome, 1);
  const PresolveRecord r = pop_record(5, 1);
  EXPECT_EQ(r.ints, (std::vector<int32_t>{-col(0), col(1), 1, 0, REC_DUPLICATE_COLUMN}));
}

// A column that leaves takes its value's error into the right-hand sides
// of its rows (times its coefficients), with the rounding of its terms; a
// merged column's bounds are sums, with their parts' errors and the
// rounding of the larger part.
TEST_F(ParallelColumnsTest, ColumnsLeaveAndMergeWithTheErrorsTheirBoundsCarry) {
  // y, dearer, goes to its lower bound 2, which an earlier reduction left
  // off by 1e-9: its terms 2 x 2 and 1 x 2 leave rows 0 and 1.
  load(pair_problem({1.0, 0.0, kInf}, {2.0, 2.0, 10.0}));
  set_own_bound_error(col(1), false, 1e-9);
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  ASSERT_NE(status(col(1)) & PS_FIXED, 0);
  EXPECT_DOUBLE_EQ(rhs_error(row(0)), 2e-9);
  EXPECT_DOUBLE_EQ(rhs_error(row(1)), 1e-9);
  EXPECT_EQ(presolve_rounding.folded_terms[static_cast<size_t>(row(0))], 4.0);
  EXPECT_EQ(presolve_rounding.folded_terms[static_cast<size_t>(row(1))], 2.0);

  // x in [0, 5] and y in [0, 3], their upper bounds off by 1e-9 and 2e-9,
  // merge into x in [0, 8].
  restart();
  load(pair_problem({1.0, 0.0, 5.0}, {1.0, 0.0, 3.0}));
  set_own_bound_error(col(0), true, 1e-9);
  set_own_bound_error(col(1), true, 2e-9);
  ASSERT_EQ(run(outcome), 0);
  ASSERT_EQ(upper(col(0)), 8.0);
  EXPECT_DOUBLE_EQ(own_bound_error(col(0), true), 3e-9 + kTermRoundingShare * 5.0);
  EXPECT_EQ(own_bound_error(col(0), false), 0.0);
}

// An equality that its columns' bounds miss by more than ZTOLZE but within
// the error its right-hand side carries (the rounding of large terms fixed
// out of it) is no conflict: the pair is left as it is. Without that error
// the miss is an infeasibility. The row holds two columns of different
// costs, or two of equal costs that merge and leave one.
TEST_F(ParallelColumnsTest, EqualityMissedWithinItsRoundingIsNoConflict) {
  const struct {
    const char* what;
    double second_cost;
    double rhs_error;
    int32_t outcome;
  } cases[] = {
      {"two entries, within the rounding", 2.0, 1e-5, 0},
      {"two entries, beyond it", 2.0, 0.0, 1},
      {"merged into one, within the rounding", 1.0, 1e-5, 0},
      {"merged into one, beyond it", 1.0, 0.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // x + y = 10 + 5e-6 with x and y in [0, 5].
    ArrayProblem p;
    p.row('E', 10.0 + 5e-6);
    p.column(1.0, 0.0, 5.0, {{0, 1.0}});
    p.column(c.second_cost, 0.0, 5.0, {{0, 1.0}});
    load(p);
    add_rhs_error(row(0), c.rhs_error);
    int32_t outcome = -1;
    ASSERT_EQ(run(outcome), 0);
    EXPECT_EQ(outcome, c.outcome);
    if (c.outcome == 0) {
      EXPECT_EQ(status(col(0)) & PS_FIXED, 0);
      EXPECT_EQ(status(row(0)) & PS_FREE, 0);
    }
  }
}

// More columns than the short list that is sorted directly: the patterns
// are grouped through the hash buckets, and each copy of a pattern still
// finds the one column it repeats, the earlier of the two kept.
TEST_F(ParallelColumnsTest, CopiesAmongManyDistinctPatternsMergeIntoTheColumnTheyRepeat) {
  constexpr int32_t kRows = 80;
  constexpr int32_t kDistinct = 3000;
  ArrayProblem p;
  for (int32_t r = 0; r < kRows; ++r) p.row('L', 100.0);
  std::vector<std::pair<int32_t, int32_t>> patterns;
  for (int32_t a = 0; a < kRows && static_cast<int32_t>(patterns.size()) < kDistinct; ++a)
    for (int32_t b = a + 1; b < kRows && static_cast<int32_t>(patterns.size()) < kDistinct; ++b)
      patterns.emplace_back(a, b);
  for (const auto& [a, b] : patterns) p.column(1.0, 0.0, 5.0, {{a, 1.0}, {b, 2.0}});
  const std::vector<int32_t> repeated = {2999, 5, 1234};
  for (const int32_t c : repeated) {
    const auto [a, b] = patterns[static_cast<size_t>(c)];
    p.column(1.0, 0.0, 3.0, {{a, 1.0}, {b, 2.0}});
  }
  load(p);
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(columns_removed, 3);
  for (int32_t c = 0; c < kDistinct; ++c) {
    const bool copied = std::find(repeated.begin(), repeated.end(), c) != repeated.end();
    SCOPED_TRACE(c);
    ASSERT_EQ(status(col(c)) & PS_FIXED, 0);
    ASSERT_EQ(upper(col(c)), copied ? 8.0 : 5.0);
  }
  for (int32_t k = 0; k < 3; ++k) EXPECT_NE(status(col(kDistinct + k)) & PS_FIXED, 0);
}

// A pattern is the column's live rows, sorted, however many entries the
// column has and in whatever order they come: two columns with the same
// live rows are found parallel when one has entries in rows that left the
// problem besides (so that the two have different lengths, on either side
// of the few entries a pattern is gathered for directly), or lists its
// rows the other way round.
TEST_F(ParallelColumnsTest, PatternIsTheSortedLiveRowsWhateverTheColumnsLength) {
  struct Case {
    int32_t live;  // rows both columns have entries in
    int32_t dead;  // rows that left the problem, where only the second has entries
  };
  const Case cases[] = {{2, 0}, {2, 3}, {15, 2}, {16, 0}, {16, 1}, {17, 0}, {30, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.live << " live rows, " << c.dead << " dead");
    restart();
    ArrayProblem p;
    for (int32_t r = 0; r < c.live + c.dead; ++r) p.row('L', 100.0);
    std::vector<std::pair<int32_t, double>> first;
    std::vector<std::pair<int32_t, double>> second;
    for (int32_t r = 0; r < c.live; ++r) first.emplace_back(r, 1.0 + r);
    for (int32_t r = c.live + c.dead - 1; r >= 0; --r) second.emplace_back(r, r < c.live ? 1.0 + r : 7.0);
    p.column(1.0, 0.0, 5.0, first);
    p.column(1.0, 0.0, 3.0, second);
    // A column on the first's rows but one: not parallel to either.
    std::vector<std::pair<int32_t, double>> third(first.begin(), first.end() - 1);
    p.column(1.0, 0.0, 4.0, third);
    load(p);
    for (int32_t r = c.live; r < c.live + c.dead; ++r) int_array(ARR_POS_STATUS)[row(r)] |= PS_FREE;
    int32_t outcome = -1;
    ASSERT_EQ(run(outcome), 0);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(columns_removed, 1);
    EXPECT_EQ(status(col(0)) & PS_FIXED, 0);
    EXPECT_EQ(upper(col(0)), 8.0);
    EXPECT_NE(status(col(1)) & PS_FIXED, 0);
    EXPECT_EQ(status(col(2)) & PS_FIXED, 0);
    EXPECT_EQ(upper(col(2)), 4.0);
  }
}

TEST_F(ParallelColumnsTest, ColumnsLeftAlone) {
  // Nonbasic at opposite bounds under IFNBAS 1; then each excluded kind.
  load(pair_problem({1.0, 0.0, 5.0}, {1.0, 0.0, 3.0}));
  icv(ic::IFNBAS) = 1;
  int_array(ARR_POS_STATUS)[col(1)] |= PS_AT_UPPER;
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_EQ(columns_removed, 0);
  EXPECT_EQ(presolve_int_top, 0);
  for (uint32_t bit : {PS_ENTITY, PS_QUADRATIC, PS_PROTECTED}) {
    SCOPED_TRACE(bit);
    restart();
    load(pair_problem({1.0, 0.0, 5.0}, {1.0, 0.0, 3.0}));
    int_array(ARR_POS_STATUS)[col(1)] |= static_cast<int32_t>(bit);
    ASSERT_EQ(run(outcome), 0);
    EXPECT_EQ(columns_removed, 0);
    EXPECT_EQ(presolve_int_top, 0);
  }
}

TEST_F(ParallelColumnsTest, BasicRemovedColumnHandsItsPlaceToTheKeptOne) {
  load(pair_problem({1.0, 0.0, 5.0}, {1.0, 0.0, 3.0}));
  int_array(ARR_POS_STATUS)[col(1)] |= PS_BASIC;
  int32_t outcome = -1;
  ASSERT_EQ(run(outcome), 0);
  EXPECT_NE(status(col(0)) & PS_BASIC, 0);
  EXPECT_EQ(status(col(1)) & PS_BASIC, 0);
}

TEST_F(ParallelColumnsTest, RefusedStackGrowthStopsWithStatus4) {
  load(pair_problem({1.0, 0.0, 5.0}, {1.0, 0.0, 3.0}));
  ASSERT_EQ(KLSETICV(KLIC_M_S, 3), 0);
  int32_t outcome = -1;
  EXPECT_EQ(run(outcome), 4);
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(presolve_int_top, 0);
}

}  // namespace
}  // namespace kltest
