// Goal programming through KLGOAL and the GOAL command, against answers
// worked out by hand.
//
// The constraint problem: x, y >= 0 with the hard row CAP x + y <= 10 and
// the goal rows PROFIT 3x + 2y >= 30 and LABOUR x + 2y <= 8. PROFIT alone
// is met at (10, 0); keeping it, x + 2y = 30 - 2x is at least 10, so
// LABOUR misses its target by 2.
//
// The objective problem: CAP x + y <= 10, XCAP x <= 8, YCAP y <= 6 and the
// N rows PROFIT 3x + 2y (right-hand side 5, so its value is 3x + 2y - 5) and
// LABOUR x + 2y. PROFIT is at most 23, at (8, 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/goal_command.h"
#include "klsol32.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/problem_name.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace {

using kltest::console_lines;
using kltest::scripted_console;

const char kConstraintLp[] =
    "NAME CONS\nROWS\n N COST\n L CAP\n G PROFIT\n L LABOUR\nCOLUMNS\n"
    " X COST 1 CAP 1\n X PROFIT 3 LABOUR 1\n Y COST 1 CAP 1\n Y PROFIT 2 LABOUR 2\n"
    "RHS\n RHS CAP 10 PROFIT 30\n RHS LABOUR 8\nENDATA\n";

// One row of each kind a deviation column is made for; the equality and the
// range row are met at once.
const char kRowKindsLp[] =
    "NAME KINDS\nROWS\n N COST\n E BAL\n G LOW\n L HIGH\n L BAND\nCOLUMNS\n"
    " X COST 1 BAL 1\n X LOW 1 HIGH 1\n X BAND 1\n Y BAL -1 LOW 1\n"
    "RHS\n RHS BAL 2 LOW 1\n RHS HIGH 9 BAND 7\nRANGES\n RNG BAND 3\nENDATA\n";

const char kObjectiveLp[] =
    "NAME OBJS\nROWS\n N PROFIT\n L CAP\n L XCAP\n L YCAP\n N LABOUR\nCOLUMNS\n"
    " X PROFIT 3 CAP 1\n X XCAP 1 LABOUR 1\n Y PROFIT 2 CAP 1\n Y YCAP 1 LABOUR 2\n"
    "RHS\n RHS PROFIT 5 CAP 10\n RHS XCAP 8 YCAP 6\nENDATA\n";

// A report line of message 312 or 315.
struct GoalLine {
  int goal = 0;
  int row = 0;
  std::string relation;
  double target = 0.0;
  double achieved = 0.0;
  std::string name;
};

std::vector<GoalLine> goal_lines() {
  static const std::regex target_line(R"(Goal +(\d+) row +(\d+) (.) target +(\S+) +achieved +(\S+) +(\S+))");
  static const std::regex value_line(R"(Goal +(\d+) row +(\d+) (max|min) +value +(\S+) +(\S+))");
  std::vector<GoalLine> out;
  for (const auto& line : kltest::text_lines()) {
    std::smatch m;
    if (std::regex_search(line.text, m, target_line)) {
      out.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], std::stod(m[4]), std::stod(m[5]), m[6]});
    } else if (std::regex_search(line.text, m, value_line)) {
      out.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], 0.0, std::stod(m[4]), m[5]});
    }
  }
  return out;
}

