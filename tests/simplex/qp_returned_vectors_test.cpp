// The vectors a caller reads back after the primal's quadratic engine
// (option p, and option d, which a quadratic objective sends there), from
// the solution file and from memory: reduced costs c + Qx - A'y with the
// gradient at the optimum and zero on the basic columns, and every slack
// b - Ax, the objective row's too (its activity is c'x, the quadratic part
// belongs to the objective value only); and KLGETINF, from the file and
// from memory, finds nothing infeasible at the optimum.
// - enters: x1 enters the basis when it meets the row x1 <= 1 before the
//   minimum along its edge; its reduced cost stayed the one it entered
//   with (-3, or 1 presolved).
// - range: the range row 1 <= x1 - x2 <= 6 ends at its lower limit, its
//   slack at the upper bound 5 of [0, 5]; without presolve the slack came
//   back 0, never set since the row left the basis in phase 1. KLGETINF
//   from memory priced the column held between its bounds without the
//   gradient and called it dual infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "simplex/caller_solution_check.h"
#include "simplex/returned_vector_check.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr int32_t kIfmemFromMemory = 0x10;
// KLGETINF answers from memory under the bit a KLMINIM call sets for its
// callbacks.
constexpr int32_t kIfmemAsInTheCall = 0x8;

const char kEnters[] =
    "NAME          ENTERS\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  R1\n"
    " L  R2\n"
    "COLUMNS\n"
    "    X1        OBJ               -3.0   R1                 1.0\n"
    "    X1        R2                 1.0\n"
    "    X2        OBJ                2.0   R2                -1.0\n"
    "RHS\n"
    "    RHS       OBJ                5.0   R1                 1.0\n"
    "    RHS       R2                 6.0\n"
    "RANGES\n"
    "    RNG       R2                10.0\n"
    "QUADOBJ\n"
    "    X1        X1                 1.0\n"
    "    X2        X2                 1.0\n"
    "ENDATA\n";

// The same, maximised: costs and Q change sign, and with them every reduced
// cost and dual.
const char kEntersMaximised[] =
    "NAME          ENTERSMX\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  R1\n"
    " L  R2\n"
    "COLUMNS\n"
    "    X1        OBJ                3.0   R1                 1.0\n"
    "    X1        R2                 1.0\n"
    "    X2        OBJ               -2.0   R2                -1.0\n"
    "RHS\n"
    "    RHS       OBJ                5.0   R1                 1.0\n"
    "    RHS       R2                 6.0\n"
    "RANGES\n"
    "    RNG       R2                10.0\n"
    "QUADOBJ\n"
    "    X1        X1                -1.0\n"
    "    X2        X2                -1.0\n"
    "ENDATA\n";

const char kRange[] =
    "NAME          RANGE\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  R1\n"
    " L  R2\n"
    "COLUMNS\n"
    "    X1        OBJ               -3.0   R1                 1.0\n"
    "    X1        R2                 1.0\n"
    "    X2        OBJ               -3.0   R1                 1.0\n"
    "    X2        R2                -1.0\n"
    "RHS\n"
    "    RHS       R1                10.0   R2                 6.0\n"
    "RANGES\n"
    "    RNG       R2                 5.0\n"
    "QUADOBJ\n"
    "    X1        X1                 1.0\n"
    "    X2        X2                 1.0\n"
    "ENDATA\n";

