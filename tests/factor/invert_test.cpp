// The invert on hand-built bases: the eta file it writes, the solves with it
// checked against a dense product with the basis, the repairs of singular
// bases, the growth of the eta file and the threshold ladder.
#include "factor/invert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "factor/factor_check.h"
#include "problem/factor_arrays.h"
#include "factor/solves.h"
#include "factor/starting_basis.h"
#include "factor_fixture.h"
#include "problem/store.h"
#include "runtime/frame.h"

namespace {

using namespace kl;
using kltest::build_problem;
using kltest::choose_basis;
using kltest::column_position;
using kltest::Column;

// Builds small problems through the shared fixture, chooses a basis, runs invert_basis and
// inspects the global state it leaves: problem_flags, eta_file, factor_stats, repair_record and
// the basis header. The helpers ftran and btran pass a vector through the one shared work vector,
// so load, solve and read must follow in that order. expect_solves_match_basis joins both solves
// with the consistency checks, and many tests end with it. Tests of a full eta file first complete
// a normal invert, then shrink the capacity and clear PF_FACTOR_VALID. The ThresholdLadder test
// needs no problem and calls judge_residual directly.
class Invert : public kltest::FactorTest {};

// Solves B x = b. The input goes by row and the result by basis position, so x[k - 1] belongs to
// the variable in header entry k. With a permuted factor the caller must first map b into the
// factor's own numbering.
std::vector<double> ftran(const std::vector<double>& b) {
  kltest::load_work_vector(b);
  basis_solve_work_vector();
  return kltest::read_work_vector();
}

// Solves with the transposed basis, so the roles swap: c goes by basis position and the result by
// row.
std::vector<double> btran(const std::vector<double>& c) {
  kltest::load_work_vector(c);
  basis_btran_work_vector();
  return kltest::read_work_vector();
}

// Gives -1, 1.5, 2, 0.5, 3, 3.5, 2 and so on. No entry is zero, because 1 + 0.5 * i - 2 vanishes
// only at i = 2, which is not a multiple of 3; so every row carries a nonzero into the solves.
std::vector<double> ramp(int32_t n) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[i] = 1.0 + 0.5 * i - (i % 3 == 0 ? 2.0 : 0.0);
  return v;
}

// An empty vector gives 0. A NaN entry is passed over, since std::max(m, NaN) keeps m.
double largest(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return m;
}

// Residuals relative to the size of the solution (random bases can be ill
// conditioned; the solves must still be backward stable).
void expect_solves_match_basis(const char* label) {
  // One vector can serve both solves because the basis is square: it is read by row for ftran and
  // by basis position for btran.
  const std::vector<double> b = ramp(nrow);
  const std::vector<double> x = ftran(b);
  const std::vector<double> y = btran(b);
  // The added 1.0 keeps the bound above zero when the solution is tiny. With 200 rows and a
  // largest entry of 4 the bound is 1e-12 * 5 * 200 = 1e-9. A NaN residual fails too, as it is
  // never less than the bound.
  EXPECT_LT(ftran_residual(b, x), 1e-12 * (1.0 + largest(x)) * nrow) << label;
  EXPECT_LT(btran_residual(b, y), 1e-12 * (1.0 + largest(y)) * nrow) << label;
  EXPECT_EQ(check_solve_chains(), "") << label;
  EXPECT_EQ(check_basis_consistency(), "") << label;
}

TEST_F(Invert, SlackBasisWritesNoEtasAndSolvesAsIdentity) {
  build_problem(4, {{{1, 3.0}, {2, 1.0}}, {{3, 2.0}}});
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(eta_file.invert_part_size, 0);
  EXPECT_EQ(eta_file.invert_eta_count, 0);
  EXPECT_EQ(eta_file.u_column_count, 0);
  EXPECT_EQ(eta_file.u_last_record, kUSentinelRecord);
  // Slack pivots are counted downwards from zero, so four slack rows give -4.
  EXPECT_EQ(eta_file.slack_pivots, -4);
  EXPECT_EQ(factor_stats.last_residual, 0.0);
  const std::vector<double> b{1.0, -2.0, 0.0, 4.5};
  // Exact equality is fair here: with no eta to apply, no entry is rounded.
  EXPECT_EQ(ftran(b), b);
  EXPECT_EQ(btran(b), b);
  // The U file ends at u_file_end while the invert's records lie at the top of the same space, so
  // together they must stay below the capacity.
  EXPECT_LT(eta_file.u_file_end + eta_file.invert_part_size, eta_file.eta_capacity);
}