std::string squeezed(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  std::string out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Lines holding text, runs of blanks counting as one.
int count_lines_containing(const std::string& text) {
  int n = 0;
  for (const auto& line : kltest::text_lines()) n += squeezed(line.text).find(squeezed(text)) != std::string::npos ? 1 : 0;
  return n;
}

std::vector<std::string> column_names() {
  const int32_t count = kltest::int_attribute_value(KLIA_NCOLS);
  std::vector<char> buffer(static_cast<size_t>(count) * 9 + 1);
  KLGETNAMES(2, buffer.data(), 0, count - 1);
  std::vector<std::string> names;
  for (int32_t k = 0; k < count; ++k) {
    std::string name(buffer.data() + static_cast<size_t>(k) * 9);
    names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
  }
  return names;
}

class Goal : public kltest::LibrarySessionInDir {
 protected:

  void write(const std::string& file, const std::string& text) { std::ofstream(dir_.file(file)) << text; }

  // Loads name.mps and writes name.gol with the answers, one a line.
  void prepare(const std::string& name, const std::string& mps, const std::vector<std::string>& answers) {
    write(name + ".mps", mps);
    ASSERT_EQ(KLINPUT(name.c_str()), 0);
    std::string gol;
    for (const std::string& a : answers) gol += a + "\n";
    write(name + ".gol", gol);
    kltest::captured_lines().clear();
  }

};

TEST_F(Goal, PreemptiveConstraintsStopAtTheFirstGoalThatCannotBeMet) {
  prepare("cons", kConstraintLp, {"P", "C", "PROFIT", "LABOUR", ""});
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
  EXPECT_EQ(count_lines_containing("Goal 2 cannot be met: row 4"), 1) << "goal 2 is LABOUR, row 4";
  EXPECT_EQ(count_lines_containing("Every goal is met"), 0);
  const std::vector<GoalLine> lines = goal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].relation, ">");
  EXPECT_EQ(lines[0].name, "PROFIT");
  EXPECT_NEAR(lines[0].target, 30.0, 1e-6);
  EXPECT_NEAR(lines[0].achieved, 30.0, 1e-6);
  EXPECT_EQ(lines[1].relation, "<");
  EXPECT_EQ(lines[1].name, "LABOUR");
  EXPECT_NEAR(lines[1].target, 8.0, 1e-6);
  EXPECT_NEAR(lines[1].achieved, 10.0, 1e-6);
  EXPECT_NEAR(kltest::objective_value(), 2.0, 1e-6) << "LABOUR's excess";
  // The deviation columns stay, goal 1's fixed at zero.
  EXPECT_EQ(column_names(), (std::vector<std::string>{"X", "Y", "Dev0001-", "Dev0002+"}));
  double upper[4] = {};
  KLGETBDU(upper, 0, 3);
  EXPECT_EQ(upper[2], 0.0);
  EXPECT_GE(upper[3], 1e20);
}

TEST_F(Goal, WeightedConstraintsMinimiseTheWeightedDeviations) {
  // 2 x shortfall of PROFIT + excess of LABOUR is least, 2, at (10, 0).
  prepare("cons", kConstraintLp, {"a", "c", "PROFIT", "-2", "LABOUR", "1", ""});
  EXPECT_EQ(KLGOAL("cons", "l"), 0);
  EXPECT_NEAR(kltest::objective_value(), 2.0, 1e-6);
  const std::vector<GoalLine> lines = goal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].achieved, 30.0, 1e-6);
  EXPECT_NEAR(lines[1].achieved, 10.0, 1e-6);
  EXPECT_EQ(column_names(), (std::vector<std::string>{"X", "Y", "DEV0001-", "DEV0002+"}));
  double cost[4] = {};
  KLGETOBJ(cost, 0, 3);
  EXPECT_EQ(cost[0], 0.0);
  EXPECT_EQ(cost[1], 0.0);
  EXPECT_EQ(cost[2], 2.0) << "the weight -2 taken as 2";
  EXPECT_EQ(cost[3], 1.0);
}

TEST_F(Goal, DeviationColumnsFollowTheRowKind) {
  prepare("kinds", kRowKindsLp, {"P", "C", "BAL", "LOW", "HIGH", "BAND", ""});
  EXPECT_EQ(KLGOAL(nullptr, ""), 0);
  EXPECT_EQ(count_lines_containing("Every goal is met"), 1);
  EXPECT_EQ(column_names(), (std::vector<std::string>{"X", "Y", "Dev0001-", "Dev0001+", "Dev0002-", "Dev0003+",
                                                      "Dev0004-", "Dev0004+"}));
  // Each deviation column has one entry, +1 or -1, in its goal row.
  int32_t starts[7] = {};
  int32_t rows[6] = {};
  double values[6] = {};
  int32_t count = 0;
  ASSERT_EQ(KLGETCOLS(starts, rows, values, 6, &count, 2, 7), 0);
  ASSERT_EQ(count, 6);
  const int32_t goal_rows[] = {1, 1, 2, 3, 4, 4};  // 0-based: BAL, BAL, LOW, HIGH, BAND, BAND
  const double signs[] = {1, -1, 1, -1, 1, -1};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(rows[k], goal_rows[k]) << k;
    EXPECT_EQ(values[k], signs[k]) << k;
  }
  // The range row BAND (4 <= x <= 7) reports both of its limits.
  const std::vector<GoalLine> lines = goal_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].relation, "<");
  EXPECT_NEAR(lines[3].target, 7.0, 1e-9);
  EXPECT_EQ(lines[4].relation, ">");
  EXPECT_NEAR(lines[4].target, 4.0, 1e-9);
  EXPECT_EQ(lines[0].relation, "=");
}

