// Scaling of a loaded problem: the stored values differ from the caller's
// only by powers of two, the getters give the caller's values back exactly,
// and KLSCALE replaces or removes the factors.
#include "problem/scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "klsol32.h"
#include "problem/matrix_storage.h"
#include "problem/queries.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"

namespace kl {
namespace {

// Values of this size or larger count as infinite bounds. power_of_two_apart expects them
// unchanged in the stored form, since a factor applied to 1e20 would turn "no bound" into an
// ordinary number.
constexpr double kInf = 1e20;

// Four rows (L, G, range, N) over three columns whose entries span eight
// decades, so that every method has something to do.
struct LpData {
  int32_t ncols = 3;
  int32_t nrows = 4;
  const char* types = "LGRN";
  std::vector<double> rhs = {1000, 0.001, 48, 0};
  std::vector<double> ranges = {0, 0, 16, 0};
  std::vector<double> objective = {1, 1e-3, 3e4};
  // One entry more than there are columns: column c owns entries starts[c] up to starts[c + 1] -
  // 1. Column 1, for example, owns entries 3 and 4, which are 250 in row 0 and 3 in row 2. Several
  // tests overwrite single entries by these positions.
  std::vector<int32_t> starts = {0, 3, 5, 7};
  std::vector<int32_t> rows = {0, 1, 3, 0, 2, 1, 2};
  std::vector<double> values = {1000, 0.003, 7, 250, 3, 0.0005, 6e5};
  std::vector<double> lower = {0, -5, -kInf};
  std::vector<double> upper = {100, kInf, 12.5};
};

// Everything the value getters give, in one form.
struct Values {
  std::vector<double> obj, rhs, rng, bdl, bdu, elements;
  std::vector<int32_t> starts, rows;

  // Joins only the real-valued lists, in a fixed order, so the index in a failure message can be
  // traced back. For LpData the lists hold 3, 4, 4, 3, 3 and 7 values, so index 17 is the first
  // matrix element.
  std::vector<double> all() const {
    std::vector<double> out;
    for (const auto* v : {&obj, &rhs, &rng, &bdl, &bdu, &elements}) out.insert(out.end(), v->begin(), v->end());
    return out;
  }
};

// Bit for bit, so that -0.0 and 0.0 or a last-bit change show.
template <class List>
void expect_same_bits(const List& a, const List& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(std::memcmp(&a[k], &b[k], sizeof(double)), 0) << k << ": " << a[k] << " " << b[k];
}

bool power_of_two_apart(double stored, double plain) {
  // Zero and infinite values have no usable ratio, so they must come through unchanged.
  if (plain == 0.0 || std::fabs(plain) >= kInf || !std::isfinite(plain)) return stored == plain;
  const double ratio = stored / plain;
  int exponent = 0;
  // frexp returns a fraction in [0.5, 1), and exactly 0.5 only for a power of two: 8 is 0.5 * 2^4,
  // while 6 gives 0.75. The sign test rejects a stored value whose sign was flipped.
  return ratio > 0 && std::frexp(ratio, &exponent) == 0.5;
}

class ScalingTest : public ::testing::Test {
 protected:
  // The library is set up and released around each test, so neither a loaded problem nor a control
  // value is meant to carry over.
  void SetUp() override { ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0); }
  void TearDown() override { KLFREEXO(); }

  // Scaling happens inside the load, so a test that wants a certain method must set KLIC_IFSCAL
  // before calling this.
  static int32_t load(const LpData& lp) {
    return KLLOADPROB("scaled", lp.ncols, lp.nrows, lp.types, lp.rhs.data(), lp.ranges.data(), lp.objective.data(),
                      lp.starts.data(), nullptr, lp.rows.data(), lp.values.data(), lp.lower.data(), lp.upper.data());
  }

