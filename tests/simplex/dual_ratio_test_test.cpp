// The bound-flipping ratio test: the choice between boxed breakpoints and
// unboxed candidates on a one-row problem, the bounded breakpoint heap, the
// shift of a slightly wrong-signed slack cost, the pivot row against the
// basis inverse in every way it is computed, dual feasibility after the
// chosen step, and the row-weight check.
#include "simplex/dual_ratio_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "simplex/dual_step_fixture.h"

namespace {

using namespace kl;

// One structural column of a one-row problem: its pivot-row entry alpha
// (the row leaves below its lower bound, so rho = -e_1 and a_1j = -alpha),
// reduced cost, upper bound (lower 0) and bound.
struct Candidate {
  double alpha;
  double d;
  double upper;
  bool at_upper = false;
};

class DualRatioTest : public kltest::DualStepTest {
 protected:
  // Row 1's slack is basic at row_value (-5 unless given), below its lower
  // bound 0.
  void set_up(const std::vector<Candidate>& candidates, double row_value = -5.0) {
    std::vector<kltest::Column> columns;
    for (const Candidate& c : candidates) columns.push_back({{1, -c.alpha}});
    ASSERT_NO_FATAL_FAILURE(build_dual(1, columns));
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    for (size_t k = 0; k < candidates.size(); ++k) {
      const Candidate& c = candidates[k];
      const int32_t p = kltest::column_position(static_cast<int32_t>(k));
      set_bounds(p, 0.0, c.upper);
      if (c.at_upper) status[p] |= PS_AT_UPPER;
      real_array(ARR_REDUCED_COSTS)[p] = c.d;
    }
    leave_row(1, row_value, kLeaveAtLower);
  }
  static void set_bounds(int32_t p, double lower, double upper) {
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    real_array(ARR_LOWER)[p] = real_array(ARR_WORK_LOWER)[p] = lower;
    real_array(ARR_UPPER)[p] = real_array(ARR_WORK_UPPER)[p] = upper;
    if (upper >= kInfinity)
      status[p] &= ~PS_FINITE_UPPER;
    else
      status[p] |= PS_FINITE_UPPER;
  }
  static void leave_row(int32_t r, double value, int32_t direction) {
    real_array(ARR_BASIC_VALUES)[r] = value;
    leaving_row = r;
    leaving_variable = int_array(ARR_BASIS_HEADER)[r];
    leaving_direction = direction;
  }
  static int32_t basis_position_of(int32_t variable) {
    OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
    for (int32_t i = 1; i <= nrow; ++i)
      if (header[i] == variable) return i;
    return 0;
  }
  // Runs the ratio test on candidates set up at row_value and expects the
  // heap a plain insertion built (plainly_built_heap, below): its top enters
  // and the rest flip in heap order.
  void expect_plain_heap_result(const std::vector<Candidate>& candidates, double row_value,
                                const std::vector<int32_t>& heap) {
    ASSERT_NO_FATAL_FAILURE(set_up(candidates, row_value));
    int32_t trouble = -1;
    bound_flip_ratio_test(&trouble);
    EXPECT_EQ(trouble, DUAL_RATIO_CLEAN);
    EXPECT_EQ(entering_column, kltest::column_position(heap[1] - 1));
    std::vector<int32_t> expected, flipped;
    for (size_t n = 2; n < heap.size(); ++n) expected.push_back(heap[n] - 1);
    for (int32_t n = 1; n <= bound_flips.count; ++n) flipped.push_back(bound_flips.columns[n] - store.first_col);
    EXPECT_EQ(flipped, expected);
  }
  // Column numbers (from 0) of the flip list, sorted.
  static std::vector<int32_t> flipped_columns() {
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= bound_flips.count; ++n) out.push_back(bound_flips.columns[n] - store.first_col);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DualRatioTest, ChoosesBetweenBreakpointsAndUnboxedCandidates) {
  constexpr double kNone = kInfinity;
  struct Case {
    const char* name;
    std::vector<Candidate> candidates;
    int32_t entering;  // column from 0, -1 none
    std::vector<int32_t> flips;
    int32_t sign = 0;
    int32_t trouble = DUAL_RATIO_CLEAN;
  };
  const Case cases[] = {
      {"no candidate: every entry has the wrong sign", {{-1.0, 1.0, 10.0}}, -1, {}},
      {"a single boxed candidate enters whatever the slope", {{1.0, 2.0, 1.0}}, 0, {}},
      {"a short box is flipped and the unboxed candidate enters", {{1.0, 1.0, 2.0}, {1.0, 4.0, kNone}}, 1, {0}},
      {"a long box ends the step before the unboxed candidate", {{1.0, 1.0, 10.0}, {1.0, 4.0, kNone}}, 0, {}},
      {"slope still negative after the last breakpoint", {{1.0, 1.0, 1.0}, {1.0, 2.0, 1.0}}, 1, {0}},
      {"the slope turns at the middle breakpoint", {{1.0, 1.0, 3.0}, {1.0, 2.0, 3.0}, {1.0, 3.0, 3.0}}, 1, {0}},
      {"a column at its upper bound enters decreasing", {{-1.0, -1.0, 10.0, true}}, 0, {}, 1},
      {"degenerate near-ties: the larger pivot enters, the top is flipped", {{2.0, 0.0, 2.0}, {1.0, 0.0, 2.0}}, 0, {1}},
      {"a larger pivot whose jump cannot cover the overshoot does not", {{2.0, 0.0, 0.5}, {1.0, 0.0, 10.0}}, 1, {0}},
      {"a dual-infeasible candidate in phase 2 is trouble", {{-1.0, -1.0, 10.0}, {1.0, 1.0, kNone}}, -1, {}, 0,
       DUAL_RATIO_PHASE1_CANDIDATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(set_up(c.candidates));
    int32_t trouble = -1;
    bound_flip_ratio_test(&trouble);
    EXPECT_EQ(trouble, c.trouble);
    EXPECT_EQ(entering_column, c.entering < 0 ? 0 : kltest::column_position(c.entering));
    EXPECT_EQ(flipped_columns(), c.flips);
    if (c.entering >= 0) {
      EXPECT_EQ(entering_sign, c.sign);
      EXPECT_EQ(entering_reduced_cost, c.candidates[static_cast<size_t>(c.entering)].d);
      EXPECT_EQ(entering_upper, c.candidates[static_cast<size_t>(c.entering)].upper);
    }
    for (int32_t n = 1; n <= bound_flips.count; ++n) EXPECT_EQ(bound_flips.to_upper[n], 1);
  }
}

// More breakpoints than the heap holds: it keeps the 2999 smallest ratios,
// the largest of them enters and the others are flipped.
TEST_F(DualRatioTest, BreakpointHeapStaysBounded) {
  constexpr int32_t kColumns = kBreakpointCapacity + 100;
  std::vector<Candidate> candidates;
  for (int32_t k = 0; k < kColumns; ++k) candidates.push_back({1.0, 0.001 * (k + 1), 1e-6});
  // Scrambled, so that later columns do not simply arrive in key order.
  std::mt19937 rng(7);
  std::shuffle(candidates.begin(), candidates.end(), rng);
  ASSERT_NO_FATAL_FAILURE(set_up(candidates));
  dual_ratio_stats = DualRatioStats{};
  int32_t trouble = -1;
  bound_flip_ratio_test(&trouble);
  EXPECT_EQ(trouble, DUAL_RATIO_CLEAN);
  EXPECT_GT(dual_ratio_stats.heap_overflows, 0);
  EXPECT_EQ(bound_flips.count, kBreakpointHeapNearlyFull - 1);
  ASSERT_NE(entering_column, 0);
  // The 2999th smallest reduced cost enters; every flip lies below it.
  EXPECT_NEAR(entering_reduced_cost, 0.001 * kBreakpointHeapNearlyFull, 1e-12);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  for (int32_t n = 1; n <= bound_flips.count; ++n) EXPECT_LT(d[bound_flips.columns[n]], entering_reduced_cost);
  // The next test starts from an intact pool.
  ASSERT_NO_FATAL_FAILURE(set_up({{1.0, 1.0, 1.0}, {1.0, 2.0, 1.0}}));
  bound_flip_ratio_test(&trouble);
  EXPECT_EQ(entering_column, kltest::column_position(1));
  EXPECT_EQ(flipped_columns(), std::vector<int32_t>{0});
}

// The breakpoint heap a plain insertion of every candidate, in order,
// followed by the pruning builds, for a leaving row at row_value (see
// set_up): slot k + 1 is candidate k, heap[1] the top.
std::vector<int32_t> plainly_built_heap(const std::vector<Candidate>& candidates, double row_value) {
  const double ztcost = dcv(dc::ZTCOST);
  const double ztolze = dcv(dc::ZTOLZE);
  // The plain heap: slots are the columns, the sentinel key at 0.
  std::vector<double> key(candidates.size() + 1), jump(candidates.size() + 1);
  key[0] = std::numeric_limits<double>::infinity();
  std::vector<int32_t> heap(1, 0);
  const double slope_start = row_value + ztolze;
  double slope = slope_start;
  const auto sift_down = [&](size_t position) {
    const int32_t slot = heap[position];
    const size_t size = heap.size() - 1;
    for (;;) {
      size_t child = 2 * position;
      if (child > size) break;
      if (child < size && key[heap[child + 1]] > key[heap[child]]) ++child;
      if (!(key[heap[child]] > key[slot])) break;
      heap[position] = heap[child];
      position = child;
    }
    heap[position] = slot;
  };
  for (size_t k = 0; k < candidates.size(); ++k) {
    const int32_t slot = static_cast<int32_t>(k + 1);
    key[slot] = (candidates[k].d + ztcost) / candidates[k].alpha;
    jump[slot] = candidates[k].upper * candidates[k].alpha;
    heap.push_back(slot);
    size_t position = heap.size() - 1;
    while (key[heap[position / 2]] < key[slot]) {
      heap[position] = heap[position / 2];
      position /= 2;
    }
    heap[position] = slot;
    slope += jump[slot];
    while (heap.size() > 1 && !(slope < jump[heap[1]])) {
      slope -= jump[heap[1]];
      heap[1] = heap.back();
      heap.pop_back();
      if (heap.size() > 1) sift_down(1);
    }
    if (heap.size() == 1) slope = slope_start;
  }
  return heap;
}

// Boxed breakpoints with few distinct ratios (many exact ties), in random
// order: the test's heap, with its order of flips, is the one a plain
// insertion of every breakpoint followed by the pruning builds; most
// breakpoints arrive above the top of a heap of several entries.
TEST_F(DualRatioTest, BreakpointHeapMatchesPlainInsertionWithTies) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<Candidate> candidates;
    for (int32_t k = 0; k < 300; ++k) {
      const double alpha = 1.0 + static_cast<double>(rng() % 2);
      const double d = 1.0 + static_cast<double>(rng() % 5);
      const double upper = 0.25 * static_cast<double>(1 + rng() % 4);
      candidates.push_back({alpha, d, upper});
    }
    const std::vector<int32_t> heap = plainly_built_heap(candidates, -5.0);
    ASSERT_GT(heap.size(), 4u);
    expect_plain_heap_result(candidates, -5.0, heap);
  }
}