TEST_F(Goal, PreemptiveObjectivesKeepEachGoalNearItsOptimum) {
  // PROFIT: max 23 at (8, 2); 10% keeps 3x + 2y - 5 >= 20.7. LABOUR then:
  // x + 2y = 25.7 - 2x least at x = 8, 9.7; a deviation of 5 keeps it <= 14.7.
  prepare("objs", kObjectiveLp, {"P", "O", "PROFIT", "max", "p", "10", "LABOUR", "MIN", "D", "5"});
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
  const std::vector<GoalLine> lines = goal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].relation, ">");
  EXPECT_NEAR(lines[0].target, 20.7, 1e-6);
  EXPECT_NEAR(lines[0].achieved, 20.7, 1e-6);
  EXPECT_EQ(lines[1].relation, "<");
  EXPECT_NEAR(lines[1].target, 14.7, 1e-6);
  EXPECT_NEAR(lines[1].achieved, 9.7, 1e-6);
  char types[5] = {};
  KLGETROWTYPE(types, 0, 4);
  EXPECT_EQ(std::string(types, 5), "GLLLL");
  double rhs[5] = {};
  KLGETRHS(rhs, 0, 4);
  EXPECT_NEAR(rhs[0], 25.7, 1e-9) << "the target plus the row's own right-hand side";
  EXPECT_NEAR(rhs[4], 14.7, 1e-9);
}

TEST_F(Goal, PreemptiveObjectiveWithoutItsToleranceStaysAnObjectiveRow) {
  prepare("objs", kObjectiveLp, {"p", "o", "PROFIT", "max"});
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
  const std::vector<GoalLine> lines = goal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].relation, ">");
  EXPECT_NEAR(lines[0].target, 0.0, 1e-12);
  EXPECT_NEAR(lines[0].achieved, 23.0, 1e-6);
  char type = 0;
  KLGETROWTYPE(&type, 0, 0);
  EXPECT_EQ(type, 'N');
}

TEST_F(Goal, WeightedObjectivesMinimiseOneWeightedSum) {
  // -2 (3x + 2y - 5) + (x + 2y) = -5x - 2y + 10: least at (8, 2), -34.
  prepare("objs", kObjectiveLp, {"A", "O", "PROFIT", "2", "max", "LABOUR", "1", "min", ""});
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
  EXPECT_NEAR(kltest::objective_value(), -34.0, 1e-6);
  const std::vector<GoalLine> lines = goal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].relation, "max");
  EXPECT_NEAR(lines[0].achieved, 23.0, 1e-6);
  EXPECT_EQ(lines[1].relation, "min");
  EXPECT_NEAR(lines[1].achieved, 12.0, 1e-6);
  double cost[2] = {};
  KLGETOBJ(cost, 0, 1);
  EXPECT_EQ(cost[0], -5.0);
  EXPECT_EQ(cost[1], -2.0);
}

// P = x + y under x - y <= 1 grows without limit.
TEST_F(Goal, UnboundedGoalsEndTheRunWithTheirMessage) {
  struct Case {
    std::vector<std::string> answers;
    const char* message;
  } cases[] = {
      {{"P", "O", "P", "max", "P", "10"}, "Goal row P is unbounded"},
      {{"A", "O", "P", "1", "max", ""}, "The weighted sum of the goals is unbounded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    prepare("unb", "NAME UNB\nROWS\n N P\n L R\nCOLUMNS\n X P 1 R 1\n Y P 1 R -1\nRHS\n RHS R 1\nENDATA\n",
            c.answers);
    EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
    EXPECT_EQ(count_lines_containing(c.message), 1);
    EXPECT_TRUE(goal_lines().empty());
    char type = 0;
    KLGETROWTYPE(&type, 0, 0);
    EXPECT_EQ(type, 'N') << "the goal row is not turned into a constraint";
  }
}

