// The nonbasic columns' share of the rows that the basic values start from.
#include "simplex/basic_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "factor/basis.h"
#include "factor/crossover_state.h"
#include "factor/factor_fixture.h"
#include "factor/simplex_state.h"

namespace {

using namespace kl;

class BasicValues : public kltest::FactorTest {};

// Every kind of column the pass over the nonbasic columns tells apart.
struct Kind {
  const char* name;
  uint32_t status;
  double lower, upper, x, work_lower, work_upper;
};
const std::vector<Kind> kinds = {
    {"basic", PS_BASIC, 1.0, 9.0, 5.0, 2.0, 8.0},
    {"at lower", 0, 3.0, 9.0, 6.0, 4.0, 8.0},
    {"at upper", PS_AT_UPPER, 1.0, 7.0, 6.0, 2.0, 5.0},
    {"between", PS_NONBASIC_BETWEEN, 1.0, 9.0, 4.0, 2.0, 8.0},
    {"free at zero", PS_FREE, -kInfinity, kInfinity, 6.0, -3.0, kInfinity},
    {"free between", PS_FREE | PS_NONBASIC_BETWEEN, -kInfinity, kInfinity, 2.0, -3.0, kInfinity},
    {"fixed", PS_FIXED, 1.5, 1.5, 1.5, 2.5, 2.5},
    {"at a lower bound of zero", 0, 0.0, 9.0, 3.0, 0.0, 8.0},
};

// Every kind of nonbasic column under each way of reading its value: the
// primal's own bounds and costs, the dual's working ones, and crossover's
// values. A column held between its bounds (free or not) counts at its
// value; a free column at zero counts for the dual only, at its working
// bound; a basic column and one at a bound of zero never count; a fixed
// column counts in the rows but not in the objective, except in crossover,
// where every nonbasic column counts at its value.
TEST_F(BasicValues, NonbasicActivityTakesEachColumnAtItsOwnValue) {
  std::vector<kltest::Column> columns;
  for (size_t j = 0; j < kinds.size(); ++j) columns.push_back({{1, 1.0}, {2, 0.5 * static_cast<double>(j + 1)}});
  struct Mode {
    const char* name;
    int32_t algorithm;
    int32_t crossover;
  };
  for (const Mode& mode : {Mode{"primal", 0, 0}, Mode{"dual", 1, 0}, Mode{"crossover", 0, 1}}) {
    SCOPED_TRACE(mode.name);
    kltest::build_problem(2, columns);
    lp_algorithm = mode.algorithm;
    crossover_mode = mode.crossover;
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    double expected_w[3] = {0.0, 0.0, 0.0};
    double expected_objective = 0.0;
    for (size_t j = 0; j < kinds.size(); ++j) {
      const Kind& k = kinds[j];
      const int32_t p = kltest::column_position(static_cast<int32_t>(j));
      status[p] = static_cast<int32_t>((static_cast<uint32_t>(status[p]) & ~(PS_BASIC | PS_AT_UPPER)) | k.status);
      real_array(ARR_LOWER)[p] = k.lower;
      real_array(ARR_UPPER)[p] = k.upper;
      real_array(ARR_X)[p] = k.x;
      real_array(ARR_WORK_LOWER)[p] = k.work_lower;
      real_array(ARR_WORK_UPPER)[p] = k.work_upper;
      real_array(ARR_OBJECTIVE)[p] = 1.0 + static_cast<double>(j);
      real_array(ARR_WORKING_COSTS)[p] = 100.0 + static_cast<double>(j);
      const bool dual = mode.algorithm == 1 && mode.crossover == 0;
      double v = 0.0;
      if ((k.status & PS_BASIC) != 0) {
        v = 0.0;
      } else if (mode.crossover != 0 || (k.status & PS_NONBASIC_BETWEEN) != 0) {
        v = k.x;
      } else if ((k.status & PS_FREE) != 0 && !dual) {
        v = 0.0;
      } else if ((k.status & PS_AT_UPPER) != 0) {
        v = dual ? k.work_upper : k.upper;
      } else {
        v = dual ? k.work_lower : k.lower;
      }
      if (v == 0.0) continue;
      if (mode.crossover != 0 || (k.status & PS_FIXED) == 0)
        expected_objective += (dual ? 100.0 + static_cast<double>(j) : 1.0 + static_cast<double>(j)) * v;
      for (const auto& [row, value] : columns[j]) expected_w[row] -= v * value;
    }
    OneBased<double> w = work_vector();
    w[1] = 0.0;
    w[2] = 0.0;
    subtract_nonbasic_activity();
    EXPECT_EQ(w[1], expected_w[1]);
    EXPECT_EQ(w[2], expected_w[2]);
    EXPECT_EQ(dcv(dslot::kNonbasicObjective), expected_objective);
    crossover_mode = 0;
  }
}

// The walk passes over blocks of columns that are basic or at a lower bound
// of zero: a column that counts must count wherever it sits, first or last
// in a block, or in the tail after the last whole block, exactly as it
// counts alone.
TEST_F(BasicValues, ACountingColumnAmongQuietOnesCountsWhereverItSits) {
  const kltest::Column counting = {{1, 1.0}, {2, 0.5}};
  const kltest::Column quiet = {{1, 2.0}, {2, 3.0}};
  // Column p of the loaded problem takes the kind; the others sit at a
  // lower bound of zero, every third one basic.
  int32_t algorithm = 0;
  auto run = [&](int32_t n, int32_t p, const Kind& k, double (&w_out)[3], double& objective) {
    std::vector<kltest::Column> columns(static_cast<size_t>(n), quiet);
    columns[static_cast<size_t>(p)] = counting;
    kltest::build_problem(2, columns);
    lp_algorithm = algorithm;
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t q = kltest::column_position(j);
      const uint32_t kind_bits = j == p ? k.status : (j % 3 == 1 ? PS_BASIC : 0u);
      status[q] = static_cast<int32_t>((static_cast<uint32_t>(status[q]) & ~(PS_BASIC | PS_AT_UPPER)) | kind_bits);
      real_array(ARR_LOWER)[q] = j == p ? k.lower : 0.0;
      real_array(ARR_UPPER)[q] = j == p ? k.upper : 9.0;
      real_array(ARR_X)[q] = j == p ? k.x : 5.0;
      real_array(ARR_WORK_LOWER)[q] = j == p ? k.work_lower : 0.0;
      real_array(ARR_WORK_UPPER)[q] = j == p ? k.work_upper : 8.0;
      real_array(ARR_OBJECTIVE)[q] = j == p ? 3.0 : 1.0 + static_cast<double>(j);
      real_array(ARR_WORKING_COSTS)[q] = j == p ? 7.0 : 100.0 + static_cast<double>(j);
    }
    OneBased<double> w = work_vector();
    w[1] = 0.25;
    w[2] = -0.75;
    subtract_nonbasic_activity();
    w_out[1] = w[1];
    w_out[2] = w[2];
    objective = dcv(dslot::kNonbasicObjective);
  };
  for (const int32_t mode : {0, 1}) {
    algorithm = mode;
    for (const Kind& k : kinds) {
      // The quiet kinds are the fillers themselves.
      if ((k.status & PS_BASIC) != 0 || (k.status == 0 && k.lower == 0.0)) continue;
      SCOPED_TRACE(std::string(k.name) + (algorithm == 1 ? " (dual)" : " (primal)"));
      double alone[3] = {};
      double alone_objective = 0.0;
      run(1, 0, k, alone, alone_objective);
      ASSERT_TRUE(alone[1] != 0.25 || (algorithm == 0 && (k.status & PS_FREE) != 0));
      for (const int32_t p : {0, 7, 8, 15, 16, 20}) {
        double w[3] = {};
        double objective = 0.0;
        run(21, p, k, w, objective);
        EXPECT_EQ(w[1], alone[1]) << "at " << p;
        EXPECT_EQ(w[2], alone[2]) << "at " << p;
        EXPECT_EQ(objective, alone_objective) << "at " << p;
      }
    }
  }
}

}  // namespace