  // Through the exports: the plain getters for mode 0, the I getters for 1.
  static Values read(int32_t mode) {
    // Both families of getters share their signatures, so one flag picks the function and the
    // argument lists stay the same. The checks are EXPECT because ASSERT needs a function
    // returning void.
    const bool stored = mode == QUERY_STORED_FORM;
    Values v;
    const int32_t cols = ncols();
    v.obj.resize(cols);
    v.bdl.resize(cols);
    v.bdu.resize(cols);
    v.rhs.resize(nrow);
    v.rng.resize(nrow);
    EXPECT_EQ((stored ? KLIGETOBJ : KLGETOBJ)(v.obj.data(), 0, cols - 1), 0);
    EXPECT_EQ((stored ? KLIGETBDL : KLGETBDL)(v.bdl.data(), 0, cols - 1), 0);
    EXPECT_EQ((stored ? KLIGETBDU : KLGETBDU)(v.bdu.data(), 0, cols - 1), 0);
    EXPECT_EQ((stored ? KLIGETRHS : KLGETRHS)(v.rhs.data(), 0, nrow - 1), 0);
    EXPECT_EQ((stored ? KLIGETRNG : KLGETRNG)(v.rng.data(), 0, nrow - 1), 0);
    int32_t count = 0;
    v.starts.resize(cols + 1);
    v.rows.resize(nelem);
    v.elements.resize(nelem);
    // nelem serves both as the size of the arrays and as the limit given to the getter. The count
    // that comes back must equal it, which shows that the whole matrix was read.
    EXPECT_EQ((stored ? KLIGETCOLS : KLGETCOLS)(v.starts.data(), v.rows.data(), v.elements.data(), nelem, &count, 0,
                                                cols - 1),
              0);
    EXPECT_EQ(count, nelem);
    return v;
  }

  // The exponent byte of every position, rows and columns.
  static std::vector<int32_t> exponents() {
    std::vector<int32_t> out;
    for (int32_t p = 1; p <= nseq; ++p) out.push_back(static_cast<int32_t>(static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]) >> 24));
    return out;
  }
  // Rows take the positions from 1 on. The vector starts at 0, so a caller's row number indexes it
  // directly.
  static int32_t exponent_of_row(int32_t caller_row) { return exponents()[caller_row]; }
  // Columns begin at position store.first_col, which is one-based, hence the -1 to reach the
  // vector's index.
  static int32_t exponent_of_column(int32_t caller_col) { return exponents()[store.first_col - 1 + caller_col]; }
};

// Runs one cycle per method: load with factors, remove them, then compute them again. The caller's
// view has to stay the same to the bit throughout, while the stored view changes with the factors.
TEST_F(ScalingTest, EveryMethodStoresPowerOfTwoMultiplesAndZeroArraysUndoItExactly) {
  const LpData lp;
  const int32_t methods[] = {0,   0x23, 0x21, 0x43, 0x7, 0x3, 0x8, 0x10, 0x18, 0x223};
  for (const int32_t method : methods) {
    SCOPED_TRACE(method);
    ASSERT_EQ(KLSETICV(KLIC_IFSCAL, method), 0);
    ASSERT_EQ(load(lp), 0);
    const Values plain = read(QUERY_CALLER_FORM);
    const Values stored = read(QUERY_STORED_FORM);
    expect_same_bits(plain.obj, lp.objective);
    expect_same_bits(plain.elements, lp.values);
    const std::vector<double> p = plain.all(), s = stored.all();
    for (size_t k = 0; k < p.size(); ++k) EXPECT_TRUE(power_of_two_apart(s[k], p[k])) << k << ": " << s[k] << " " << p[k];

    const std::vector<int32_t> bytes = exponents();
    for (const int32_t e : bytes) {
      EXPECT_GE(e, 1);
      EXPECT_LE(e, 127);
    }
    EXPECT_EQ(exponent_of_row(3), 64);  // the N row
    if (method == 0) {
      expect_same_bits(s, p);
    } else {
      // At least one factor must differ from 1. Otherwise the comparisons above would pass without
      // any scaling having been done.
      EXPECT_NE(std::count(bytes.begin(), bytes.end(), 64), static_cast<long>(bytes.size()));
    }

    // Removing the factors leaves the caller's values as stored.
    dcv(kObjectiveScaleSlot) = 8.0;
    // Eight zeros are enough for the four rows and for the three columns, so one array serves as
    // both arguments.
    const std::vector<int32_t> zeros(8, 0);
    ASSERT_EQ(KLSCALE(zeros.data(), zeros.data()), 0);
    expect_same_bits(read(QUERY_STORED_FORM).all(), p);
    expect_same_bits(read(QUERY_CALLER_FORM).all(), p);
    EXPECT_EQ(exponents(), std::vector<int32_t>(nseq, 64));
    EXPECT_EQ(dcv(kObjectiveScaleSlot), 1.0);

    // Fresh factors again: the caller's view does not move.
    ASSERT_EQ(KLSCALE(nullptr, nullptr), 0);
    expect_same_bits(read(QUERY_CALLER_FORM).all(), p);
    // Computing the factors after they were removed gives the same bytes as the load did, so the
    // result depends on the caller's values and the method, not on earlier factors.
    EXPECT_EQ(exponents(), bytes);
  }
}