TEST_F(Goal, EmptyGoalListsChangeOnlyWhatTheModeSays) {
  struct Case {
    std::vector<std::string> answers;
    double first_cost_after;
  } cases[] = {
      {{"P", "C", ""}, 1.0},  // the pre-emptive mode leaves the objective
      {{"A", "C", ""}, 0.0},  // the weighted mode has cleared it
      {{"A", "O", ""}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[0] + c.answers[1]);
    prepare("cons", kConstraintLp, c.answers);
    EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
    EXPECT_EQ(count_lines_containing("Goals: 0"), 1);
    EXPECT_TRUE(goal_lines().empty());
    double cost = -1.0;
    KLGETOBJ(&cost, 0, 0);
    EXPECT_EQ(cost, c.first_cost_after);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_NCOLS), 2);
  }
}

// Every wrong answer from the goal file gets its message and status 32, and
// the goals named so far change nothing.
TEST_F(Goal, WrongAnswersFromTheGoalFileEndTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    const char* message;
  } cases[] = {
      {"unknown method", {"X"}, "Answer A for weighted"},
      {"method spelled out", {"Pre-emptive"}, "Answer A for weighted"},
      {"file ends at once", {}, "Answer A for weighted"},
      {"unknown kind", {"P", "K"}, "Answer C for goals on constraints"},
      {"unknown row", {"P", "C", "PROFIT", "NOSUCH"}, "name not found: row NOSUCH"},
      {"lower-case name", {"P", "C", "profit"}, "name not found: row profit"},
      {"row twice", {"P", "C", "PROFIT", "PROFIT"}, "Row PROFIT   is already a goal"},
      {"N row as constraint goal", {"P", "C", "COST"}, "Row COST     is an objective (N) row"},
      {"L row as objective goal", {"P", "O", "CAP"}, "Row CAP      is not an objective (N) row"},
      {"direction Max", {"A", "O", "COST", "1", "Max"}, "Answer max or min"},
      {"bad weight", {"A", "C", "PROFIT", "two"}, "Not a valid real number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare("cons", kConstraintLp, c.answers);
    EXPECT_EQ(KLGOAL(nullptr, nullptr), 32);
    EXPECT_EQ(count_lines_containing(c.message), 1);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_NCOLS), 2);
    char types[4] = {};
    KLGETROWTYPE(types, 0, 3);
    EXPECT_EQ(std::string(types, 4), "NLGL");
  }
}

TEST_F(Goal, MoreThanOneHundredGoalsAreRefused) {
  std::ostringstream mps;
  mps << "NAME MANY\nROWS\n N COST\n";
  for (int k = 1; k <= 101; ++k) mps << " L R" << k << "\n";
  mps << "COLUMNS\n";
  for (int k = 1; k <= 101; ++k) mps << " X R" << k << " 1\n";
  mps << "ENDATA\n";
  std::vector<std::string> answers = {"P", "C"};
  for (int k = 1; k <= 101; ++k) answers.push_back("R" + std::to_string(k));
  prepare("many", mps.str(), answers);
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 32);
  EXPECT_EQ(count_lines_containing("More than 100 goals"), 1);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_NCOLS), 1);
}