// The same on heaps of many levels, where a breakpoint above the top meets
// every kind of tie on its way through the heap (with its path's entries,
// their siblings, the entry it carries down) or none at all: each case
// draws keys from a few distinct values or from many, for a heap of some
// depth (a larger infeasibility holds more breakpoints).
TEST_F(DualRatioTest, DeepBreakpointHeapsMatchPlainInsertion) {
  struct Case {
    const char* name;
    int32_t count;       // candidates
    uint32_t costs;      // distinct reduced costs
    uint32_t alphas;     // distinct pivot entries
    double row_value;    // the leaving row's value
    size_t least_size;   // the heap holds at least this many at the end
  };
  const Case cases[] = {
      {"few keys, deep heap", 3000, 3, 1, -60.0, 60},
      {"few keys, two pivot sizes", 3000, 4, 2, -40.0, 30},
      {"many keys, deep heap", 3000, 1000, 7, -60.0, 60},
      {"all keys equal", 2000, 1, 1, -30.0, 30},
      {"sizes three to seven", 2000, 2, 2, -3.0, 3},
  };
  for (const Case& c : cases) {
    for (const uint32_t seed : {11u, 12u, 13u}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::vector<Candidate> candidates;
      for (int32_t k = 0; k < c.count; ++k) {
        const double alpha = 1.0 + 0.5 * static_cast<double>(rng() % c.alphas);
        const double d = 1.0 + static_cast<double>(rng() % c.costs) / 8.0;
        const double upper = 0.125 * static_cast<double>(1 + rng() % 4);
        candidates.push_back({alpha, d, upper});
      }
      const std::vector<int32_t> heap = plainly_built_heap(candidates, c.row_value);
      ASSERT_GE(heap.size(), c.least_size + 1);
      expect_plain_heap_result(candidates, c.row_value, heap);
    }
  }
}

