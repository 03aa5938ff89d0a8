// Damaged text files read back into a loaded problem: basis, alter,
// directives, goal and barrier parameter files. Each ends with its status
// and a numbered message, and leaves the problem solvable (and, but for the
// alter and goal files, which change it by design, as it was).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <functional>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

// Rows of every type, a range, bounds of each kind, two integer columns.
constexpr const char* kProblem =
    "NAME RB\nROWS\n N COST\n L LIM1\n G LIM2\n E MYEQN\n L R4\nCOLUMNS\n"
    " MARKER 'MARKER' 'INTORG'\n X1 COST 1 LIM1 1\n X1 LIM2 1\n X2 COST 2 LIM1 1\n X2 MYEQN -1\n"
    " MARKER 'MARKER' 'INTEND'\n X3 COST -1 MYEQN 1\n X3 R4 1\n X4 COST 1 R4 1\n X4 LIM2 1\n"
    "RHS\n RHS LIM1 4 LIM2 1\n RHS MYEQN 1 R4 8\nRANGES\n RNG R4 4\n"
    "BOUNDS\n UP BND X1 4\n UP BND X2 3\n LO BND X3 -1\n UP BND X3 9\nENDATA\n";

// One damaged file, the call that reads it, and what that call must return and report.
struct Case {
  const char* what;
  const char* file;  // written under this name
  std::string text;
  std::function<int32_t()> read;  // or, with an empty text, writes the file and reads it
  int32_t status;       // of the reading call
  const char* message;  // a piece of the message it gives
  // Left false, the optimum after the damaged read must equal the one from before it; when true,
  // run() only requires that the problem still solves to optimality.
  bool changes_problem = false;
};

// Each case gets a freshly read problem, so nothing that one damaged file does to the loaded
// problem carries over to the next case.
class TextReadbackDamage : public kltest::LibrarySessionInDir {
 protected:
  // Loads the problem afresh and returns its LP optimum.
  double load() {
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before KLINPUT opens it.
    std::ofstream("RB.mps") << kProblem;
    EXPECT_EQ(KLINPUT("RB.mps"), 0);
    EXPECT_EQ(KLMINIM(""), 0);
    const double optimum = kltest::objective_value();
    // Read a second time so that the damaged file meets the problem as input, not as the solve
    // above left it.
    EXPECT_EQ(KLINPUT("RB.mps"), 0);
    return optimum;
  }

  // Takes the reference optimum, writes the damaged text, reads it, then checks status and message
  // before solving again. The checks are non-fatal, so one failing case does not stop those after
  // it.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const double optimum = load();
      // Binary mode keeps control bytes and line ends exactly as given, and opening truncates what
      // an earlier case wrote under the same name. With an empty text nothing is written here and
      // read() makes its own file.
      if (!c.text.empty()) std::ofstream(c.file, std::ios::binary) << c.text;
      // Dropped after load(), so that a message from reading or solving the intact problem cannot
      // pass for the expected one.
      kltest::captured_lines().clear();
      EXPECT_EQ(c.read(), c.status);
      // Spelled out instead of a plain expectation so that a miss also prints the lines that were
      // captured.
      if (!kltest::any_line_contains(c.message)) {
        ADD_FAILURE() << "no message containing: " << c.message;
        for (const auto& line : kltest::text_lines()) std::cerr << line.text << "\n";
      }
      // The real test of the damage: whatever the reader kept or rejected, the LP must still
      // solve.
      EXPECT_EQ(KLMINIM(""), 0);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1) << "optimal";
      if (!c.changes_problem) {
        EXPECT_NEAR(kltest::objective_value(), optimum, 1e-9);
      }
    }
  }
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

// In the plain form a bad record gives a message and status 0; in the compact form, option t, a
// wrong count or a missing line gives 32. The binary case passes its length of 12 because the text
// starts with a zero byte: without the length the string would be empty and run() would write no
// file.
TEST_F(TextReadbackDamage, BasisFiles) {
  const auto basis_in = [] { return KLBASISIN("", ""); };
  const auto compact_in = [] { return KLBASISIN("", "t"); };
  run({
      {"unknown record", "RB.bss", " ZZ X1 LIM1\n", basis_in, 0, "unknown record"},
      {"row not found", "RB.bss", " XU X1        NOSUCH\n", basis_in, 0, "row not found"},
      {"infinite bound", "RB.bss", " UL X4\n", basis_in, 0, "bound is infinite"},
      {"a line of 5000 characters", "RB.bss", " XL X1 " + std::string(5000, 'L') + "\n", basis_in, 0,
       "longer than"},
      {"binary bytes", "RB.bss", std::string("\0\x01\xff XU\0X1 \x7f", 12) + "\n", basis_in, 0, "unknown record"},
      {"compact: negative count", "RB.bss", "RB      -2147483648,           4\n", compact_in, 32,
       "compact basis file is for"},
      {"compact: eleven-digit count", "RB.bss", "RB        99999999999,           4\n", compact_in, 32,
       "compact basis file is for"},
      {"compact: cut short", "RB.bss", "",
       [] {
         // The file as written, but for its last line.
         EXPECT_EQ(KLBASISOUT("", "t"), 0);
         std::ifstream in("RB.bss", std::ios::binary);
         std::string header;
         std::getline(in, header);
         // getline dropped the newline, so it is put back: the header stays a complete line and
         // only what follows it is missing.
         std::ofstream("RB.bss", std::ios::binary | std::ios::trunc) << header << "\n";
         return KLBASISIN("", "t");
       },
       32, "Error reading"},
  });
}