TEST_F(Goal, RefusedWithoutAProblemOrWhileAnOptimisationIsUnfinished) {
  write("cons.gol", "P\nC\nPROFIT\n\n");
  EXPECT_EQ(KLGOAL("cons", nullptr), 32);
  EXPECT_TRUE(kltest::any_line_contains("No problem has been loaded"));

  // A solve stopped by ITRLIM leaves the problem presolved (the singleton
  // rows XCAP and YCAP became bounds).
  prepare("objs", kObjectiveLp, {"A", "O", "PROFIT", "1", "max", ""});
  const int32_t rows = kltest::int_attribute_value(KLIA_NROW);
  ASSERT_EQ(KLSETICV(kl::ic::ITRLIM, 0), 0);
  KLMAXIM("");
  ASSERT_NE(kltest::int_attribute_value(KLIA_PROBLEMFLAGS) & kl::PF_PRESOLVED_LP, 0);
  kltest::captured_lines().clear();
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 32);
  EXPECT_TRUE(kltest::any_line_contains("Not possible while the problem is presolved"));
  EXPECT_TRUE(goal_lines().empty());
  EXPECT_EQ(kltest::int_attribute_value(KLIA_PROBLEMFLAGS) & kl::PF_PRESOLVED_LP, kl::PF_PRESOLVED_LP)
      << "still the presolved problem, untouched";
  // Its counts, read while it waits, are those of the problem as loaded.
  EXPECT_EQ(kltest::int_attribute_value(KLIA_NROW), rows);
}

TEST_F(Goal, MissingGoalFileIsReported) {
  prepare("cons", kConstraintLp, {});
  std::filesystem::remove(dir_.file("cons.gol"));
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 32);
  EXPECT_TRUE(kltest::any_line_contains("cons.gol"));
  EXPECT_EQ(kltest::int_attribute_value(KLIA_NCOLS), 2);
}

// x + y >= 4.5 under 2x + 2y <= 9 is met by the LP relaxation but not by
// integers x and y, which reach 4 at most: the global search after the LP
// decides, unless option l asks for the relaxation only.
TEST_F(Goal, GlobalSearchFollowsEachLpUnlessRelaxationsOnlyAreAsked) {
  const std::string mps =
      "NAME INTS\nROWS\n N COST\n L CAP\n G PROFIT\nCOLUMNS\n MARKER 'MARKER' 'INTORG'\n"
      " X COST 1 CAP 2\n X PROFIT 1\n Y COST 1 CAP 2\n Y PROFIT 1\n MARKER 'MARKER' 'INTEND'\n"
      "RHS\n RHS CAP 9 PROFIT 4.5\nBOUNDS\n UP BND X 10\n UP BND Y 10\nENDATA\n";
  struct Case {
    const char* options;
    bool met;
    double achieved;
  } cases[] = {{"", false, 4.0}, {"l", true, 4.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    prepare("ints", mps, {"P", "C", "PROFIT", ""});
    EXPECT_EQ(KLGOAL(nullptr, c.options), 0);
    EXPECT_EQ(count_lines_containing("Goal 1 cannot be met: row 3"), c.met ? 0 : 1);
    const std::vector<GoalLine> lines = goal_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].achieved, c.achieved, 1e-6);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_NROW), 3) << "no cut row stays behind";
    EXPECT_EQ(kltest::int_attribute_value(KLIA_NGLENT), 2);
  }
}

// With x = 1, E1 makes y = 1, and L1 (the same row as an L row) is then
// met exactly in decimal but not in binary: 0.1 + 0.2 exceeds 0.3 by about
// 5.6e-17, which is no reason to call the goal missed.
TEST_F(Goal, RoundingNoiseDoesNotMakeAGoalMissed) {
  prepare("noise",
          "NAME NOISE\nROWS\n N COST\n E FIX\n G G1\n E E1\n L L1\nCOLUMNS\n X FIX 1 G1 0.1\n"
          " X E1 0.1 L1 0.1\n Y G1 0.2 E1 0.2\n Y L1 0.2\nRHS\n RHS FIX 1 G1 0.3\n RHS E1 0.3 L1 0.3\nENDATA\n",
          {"P", "C", "G1", "E1", "L1", ""});
  EXPECT_EQ(KLGOAL(nullptr, nullptr), 0);
  EXPECT_EQ(count_lines_containing("cannot be met"), 0);
  EXPECT_EQ(count_lines_containing("Every goal is met"), 1);
}