// Row 2's slack is nonbasic with a reduced cost just below -ZTCOST: it is
// shifted and enters, unless the perturbation has been removed for good
// (perturbation_phase 4), when it counts as dual infeasible.
TEST_F(DualRatioTest, SlightlyWrongSlackCostIsShifted) {
  const double ztcost = dcv(dc::ZTCOST);
  struct Case {
    int32_t phase;
    bool enters;
  };
  for (const Case& c : {Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.phase);
    // B = [e_1, (1, 1)']: rho = -e_1' B^-1 = (-1, 1), so slack 2 has alpha 1.
    const int32_t a = 3;
    ASSERT_NO_FATAL_FAILURE(build_dual(2, {{{1, 1.0}, {2, 1.0}}}, {1, a}));
    perturbation_phase = c.phase;
    dual_ratio_stats = DualRatioStats{};
    const double d_slack = -50.0 * ztcost;
    real_array(ARR_REDUCED_COSTS)[2] = d_slack;
    leave_row(basis_position_of(1), -5.0, kLeaveAtLower);
    int32_t trouble = -1;
    bound_flip_ratio_test(&trouble);
    EXPECT_EQ(trouble, DUAL_RATIO_CLEAN);
    if (c.enters) {
      EXPECT_EQ(entering_column, 2);
      EXPECT_EQ(shift_count, 1);
      EXPECT_EQ(dual_ratio_stats.slack_cost_shifts, 1);
      EXPECT_NEAR(real_array(ARR_REDUCED_COSTS)[2], d_slack + 100.0 * ztcost, 1e-15);
      EXPECT_NEAR(real_array(ARR_WORKING_COSTS)[2], 100.0 * ztcost, 1e-15);
    } else {
      EXPECT_EQ(entering_column, 0);
      EXPECT_EQ(shift_count, 0);
      EXPECT_EQ(real_array(ARR_REDUCED_COSTS)[2], d_slack);
    }
  }
}