// Malformed or overlong lines end with 32, while a well-formed line naming an unknown row or
// column is only reported, with status 0. Both layouts are covered: the sectioned one, and the
// bare one of row, column and value on separate lines.
TEST_F(TextReadbackDamage, AlterFiles) {
  const auto alter = [] { return KLALTER("RB"); };
  // A valid opening, so that the line added after it is the only damage.
  const std::string head = "NAME          RB\nCOLUMNS\n  MODIFY\n";
  run({
      {"sections out of order", "RB.alt", "NAME          RB\nBOUNDS\n  MODIFY\n UP BND       X1           1\n", alter, 32,
       "Bad line"},
      {"value past a double", "RB.alt", head + "    X1        LIM1         1e400\nENDATA\n", alter, 32, "Bad line"},
      {"value that is not a number", "RB.alt", head + "    X1        LIM1         0e999\nENDATA\n", alter, 32,
       "Bad line"},
      {"bound past a double", "RB.alt", "LIM1\nX1\n-1e999\n\n", alter, 32, "Bad line"},
      {"row not found", "RB.alt", "NOSUCH\nX1\n2\n\n", alter, 0, "Row not defined: NOSUCH"},
      {"new column without a spare one", "RB.alt", head + "    XNEW      LIM1         1\nENDATA\n", alter, 0,
       "Column not defined: XNEW"},
      {"lines of 5000 characters", "RB.alt", repeated(std::string(5000, 'X') + "\n", 4), alter, 32, "longer than",
       true},
  });
}

// The pseudo cost 1e300 fits a double but not a single, whose largest value is about 3.4e38, so it
// must be refused just as 1e999 is. Bad priorities, codes and names only give a message and status
// 0.
TEST_F(TextReadbackDamage, DirectivesFiles) {
  const auto directives = [] { return KLDIRECTIVES(""); };
  run({
      {"pseudo cost past a single", "RB.dir", " PU X1                       1e300\n", directives, 32,
       "Not a valid real number"},
      {"pseudo cost past a double", "RB.dir", " PD X?                       1e999\n", directives, 32,
       "Not a valid real number"},
      {"priority past an int", "RB.dir", " PR X1                       1e300\n", directives, 0, "Priority of"},
      {"priority INT32_MIN", "RB.dir", " PR X2                 -2147483648\n", directives, 0, "Priority of"},
      {"unknown code", "RB.dir", " ZZ X1\n", directives, 0, "Unknown directives code"},
      {"no entity matches", "RB.dir", " UP NOSUCH\n", directives, 0, "No global entity"},
  });
}

// A bad goal file fails the call with 32, whereas a bad barrier parameter is reported and the
// solve still returns 0.
TEST_F(TextReadbackDamage, GoalAndBarrierParameterFiles) {
  const auto goal = [] { return KLGOAL("", ""); };
  // The parameter file has no reading call of its own here; it is read in the course of a barrier
  // solve, so the status checked is that of the solve.
  const auto barrier = [] { return KLMINIM("b"); };
  run({
      // Goal programming rewrites the objective as it goes, by design.
      {"goal: weight past a double", "RB.gol", "A\nO\nCOST\n1e999\n\n", goal, 32, "Not a valid real number", true},
      {"goal: row not found", "RB.gol", "P\nC\nNOSUCH\n\n", goal, 32, "name not found", true},
      {"barrier: value past a double", "kalmir.par", "BEGIN_OPT\nMAXITER 1e999\nEND_OPT\n", barrier, 0,
       "is not a number or out of range"},
      {"barrier: not a number", "kalmir.par", "BEGIN_OPT\nTOPT1 nan\nEND_OPT\n", barrier, 0,
       "is not a number or out of range"},
      {"barrier: int key INT32_MIN", "kalmir.par", "BEGIN_OPT\nMAXCORR -2147483648\nEND_OPT\n", barrier, 0,
       "limited to"},
  });
}

}  // namespace