// Rounding noise in the LP that minimises a goal's deviations must not make
// a met goal look missed.
TEST(GoalMet, ZeroWithinTheFeasibilityToleranceOfTheRow) {
  ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
  struct Case {
    double deviations, rhs;
    bool met;
  } cases[] = {
      {0.0, 30.0, true},    {1e-12, 30.0, true}, {3e-11, 0.0, true}, {2e-5, 30.0, true},
      {5e-5, 30.0, false},  {2e-6, 0.0, false},  {2.0, 8.0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kl::constraint_goal_met(c.deviations, c.rhs), c.met) << c.deviations << " " << c.rhs;
  KLFREEXO();
}

// The console dialogue: prompts, a question asked again after an empty
// answer, the goal file named on the command line, the report file.
TEST_F(Goal, ConsoleDialogueAndGoalFileNamedOnTheCommandLine) {
  write("cons.mps", kConstraintLp);
  // LABOUR first is met; kept, it holds PROFIT to 24 at most, at (8, 0).
  write("myrun.gol", "p\nc\nLABOUR\nPROFIT\n\n");
  console_lines() = {"PROBLEM cons", "INPUT", "GOAL", "", "P", "C", "PROFIT", "LABOUR", "", "INPUT", "GOAL -f myrun", "QUIT"};
  EXPECT_EQ(KLCONTROL(scripted_console), 0);
  EXPECT_EQ(count_lines_containing("Archimedian[A]/Pre-emptive[P]?"), 2) << "asked again after the empty answer";
  EXPECT_EQ(count_lines_containing("Answer A for weighted"), 1);
  EXPECT_EQ(count_lines_containing("Constraints[C]/Objectives[O]?"), 1) << "the goal file run asks nothing";
  EXPECT_EQ(count_lines_containing("Goal 2 cannot be met: row 4"), 1) << "LABOUR after PROFIT";
  EXPECT_EQ(count_lines_containing("Goal 2 cannot be met: row 3"), 1) << "PROFIT after LABOUR, from myrun.gol";
  EXPECT_EQ(count_lines_containing("Goal 2 row 3 > target 30.000000 achieved 24.000000 PROFIT"), 1);
  EXPECT_EQ(kl::get_problem_name(), "cons");
  EXPECT_EQ(kl::icv(kl::ic::IFPRES), 1) << "presolve is switched back on";
  EXPECT_EQ(kl::icv(kl::ic::IQUIET), 0);
  std::ifstream report(dir_.file("cons.grp"));
  ASSERT_TRUE(report.good());
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_NE(squeezed(text.str()).find("Goal 2 cannot be met: row 3"), std::string::npos);
  EXPECT_NE(squeezed(text.str()).find("Goal 1 row 4 < target 8.000000 achieved 8.000000 LABOUR"), std::string::npos);
  EXPECT_EQ(squeezed(text.str()).find("Goal 2 cannot be met: row 4"), std::string::npos) << "only the run with -f";
}

}  // namespace

namespace {

// The README's goal-programming example: its problem file, goal file and
// console lines, run as written, print the report lines it shows.
std::vector<std::string> readme_goal_blocks() {
  std::ifstream in(std::string(KLSOL_SOURCE_DIR) + "/README.md");
  std::vector<std::string> blocks;
  std::string line;
  bool in_section = false;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) in_section = line == "### Goal programming";
    if (!in_section) continue;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      if (in_block) blocks.emplace_back();
      continue;
    }
    if (in_block) blocks.back() += line + "\n";
  }
  return blocks;
}

TEST_F(Goal, ReadmeExampleRunsAsShown) {
  const std::vector<std::string> blocks = readme_goal_blocks();
  ASSERT_EQ(blocks.size(), 4u) << "problem file, goal file, console lines, output";
  write("plan.mps", blocks[0]);
  write("plan.gol", blocks[1]);
  std::istringstream commands(blocks[2]);
  console_lines().clear();
  for (std::string line; std::getline(commands, line);) console_lines().push_back(line);
  EXPECT_EQ(KLCONTROL(scripted_console), 0);
  std::vector<std::string> printed;
  for (const auto& line : kltest::text_lines()) printed.push_back(squeezed(line.text));
  std::istringstream shown(blocks[3]);
  for (std::string line; std::getline(shown, line);) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::find(printed.begin(), printed.end(), squeezed(line)), printed.end());
  }
}

}  // namespace