struct Case {
  const char* name;
  const char* model;
  bool maximise;
  // Rows OBJ, R1, R2; columns X1, X2.
  std::vector<double> slack, dual, x, reduced_cost;
  double objective;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class QpReturnedVectors : public kltest::LibrarySessionOf<::testing::TestWithParam<Case>> {
 protected:
  void TearDown() override {
    KLSETICV(KLIC_IFMEM, 0);
    LibrarySessionOf::TearDown();
  }
  kltest::TempDir dir_;
};

TEST_P(QpReturnedVectors, HoldTheModelFromFileAndMemory) {
  const Case& c = GetParam();
  std::ofstream(dir_.file(std::string(c.name) + ".mps")) << c.model;
  for (const char* options : {"p", "d"}) {
    for (const int32_t presolve : {0, 1}) {
      SCOPED_TRACE(std::string("option ") + options + " IFPRES " + std::to_string(presolve));
      ASSERT_EQ(KLINPUT(dir_.file(c.name).c_str()), 0);
      KLSETICV(KLIC_IFPRES, presolve);
      ASSERT_EQ(c.maximise ? KLMAXIM(options) : KLMINIM(options), 0);
      ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      EXPECT_NEAR(kltest::objective_value(), c.objective, 1e-9);
      kltest::CallerProblem p;
      p.read();
      const std::vector<double> q = kltest::read_quadratic_objective(p.ncols);
      for (const int32_t ifmem : {0, kIfmemFromMemory}) {
        SCOPED_TRACE(ifmem != 0 ? "from memory" : "from the solution file");
        KLSETICV(KLIC_IFMEM, ifmem);
        kltest::CallerSolution s(p.nrows, p.ncols);
        ASSERT_EQ(s.fetch(), 0);
        for (size_t i = 0; i < c.slack.size(); ++i) {
          EXPECT_NEAR(s.slack[i], c.slack[i], 1e-9) << "row " << i;
          EXPECT_NEAR(s.dual[i], c.dual[i], 1e-9) << "row " << i;
        }
        for (size_t j = 0; j < c.x.size(); ++j) {
          EXPECT_NEAR(s.x[j], c.x[j], 1e-9) << "column " << j;
          EXPECT_NEAR(s.reduced_cost[j], c.reduced_cost[j], 1e-9) << "column " << j;
        }
        const kltest::ReturnedVectorCheck check = kltest::check_returned_vectors(p, s, q);
        EXPECT_TRUE(check.has_basis);
        EXPECT_TRUE(check.passed()) << check.report();
      }
      for (const int32_t ifmem : {0, kIfmemAsInTheCall}) {
        SCOPED_TRACE(ifmem != 0 ? "infeasibilities from memory" : "infeasibilities from the solution file");
        KLSETICV(KLIC_IFMEM, ifmem);
        int32_t primal_rows = -1, primal_columns = -1, dual_rows = -1, dual_columns = -1;
        ASSERT_EQ(KLGETINF(&primal_rows, &primal_columns, &dual_rows, &dual_columns, nullptr, nullptr, nullptr,
                           nullptr),
                  0);
        EXPECT_EQ(primal_rows + primal_columns, 0);
        EXPECT_EQ(dual_rows + dual_columns, 0);
      }
      KLSETICV(KLIC_IFMEM, 0);
    }
  }
}

// enters: x = (1, 0), the gradient (x1 - 3, x2 + 2) = (-2, 2); y1 = -2 holds
// x1's reduced cost at 0; the objective row's slack is 5 - c'x = 8 and the
// objective 1/2 - 3 - 5 (the constant is minus the objective row's
// right-hand side). range: x = (3.5, 2.5) on x1 - x2 = 1, where the
// gradient (0.5, -0.5) is y2 (1, -1).
INSTANTIATE_TEST_SUITE_P(
    Small, QpReturnedVectors,
    ::testing::Values(Case{"enters", kEnters, false, {8.0, 0.0, 5.0}, {0.0, -2.0, 0.0}, {1.0, 0.0}, {0.0, 2.0}, -7.5},
                      Case{"entersmx", kEntersMaximised, true, {2.0, 0.0, 5.0}, {0.0, 2.0, 0.0},
                           {1.0, 0.0}, {0.0, -2.0}, -2.5},
                      Case{"range", kRange, false, {18.0, 4.0, 5.0}, {0.0, 0.0, 0.5}, {3.5, 2.5}, {0.0, 0.0}, -8.75}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
