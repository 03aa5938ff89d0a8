// The global search's commands: MINIM -g and GLOBAL run the search, and
// FIXGLOBAL fixes the entities at the solution file's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/array_problem.h"
#include "problem/array_ids.h"
#include "problem/cut_pool.h"
#include "problem/cut_store.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace {

using kltest::int_attribute_value;

// Binaries j = 0..n-1 of weight 3 + j % 4 and value 2 + (j * 7) % 5 in a
// knapsack of capacity 10.
kltest::ArrayProblem small_knapsack(int n) {
  kltest::ArrayProblem p;
  p.row('L', 10.0);
  for (int j = 0; j < n; ++j) {
    p.column(-(2.0 + (j * 7) % 5), 0.0, 1.0, {{0, 3.0 + j % 4}});
    p.entity('B', j);
  }
  return p;
}

double best_knapsack(int n) {
  double best = 0.0;
  for (int mask = 0; mask < (1 << n); ++mask) {
    double w = 0.0, v = 0.0;
    for (int j = 0; j < n; ++j)
      if ((mask >> j) & 1) {
        w += 3.0 + j % 4;
        v += 2.0 + (j * 7) % 5;
      }
    if (w <= 10.0) best = std::max(best, v);
  }
  return -best;
}

class GlobalCommands : public kltest::LibrarySession {
 protected:
  int32_t run(const std::vector<std::string>& lines) {
    kltest::console_lines() = lines;
    return KLCONTROL(kltest::scripted_console);
  }
  kltest::TempDir dir_;
};

TEST_F(GlobalCommands, MinimGlobalThenFixGlobal) {
  const int n = 9;
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(small_knapsack(n).load_global(dir_.file("fix").c_str()), 0);
  run({"MINIM -g", "FIXGLOBAL", "MINIM", "QUIT"});
  EXPECT_EQ(int_attribute_value(KLIA_NGLENT), 0);
  EXPECT_NEAR(kltest::objective_value(), best_knapsack(n), 1e-9);
  std::vector<double> lower(n), upper(n);
  KLGETBDL(lower.data(), 0, n - 1);
  KLGETBDU(upper.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(lower[static_cast<std::size_t>(j)], upper[static_cast<std::size_t>(j)]);
    EXPECT_TRUE(lower[static_cast<std::size_t>(j)] == 0.0 || lower[static_cast<std::size_t>(j)] == 1.0);
  }
}

TEST_F(GlobalCommands, GlobalAfterTheRelaxation) {
  const int n = 9;
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(small_knapsack(n).load_global(dir_.file("glob").c_str()), 0);
  run({"MINIM", "GLOBAL", "QUIT"});
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  double dintsl = 0.0;
  KLGETDPV(KLDA_DINTSL, &dintsl);
  EXPECT_NEAR(dintsl, best_knapsack(n), 1e-9);
}

TEST_F(GlobalCommands, FixGlobalNeedsAProblem) {
  run({"FIXGLOBAL", "QUIT"});
  EXPECT_EQ(int_attribute_value(KLIA_ERRORCODE), 91);
}

// Pool records of type 16 (variable upper bound) as "x_coef y_coef rhs".
std::vector<std::string> vub_cuts() {
  std::vector<std::string> cuts;
  if (kl::array_cells[kl::ARR_CUT_RECORD] == nullptr) return cuts;
  for (int32_t r = 1; r <= kl::icv(kl::ic::MXCPOL); ++r) {
    if (kl::cut_record_field(r, kl::CUT_FIELD_FIRST) < 0 || kl::cut_record_field(r, kl::CUT_FIELD_TYPE) != 16) continue;
    EXPECT_EQ(kl::cut_record_field(r, kl::CUT_FIELD_FLAGS) & 0x304, 0x304);
    const int32_t first = kl::cut_record_field(r, kl::CUT_FIELD_FIRST);
    std::string text;
    for (int32_t k = 0; k < kl::cut_record_field(r, kl::CUT_FIELD_LENGTH); ++k)
      text += std::to_string(static_cast<int>(kl::real_array(kl::ARR_CUT_ELEM_VALUE)[first + k])) + " ";
    cuts.push_back(text + std::to_string(static_cast<int>(kl::real_array(kl::ARR_CUT_RHS)[r])));
  }
  return cuts;
}