TEST_F(Invert, PermutedDiagonalGivesOneDiagonalEtaPerNonUnitPivot) {
  // Columns on rows 3, 1, 2 with values -2, 1, 4: column singletons only.
  build_problem(3, {{{3, -2.0}}, {{1, 1.0}}, {{2, 4.0}}});
  choose_basis({column_position(0), column_position(1), column_position(2)});
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(eta_file.column_singletons, 3);
  EXPECT_EQ(eta_file.diagonal_eta_count, 2);  // the unit pivot writes none
  EXPECT_EQ(eta_file.invert_eta_count, 2);
  EXPECT_EQ(eta_file.u_column_count, 0);
  // Header entry r is the column pivoted in row r.
  EXPECT_EQ(int_array(ARR_BASIS_HEADER)[3], column_position(0));
  EXPECT_EQ(int_array(ARR_BASIS_HEADER)[1], column_position(1));
  EXPECT_EQ(int_array(ARR_BASIS_HEADER)[2], column_position(2));
  // The diagonal records take two slots each and are written from the capacity downwards, so
  // reading from the top gives them in pivot order. Each holds the reciprocal of its pivot: 1 / -2
  // = -0.5 for row 3, then 1 / 4 = 0.25 for row 2.
  std::vector<double> multipliers;
  for (int32_t t = eta_file.eta_capacity; t > invert_records_bottom(); t -= 2)
    multipliers.push_back(eta_value()[t - 1]);
  EXPECT_EQ(multipliers, (std::vector<double>{-0.5, 0.25}));
  expect_solves_match_basis("diagonal");
}

TEST_F(Invert, RandomSparseBasesSolveToTheirOwnMatrix) {
  struct Case {
    int32_t rows;
    int extra;        // weaker entries per column
    int32_t structurals;
  };
  const Case cases[] = {{5, 2, 5}, {12, 3, 8}, {40, 3, 40}, {60, 5, 45}, {150, 4, 120}, {200, 8, 200}};
  // One generator runs through all the cases, so adding, removing or reordering a case changes the
  // bases of those after it.
  std::mt19937 rng(20240611);
  for (const Case& c : cases) {
    build_problem(c.rows, kltest::random_columns(c.rows, c.rows + 10, c.extra, rng));
    choose_basis(kltest::random_basis(c.rows, c.rows + 10, c.structurals, rng));
    invert_basis();
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0) << c.rows;
    EXPECT_EQ(status_code, STATUS_OK);
    EXPECT_LT(factor_stats.last_residual, kResidualAcceptance) << c.rows;
    EXPECT_LT(eta_file.u_file_end + eta_file.invert_part_size, eta_file.eta_capacity);
    expect_solves_match_basis("random");
  }
}