// A random basis of a random sparse problem; nonbasic columns at either
// bound with reduced costs of the dual-feasible sign.
class DualRatioRandom : public DualRatioTest {
 protected:
  void set_up_random(uint32_t seed, int32_t m, int32_t n, int32_t permuted, int32_t mode) {
    std::mt19937 rng(seed);
    const std::vector<kltest::Column> columns = kltest::random_columns(m, n, 3, rng);
    const std::vector<int32_t> basic = kltest::random_basis(m, n, m / 2, rng);
    ASSERT_NO_FATAL_FAILURE(build_dual(m, columns, basic, permuted, mode));
    std::uniform_real_distribution<double> cost(0.0, 2.0);
    std::uniform_int_distribution<int> coin(0, 3);
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    OneBased<double> d = real_array(ARR_REDUCED_COSTS);
    for (int32_t p = 1; p <= nseq; ++p) {
      if ((status[p] & PS_BASIC) != 0) continue;
      const int kind = coin(rng);
      if (p >= store.first_col && kind == 0) set_bounds(p, 0.0, kInfinity);
      const bool up = p >= store.first_col && kind == 1;
      if (up) status[p] |= PS_AT_UPPER;
      // A few exact ties at zero, the degenerate case.
      const double size = kind == 2 ? 0.0 : cost(rng);
      d[p] = up ? -size : size;
    }
  }
};