TEST_F(GlobalCommands, VubStoresTheViolatedVariableUpperBound) {
  // maximise x - 3y: x - 10y <= 0, 0 <= x <= 4, y binary. The relaxation
  // has y = 0.4, x = 4: x <= 4y (the column's own bound through the binary)
  // is violated by 0.6.
  kltest::ArrayProblem p;
  p.row('L', 0.0);
  p.column(1.0, 0.0, 4.0, {{0, 1.0}});
  p.column(-3.0, 0.0, 1.0, {{0, -10.0}});
  p.entity('B', 1);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_IFSCAL, 0);
  ASSERT_EQ(p.load_global(dir_.file("vub").c_str()), 0);
  // Before any search there are no links: no cut.
  run({"MAXIM", "?VUB"});
  EXPECT_TRUE(vub_cuts().empty());
  // The search's start-up finds the link; the relaxation solved again
  // violates it.
  run({"MAXIM -g", "MAXIM", "?VUB", "QUIT"});
  EXPECT_EQ(vub_cuts(), std::vector<std::string>{"1 -4 0"});
}

// Solved before its search, a presolved problem holds the presolve's own
// references: a negative one names a binary, with no factor, and was read as
// a row before the row copy.
TEST_F(GlobalCommands, VubTakesNoBoundFromANegativeReference) {
  KLSETICV(KLIC_IFPRES, 1);
  ASSERT_EQ(kltest::switched_pair().load_global(dir_.file("switch").c_str()), 0);
  run({"MINIM"});
  ASSERT_NE(kl::problem_flags & kl::PF_PRESOLVED_GLOBAL, 0);
  bool negative = false;
  for (int32_t j = kl::store.first_col; j <= kl::nseq; ++j) negative = negative || kl::int_array(kl::ARR_VUB_REF)[j] < 0;
  ASSERT_TRUE(negative);
  run({"?VUB", "QUIT"});
  EXPECT_EQ(int_attribute_value(KLIA_ERRORCODE), 0);
  EXPECT_TRUE(vub_cuts().empty());
}

TEST_F(GlobalCommands, VubNeedsAnOptimalLp) {
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(small_knapsack(4).load_global(dir_.file("vubnolp").c_str()), 0);
  run({"?VUB", "QUIT"});
  EXPECT_EQ(int_attribute_value(KLIA_ERRORCODE), 11);
  EXPECT_TRUE(vub_cuts().empty());
}

// After a presolved search PRINT reports each row as the loaded problem has
// it: two covers, -230 y1 - 200 y2 <= -5 and -200 y2 - 150 y3 <= -5, bind
// once presolve has strengthened them to y1 + y2 >= 1 and y2 + y3 >= 1, but
// at the optimum y2 = 1 the loaded rows have activity -200: held between
// their limits ("SB"), not "UL" at -5.
TEST_F(GlobalCommands, PrintAfterAPresolvedSearchShowsTheLoadedRows) {
  kltest::ArrayProblem p;
  p.row('L', -5.0);
  p.row('L', -5.0);
  p.column(2.0, 0.0, 1.0, {{0, -230.0}});
  p.column(3.0, 0.0, 1.0, {{0, -200.0}, {1, -200.0}});
  p.column(2.0, 0.0, 1.0, {{1, -150.0}});
  for (int j = 0; j < 3; ++j) p.entity('B', j);
  KLSETICV(KLIC_IFPRES, 1);
  ASSERT_EQ(p.load_global(dir_.file("covers").c_str()), 0);
  run({"MINIM -g"});
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  kltest::captured_lines().clear();
  run({"PRINT", "", "", "QUIT"});
  int rows = 0;
  for (const kltest::CapturedLine& line : kltest::text_lines()) {
    if (line.text.rfind(" L ", 0) != 0) continue;
    ++rows;
    EXPECT_NE(line.text.find(" SB "), std::string::npos) << line.text;
    EXPECT_NE(line.text.find("-200.000000"), std::string::npos) << line.text;
  }
  EXPECT_EQ(rows, 2);
}