// Multiplies the basic values back through the matrix, adds the columns resting at their upper
// bound, and expects row i to come to i, its right-hand side in the fixture's problems.
TEST_F(Invert, BasicValuesSatisfyTheRightHandSide) {
  std::mt19937 rng(7);
  build_problem(30, kltest::random_columns(30, 40, 3, rng));
  choose_basis(kltest::random_basis(30, 40, 25, rng));
  // Some non-basic columns at their upper bound move activity to the rhs.
  for (int32_t j = 0; j < 40; j += 3)
    if ((int_array(ARR_POS_STATUS)[column_position(j)] & PS_BASIC) == 0)
      int_array(ARR_POS_STATUS)[column_position(j)] |= PS_AT_UPPER;
  // The upper-bound marks must be set before this call, because it works out the basic values from
  // them.
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  // Full activity: basic values, non-basic columns at their bound.
  std::vector<double> activity(30, 0.0);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t k = 1; k <= 30; ++k) {
    const int32_t v = int_array(ARR_BASIS_HEADER)[k];
    const double xv = real_array(ARR_BASIC_VALUES)[k];
    // Positions 1 to nrow are slacks, whose column is a unit vector, so the value goes straight to
    // its row. Later positions are structurals with entries in the half-open range from
    // ARR_COL_START[v] to ARR_COL_START[v + 1].
    if (v <= nrow) {
      activity[v - 1] += xv;
      continue;
    }
    for (int32_t q = int_array(ARR_COL_START)[v]; q < int_array(ARR_COL_START)[v + 1]; ++q)
      activity[int_array(ARR_ELEM_ROW)[q] - 1] += real_array(ARR_ELEM_VALUE)[q] * xv;
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    // Masking both bits picks the columns that are at upper and not basic. A basic column was
    // already counted with its own value, and counting it here would add it twice.
    if ((status[j] & (PS_BASIC | PS_AT_UPPER)) != PS_AT_UPPER) continue;
    for (int32_t q = int_array(ARR_COL_START)[j]; q < int_array(ARR_COL_START)[j + 1]; ++q)
      activity[int_array(ARR_ELEM_ROW)[q] - 1] += real_array(ARR_ELEM_VALUE)[q] * 10.0;
  }
  for (int32_t i = 1; i <= 30; ++i) EXPECT_NEAR(activity[i - 1], i, 1e-9) << i;
  // basic_upper follows the basic variables' upper bounds.
  for (int32_t k = 1; k <= 30; ++k) {
    const int32_t v = int_array(ARR_BASIS_HEADER)[k];
    EXPECT_EQ(real_array(ARR_BASIC_UPPER)[k], v <= nrow ? kInfinity : 10.0);
  }
}

// The equal columns span only one direction in rows 1 and 2, so once one has pivoted the other is
// eliminated to zero: with the pivot in row 2, row 1 becomes 1 - 0.5 * 2 = 0.
TEST_F(Invert, TwoIdenticalColumnsAreRepairedWithMessage101) {
  icv(ic::IFMSG) = 1;
  const Column same{{1, 1.0}, {2, 2.0}};
  build_problem(3, {same, same, {{3, 1.0}}});
  choose_basis({column_position(0), column_position(1), column_position(2)});
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(status_code, STATUS_OK);
  EXPECT_EQ(repair_record.repair_count, 1);
  EXPECT_EQ(factor_stats.singular_repairs, 1);
  // The two columns tie, so the test accepts either as the one removed. Likewise the row left over
  // is 1 or 2, while row 3 belongs to the third column.
  const int32_t removed = repair_record.removed_variables[0];
  EXPECT_TRUE(removed == column_position(0) || removed == column_position(1));
  EXPECT_EQ(int_array(ARR_POS_STATUS)[removed] & PS_BASIC, 0);
  const int32_t slack = repair_record.slack_rows[0];
  EXPECT_TRUE(slack == 1 || slack == 2);
  EXPECT_NE(int_array(ARR_POS_STATUS)[slack] & PS_BASIC, 0);
  EXPECT_EQ(kltest::count_lines_containing("Basis singular:"), 1);
  EXPECT_EQ(kltest::count_lines_containing(" 1 columns replaced"), 1);
  expect_solves_match_basis("repaired");
}

TEST_F(Invert, RepairIsSilentWithoutIfmsg) {
  const Column same{{1, 1.0}, {2, 2.0}};
  build_problem(2, {same, same});
  choose_basis({column_position(0), column_position(1)});
  invert_basis();
  EXPECT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(repair_record.repair_count, 1);
  EXPECT_EQ(kltest::count_lines_containing("singular"), 0);
}

