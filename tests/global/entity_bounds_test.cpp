// The search over entity columns whose bounds are fractional or cross: the
// bounds given at a load or by KLCHGBDS are the problem's, so an answer is
// either a point within them, with the entity's own values, or the verdict
// that there is none. A search that rounded such bounds the wrong way, or
// lost them, called problems optimal with x below its lower bound, or at an
// optimum worse than the true one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/array_problem.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::ArrayProblem;
using kltest::int_attribute_value;

constexpr int32_t kMipFinishedWithout = 5;
constexpr int32_t kMipFinishedWith = 6;
constexpr int32_t kLpInfeasible = 2;
constexpr double kTolerance = 1e-6;

double double_attribute(int32_t n) {
  double v = 0.0;
  KLGETDPV(n, &v);
  return v;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// No answer: the relaxation already infeasible, or a search that ended
// without an integer solution. Never an optimum.
void expect_infeasible() {
  EXPECT_NE(int_attribute_value(KLIA_GLSTATUS), kMipFinishedWith);
  const bool relaxation = int_attribute_value(KLIA_LPSTATUS) == kLpInfeasible;
  EXPECT_TRUE(relaxation || int_attribute_value(KLIA_GLSTATUS) == kMipFinishedWithout)
      << "lpstatus " << int_attribute_value(KLIA_LPSTATUS) << ", glstatus " << int_attribute_value(KLIA_GLSTATUS);
}

class EntityBounds : public kltest::LibrarySession {
 protected:
  void SetUp() override {
    kltest::LibrarySession::SetUp();
    // A search that loops on nodes whose bounds cross ends here, unfinished.
    KLSETICV(KLIC_MAXNOD, 200);
  }
  kltest::TempDir dir;
};

// min cost x + y over one row a x + e y (<=, =) b, y >= 0, with x the
// entity of the case; its bounds from the load, then those of KLCHGBDS when
// the case has any.
TEST_F(EntityBounds, SearchHonoursTheBoundsOfEveryEntityKind) {
  struct Row {
    char type;
    double a, e, b;
  };
  constexpr Row kLoose{'L', 1, 1, 10};
  struct Case {
    const char* what;
    char type;
    double limit, lower, upper;
    const char* letters;  // KLCHGBDS on x, or empty
    std::vector<double> values;
    double cost;
    Row row;
    std::optional<double> x;  // the optimal x; none when infeasible
  };
  const Case cases[] = {
      {"integer, 2.3..2.7 by KLCHGBDS", 'I', 0, 0, 10, "LU", {2.3, 2.7}, -1, kLoose, std::nullopt},
      {"integer, lower 3 above upper 2.7", 'I', 0, 0, 10, "LU", {3, 2.7}, -1, kLoose, std::nullopt},
      {"integer, -2.7..-2.3", 'I', 0, -10, 10, "LU", {-2.7, -2.3}, -1, kLoose, std::nullopt},
      {"integer, fixed at 0.9", 'I', 0, 0, 10, "B", {0.9}, -1, kLoose, std::nullopt},
      {"integer, upper -2.3", 'I', 0, -10, 10, "U", {-2.3}, -1, kLoose, -3},
      {"integer, lower 2.3", 'I', 0, 0, 10, "L", {2.3}, 1, kLoose, 3},
      {"integer, lower -2.7", 'I', 0, -10, 10, "L", {-2.7}, 1, kLoose, -2},
      {"binary, 0.3..0.7", 'B', 0, 0, 1, "LU", {0.3, 0.7}, -1, kLoose, std::nullopt},
      {"binary, lower 1 above upper 0.7", 'B', 0, 0, 1, "LU", {1, 0.7}, -1, kLoose, std::nullopt},
      {"binary, upper 2", 'B', 0, 0, 1, "U", {2}, -1, kLoose, 1},
      {"partial integer, 2.3..2.7 below its limit", 'P', 5, 2.3, 2.7, "", {}, -1, kLoose, std::nullopt},
      {"partial integer, 2.3..2.7 by KLCHGBDS", 'P', 5, 0, 10, "LU", {2.3, 2.7}, -1, kLoose, std::nullopt},
      {"partial integer, fixed at 0.9", 'P', 5, 0.9, 0.9, "", {}, -1, kLoose, std::nullopt},
      {"partial integer, 5.2..5.8 above its limit", 'P', 5, 5.2, 5.8, "", {}, -1, kLoose, 5.8},
      {"partial integer, upper 7.5", 'P', 5, 0, 7.5, "", {}, -1, kLoose, 7.5},
      {"partial integer, upper 7.5 by KLCHGBDS", 'P', 5, 0, 10, "U", {7.5}, -1, kLoose, 7.5},
      {"partial integer, lower 6.3", 'P', 5, 6.3, 9, "", {}, 1, kLoose, 6.3},
      {"partial integer, lower 4.5 under its limit", 'P', 5, 4.5, 5.5, "", {}, 1, kLoose, 5},
      {"partial integer, row fixes it at 2.55", 'P', 3, 1.2, 6.2, "", {}, -1, {'E', 4, 0, 10.2}, std::nullopt},
      {"semi-continuous, upper 0.7", 'S', 0.3, 0, 0.7, "", {}, -1, kLoose, 0.7},
      {"semi-continuous, upper 3 below its limit 5", 'S', 5, 0, 3, "", {}, -1, kLoose, 0},
      {"semi-continuous, row holds it below its limit", 'S', 3.1, 0, 2, "", {}, -5, {'L', 4, 1, 5}, 0},
      {"semi-continuous, upper 0.7 by KLCHGBDS", 'S', 2, 0, 10, "U", {0.7}, -1, kLoose, 0},
      {"semi-continuous, upper 3.5 by KLCHGBDS", 'S', 2, 0, 10, "U", {3.5}, -1, kLoose, 3.5},
      {"semi-continuous, lower 1 by KLCHGBDS", 'S', 2, 0, 10, "L", {1}, 1, kLoose, 2},
      {"semi-continuous, lower 3 above upper 2.5", 'S', 2, 0, 10, "LU", {3, 2.5}, -1, kLoose, std::nullopt},
      {"semi-integer, upper 7.5", 'R', 2, 0, 7.5, "", {}, -1, kLoose, 7},
      {"semi-integer, row holds it below its limit", 'R', 3, 0, 5, "", {}, -1, {'L', 5, 1, 8}, 0},
      {"semi-integer, row keeps it between 0 and its limit", 'R', 3, 0, 2.5, "", {}, -1, {'G', 1, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const int32_t presolve : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + ", IFPRES " + std::to_string(presolve));
      ArrayProblem p;
      p.row(c.row.type, c.row.b);
      p.column(c.cost, c.lower, c.upper, {{0, c.row.a}});
      p.column(1.0, 0.0, 1e20, {{0, c.row.e}});
      p.entity(c.type, 0, c.limit);
      ASSERT_EQ(p.load_global(dir.file("bounds").c_str()), 0);
      double lower = c.lower;
      double upper = c.upper;
      if (*c.letters != '\0') {
        const std::vector<int32_t> columns(c.values.size(), 0);
        ASSERT_EQ(KLCHGBDS(static_cast<int32_t>(c.values.size()), columns.data(), c.letters, c.values.data()), 0);
        for (size_t k = 0; k < c.values.size(); ++k) {
          if (c.letters[k] != 'U') lower = c.values[k];
          if (c.letters[k] != 'L') upper = c.values[k];
        }
      }
      KLSETICV(KLIC_IFPRES, presolve);
      ASSERT_EQ(KLMINIM("g"), 0);
      if (!c.x) {
        expect_infeasible();
        continue;
      }
      ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipFinishedWith);
      double x[2] = {0.0, 0.0};
      ASSERT_EQ(KLSOLUTION(x, nullptr, nullptr, nullptr), 0);
      EXPECT_NEAR(x[0], *c.x, kTolerance);
      EXPECT_NEAR(double_attribute(KLDA_DINTSL), c.cost * x[0] + x[1], kTolerance);
      if (c.type != 'S' && c.type != 'R') {
        EXPECT_GE(x[0], lower - kTolerance);
      }
      EXPECT_LE(x[0], upper + kTolerance);
    }
  }
}

