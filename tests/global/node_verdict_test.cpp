// A node leaves the search tree only on a verdict of its LP that stands: a
// node whose point fails the check of an optimum is solved on, branched on
// at its repaired optimum, and one whose LP has no verdict even when solved
// again stops the search with the node kept, never ends it "finished"; nor
// does an unbounded root.
#include <gtest/gtest.h>

#include <cstdint>

#include "global/driver_state.h"
#include "klsol32.h"
#include "problem/array_problem.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::ArrayProblem;
using kltest::double_attribute_value;
using kltest::int_attribute_value;

constexpr int32_t kMipUnderWayNoSolution = 3;
constexpr int32_t kMipFinishedWithSolution = 6;
constexpr double kDefaultZtoldj = 1e-7;

class NodeVerdict : public kltest::LibrarySession {
 protected:
  kltest::TempDir dir;
};

// A pricing tolerance ZTCOST far above the check's ZTOLDJ lets the primal
// end a node LP at a vertex that is not its optimum. The first problem's
// root ended so at an integral vertex: its refused point was moved to a
// fractional optimum and the node dropped, and the search ended "No integer
// solution exists". The second's node holding the optimum ended above the
// cut-off: it was dropped unchecked, and the search ended "finished" at a
// worse solution. The optima by enumeration.
TEST_F(NodeVerdict, RefusedNodePointIsBranchedOnAtItsRepairedOptimum) {
  struct Case {
    const char* name;
    double ztcost;
    double optimum;
    ArrayProblem problem;
  };
  // min x0 - 7 x1 - 5 x2 + 5 x3, x0, x1 integers in [-1, 3], x2, x3 binary:
  // the cut round at the root ends at the integral vertex of -15 with an
  // improving reduced cost of -1/3 left; the LP optimum there is -15 1/3.
  ArrayProblem integral;
  integral.row('L', 9.0);
  integral.row('L', 11.0);
  integral.column(1.0, -1.0, 3.0, {{0, 6.0}});
  integral.column(-7.0, -1.0, 3.0, {{0, 3.0}, {1, 8.0}});
  integral.column(-5.0, 0.0, 1.0, {});
  integral.column(5.0, 0.0, 1.0, {{0, -4.0}, {1, -6.0}});
  integral.entity('I', 0);
  integral.entity('I', 1);
  integral.entity('B', 2);
  integral.entity('B', 3);
  // min 4 b0 + 3 b1 - 2 i2 + 6 b3 + b4 - 6 i5 over one knapsack row, i2 and
  // i5 in [0, 3]: the child holding the optimum -13 ended above the cut-off
  // of the incumbent -12.
  ArrayProblem cut_off;
  cut_off.row('L', 12.0);
  cut_off.column(4.0, 0.0, 1.0, {});
  cut_off.column(3.0, 0.0, 1.0, {{0, -4.0}});
  cut_off.column(-2.0, 0.0, 3.0, {{0, 1.0}});
  cut_off.column(6.0, 0.0, 1.0, {{0, -6.0}});
  cut_off.column(1.0, 0.0, 1.0, {{0, 7.0}});
  cut_off.column(-6.0, 0.0, 3.0, {{0, 7.0}});
  for (const int32_t j : {0, 1, 3, 4}) cut_off.entity('B', j);
  for (const int32_t j : {2, 5}) cut_off.entity('I', j);
  for (const Case& c : {Case{"integral vertex", 0.9, -15.0, integral}, Case{"cut off", 0.3, -13.0, cut_off}}) {
    SCOPED_TRACE(c.name);
    KLSETICV(KLIC_IFPRES, 0);
    ASSERT_EQ(c.problem.load_global(dir.file("r").c_str()), 0);
    KLSETDCV(KLDC_ZTCOST, c.ztcost);
    KLSETICV(KLIC_IALG, 3);
    const kl::SearchDriverStats before = kl::search_stats;
    ASSERT_EQ(KLMINIM("g"), 0);
    EXPECT_GT(kl::search_stats.node_optima_refused, before.node_optima_refused);
    EXPECT_EQ(kl::search_stats.nodes_unsettled, before.nodes_unsettled);
    EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipFinishedWithSolution);
    EXPECT_NEAR(double_attribute_value(KLDA_DINTSL), c.optimum, 1e-9);
  }
}