// The count runs over the problem's life: at its top it stays there, and the
// full lists keep what they hold.
TEST_F(Invert, RepairCountSaturatesAtItsTop) {
  const Column same{{1, 1.0}, {2, 2.0}};
  build_problem(2, {same, same});
  choose_basis({column_position(0), column_position(1)});
  // One below the top: the first repair reaches INT32_MAX, and the second must leave it there,
  // where a plain increment would overflow.
  repair_record.repair_count = INT32_MAX - 1;
  // With a count this high the list is already full, so the 7 in its last slot shows whether a
  // further repair writes into it.
  repair_record.removed_variables[kRepairListSize - 1] = 7;
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(repair_record.repair_count, INT32_MAX);
  EXPECT_EQ(repair_record.removed_variables[kRepairListSize - 1], 7);
  // The first repair took one twin out of the basis. Choosing both again makes it singular once
  // more, and singular_repairs reaching 2 proves that the second repair ran although repair_count
  // stood still.
  choose_basis({column_position(0), column_position(1)});
  invert_basis();
  EXPECT_EQ(repair_record.repair_count, INT32_MAX);
  EXPECT_EQ(factor_stats.singular_repairs, 2);
}

TEST_F(Invert, RepairKeepsValuesAndMarksDuringCrossover) {
  const Column same{{1, 1.0}, {2, 2.0}};
  build_problem(2, {same, same});
  // Both columns free: the one taken out is held at its value.
  for (int32_t j = 0; j < 2; ++j) {
    // Without finite bounds the removed column has no bound to rest on, so it must come out as
    // PS_NONBASIC_BETWEEN with its value of 3.5 untouched.
    int_array(ARR_POS_STATUS)[column_position(j)] &= ~PS_BOTH_FINITE;
    int_array(ARR_POS_STATUS)[column_position(j)] |= PS_FREE;
    real_array(ARR_X)[column_position(j)] = 3.5;
  }
  choose_basis({column_position(0), column_position(1)});
  crossover_mode = 2;
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(crossover_mode, 1);  // reduced to its sign
  const int32_t removed = repair_record.removed_variables[0];
  EXPECT_NE(int_array(ARR_POS_STATUS)[removed] & PS_NONBASIC_BETWEEN, 0);
  EXPECT_NE(int_array(ARR_POS_STATUS)[removed] & PS_MARK, 0);
  EXPECT_EQ(real_array(ARR_X)[removed], 3.5);
}

// Both columns have their only entry in row 1, so row 2 can get no pivot from either. This is
// settled apart from the singular repairs: empty_row_repairs counts it and repair_count stays at
// 0.
TEST_F(Invert, StructurallyEmptyRowGetsItsSlackWithoutMessage101) {
  icv(ic::IFMSG) = 1;
  build_problem(2, {{{1, 2.0}}, {{1, 3.0}}});
  choose_basis({column_position(0), column_position(1)});
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(factor_stats.empty_row_repairs, 1);
  EXPECT_EQ(repair_record.repair_count, 0);
  EXPECT_EQ(kltest::count_lines_containing("singular"), 0);
  EXPECT_EQ(kltest::count_lines_containing("structurally empty"), 1);
  // The structural at position 2 left, the slack of row 2 entered.
  EXPECT_EQ(int_array(ARR_POS_STATUS)[column_position(1)] & PS_BASIC, 0);
  EXPECT_NE(int_array(ARR_POS_STATUS)[2] & PS_BASIC, 0);
  EXPECT_EQ(eta_file.slack_pivots, -1);
  EXPECT_EQ(eta_file.column_singletons, 1);
  expect_solves_match_basis("empty row");
}

TEST_F(Invert, CapacityFollowsTheBasisNonzeros) {
  // 1000 nonzeros: 100 columns of 10 entries each in 100 rows.
  std::vector<Column> columns;
  for (int32_t j = 0; j < 100; ++j) {
    Column c;
    // The offsets 0, 7, ..., 63 are distinct modulo 100, so each column gets ten different rows.
    // Its diagonal of 10 outweighs the others, 0.2 to 1.0 with a sum of 5.4, so the basis cannot
    // be singular and no repair alters the nonzero count.
    for (int32_t q = 0; q < 10; ++q) c.push_back({(j + 7 * q) % 100 + 1, q == 0 ? 10.0 : 0.1 * (q + 1)});
    columns.push_back(c);
  }
  build_problem(100, columns);
  std::vector<int32_t> basic;
  for (int32_t j = 0; j < 100; ++j) basic.push_back(column_position(j));
  choose_basis(basic);
  // A value far too small for this basis, which the invert must replace by 3 * 1000 + 50000 =
  // 53000.
  icv(ic::M_E_) = 4;
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(icv(ic::M_E_), 3 * 1000 + 50000);
  EXPECT_EQ(eta_file.eta_capacity, 53000);
  EXPECT_EQ(eta_file.basis_nonzeros, 1000);
  expect_solves_match_basis("sized");
}