// A semi-integer column is 0 or an integer from its limit up; presolve
// inside the search made one with bounds 0 and 1 under a limit of 3 a
// binary, and left one that a row kept above 0 at 1, below its limit.
TEST_F(EntityBounds, PresolveKeepsTheGapOfASemiIntegerColumn) {
  struct Case {
    const char* what;
    std::function<ArrayProblem()> build;
    std::optional<double> optimum;
  };
  const Case cases[] = {
      // min -x + y, 0.5 <= x + y <= 10, x in [0, 1.9] (so [0, 1]): x = 0.
      {"bounds 0 and 1 under a limit of 3",
       [] {
         ArrayProblem p;
         p.row('R', 10.0, 9.5);
         p.column(-1.0, 0.0, 1.9, {{0, 1.0}});
         p.column(1.0, 0.0, 1e20, {{0, 1.0}});
         p.entity('R', 0, 3.0);
         return p;
       },
       0.5},
      // x >= 1 and x - 0.2 y <= 0.4 with y <= 5.3 keep x in [1, 1.46]:
      // no value of its own.
      {"a row keeps it above 0 and below its limit",
       [] {
         ArrayProblem p;
         p.row('G', 1.0);
         p.row('L', 0.4);
         p.column(-1.0, 0.0, 5.0, {{0, 1.0}, {1, 1.0}});
         p.column(0.1, 0.0, 5.3, {{1, -0.2}});
         p.entity('R', 0, 3.0);
         return p;
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    for (const int32_t presolve : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + ", IFPRES " + std::to_string(presolve));
      ASSERT_EQ(c.build().load_global(dir.file("semi").c_str()), 0);
      KLSETICV(KLIC_IFPRES, presolve);
      ASSERT_EQ(KLMINIM("g"), 0);
      if (!c.optimum) {
        expect_infeasible();
        continue;
      }
      ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipFinishedWith);
      EXPECT_NEAR(double_attribute(KLDA_DINTSL), *c.optimum, kTolerance);
    }
  }
}