TEST_F(DualRatioRandom, PivotRowMatchesTheBasisInverse) {
  struct Setting {
    int32_t permuted;
    int32_t mode;
  };
  std::set<int32_t> strategies;
  for (const Setting s : {Setting{0, 0}, Setting{1, 0}, Setting{0, 1}, Setting{1, 1}}) {
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE("permuted " + std::to_string(s.permuted) + " mode " + std::to_string(s.mode) + " seed " +
                   std::to_string(seed));
      ASSERT_NO_FATAL_FAILURE(set_up_random(seed, 40, 90, s.permuted, s.mode));
      OneBased<int32_t> status = int_array(ARR_POS_STATUS);
      for (int32_t r = 1; r <= nrow; ++r) {
        const int32_t direction = r % 2 == 0 ? kLeaveAtLower : kLeaveAtUpper;
        leave_row(r, direction == kLeaveAtLower ? -1.0 : 1e21, direction);
        int32_t trouble = -1;
        bound_flip_ratio_test(&trouble);
        ASSERT_EQ(trouble, DUAL_RATIO_CLEAN) << "row " << r;
        strategies.insert(dual_ratio_stats.last_strategy);
        const std::vector<double> rho = row_of_inverse(r);
        const double sign = direction == kLeaveAtLower ? -1.0 : 1.0;
        double norm = 0.0;
        for (int32_t p = 1; p <= nseq; ++p) {
          if ((status[p] & PS_BASIC) != 0 && p >= store.first_col) continue;
          const double expected = sign * times_column(rho, p);
          if (p < store.first_col) norm += expected * expected;
          if ((status[p] & PS_BASIC) != 0) continue;
          const double got = pivot_row_alpha(p);
          ASSERT_NEAR(got, expected, 1e-10 * (1.0 + std::fabs(expected))) << "row " << r << " position " << p;
        }
        if (s.mode == kDualPricingSteepestEdge) {
          EXPECT_NEAR(entering_weight, norm, 1e-9 * norm);
        }
      }
    }
  }
  // The problems are sparse enough and dense enough for more than one way.
  EXPECT_GE(strategies.size(), 2u);
}

// Rows of more columns than the ratio test fetches ahead for: the scatter
// marks the columns it meets by bits, which the judging clears, so that the
// next row's scatter lists every column it meets again.
TEST_F(DualRatioRandom, LongPivotRowsMatchTheBasisInverse) {
  constexpr int32_t kColumns = 70000;
  std::set<int32_t> strategies;
  for (const int32_t permuted : {0, 1}) {
    SCOPED_TRACE("permuted " + std::to_string(permuted));
    ASSERT_NO_FATAL_FAILURE(set_up_random(11u + static_cast<uint32_t>(permuted), 24, kColumns, permuted,
                                          kDualPricingDevex));
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    for (int32_t r = 1; r <= nrow; ++r) {
      leave_row(r, -1.0, kLeaveAtLower);
      int32_t trouble = -1;
      bound_flip_ratio_test(&trouble);
      strategies.insert(dual_ratio_stats.last_strategy);
      const std::vector<double> rho = row_of_inverse(r);
      int32_t listed = 0;
      for (int32_t p = store.first_col; p <= nseq; ++p) {
        if ((status[p] & PS_BASIC) != 0) continue;
        const double expected = -times_column(rho, p);
        if (std::fabs(expected) > dcv(dc::ZTETA)) ++listed;
        ASSERT_NEAR(pivot_row_alpha(p), expected, 1e-10 * (1.0 + std::fabs(expected)))
            << "row " << r << " position " << p;
      }
      EXPECT_EQ(dual_pivot_row.count - dual_pivot_row.slack_count, listed) << "row " << r;
    }
  }
  EXPECT_EQ(strategies.count(DUAL_ROW_SCATTERED), 1u);
}