TEST_F(Invert, FullEtaFileGrowsAndTheInvertStartsAgain) {
  std::mt19937 rng(3);
  build_problem(60, kltest::random_columns(60, 60, 6, rng));
  std::vector<int32_t> basic;
  for (int32_t j = 0; j < 60; ++j) basic.push_back(column_position(j));
  choose_basis(basic);
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  // Pretend the file is tiny: the next invert runs out of room and grows.
  icv(ic::IFMSG) = 10;
  eta_file.eta_capacity = 200;
  problem_flags &= ~PF_FACTOR_VALID;
  // Drops the lines of the first invert, so the counts below belong to the second one alone.
  kltest::captured_lines().clear();
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_GE(factor_stats.eta_file_growths, 1);
  EXPECT_GT(eta_file.eta_capacity, 200);
  EXPECT_GE(kltest::count_lines_containing("Eta file capacity set to"), 1);
  EXPECT_GE(kltest::count_lines_containing("Invert: basis nonzeros"), 1);
  expect_solves_match_basis("grown");
}

TEST_F(Invert, EtaFileThatCannotGrowEndsWithMessage102) {
  std::mt19937 rng(4);
  build_problem(40, kltest::random_columns(40, 40, 5, rng));
  std::vector<int32_t> basic;
  for (int32_t j = 0; j < 40; ++j) basic.push_back(column_position(j));
  choose_basis(basic);
  // This first invert must succeed before allocations are made to fail; otherwise the failure
  // could strike the factor arrays and end in STATUS_NO_FACTOR_MEMORY instead.
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  eta_file.eta_capacity = 100;
  problem_flags &= ~PF_FACTOR_VALID;
  begin_body();
  fail_next_allocations(100);
  invert_basis();
  // Lifts the forced failures at once, so that they do not reach later allocations.
  fail_next_allocations(0);
  EXPECT_EQ(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(status_code, STATUS_REPORTED);
  EXPECT_EQ(kltest::count_lines_containing("Eta file full"), 1);
}

TEST_F(Invert, LuArraysThatCannotBeHadGiveStatus4) {
  build_problem(3, {{{1, 2.0}}});
  begin_body();
  fail_next_allocations(1);
  invert_basis();
  fail_next_allocations(0);
  EXPECT_EQ(status_code, STATUS_NO_FACTOR_MEMORY);
  EXPECT_EQ(problem_flags & (PF_FACTOR_VALID | PF_LU_ARRAYS), 0);
  EXPECT_EQ(kltest::count_lines_containing("Not enough memory for array number"), 1);
  // Nothing is left half-allocated: the next invert starts clean.
  begin_body();
  invert_basis();
  EXPECT_NE(problem_flags & PF_FACTOR_VALID, 0);
}

// The limit is strict: 0.9e-8 is accepted, 1e-8 is not. A poor residual moves the threshold from
// 0.01 to 0.1500000001 and then to 0.2, where it is accepted as it stands, so retries must end.
// NaN has to count as poor although every ordered comparison with it is false.
TEST(ThresholdLadder, AcceptsSmallResidualsAndRaisesTheThresholdTwice) {
  struct Case {
    double measure;
    double u;
    ResidualVerdict verdict;
    double raised;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.9e-8, 0.01, ResidualVerdict::kAccept, 0.01},
      {1e-8, 0.01, ResidualVerdict::kRaiseThreshold, 0.1500000001},
      {1e-3, 0.0, ResidualVerdict::kRaiseThreshold, 0.1500000001},
      {1e-3, 0.1500000001, ResidualVerdict::kRaiseThreshold, 0.2},
      {1e-3, 0.2, ResidualVerdict::kAccept, 0.2},
      {nan, 0.01, ResidualVerdict::kRaiseThreshold, 0.1500000001},
  };
  for (const Case& c : cases) {
    // The impossible start value shows that judge_residual writes its output on acceptance too,
    // when it must equal u.
    double raised = -1.0;
    EXPECT_EQ(judge_residual(c.measure, c.u, raised), c.verdict) << c.measure << " " << c.u;
    EXPECT_EQ(raised, c.verdict == ResidualVerdict::kAccept ? c.u : c.raised);
  }
}