TEST_F(ScalingTest, MaximumRuleShiftsTheLargestEntryIntoOneToTwo) {
  LpData lp;
  lp.values[3] = std::ldexp(1.0, 100);  // row 0 now peaks at 2^100
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0x21), 0);  // one row pass
  ASSERT_EQ(load(lp), 0);
  // The wanted exponent would be 64 - 100 = -36, which is below the range of the byte, so it is
  // held at 1.
  EXPECT_EQ(exponent_of_row(0), 1);        // 2^-63: saturated
  // The fraction of the logarithm is dropped, not rounded: -8.4 gives a shift of 8, so 0.003 is
  // stored as 0.768, and 19.2 gives a shift of -19, so 6e5 is stored as about 1.14.
  EXPECT_EQ(exponent_of_row(1), 64 + 8);   // 0.003 = 2^-8.4
  EXPECT_EQ(exponent_of_row(2), 64 - 19);  // 6e5 = 2^19.2
  EXPECT_EQ(exponent_of_row(3), 64);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(exponent_of_column(c), 64);

  // Changing the control does nothing to the loaded problem by itself; the next KLSCALE with two
  // null pointers picks the new method up.
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0x41), 0);  // one column pass
  ASSERT_EQ(KLSCALE(nullptr, nullptr), 0);
  // 1000 is 2^9.97 and yields 9, which again shows the fraction being dropped.
  EXPECT_EQ(exponent_of_column(0), 64 - 9);   // 1000, the N row's 7 left out
  EXPECT_EQ(exponent_of_column(1), 64 - 63);  // 2^100 saturates
  EXPECT_EQ(exponent_of_column(2), 64 - 19);
  // The row factor from the first pass is gone: KLSCALE starts from the unscaled values instead of
  // adding to the factors in place.
  EXPECT_EQ(exponent_of_row(0), 64);
}

TEST_F(ScalingTest, EntriesWithoutMagnitudeDoNotSteerTheFactors) {
  // Loads refuse such values, so they are put into the stored matrix.
  const LpData lp;
  // With method 0 the stored entries equal the caller's, so the values written below stand among
  // unscaled ones.
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0), 0);
  ASSERT_EQ(load(lp), 0);
  real_array(ARR_ELEM_VALUE)[1] = INFINITY;  // row 0 also holds 250
  real_array(ARR_ELEM_VALUE)[6] = NAN;       // row 1 also holds 0.003
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0x21), 0);
  ASSERT_EQ(KLSCALE(nullptr, nullptr), 0);
  // The infinite entry is passed over, so 250 = 2^7.97 is the largest left in row 0 and gives a
  // shift of -7. Had it counted, the factor would have been driven to the end of its range.
  EXPECT_EQ(exponent_of_row(0), 64 - 7);
  EXPECT_EQ(exponent_of_row(1), 64 + 8);

  // A row left with a zero entry only keeps factor 1 under every method.
  real_array(ARR_ELEM_VALUE)[5] = 0.0;  // row 2's 3
  real_array(ARR_ELEM_VALUE)[7] = 0.0;  // row 2's 6e5
  for (const int32_t method : {0x23, 0x3, 0x8, 0x10}) {
    ASSERT_EQ(KLSETICV(KLIC_IFSCAL, method), 0);
    ASSERT_EQ(KLSCALE(nullptr, nullptr), 0);
    EXPECT_EQ(exponent_of_row(2), 64) << method;
    for (const int32_t e : exponents()) EXPECT_TRUE(e >= 1 && e <= 127) << method;
  }
}