// A long row's boxed candidates: with the ranges a dual run takes, the test
// chooses the same entering column and flips and lists the same pivot row
// as from the bounds; once the run drops them, bounds changed since decide.
TEST_F(DualRatioRandom, TakenRangesJudgeLikeTheBoundsUntilDropped) {
  constexpr int32_t kColumns = 70000;  // a problem that takes the ranges
  struct Outcome {
    int32_t entering = 0;
    std::vector<int32_t> flips;
    std::vector<int32_t> listed;
    bool operator==(const Outcome&) const = default;
  };
  // Every row leaves far below its bound, so that many breakpoints flip.
  const auto every_row = [&] {
    std::vector<Outcome> out;
    for (int32_t r = 1; r <= nrow; ++r) {
      leave_row(r, -1e3, kLeaveAtLower);
      int32_t trouble = -1;
      bound_flip_ratio_test(&trouble);
      Outcome o;
      o.entering = entering_column;
      for (int32_t n = 1; n <= bound_flips.count; ++n) o.flips.push_back(bound_flips.columns[n]);
      for (int32_t n = 1; n <= dual_pivot_row.count; ++n) o.listed.push_back(pivot_row_list()[n]);
      out.push_back(o);
    }
    return out;
  };
  // The ranges go whatever an assertion does, or later tests would read them.
  struct Dropped {
    ~Dropped() { drop_box_ranges(); }
  } dropped;
  ASSERT_NO_FATAL_FAILURE(set_up_random(21u, 24, kColumns, 0, kDualPricingDevex));
  // Boxes off zero, so that a range is no bound by itself.
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const auto set_boxes = [&](double lower, double upper) {
    for (int32_t p = store.first_col; p <= nseq; ++p)
      if ((status[p] & PS_BASIC) == 0 && real_array(ARR_UPPER)[p] < kInfinity) set_bounds(p, lower, upper);
  };
  set_boxes(5.0, 15.0);
  const std::vector<Outcome> from_bounds = every_row();
  size_t flips = 0;
  for (const Outcome& o : from_bounds) flips += o.flips.size();
  ASSERT_GT(flips, 0u);
  take_box_ranges();
  EXPECT_TRUE(every_row() == from_bounds);
  drop_box_ranges();

  // Wider boxes: fewer flips fill the same distance.
  set_boxes(5.0, 35.0);
  const std::vector<Outcome> after_drop = every_row();
  EXPECT_FALSE(after_drop == from_bounds);
  take_box_ranges();
  EXPECT_TRUE(every_row() == after_drop);
}