// The columns of a presolved search's solution sit at the bounds of their
// node; PRINT gives each the state of its value in the loaded problem, where
// every bound is 0 or 1: never "LL" at 1 or "UL" at 0.
TEST_F(GlobalCommands, PrintAfterAPresolvedSearchGivesColumnsTheStateOfTheirValues) {
  const int n = 9;
  KLSETICV(KLIC_IFPRES, 1);
  ASSERT_EQ(small_knapsack(n).load_global(dir_.file("states").c_str()), 0);
  run({"MINIM -g"});
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  kltest::captured_lines().clear();
  run({"PRINT", "", "", "", "QUIT"});
  int columns = 0;
  for (const kltest::CapturedLine& line : kltest::text_lines()) {
    if (line.text.rfind(" C ", 0) != 0) continue;
    ++columns;
    EXPECT_EQ(line.text.find(" LL      1.000000"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(" UL       .000000"), std::string::npos) << line.text;
  }
  EXPECT_EQ(columns, n);
}

// Binaries j = 0..n-1 under three knapsack rows of capacity 11, 13, 17:
// enough covers that the first search leaves a full cut pool behind. A last
// binary costs without paying: presolve fixes it at 0, so the covers of the
// first search that name it do not fit the presolved problem.
kltest::ArrayProblem three_knapsacks(int n) {
  kltest::ArrayProblem p;
  for (const double capacity : {11.0, 13.0, 17.0}) p.row('L', capacity);
  for (int j = 0; j < n; ++j) {
    p.column(-(3.0 + (j * 5) % 7), 0.0, 1.0,
             {{0, 2.0 + (j * 3) % 5}, {1, 3.0 + (j * 7) % 4}, {2, 4.0 + (j * 2) % 6}});
    p.entity('B', j);
  }
  p.column(1.0, 0.0, 1.0, {{0, 2.0}, {1, 2.0}, {2, 2.0}});
  p.entity('B', n);
  return p;
}

double best_three_knapsacks(int n) {
  double best = 0.0;
  for (int mask = 0; mask < (1 << n); ++mask) {
    double w0 = 0.0, w1 = 0.0, w2 = 0.0, v = 0.0;
    for (int j = 0; j < n; ++j)
      if ((mask >> j) & 1) {
        w0 += 2.0 + (j * 3) % 5;
        w1 += 3.0 + (j * 7) % 4;
        w2 += 4.0 + (j * 2) % 6;
        v += 3.0 + (j * 5) % 7;
      }
    if (w0 <= 11.0 && w1 <= 13.0 && w2 <= 17.0) best = std::max(best, v);
  }
  return -best;
}

// ?INGLOBAL searches without a solved relaxation and leaves its cuts in
// the pool; the presolve of the next MINIM -g makes room for them among the
// spare elements, and the row copy must hold every one the search loads.
TEST_F(GlobalCommands, SearchAfterAnUnconditionalSearchLoadsThePoolsCuts) {
  const int n = 14;
  KLSETICV(KLIC_IFPRES, 1);
  ASSERT_EQ(three_knapsacks(n).load_global(dir_.file("ingl").c_str()), 0);
  run({"?INGLOBAL", "MINIM -g", "QUIT"});
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  double dintsl = 0.0;
  KLGETDPV(KLDA_DINTSL, &dintsl);
  EXPECT_NEAR(dintsl, best_three_knapsacks(n), 1e-9);
}

// An LP stopped before its postsolve leaves the problem in its presolved
// LP form, whose entities no search can take: the commands that search
// whatever the LP's outcome refuse it as GLOBAL does (it read entity
// columns past the presolved status array); the session goes on sound.
TEST_F(GlobalCommands, UnconditionalSearchesRefuseAnLpLeftPresolved) {
  KLTEST_REQUIRE_DATA(exmip1, "sample/exmip1.mps");
  std::filesystem::copy_file(exmip1, dir_.file("exmip1.mps"));
  for (const char* command : {"?INGLOBAL", "?AXGLOBAL"}) {
    SCOPED_TRACE(command);
    KLSETICV(KLIC_IFPRES, 1);
    ASSERT_EQ(KLINPUT(dir_.file("exmip1").c_str()), 0);
    run({"ITRLIM=1", "MAXIM -l", command, "QUIT"});
    EXPECT_EQ(int_attribute_value(KLIA_NODES), 0);
    KLSETICV(KLIC_ITRLIM, 100000);
    ASSERT_EQ(KLINPUT(dir_.file("exmip1").c_str()), 0);
    ASSERT_EQ(KLMAXIM("g"), 0);
    EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  }
}

}  // namespace