// The passes share logarithms taken once before the first of them; that is
// sound only while no pass moves an entry, a row type or the row count.
TEST_F(ScalingTest, PassesLeaveTheEntryLogarithmsAsTheyFoundThem) {
  const LpData lp;
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0), 0);
  ASSERT_EQ(load(lp), 0);
  real_array(ARR_ELEM_VALUE)[1] = INFINITY;
  real_array(ARR_ELEM_VALUE)[6] = NAN;
  real_array(ARR_ELEM_VALUE)[5] = 0.0;
  const EntryLogs logs = entry_log_magnitudes();
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  // The list is one-based like the stored matrix, so it has an unused slot 0 in addition to the
  // nelem entries.
  ASSERT_EQ(static_cast<int32_t>(logs.size()), nelem + 1);
  for (int32_t k = 1; k <= nelem; ++k) {
    const double a = real_array(ARR_ELEM_VALUE)[k];
    const int32_t r = elem_row[k];
    // An entry carries weight only if its row is valid and not of type N and its value is finite
    // and nonzero. The others are marked NaN, so a pass can skip them without looking at the row
    // type again.
    const bool weighed = r >= 1 && r <= nrow && (int_array(ARR_ROW_TYPE)[r] & ROW_TYPE_MASK) != ROW_N && a != 0.0 &&
                         std::isfinite(a);
    if (weighed) EXPECT_EQ(logs[k], std::log2(std::fabs(a))) << k;
    else EXPECT_TRUE(std::isnan(logs[k])) << k;
  }

  const std::vector<double> values(real_array(ARR_ELEM_VALUE).data(), real_array(ARR_ELEM_VALUE).data() + nelem);
  const std::vector<int32_t> types(int_array(ARR_ROW_TYPE).data(), int_array(ARR_ROW_TYPE).data() + nrow);
  const int32_t rows = nrow;
  struct Pass {
    const char* name;
    void (*run)(const EntryLogs&);
  };
  const Pass passes[] = {{"row", row_scale_pass},
                         {"column", column_scale_pass},
                         {"row mean", row_scale_pass_alt},
                         {"column mean", column_scale_pass_alt}};
  const OneBased<int32_t> work = int_array(ARR_SCALE_WORK);
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.name);
    // Passes leave their exponents in this work array. Resetting it to 64 gives each pass factor 1
    // to start from, so the check that it moved something cannot be met by the pass before it.
    for (int32_t p = 1; p <= nseq; ++p) work[p] = 64;
    pass.run(logs);
    EXPECT_NE(std::count(work.data(), work.data() + nseq, 64), static_cast<long>(nseq));  // the pass did move
    EXPECT_EQ(nrow, rows);
    EXPECT_EQ(std::vector<int32_t>(int_array(ARR_ROW_TYPE).data(), int_array(ARR_ROW_TYPE).data() + nrow), types);
    // Compared as bytes because the matrix holds a NaN, which would not equal itself.
    EXPECT_EQ(std::memcmp(real_array(ARR_ELEM_VALUE).data(), values.data(), values.size() * sizeof(double)), 0);
    expect_same_bits(entry_log_magnitudes(), logs);
  }
}

TEST_F(ScalingTest, GivenExponentsAreAppliedStampedAndRepeatable) {
  const LpData lp;
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0x23), 0);
  ASSERT_EQ(load(lp), 0);
  const std::vector<double> caller = read(QUERY_CALLER_FORM).all();
  // Given powers are plain exponents without the 64: row 1 asks for -2 and its byte becomes 62,
  // column 2 asks for -6 and gets 58.
  const int32_t row_powers[] = {1, -2, 3, 0};
  const int32_t col_powers[] = {5, 0, -6};
  ASSERT_EQ(KLSCALE(row_powers, col_powers), 0);
  EXPECT_EQ(exponent_of_row(0), 65);
  EXPECT_EQ(exponent_of_row(1), 62);
  EXPECT_EQ(exponent_of_column(2), 58);
  const Values stored = read(QUERY_STORED_FORM);
  EXPECT_EQ(stored.obj[0], 32.0);
  // An element takes both factors, here 2^1 for row 0 and 2^5 for column 0, giving 64000.
  // Objective entries are multiplied by the column factor, right-hand sides and ranges by the row
  // factor.
  EXPECT_EQ(stored.elements[0], 1000.0 * 2 * 32);
  // Bounds are divided by the column factor, the opposite of the coefficients, so that coefficient
  // times variable keeps its value.
  EXPECT_EQ(stored.bdu[0], 100.0 / 32);
  EXPECT_EQ(stored.rhs[1], 0.001 / 4);
  EXPECT_EQ(stored.rng[2], 16.0 * 8);
  expect_same_bits(read(QUERY_CALLER_FORM).all(), caller);

  // The same request again must replace the factors. If they were added up, column 0 would end at
  // 2^10 instead of 2^5.
  ASSERT_EQ(KLSCALE(row_powers, col_powers), 0);
  expect_same_bits(read(QUERY_STORED_FORM).all(), stored.all());
}