TEST_F(Invert, UnsetPivotThresholdIsTakenFromZtolri) {
  build_problem(2, {{{1, 1.0}, {2, 1.0}}});
  invert_basis();
  EXPECT_EQ(dcv(dslot::kInvertPivotThreshold), dcv(dc::ZTOLRI));
}

TEST_F(Invert, PermutedFactorNumbersRowsByFirstAppearance) {
  std::mt19937 rng(11);
  build_problem(30, kltest::random_columns(30, 30, 3, rng));
  choose_basis(kltest::random_basis(30, 30, 20, rng));
  lp_algorithm = 1;
  factor.factor_permuted = 1;
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(factor.factor_permuted, 1);
  // index maps a row to its factor number and rows maps back. If row 4 appeared first, index[4]
  // would be 1 and rows[1] would be 4.
  OneBased<int32_t> index = int_array(ARR_FACTOR_INDEX);
  OneBased<int32_t> rows = int_array(ARR_FACTOR_ROWS);
  std::vector<char> seen(31, 0);
  for (int32_t i = 1; i <= 30; ++i) {
    ASSERT_GE(index[i], 1);
    ASSERT_LE(index[i], 30);
    EXPECT_EQ(rows[index[i]], i);
    seen[index[i]] = 1;
  }
  for (int32_t k = 1; k <= 30; ++k) EXPECT_TRUE(seen[k]);
  EXPECT_LE(factor.factor_dimension, 30);
  // FTRAN in factor numbering: B x = b with b mapped through factor_index.
  const std::vector<double> b = ramp(30);
  std::vector<double> mapped(30, 0.0);
  for (int32_t i = 1; i <= 30; ++i) mapped[index[i] - 1] = b[i - 1];
  // Only the input needs mapping. The result is still by basis position, so the product below is
  // in the original row order and is compared with b, not with mapped.
  const std::vector<double> x = ftran(mapped);
  std::vector<double> activity(30, 0.0);
  for (int32_t k = 1; k <= 30; ++k) {
    const int32_t v = int_array(ARR_BASIS_HEADER)[k];
    if (v <= 30) {
      activity[v - 1] += x[k - 1];
      continue;
    }
    for (int32_t q = int_array(ARR_COL_START)[v]; q < int_array(ARR_COL_START)[v + 1]; ++q)
      activity[int_array(ARR_ELEM_ROW)[q] - 1] += real_array(ARR_ELEM_VALUE)[q] * x[k - 1];
  }
  EXPECT_LT(kltest::max_difference(activity, b), 1e-10);
  EXPECT_LT(factor_stats.last_residual, kResidualAcceptance);
}

TEST_F(Invert, FreeingTheFactorArraysAsksForAFreshInvert) {
  build_problem(3, {{{1, 2.0}, {2, 1.0}}});
  // Positions 2 and 3 are the slacks of those rows, which leaves row 1 for the structural.
  choose_basis({column_position(0), 2, 3});
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  free_factor_arrays();
  EXPECT_EQ(problem_flags & (PF_FACTOR_VALID | PF_LU_ARRAYS), 0);
  // The basis is not chosen again: it outlives the freed arrays, and this invert must obtain them
  // anew.
  invert_basis();
  EXPECT_NE(problem_flags & PF_FACTOR_VALID, 0);
  expect_solves_match_basis("after free");
}

}  // namespace
