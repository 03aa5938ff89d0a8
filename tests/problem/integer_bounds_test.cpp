// Integer columns without a finite bound: the loaders, the readers and the
// bound changes give them +-INTMAX, and every solve path and a written file
// honour those as bounds. Also the barrier on bounds of that size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr double kInf = 1e20;

double intmax() { return kl::icv(kl::ic::INTMAX); }
int32_t position(int32_t caller_column) { return kl::store.first_col + caller_column; }
uint32_t status_of(int32_t caller_column) {
  return static_cast<uint32_t>(kl::int_array(kl::ARR_POS_STATUS)[position(caller_column)]);
}

// minimise 5 x - y  s.t.  x + y <= 4, x integer in (-inf, 1], y integer in
// [0, inf): the relaxation's optimum has x = -INTMAX and y = INTMAX.
void load_unbounded_integers() {
  const double rhs[] = {4};
  const double cost[] = {5, -1};
  const int32_t starts[] = {0, 1, 2};
  const int32_t rows[] = {0, 0};
  const double values[] = {1, 1};
  const double lower[] = {-kInf, 0};
  const double upper[] = {1, kInf};
  const int32_t entity_columns[] = {0, 1};
  ASSERT_EQ(KLLOADGLOBAL("ints", 2, 1, "L", rhs, nullptr, cost, starts, nullptr, rows, values, lower, upper, 2, 0,
                         "II", entity_columns, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class IntegerBounds : public kltest::LibrarySession {
 protected:
  void SetUp() override {
    kltest::LibrarySession::SetUp();
    KLSETICV(KLIC_IFSCAL, 0);
  }
  void expect_bounds(int32_t column, double lower, double upper) {
    double l = 0.0, u = 0.0;
    KLGETBDL(&l, column, column);
    KLGETBDU(&u, column, column);
    EXPECT_EQ(l, lower) << "column " << column;
    EXPECT_EQ(u, upper) << "column " << column;
    EXPECT_EQ(status_of(column) & (kl::PS_BOTH_FINITE | kl::PS_FREE), static_cast<uint32_t>(kl::PS_BOTH_FINITE))
        << "column " << column << ": the bounds are marked finite";
  }
  kltest::TempDir dir;
};

// Every way an integer column gets an infinite bound stores +-INTMAX as a
// finite bound.
TEST_F(IntegerBounds, InfiniteBoundsBecomeFiniteIntmax) {
  load_unbounded_integers();
  expect_bounds(0, -intmax(), 1);
  expect_bounds(1, 0, intmax());

  const int32_t columns[] = {0, 1};
  const double to_infinity[] = {kInf, -kInf};
  ASSERT_EQ(KLCHGBDS(2, columns, "UL", to_infinity), 0);
  expect_bounds(0, -intmax(), intmax());
  expect_bounds(1, -intmax(), intmax());

  const std::string file = dir.file("marker") + ".mat";
  write_file(file,
             "NAME          MARKER\n"
             "ROWS\n"
             " N  obj\n"
             " L  r1\n"
             "COLUMNS\n"
             "    MARKER                 'MARKER'                 'INTORG'\n"
             "    x         obj       1              r1        1\n"
             "    y         obj       1              r1        1\n"
             "    MARKER                 'MARKER'                 'INTEND'\n"
             "RHS\n"
             "    rhs       r1        4\n"
             "BOUNDS\n"
             " MI bnd       x\n"
             " FR bnd       y\n"
             "ENDATA\n");
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  expect_bounds(0, -intmax(), 1);  // an integer block's column starts at [0, 1]
  expect_bounds(1, -intmax(), intmax());
}

// The relaxation of the loaded problem, of the problem written and read back,
// and the search: every method, with and without presolve, gives the optimum
// within the INTMAX bounds.
TEST_F(IntegerBounds, EverySolveHonoursTheIntmaxBounds) {
  const double optimum = -6.0 * intmax();
  struct Case {
    const char* method;
    int32_t presolve;
    int32_t crossover;
  };
  const Case cases[] = {{"", 1, 1}, {"", 0, 1}, {"p", 1, 1}, {"p", 0, 1}, {"d", 1, 1}, {"d", 0, 1},
                        {"b", 1, 1}, {"b", 0, 1}, {"b", 1, 0}, {"b", 0, 0}, {"g", 1, 1}, {"g", 0, 1}};
  for (const bool read_back : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("method '") + c.method + "' IFPRES " + std::to_string(c.presolve) + " CROSS " +
                   std::to_string(c.crossover) + (read_back ? " read back" : " loaded"));
      load_unbounded_integers();
      if (read_back) {
        ASSERT_EQ(KLOUTPUT(dir.file("ints").c_str(), "p"), 0);
        ASSERT_EQ(KLINPUT((dir.file("ints") + ".mat").c_str()), 0);
      }
      KLSETICV(KLIC_IFPRES, c.presolve);
      KLSETICV(KLIC_CROSS, c.crossover);
      ASSERT_EQ(KLMINIM(c.method), 0);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
      EXPECT_NEAR(kltest::objective_value(), optimum, 1e-8 * std::fabs(optimum));
      std::vector<double> x(static_cast<size_t>(kltest::int_attribute_value(1018)) + 2, 0.0);
      std::vector<double> slack(2, 0.0);
      ASSERT_EQ(KLSOLUTION(x.data(), slack.data(), nullptr, nullptr), 0);
      EXPECT_GE(x[0], -intmax() * (1 + 1e-9));
      EXPECT_LE(x[1], intmax() * (1 + 1e-9));
    }
  }
}

// Presolve's elimination must not take a column whose bounds are +-INTMAX
// for free: substituted out, it came back beyond them (x6 at -4 INTMAX) in
// an answer below the true optimum.
TEST_F(IntegerBounds, PresolveKeepsIntegerColumnsWithinIntmax) {
  const char row_types[] = "GLEGG";
  const double rhs[] = {7, -1, 8, -4, 0};
  const double cost[] = {0, 0, -4, -5, 6, 3, 3};
  const int32_t starts[] = {0, 3, 6, 8, 11, 13, 15, 18};
  const int32_t rows[] = {0, 1, 3, 0, 1, 4, 0, 1, 1, 2, 3, 1, 2, 0, 2, 0, 2, 3};
  const double values[] = {-3, 2, -4, 1, 2, 4, -5, 2, -3, -4, 4, 2, -2, -2, -5, -1, -1, -2};
  const double lower[] = {0, 0, -2, 0, 0, -kInf, -kInf};
  const double upper[] = {1, 1, -2, kInf, 1, 0, kInf};
  const int32_t entity_columns[] = {1, 2, 3, 4, 5, 6};
  double reference = 0.0;
  for (const int32_t presolve : {0, 1}) {
    for (const char* method : {"", "d"}) {
      SCOPED_TRACE(std::string("method '") + method + "' IFPRES " + std::to_string(presolve));
      ASSERT_EQ(KLLOADGLOBAL("elim", 7, 5, row_types, rhs, nullptr, cost, starts, nullptr, rows, values, lower,
                             upper, 6, 0, "IIIBII", entity_columns, nullptr, nullptr, nullptr, nullptr, nullptr),
                0);
      KLSETICV(KLIC_IFPRES, presolve);
      ASSERT_EQ(KLMINIM(method), 0);
      ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
      if (presolve == 0 && *method == '\0') reference = kltest::objective_value();
      EXPECT_NEAR(kltest::objective_value(), reference, 1e-9 * std::fabs(reference));
      std::vector<double> x(7, 0.0);
      ASSERT_EQ(KLSOLUTION(x.data(), nullptr, nullptr, nullptr), 0);
      for (int32_t j = 0; j < 7; ++j) {
        // Every infinite bound here is an integer column's.
        const double l = std::max(lower[j], -intmax());
        const double u = std::min(upper[j], intmax());
        EXPECT_GE(x[static_cast<size_t>(j)], l - 1e-9 * std::fabs(l)) << "x" << j;
        EXPECT_LE(x[static_cast<size_t>(j)], u + 1e-9 * std::fabs(u)) << "x" << j;
      }
    }
  }
  EXPECT_LT(reference, -2.0e10);
}

// A feasible LP whose columns have bounds of +-INTMAX (as an integer
// column's stand-ins for infinite ones): the barrier, with and without
// presolve and crossover, finds the optimum the simplex finds.
TEST_F(IntegerBounds, BarrierOnIntmaxBoundsFindsTheOptimum) {
  const std::string file = dir.file("bigbnd") + ".mat";
  write_file(file,
             "NAME          BIGBND\n"
             "ROWS\n"
             " N  obj\n"
             " L  r1\n"
             " L  r2\n"
             " L  r3\n"
             " L  r4\n"
             " L  r5\n"
             " L  r7\n"
             "COLUMNS\n"
             "    a         obj       3              r1        -2\n"
             "    a         r2        -2             r4        -4\n"
             "    a         r5        -5\n"
             "    b         obj       4              r2        2\n"
             "    b         r3        3              r5        -2\n"
             "    b         r7        4\n"
             "    c         obj       -3             r4        -4\n"
             "    c         r5        -1\n"
             "    d         obj       6              r4        5\n"
             "    d         r5        4              r7        1\n"
             "    e         obj       -2             r1        -2\n"
             "    e         r4        5              r5        -2\n"
             "    e         r7        4\n"
             "RHS\n"
             "    rhs       r2        4              r3        3\n"
             "    rhs       r4        11             r5        2\n"
             "    rhs       r7        11\n"
             "RANGES\n"
             "    rng       r2        2              r3        3\n"
             "    rng       r4        7              r7        8\n"
             "BOUNDS\n"
             " LO bnd       a         -2147483645\n"
             " UP bnd       a         2\n"
             " LO bnd       b         -2147483645\n"
             " UP bnd       b         2147483645\n"
             " UP bnd       c         4\n"
             " UP bnd       d         1\n"
             " FX bnd       e         0\n"
             "ENDATA\n");
  for (const int32_t presolve : {1, 0}) {
    for (const int32_t crossover : {1, 0}) {
      SCOPED_TRACE("IFPRES " + std::to_string(presolve) + " CROSS " + std::to_string(crossover));
      ASSERT_EQ(KLINPUT(file.c_str()), 0);
      KLSETICV(KLIC_IFPRES, presolve);
      KLSETICV(KLIC_CROSS, crossover);
      ASSERT_EQ(KLMAXIM("b"), 0);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
      EXPECT_NEAR(kltest::objective_value(), 10.0, 1e-6);
    }
  }
}

}  // namespace