TEST_F(ScalingTest, BadScaleRequestsAreRefusedBeforeAnythingChanges) {
  const LpData lp;
  const int32_t good_rows[] = {0, 0, 0, 0};
  const int32_t good_cols[] = {0, 0, 0};
  // 64 and -64 are the first powers out of range: with 64 added they give 128 and 0, just outside
  // 1 to 127.
  const int32_t bad_rows[] = {0, 0, 64, 0};
  const int32_t bad_cols[] = {0, -64, 0};
  struct Case {
    const int32_t* rows;
    const int32_t* cols;
    int32_t message;
    int32_t value;
  };
  // For a bad power the error value is its zero-based index, 2 for the row and 1 for the column.
  // For a missing array it is the argument's number counted from 1. Giving just one of the two
  // arrays is refused.
  const Case cases[] = {
      {bad_rows, good_cols, 173, 2},
      {good_rows, bad_cols, 174, 1},
      {good_rows, nullptr, 175, 2},
      {nullptr, good_cols, 175, 1},
  };
  ASSERT_EQ(load(lp), 0);
  const std::vector<double> before = read(QUERY_STORED_FORM).all();
  const std::vector<int32_t> bytes = exponents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(KLSCALE(c.rows, c.cols), KL_STATUS_REPORTED);
    EXPECT_EQ(error_number, c.message);
    EXPECT_EQ(error_value, c.value);
    expect_same_bits(read(QUERY_STORED_FORM).all(), before);
    EXPECT_EQ(exponents(), bytes);
  }

  // A presolved problem is refused even with two null pointers, and its factors stay as they were.
  // The flag is set by hand because no presolve is run here.
  problem_flags |= PF_PRESOLVED_LP;
  EXPECT_EQ(KLSCALE(nullptr, nullptr), KL_STATUS_REPORTED);
  EXPECT_EQ(error_number, 268);
  problem_flags &= ~PF_PRESOLVED_LP;
  EXPECT_EQ(exponents(), bytes);
}

TEST_F(ScalingTest, ScaleWithoutAProblemIsRefused) {
  EXPECT_EQ(KLSCALE(nullptr, nullptr), KL_STATUS_REPORTED);
}

TEST_F(ScalingTest, ObjectiveRowsKeepFactorOneAndStayConsistent) {
  const LpData lp;
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0x223), 0);
  ASSERT_EQ(load(lp), 0);
  const std::vector<double> caller = read(QUERY_CALLER_FORM).all();
  // Both fields hold one-based row positions, so 1 and 2 stand for the caller's rows 0 and 1. They
  // are set after the load, which may already have given these rows factors that KLSCALE then has
  // to undo.
  store.objective_row = 1;
  objective_name_row = 2;
  ASSERT_EQ(KLSCALE(nullptr, nullptr), 0);
  EXPECT_EQ(exponent_of_row(0), 64);
  EXPECT_EQ(exponent_of_row(1), 64);
  const int32_t row_powers[] = {4, 4, 4, 4};
  const int32_t col_powers[] = {1, 1, 1};
  ASSERT_EQ(KLSCALE(row_powers, col_powers), 0);
  // The requested power 4 is ignored for these two rows without an error, while row 2 takes it and
  // goes to 68.
  EXPECT_EQ(exponent_of_row(0), 64);
  EXPECT_EQ(exponent_of_row(1), 64);
  EXPECT_EQ(exponent_of_row(2), 68);
  expect_same_bits(read(QUERY_CALLER_FORM).all(), caller);
  objective_name_row = 0;
}

