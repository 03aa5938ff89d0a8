// The direction of an unbounded verdict judged as a ray: rows in their
// sense, columns away from their bounds, the objective falling; bounded
// moves no row needs left out as rounding; the nearest variable a failed
// row needs named as the blocker, among the entries a pivot can use.
#include "simplex/ray_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "factor/factor_fixture.h"
#include "factor/invert.h"
#include "factor/simplex_state.h"

namespace {

using namespace kl;

// Row 1 holds c0 (the entering column, -1 unless said), c1 and c2; row 2
// holds c2. c1 and c2 are basic, unless a slack basis is asked for. Row 1
// is an equality or, with `row1_equality` false, a row whose activity may
// only fall; row 2 likewise may only fall.
struct Shape {
  bool row1_equality = true;
  double c0_row1 = -1.0;
  double c0_lower = 0.0, c0_upper = kInfinity;
  double c1_lower = 0.0, c1_upper = kInfinity;
  double c0_cost = -1.0;
  int32_t sign = 0;  // entering_sign
  bool slack_basis = false;
};

class RayCheck : public kltest::FactorTest {
 protected:
  void set_up(const Shape& s) {
    kltest::build_problem(2, {{{1, s.c0_row1}}, {{1, 1.0}}, {{1, 1.0}, {2, 1.0}}});
    OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    OneBased<double> lower = real_array(ARR_LOWER);
    OneBased<double> upper = real_array(ARR_UPPER);
    const auto bound = [&](int32_t p, double lo, double up) {
      lower[p] = lo;
      upper[p] = up;
      status[p] &= ~(PS_FINITE_LOWER | PS_FINITE_UPPER | PS_FREE);
      if (lo > -kInfinity) status[p] |= PS_FINITE_LOWER;
      if (up < kInfinity) status[p] |= PS_FINITE_UPPER;
      if (lo <= -kInfinity && up >= kInfinity) status[p] |= PS_FREE;
    };
    if (s.row1_equality) bound(1, 0.0, 0.0);
    bound(c0(), s.c0_lower, s.c0_upper);
    bound(c1(), s.c1_lower, s.c1_upper);
    real_array(ARR_OBJECTIVE)[c0()] = s.c0_cost;
    if (!s.slack_basis) kltest::choose_basis({c1(), c2()});
    invert_basis();
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
    sense_factor = 1.0;
    entering_column = c0();
    entering_sign = s.sign;
  }
  static int32_t c0() { return kltest::column_position(0); }
  static int32_t c1() { return kltest::column_position(1); }
  static int32_t c2() { return kltest::column_position(2); }
  // Basis position of the basic variable p.
  static int32_t basis_row(int32_t p) {
    for (int32_t i = 1; i <= nrow; ++i)
      if (int_array(ARR_BASIS_HEADER)[i] == p) return i;
    return 0;
  }
};

TEST_F(RayCheck, DirectionOfTheEnteringColumn) {
  struct Case {
    const char* name;
    Shape setup;
    RayFault fault;
    int32_t position;  // 0 none; -1 row 1; else the column of this position function
    int32_t (*blocker)();
    int32_t direction;
  };
  const auto none = []() { return 0; };
  const auto row1 = []() { return 1; };
  const Case cases[] = {
      {"a ray", {}, RayFault::kNone, 0, none, 0},
      {"a bounded column the equality row needs", {.c1_upper = 10.0}, RayFault::kBound, 1, c1, kLeaveAtUpper},
      {"a bounded column no row needs: the row's activity falls",
       {.row1_equality = false, .c1_upper = 10.0},
       RayFault::kNone,
       0,
       none,
       0},
      {"the objective does not fall", {.c0_cost = 0.0}, RayFault::kObjective, 2, none, 0},
      {"the objective rises", {.c0_cost = 1.0}, RayFault::kObjective, 2, none, 0},
      {"decreasing, along a free column",
       {.c0_lower = -kInfinity, .c0_upper = 0.0, .c1_lower = -kInfinity, .c0_cost = 1.0, .sign = 1},
       RayFault::kNone,
       0,
       none,
       0},
      {"decreasing, a column at its lower bound the row needs",
       {.c0_lower = -kInfinity, .c0_upper = 0.0, .c0_cost = 1.0, .sign = 1},
       RayFault::kBound,
       1,
       c1,
       kLeaveAtLower},
      {"a row's activity rises to its limit: its slack blocks",
       {.row1_equality = false, .c0_row1 = 1.0, .slack_basis = true},
       RayFault::kRow,
       -1,
       row1,
       kLeaveAtLower},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up(c.setup);
    const RayJudgement j = judge_entering_ray();
    EXPECT_EQ(j.fault, c.fault) << ray_fault_text(j.fault);
    const int32_t position = c.position == -1 ? 1 : c.position == 1 ? c1() : c.position == 2 ? c0() : 0;
    EXPECT_EQ(j.position, position);
    const int32_t blocker = c.blocker();
    EXPECT_EQ(j.blocker, blocker == 0 ? 0 : basis_row(blocker));
    if (blocker != 0) {
      EXPECT_EQ(j.blocker_direction, c.direction);
    }
  }
  entering_column = 0;
  EXPECT_EQ(judge_entering_ray().fault, RayFault::kNoDirection);
}

// The solved column of the ray case as the solves might leave it: c2,
// bounded, moving by e towards its upper bound, and c1 by 1 - e, so that
// the equality row balances only with c2's move. A move of 1e-17 of the
// row's terms is rounding and the ray stands without it; one of 1e-6 is
// needed, and c2 blocks, where the pivot column holds it.
TEST_F(RayCheck, BoundedMovesNoRowNeedsAreRounding) {
  struct Case {
    const char* name;
    double e;
    bool pivotable;
    RayFault fault;
    bool blocks;
  };
  const Case cases[] = {
      {"rounding", 1e-17, true, RayFault::kNone, false},
      {"needed", 1e-6, true, RayFault::kBound, true},
      {"needed, not in the pivot column", 1e-6, false, RayFault::kRow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up({});
    std::vector<double> alpha(static_cast<size_t>(nrow) + 1, 0.0);
    alpha[static_cast<size_t>(basis_row(c1()))] = -(1.0 - c.e);
    alpha[static_cast<size_t>(basis_row(c2()))] = -c.e;
    std::vector<double> pivot = alpha;
    if (!c.pivotable) pivot[static_cast<size_t>(basis_row(c2()))] = 0.0;
    const RayJudgement j = judge_ray(alpha, OneBased<double>(pivot.data() + 1));
    EXPECT_EQ(j.fault, c.fault) << ray_fault_text(j.fault);
    EXPECT_EQ(j.blocker, c.blocks ? basis_row(c2()) : 0);
    if (c.fault == RayFault::kBound) {
      EXPECT_EQ(j.position, c2());
    }
  }
}

}  // namespace
