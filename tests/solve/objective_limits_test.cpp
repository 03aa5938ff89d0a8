// What an objective may hold, by every method with presolve on and off:
// - a coefficient at or beyond the infinite value (1e20) is refused by the
//   edits as by the loads (message 1014), and the problem stays as it was;
// - a large cost below it ends optimal only at the optimum: a free column
//   costed 3e19 once ended "optimal" at X = -3.33, where the objective row
//   sat at the stored infinite bound -1e20, while the optimum lies beyond
//   the infinity (X = -9);
// - a quadratic objective that is not convex is refused by every method
//   (message 259, status 32), as the barrier refuses it: the primal's
//   quadratic engine stopped at a local point and called it optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr int32_t kStatusReported = 32;
constexpr int32_t kCostBeyondInfinity = 1014;
constexpr int32_t kNotConvex = 259;

const char* const kMethods[] = {"", "d", "p", "b"};

class ObjectiveLimits : public kltest::LibrarySession {
 protected:
  // min cost x + y, x + y >= 1, x - y <= 1, 0 <= y <= 10, x in [x_lower, 10]
  // (free when x_free).
  void load_lp(double cost, bool x_free) {
    const char types[] = "GL";
    const double rhs[] = {1.0, 1.0};
    const double objective[] = {cost, 1.0};
    const int32_t starts[] = {0, 2, 4};
    const int32_t rows[] = {0, 1, 0, 1};
    const double values[] = {1.0, 1.0, 1.0, -1.0};
    const double lower[] = {x_free ? -1e20 : 0.0, 0.0};
    const double upper[] = {x_free ? 1e20 : 10.0, 10.0};
    ASSERT_EQ(KLLOADPROB("limits", 2, 2, types, rhs, nullptr, objective, starts, nullptr, rows, values, lower, upper),
              0);
  }

  // The same problem read from an MPS file, whose objective is a row of
  // the stored problem.
  void input_lp(double cost) {
    const std::string file = dir_.file("limits.mps");
    std::ofstream out(file);
    char line[80];
    std::snprintf(line, sizeof line, "    X         COST      %12.6g   R1                   1\n", cost);
    out << "NAME          LIMITS\nROWS\n N  COST\n G  R1\n L  R2\nCOLUMNS\n"
        << line
        << "    X         R2                   1\n"
           "    Y         COST                 1   R1                   1\n"
           "    Y         R2                  -1\n"
           "RHS\n    RHS       R1                   1   R2                   1\n"
           "BOUNDS\n FR BND       X\n UP BND       Y                   10\nENDATA\n";
    out.close();
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
  }

  // min -x - y + (q00 x^2 + 2 q01 x y + q11 y^2) / 2, x + y <= 4,
  // 0 <= x <= 3, y in [0, y_upper].
  void load_qp(double q00, double q01, double q11, double y_upper = 3.0) {
    const char types[] = "L";
    const double rhs[] = {4.0};
    const double objective[] = {-1.0, -1.0};
    const int32_t starts[] = {0, 1, 2};
    const int32_t rows[] = {0, 0};
    const double values[] = {1.0, 1.0};
    const double lower[] = {0.0, y_upper == 3.0 ? 0.0 : y_upper};
    const double upper[] = {3.0, y_upper};
    const int32_t q1[] = {0, 0, 1};
    const int32_t q2[] = {0, 1, 1};
    const double qv[] = {q00, q01, q11};
    ASSERT_EQ(KLLOADQPROB("limits", 2, 1, types, rhs, nullptr, objective, starts, nullptr, rows, values, lower, upper,
                          3, q1, q2, qv),
              0);
  }

  std::vector<double> costs() {
    std::vector<double> c(2, 0.0);
    EXPECT_EQ(KLGETOBJ(c.data(), 0, 1), 0);
    return c;
  }

  std::vector<double> solution() {
    std::vector<double> x(2, 0.0);
    EXPECT_EQ(KLSOLUTION(x.data(), nullptr, nullptr, nullptr), 0);
    return x;
  }

  kltest::TempDir dir_;
};