TEST_F(ScalingTest, QuadraticColumnsKeepFactorOneEvenWhenAskedOtherwise) {
  const LpData lp;
  // The single quadratic entry is on the diagonal of column 0, which makes that column the only
  // one held at factor 1.
  const int32_t q_col[] = {0};
  const double q_value[] = {2.0};
  ASSERT_EQ(KLLOADQPROB("quad", lp.ncols, lp.nrows, lp.types, lp.rhs.data(), lp.ranges.data(), lp.objective.data(),
                        lp.starts.data(), nullptr, lp.rows.data(), lp.values.data(), lp.lower.data(),
                        lp.upper.data(), 1, q_col, q_col, q_value),
            0);
  EXPECT_EQ(exponent_of_column(0), 64);
  const int32_t row_powers[] = {0, 0, 0, 0};
  const int32_t col_powers[] = {5, 5, 5};
  ASSERT_EQ(KLSCALE(row_powers, col_powers), 0);
  EXPECT_EQ(exponent_of_column(0), 64);
  EXPECT_EQ(exponent_of_column(1), 69);
  // Column 0 ignored the power 5, so its objective entry is stored as 1, not 32.
  EXPECT_EQ(read(QUERY_STORED_FORM).obj[0], 1.0);
}

TEST_F(ScalingTest, SetReferencesAndSemicontinuousLimitsFollowTheirColumns) {
  LpData lp;
  lp.lower[2] = 0;
  const char entity_types[] = {'S'};
  const int32_t entity_columns[] = {2};
  const double limits[] = {3.0};
  const char set_types[] = {'1'};
  const int32_t set_starts[] = {0, 2};
  const int32_t set_columns[] = {0, 1};
  const double set_refs[] = {1.0, 2.0};
  ASSERT_EQ(KLLOADGLOBAL("sets", lp.ncols, lp.nrows, lp.types, lp.rhs.data(), lp.ranges.data(), lp.objective.data(),
                         lp.starts.data(), nullptr, lp.rows.data(), lp.values.data(), lp.lower.data(),
                         lp.upper.data(), 1, 1, entity_types, entity_columns, limits, set_types, set_starts,
                         set_columns, set_refs),
            0);
  // Read straight after the load, so the divisions by 32 below hold only if the load left column 2
  // at factor 1.
  const double limit = real_array(ARR_SEMICONT_LIMIT)[2];
  const double upper = real_array(ARR_SEMICONT_UPPER)[2];
  const int32_t no_rows[] = {0, 0, 0, 0};
  const int32_t col_powers[] = {3, -2, 5};
  ASSERT_EQ(KLSCALE(no_rows, col_powers), 0);
  // A reference value weighs its column, so it is multiplied by the factor like a coefficient: 2^3
  // for column 0 and 2^-2 for column 1. The semicontinuous limits are in units of the variable and
  // are divided, like bounds.
  EXPECT_EQ(real_array(ARR_SET_MEMBER_REF)[1], 1.0 * 8);
  EXPECT_EQ(real_array(ARR_SET_MEMBER_REF)[2], 2.0 / 4);
  EXPECT_EQ(real_array(ARR_SEMICONT_LIMIT)[2], limit / 32);
  EXPECT_EQ(real_array(ARR_SEMICONT_UPPER)[2], upper / 32);
  const int32_t no_cols[] = {0, 0, 0};
  ASSERT_EQ(KLSCALE(no_rows, no_cols), 0);
  EXPECT_EQ(real_array(ARR_SET_MEMBER_REF)[1], 1.0);
  EXPECT_EQ(real_array(ARR_SET_MEMBER_REF)[2], 2.0);
  EXPECT_EQ(real_array(ARR_SEMICONT_LIMIT)[2], limit);
}