// A column of cost -1e-16 and no rows rests at its lower bound: no pricing
// tolerance the primal runs with enters it, so with ZTOLDJ 0 no optimum of
// this problem passes the check, nor does one solved again from a slack
// basis. Those nodes once fell as leaves, and the search ended "No integer
// solution exists" on a problem whose optimum is -1. Now the search stops
// at the first such node, under way, with the node kept: the root, or a
// child after a search stopped by MAXNOD at the root and continued with
// ZTOLDJ 0. The stopped node is not counted. Continued with ZTOLDJ back at
// its default, the stopped node (the root solved again, or the child) is
// solved and the search finishes at the optimum.
TEST_F(NodeVerdict, NodeWithoutAVerdictStopsTheSearchAndStays) {
  ArrayProblem p;
  p.row('L', 3.0);
  p.column(-1.0, 0.0, 1.0, {{0, 2.0}});
  p.column(-1.0, 0.0, 1.0, {{0, 2.0}});
  p.column(-1e-16, 0.0, 1.0, {});
  p.entity('B', 0);
  p.entity('B', 1);
  for (const bool at_root : {true, false}) {
    SCOPED_TRACE(at_root ? "root" : "child");
    KLSETICV(KLIC_IFPRES, 0);
    KLSETDCV(KLDC_ZTOLDJ, kDefaultZtoldj);
    ASSERT_EQ(p.load_global(dir.file("u").c_str()), 0);
    if (at_root) {
      ASSERT_EQ(KLMINIM(""), 0);
    } else {
      KLSETICV(KLIC_MAXNOD, 1);
      ASSERT_EQ(KLMINIM("g"), 0);
      ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipUnderWayNoSolution);
      KLSETICV(KLIC_MAXNOD, 100000);
    }
    const int32_t nodes = int_attribute_value(KLIA_NODES);
    KLSETDCV(KLDC_ZTOLDJ, 0.0);
    const kl::SearchDriverStats before = kl::search_stats;
    kltest::captured_lines().clear();
    ASSERT_EQ(KLGLOBAL(), 0);
    EXPECT_GT(kl::search_stats.nodes_solved_again, before.nodes_solved_again);
    EXPECT_GT(kl::search_stats.nodes_unsettled, before.nodes_unsettled);
    EXPECT_TRUE(kltest::any_line_contains("has no verdict that stands, even solved again"));
    EXPECT_FALSE(kltest::any_line_contains("No integer solution exists"));
    EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipUnderWayNoSolution);
    EXPECT_EQ(int_attribute_value(KLIA_NODES), nodes);
    KLSETDCV(KLDC_ZTOLDJ, kDefaultZtoldj);
    ASSERT_EQ(KLGLOBAL(), 0);
    EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipFinishedWithSolution);
    EXPECT_NEAR(double_attribute_value(KLDA_DINTSL), -1.0, 1e-9);
  }
}

// A bound changed after the relaxation's optimum can leave the root of the
// search unbounded: that is no proof that no integer solution exists, which
// the search once said, finished. It stops as on any unbounded node.
TEST_F(NodeVerdict, UnboundedRootIsNoProofOfInfeasibility) {
  ArrayProblem p;
  p.row('L', 100.0);
  p.column(-1.0, 0.0, 3.0, {{0, 1.0}});
  p.column(-1.0, 0.0, 5.0, {});
  p.entity('I', 0);
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(p.load_global(dir.file("ub").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const int32_t column = 1;
  const char upper = 'U';
  const double infinite = 1e30;
  ASSERT_EQ(KLCHGBDS(1, &column, &upper, &infinite), 0);
  kltest::captured_lines().clear();
  ASSERT_EQ(KLGLOBAL(), 0);
  EXPECT_TRUE(kltest::any_line_contains("the node cannot be solved (unbounded LP"));
  EXPECT_FALSE(kltest::any_line_contains("No integer solution exists"));
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipUnderWayNoSolution);
}

}  // namespace