// Each edit of an objective coefficient refuses one at or beyond the
// infinite value with the message the loads give, and changes nothing: the
// next solve finds the optimum of the problem as loaded (x = 0, y = 1).
TEST_F(ObjectiveLimits, EditsRefuseCoefficientsAtTheInfiniteValue) {
  for (const double bad : {1e20, -1e21, -1.7e308, 1.7e308}) {
    SCOPED_TRACE(bad);
    load_lp(2.0, false);
    const int32_t column = 0;
    EXPECT_EQ(KLCHGOBJ(1, &column, &bad), kStatusReported);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), kCostBeyondInfinity);
    EXPECT_EQ(costs(), (std::vector<double>{2.0, 1.0}));

    const int32_t first = 0, second = 1;
    EXPECT_EQ(KLCHGMQOBJ(&first, &second, &bad, 1), kStatusReported);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), kCostBeyondInfinity);

    const int32_t starts[] = {0, 1};
    const int32_t rows[] = {0};
    const double values[] = {1.0}, lower[] = {0.0}, upper[] = {1.0};
    EXPECT_NE(KLADDCOLS(1, 1, &bad, starts, rows, values, lower, upper), 0);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), kCostBeyondInfinity);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_NCOLS), 2);

    ASSERT_EQ(KLMINIM(""), 0);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
    EXPECT_DOUBLE_EQ(kltest::objective_value(), 1.0);
  }
  // Just below the infinite value a cost is taken.
  load_lp(2.0, false);
  const int32_t column = 0;
  const double below = 9.9e19;
  EXPECT_EQ(KLCHGOBJ(1, &column, &below), 0);
  EXPECT_EQ(costs(), (std::vector<double>{below, 1.0}));
}

// A free column with a large cost below the infinite value, by every method
// with presolve on and off. Cost 1e19: the optimum -9e19 + 10 at x = -9,
// y = 10 is within the infinity and must be found. Cost 3e19: the optimum
// -2.7e20 + 10 lies beyond it, where no answer is optimal.
TEST_F(ObjectiveLimits, LargeCostsBelowTheInfiniteValueEndOptimalOnlyAtTheOptimum) {
  for (const double cost : {1e19, 3e19, -3e19}) {
    for (const char* method : kMethods) {
      for (const int32_t presolve : {1, 0}) {
        SCOPED_TRACE(std::to_string(cost) + " option \"" + method + "\" IFPRES " + std::to_string(presolve));
        input_lp(cost);
        KLSETICV(KLIC_IFPRES, presolve);
        KLMINIM(method);
        const int32_t status = kltest::int_attribute_value(KLIA_LPSTATUS);
        // min cost x + y: x = -9 (y = 10) for a positive cost, x = 11 for a
        // negative one.
        const double x = cost > 0.0 ? -9.0 : 11.0;
        const double optimum = cost * x + 10.0;
        if (std::fabs(optimum) < 1e20) {
          EXPECT_EQ(status, kOptimal);
        }
        if (status == kOptimal) {
          EXPECT_NEAR(kltest::objective_value(), optimum, 1e-12 * std::fabs(optimum));
          EXPECT_NEAR(solution()[0], x, 1e-9);
        }
      }
    }
  }
}

// Q = [[-1, 3], [3, 1]] (eigenvalues +-sqrt(10)): every method with
// presolve on and off refuses it; (0, 1) with -0.5 is a local point only,
// (3, 0) gives -7.5. A maximisation of a convex Q is refused as well.
TEST_F(ObjectiveLimits, EveryMethodRefusesAnObjectiveThatIsNotConvex) {
  for (const bool maximise : {false, true}) {
    for (const char* method : kMethods) {
      for (const int32_t presolve : {1, 0}) {
        SCOPED_TRACE(std::string(maximise ? "max" : "min") + " option \"" + method + "\" IFPRES " +
                     std::to_string(presolve));
        if (maximise) {
          load_qp(1.0, 0.0, 1.0);
        } else {
          load_qp(-1.0, 3.0, 1.0);
        }
        KLSETICV(KLIC_IFPRES, presolve);
        kltest::captured_lines().clear();
        EXPECT_EQ(maximise ? KLMAXIM(method) : KLMINIM(method), kStatusReported);
        EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), kNotConvex);
        EXPECT_NE(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
        EXPECT_TRUE(kltest::any_line_contains("quadratic objective is not convex"));
      }
    }
  }
}

// The test the simplex makes is the barrier's: a convex objective solves by
// every method, and so does one indefinite only through a fixed column,
// whose quadratic terms are linear in the others.
TEST_F(ObjectiveLimits, ConvexObjectivesStillSolveByEveryMethod) {
  struct Case {
    double q00, q01, q11, y_upper, optimum;
  };
  // Q = I: min -x - y + (x^2 + y^2)/2 at (1, 1), -1. Q = [[1, 3], [3, -5]]
  // with y fixed at 1: min -x - 1 + (x^2 + 6x - 5)/2 = x^2/2 + 2x - 3.5 at
  // x = 0, -3.5.
  const Case cases[] = {{1.0, 0.0, 1.0, 3.0, -1.0}, {1.0, 3.0, -5.0, 1.0, -3.5}};
  for (const Case& c : cases) {
    for (const char* method : kMethods) {
      SCOPED_TRACE(std::to_string(c.q11) + " option \"" + method + "\"");
      load_qp(c.q00, c.q01, c.q11, c.y_upper);
      ASSERT_EQ(KLMINIM(method), 0);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      EXPECT_NEAR(kltest::objective_value(), c.optimum, 1e-6);
    }
  }
}

}  // namespace