// A long row whose columns are met out of their order: rows 1 and 2 of rho
// alternate along the columns, each row's columns met in increasing order.
// The candidates are judged as they are met: of two columns tied at the
// smallest unboxed ratio the first met enters (the higher-numbered one
// here), the pivot-row list is in the order met and the devex norm is summed
// in that order (huge entries after small ones make the order show in it),
// whether a slack holds a ratio before the structurals or not, and
// when a boxed candidate makes every judgement depend on the ones before.
TEST_F(DualRatioTest, LongRowIsJudgedInTheOrderMet) {
  constexpr int32_t kColumns = 70000;  // more positions than the fetches ahead start at
  constexpr double kHuge = 1e8;
  struct Case {
    const char* name;
    bool slack_held;
    bool boxed;
  };
  const Case cases[] = {
      {"a slack held first", true, false},
      {"no ratio held before the structurals", false, false},
      {"a boxed candidate", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Columns 0 and 1, basic in place of the slacks of rows 1 and 2, make
    // rho = -e_r' B^-1 half of rows 1 and 2 each; the other columns lie in
    // one of them each, with entries of 2 (alpha = +-1) or huge ones.
    std::vector<kltest::Column> columns{{{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, -1.0}}};
    for (int32_t k = 2; k < kColumns + 2; ++k) {
      const double size = k >= kColumns - 98 ? kHuge : 2.0;
      columns.push_back({{2 - k % 2, (k / 2) % 2 == 0 ? size : -size}});
    }
    ASSERT_NO_FATAL_FAILURE(
        build_dual(3, columns, {/* columns 0 and 1 */ 4, 5, 3}));
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    OneBased<double> d = real_array(ARR_REDUCED_COSTS);
    for (int32_t k = 2; k < kColumns + 2; ++k) set_bounds(kltest::column_position(k), 0.0, kInfinity);
    const int32_t r = basis_position_of(kltest::column_position(0));
    leave_row(r, -1.0, kLeaveAtLower);
    int32_t trouble = -1;
    bound_flip_ratio_test(&trouble);
    ASSERT_EQ(dual_ratio_stats.last_strategy, DUAL_ROW_SCATTERED);
    // The order met: rho's rows as listed, each row's columns in order.
    ASSERT_EQ(factor.work_vector_count, 2);
    std::vector<int32_t> met;
    std::vector<int32_t> row_of(static_cast<size_t>(nseq) + 1, 0);
    OneBased<int32_t> row_start = int_array(ARR_ROW_COPY_START);
    OneBased<int32_t> row_column = int_array(ARR_ROW_COPY_COL);
    for (int32_t n = 1; n <= 2; ++n) {
      const int32_t i = work_list()[n];
      for (int32_t e = row_start[i]; e < row_start[i + 1]; ++e) {
        const int32_t j = row_column[e];
        if ((status[j] & PS_BASIC) != 0) continue;
        met.push_back(j);
        row_of[j] = n;
      }
    }
    ASSERT_EQ(met.size(), static_cast<size_t>(kColumns));
    std::vector<double> alpha(static_cast<size_t>(nseq) + 1);
    for (int32_t j = 1; j <= nseq; ++j) alpha[j] = pivot_row_alpha(j);
    // Ties at d = 0: the last column of unit size with alpha = 1 of the row
    // met first, and the first of the other row; the rest far behind.
    int32_t first_tie = 0;
    int32_t second_tie = 0;
    for (const int32_t j : met) {
      d[j] = 1e9;
      if (alpha[j] != 1.0) continue;
      if (row_of[j] == 1) first_tie = j;
      if (row_of[j] == 2 && second_tie == 0) second_tie = j;
    }
    ASSERT_NE(first_tie, 0);
    ASSERT_NE(second_tie, 0);
    ASSERT_GT(first_tie, second_tie);
    d[first_tie] = d[second_tie] = 0.0;
    // The slacks of rows 1 and 2: ratios of about 100 and 200, one held, or
    // on the side where they are no candidates.
    for (const int32_t slack : {1, 2}) {
      ASSERT_EQ(status[slack] & PS_BASIC, 0);
      ASSERT_NE(alpha[slack], 0.0);
      const double size = 100.0 * slack * std::fabs(alpha[slack]);
      if ((alpha[slack] > 0.0) != c.slack_held) {
        set_bounds(slack, 0.0, 1e3);
        status[slack] |= PS_AT_UPPER;
        d[slack] = -size;
      } else {
        d[slack] = size;
      }
    }
    if (c.boxed) {
      // A breakpoint of ratio 1/2, met among the first of its row.
      for (const int32_t j : met) {
        if (row_of[j] != 1 || alpha[j] != 1.0 || j == first_tie) continue;
        set_bounds(j, 0.0, 1.0);
        d[j] = 0.5;
        break;
      }
    }
    bound_flip_ratio_test(&trouble);
    ASSERT_EQ(trouble, DUAL_RATIO_CLEAN);
    EXPECT_EQ(entering_column, first_tie);
    std::vector<int32_t> listed;
    OneBased<int32_t> list = pivot_row_list();
    for (int32_t n = dual_pivot_row.slack_count + 1; n <= dual_pivot_row.count; ++n) listed.push_back(list[n]);
    EXPECT_EQ(listed, met);
    double slack_norm = 0.0;
    for (int32_t n = 1; n <= dual_pivot_row.slack_count; ++n) slack_norm += alpha[list[n]] * alpha[list[n]];
    double norm = slack_norm;
    for (const int32_t j : met) norm += alpha[j] * alpha[j];
    double norm_by_column = slack_norm;
    for (int32_t j = store.first_col; j <= nseq; ++j)
      if ((status[j] & PS_BASIC) == 0) norm_by_column += alpha[j] * alpha[j];
    ASSERT_NE(norm, norm_by_column);
    EXPECT_EQ(entering_weight, std::sqrt(norm));
  }
}

// Every candidate that is neither flipped nor entering stays dual feasible
// within ZTCOST after the dual step d_q / alpha_q; every flip is boxed.
TEST_F(DualRatioRandom, StepKeepsTheOtherCandidatesDualFeasible) {
  const double ztcost = dcv(dc::ZTCOST);
  const double ztolpv = dcv(dc::ZTOLPV);
  int32_t steps = 0;
  for (uint32_t seed : {3u, 4u, 5u}) {
    ASSERT_NO_FATAL_FAILURE(set_up_random(seed, 30, 70, 1, kDualPricingDevex));
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    OneBased<double> d = real_array(ARR_REDUCED_COSTS);
    for (int32_t r = 1; r <= nrow; ++r) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " row " + std::to_string(r));
      leave_row(r, -0.5 * r, kLeaveAtLower);
      int32_t trouble = -1;
      bound_flip_ratio_test(&trouble);
      ASSERT_EQ(trouble, DUAL_RATIO_CLEAN);
      const int32_t q = entering_column;
      if (q == 0) continue;
      ++steps;
      std::set<int32_t> flipped;
      for (int32_t n = 1; n <= bound_flips.count; ++n) {
        const int32_t k = bound_flips.columns[n];
        flipped.insert(k);
        EXPECT_EQ(status[k] & PS_BOTH_FINITE, PS_BOTH_FINITE) << "flip " << k;
      }
      const double theta = d[q] / pivot_row_alpha(q);
      for (int32_t j = 1; j <= nseq; ++j) {
        if (j == q || flipped.count(j) != 0 || (status[j] & (PS_BASIC | PS_FIXED)) != 0) continue;
        const double alpha = pivot_row_alpha(j);
        if (std::fabs(alpha) < 50.0 * ztolpv) continue;
        const double after = d[j] - theta * alpha;
        const double side = (status[j] & PS_AT_UPPER) != 0 ? -after : after;
        EXPECT_GE(side, -ztcost * (1.0 + 1e-9)) << "position " << j;
      }
    }
  }
  EXPECT_GT(steps, 20);
}