// The root is cut with the integer bounds every node has. A binary held to
// [0, 0.6] by its bounds is 0; MIR cuts made at the root from those bounds
// cut the optimum (x2 = 0, -7.6) off, and the search returned -6.92.
TEST_F(EntityBounds, RootCutsKeepTheOptimumOfABinaryWithAFractionalBound) {
  for (const int32_t presolve : {0, 1}) {
    SCOPED_TRACE("IFPRES " + std::to_string(presolve));
    // min 2 x0 + x1 - 3 x2: -3 x1 + 5 x2 <= 8.1, -3 x0 + 4 x2 <= 9.5.
    ArrayProblem p;
    p.row('L', 8.1);
    p.row('L', 9.5);
    p.column(2.0, -2.5, 2.0, {{1, -3.0}});
    p.column(1.0, -2.6, -1.6, {{0, -3.0}});
    p.column(-3.0, 0.0, 0.6, {{0, 5.0}, {1, 4.0}});
    p.entity('B', 2);
    ASSERT_EQ(p.load_global(dir.file("root").c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), kMipFinishedWith);
    EXPECT_NEAR(double_attribute(KLDA_DINTSL), -7.6, kTolerance);
  }
}

// Bounds that cross at a load are refused (message 18 naming the column,
// then 29), also an integer column's bounds once rounded inward; an MPS
// file's integer column with bounds 2.3 and 2.7 is a problem like any
// other, whose search finds no integer there.
TEST_F(EntityBounds, LoadsRefuseCrossedBoundsAndFilesKeepFractionalOnes) {
  for (const char type : {'C', 'I'}) {
    SCOPED_TRACE(std::string("column type ") + type);
    ArrayProblem p;
    p.row('L', 10.0);
    p.column(-1.0, type == 'C' ? 3.0 : 2.3, 2.7, {{0, 1.0}});
    if (type == 'I') p.entity('I', 0);
    kltest::captured_lines().clear();
    EXPECT_EQ(type == 'C' ? p.load() : p.load_global(), 32);
    EXPECT_TRUE(kltest::any_line_contains("has its lower bound above its upper bound"));
    EXPECT_TRUE(kltest::any_line_contains("some lower bounds lie above their upper bounds"));
  }

  const std::string bounds = " LO BND       X               2.3\n UP BND       X               2.7\n";
  const auto mps = [&](bool integer, const std::string& bound_lines) {
    return std::string("NAME          FRAC\nROWS\n N  COST\n L  R1\nCOLUMNS\n") +
           (integer ? "    MARKER                 'MARKER'                 'INTORG'\n" : "") +
           "    X         COST           -1.0   R1             1.0\n" +
           (integer ? "    MARKER                 'MARKER'                 'INTEND'\n" : "") +
           "    Y         COST            1.0   R1             1.0\nRHS\n    RHS       R1             10.0\nBOUNDS\n" +
           bound_lines + "ENDATA\n";
  };
  const std::string file = dir.file("frac") + ".mat";
  for (const int32_t presolve : {0, 1}) {
    SCOPED_TRACE("IFPRES " + std::to_string(presolve));
    write_file(file, mps(true, bounds));
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve);
    ASSERT_EQ(KLMINIM("g"), 0);
    expect_infeasible();
  }
  write_file(file, mps(false, " LO BND       X               3.0\n UP BND       X               2.7\n"));
  kltest::captured_lines().clear();
  EXPECT_EQ(KLINPUT(file.c_str()), 32);
  EXPECT_TRUE(kltest::any_line_contains("has its lower bound above its upper bound"));
}

}  // namespace
