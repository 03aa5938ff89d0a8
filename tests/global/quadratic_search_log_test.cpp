// The search log of a mixed-integer QP: every objective it prints, in the
// cut rounds and as the best bound, is the whole objective, linear and
// quadratic part, so it lies between the root relaxation and the optimum.
//
// min -4x - 3y - z + x^2 + y^2 + 0.5 z^2 + 0.5 x y with x + y <= 3.5,
// 2x - z <= 2.5, x and y integer in [0, 5], z in [0, 2]. The relaxation is
// -5.5667 (its linear part alone about -11); the optimum -5.375 at
// x = 2, y = 1, z = 1.5.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::int_attribute_value;

constexpr int32_t kMipStatus = 1011;
constexpr int32_t kMipFinishedWithSolution = 6;
constexpr int32_t kDintsl = 2003;
constexpr double kRelaxation = -167.0 / 30.0;
constexpr double kOptimum = -5.375;

const char kModel[] =
    "NAME          MIQP\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  R1\n"
    " L  R2\n"
    "COLUMNS\n"
    "    MARKER    'MARKER'                 'INTORG'\n"
    "    X         OBJ               -4.0   R1                 1.0\n"
    "    X         R2                 2.0\n"
    "    Y         OBJ               -3.0   R1                 1.0\n"
    "    MARKER    'MARKER'                 'INTEND'\n"
    "    Z         OBJ               -1.0   R2                -1.0\n"
    "RHS\n"
    "    RHS       R1                 3.5   R2                 2.5\n"
    "BOUNDS\n"
    " UP BND       X                  5.0\n"
    " UP BND       Y                  5.0\n"
    " UP BND       Z                  2.0\n"
    "QUADOBJ\n"
    "    X         X                  2.0\n"
    "    X         Y                  0.5\n"
    "    Y         Y                  2.0\n"
    "    Z         Z                  1.0\n"
    "ENDATA\n";

class QuadraticSearchLog : public kltest::LibrarySession {
 protected:
  kltest::TempDir dir;
};

TEST_F(QuadraticSearchLog, CutRoundsAndBestBoundIncludeTheQuadraticTerm) {
  for (const int32_t presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    std::ofstream(dir.file("miqp.mps")) << kModel;
    ASSERT_EQ(KLINPUT(dir.file("miqp").c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve);
    kltest::captured_lines().clear();
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_EQ(int_attribute_value(kMipStatus), kMipFinishedWithSolution);
    double best = 0.0;
    KLGETDPV(kDintsl, &best);
    EXPECT_NEAR(best, kOptimum, 1e-6);

    std::vector<double> printed;  // cut round objectives, then best bounds
    int32_t rounds = 0, node_lines = 0;
    bool in_node_log = false;
    for (const kltest::CapturedLine& line : kltest::captured_lines()) {
      const std::string& t = line.text;
      double value = 0.0;
      int32_t round = 0;
      if (std::sscanf(t.c_str(), " Cut round %d: objective %lf", &round, &value) == 2) {
        printed.push_back(value);
        ++rounds;
      } else if (t.find("Best bound") != std::string::npos) {
        in_node_log = true;
      } else if (in_node_log) {
        // Nodes, solutions, best solution, best bound, ...; marks such as
        // "*" stand apart.
        std::istringstream fields(t);
        std::vector<double> numbers;
        std::string word;
        while (fields >> word) {
          char* end = nullptr;
          const double v = std::strtod(word.c_str(), &end);
          if (end != word.c_str() && *end == '\0') numbers.push_back(v);
        }
        if (numbers.size() >= 4) {
          printed.push_back(numbers[3]);
          ++node_lines;
        }
      }
    }
    EXPECT_GE(rounds, 1);
    EXPECT_GE(node_lines, 1);
    for (const double v : printed) {
      EXPECT_GE(v, kRelaxation - 1e-4);
      EXPECT_LE(v, kOptimum + 1e-4);
    }
  }
}

// The compact log's lines carry the gap only at a positive IFMSG; its
// header names a Gap column only then, so no column stands empty.
TEST_F(QuadraticSearchLog, CompactHeaderNamesTheGapOnlyWhenTheLinesShowIt) {
  std::ofstream(dir.file("miqp.mps")) << kModel;
  for (const int32_t ifmsg : {0, 1}) {
    SCOPED_TRACE(ifmsg);
    ASSERT_EQ(KLINPUT(dir.file("miqp").c_str()), 0);
    KLSETICV(KLIC_GPRINT, -1);
    KLSETICV(KLIC_IFMSG, ifmsg);
    kltest::captured_lines().clear();
    ASSERT_EQ(KLMINIM("g"), 0);
    int32_t headers = 0, headers_with_gap = 0, lines_with_gap = 0;
    for (const kltest::CapturedLine& line : kltest::captured_lines()) {
      const std::string& t = line.text;
      if (t.find("Best bound") != std::string::npos) {
        ++headers;
        if (t.find("Gap") != std::string::npos) ++headers_with_gap;
      } else if (headers > 0 && !t.empty() && t.back() == '%') {
        ++lines_with_gap;
      }
    }
    EXPECT_GE(headers, 1);
    EXPECT_EQ(headers_with_gap, ifmsg > 0 ? headers : 0);
    if (ifmsg > 0) {
      EXPECT_GE(lines_with_gap, 1);
    } else {
      EXPECT_EQ(lines_with_gap, 0);
    }
  }
  KLSETICV(KLIC_IFMSG, 0);
}

}  // namespace