class TypedEntries : public ScalingTest {
 protected:
  // A DV entry on element (row 0, column 0) with arguments columns 1 and 2,
  // and a CV entry on column 2 with tolerance 0.25.
  void SetUp() override {
    ScalingTest::SetUp();
    // Loading without scaling leaves every position at 64, which matches the neutral 64 written
    // into the DV entry below.
    ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0), 0);
    ASSERT_EQ(load(LpData{}), 0);
    first = store.first_col;
    recurse_entry_count = 2;
    // The size is counted in four-byte units, hence the division by 4.
    ASSERT_EQ(allocate_array(ARR_RECURSE_ENTRY, array_cells[ARR_RECURSE_ENTRY], 2 * sizeof(RecurseEntry) / 4), 0);
    RecurseEntry* entry = recurse_entries();
    entry[0] = RecurseEntry{first, 1, first + 1, first + 2, 64, RK_DV, {}, 1, 1.0, 0.0};
    entry[1] = RecurseEntry{first + 2, 0, 0, 0, 0, RK_CV, {}, 0, 1.0, 0.0};
    // The tolerance is a float stored as raw bits in an entry field. memcpy keeps the pattern,
    // where an assignment could convert the number; tolerance() reads it back the same way.
    std::memcpy(&entry[1].a, &kTolerance, sizeof kTolerance);
  }
  static float tolerance() {
    float t;
    std::memcpy(&t, &recurse_entries()[1].a, sizeof t);
    return t;
  }
  static constexpr float kTolerance = 0.25f;
  int32_t first = 0;
};

TEST_F(TypedEntries, FollowTheFactorsOfTheirPositionsAndComeBackUnscaled) {
  const int32_t row_powers[] = {2, 0, 0, 0};
  const int32_t col_powers[] = {1, 3, 4};
  ASSERT_EQ(KLSCALE(row_powers, col_powers), 0);
  // 2^(1 + 2 + 3 - 4): the coefficient's own factors times x_a / x_b.
  EXPECT_EQ(recurse_entries()[0].scale, 64 + 2);
  // The tolerance is in units of column 2, whose factor is 2^4, so 0.25 becomes 0.015625.
  EXPECT_EQ(tolerance(), kTolerance / 16);
  const int32_t zeros[] = {0, 0, 0, 0};
  ASSERT_EQ(KLSCALE(zeros, zeros), 0);
  EXPECT_EQ(recurse_entries()[0].scale, 64);
  EXPECT_EQ(tolerance(), kTolerance);
}

TEST_F(TypedEntries, AnExponentOutOfRangeStopsAtThatEntry) {
  const int32_t row_powers[] = {0, 0, 0, 0};
  // Power 63 is allowed for a column, but it takes the DV entry to 64 + 63 = 127, which is refused
  // for an entry. The request therefore passes the range check on its arguments and fails later,
  // with message 172.
  const int32_t col_powers[] = {63, 0, 0};
  EXPECT_EQ(KLSCALE(row_powers, col_powers), KL_STATUS_REPORTED);
  EXPECT_EQ(error_number, 172);

  // During a load's set-up the failure goes into the result code.
  recurse_entries()[0].scale = 64;
  const OneBased<int32_t> work = int_array(ARR_SCALE_WORK);
  for (int32_t p = 1; p <= nseq; ++p) work[p] = 64;
  work[first + 2] = 1;  // x_b tiny: the DV exponent would be 127
  int32_t failed = 0;
  scale_typed_entries(failed);
  // Called directly, the function reports through its argument, and the refused entry keeps its
  // old exponent instead of a half-made one.
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(recurse_entries()[0].scale, 64);
  EXPECT_EQ(tolerance(), kTolerance) << "entries after the failing one are left alone";
}

// Needs no library set-up, so it is a plain TEST. The words around the cleared range keep their
// values, which would show a count taken in bytes or off by one, and a count of 0 must write
// nothing.
TEST(ZeroWords, ClearsExactlyTheCountGiven) {
  uint32_t words[4] = {1, 2, 3, 4};
  zero_words32(words + 1, 2);
  EXPECT_EQ(std::vector<uint32_t>(words, words + 4), (std::vector<uint32_t>{1, 0, 0, 4}));
  uint16_t halves[3] = {7, 8, 9};
  zero_words16(halves, 0);
  zero_words16(halves + 2, 1);
  EXPECT_EQ(std::vector<uint16_t>(halves, halves + 3), (std::vector<uint16_t>{7, 8, 0}));
}

}  // namespace
}  // namespace kl