// Pricing mode 0: the counter grows by 1, or by 11 when the stored weight of
// the leaving row exceeds ZTOLMN times the row norm; passing 99 by an 11
// resets every row weight.
TEST_F(DualRatioTest, RowWeightCheck) {
  struct Case {
    double stored_weight;
    int32_t counter;
    int32_t counter_after;
    bool reset;
  };
  const Case cases[] = {
      {1.0, 5, 6, false},
      {1e6, 50, 61, false},
      {1e6, 95, 0, true},
      {1.0, 99, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    ASSERT_NO_FATAL_FAILURE(build_dual(3, {{{1, -1.0}, {2, 1.0}}}));
    leave_row(1, -5.0, kLeaveAtLower);
    real_array(ARR_REDUCED_COSTS)[kltest::column_position(0)] = 1.0;
    OneBased<double> weights = real_array(ARR_ROW_WEIGHTS);
    weights[1] = c.stored_weight;
    weights[2] = weights[3] = 7.0;
    weight_check_count = c.counter;
    dual_ratio_stats = DualRatioStats{};
    int32_t trouble = -1;
    bound_flip_ratio_test(&trouble);
    EXPECT_EQ(weight_check_count, c.counter_after);
    EXPECT_EQ(dual_ratio_stats.weight_resets, c.reset ? 1 : 0);
    EXPECT_EQ(weights[3], c.reset ? 1.0 : 7.0);
  }
}

}  // namespace
