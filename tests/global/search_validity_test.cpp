// The search (presolved or not, with its root cut rounds or without) must
// keep every integer solution of the problem it was given: a small model
// whose only solution the rounds once cut off, one whose stored node the
// dual once left short of its optimum, and small random MIPs with a planted
// integer solution, each compared with a search without presolve and cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/library_session.h"
#include "support/mps_text.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::mps_line;

using kltest::int_attribute_value;

constexpr int32_t kMipStatus = 1011;
constexpr int32_t kMipFinishedWithSolution = 6;
constexpr int32_t kDintsl = 2003;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// A MIP as the MPS file gives it. Kinds: 'I' integer (inside the marker
// block, bounds by LO and UP in the order given), 'B' binary (BV, after the
// block), 'C' continuous.
struct Mip {
  std::vector<char> kinds;
  std::vector<double> lower, upper, cost;
  bool upper_first = false;  // UP line before LO line
  std::vector<char> types;   // E, L, G
  std::vector<double> rhs;
  std::vector<std::vector<double>> a;  // rows x columns

  std::string mps() const {
    const size_t n = kinds.size();
    std::string t = "NAME          CUTCHK\nROWS\n N  OBJ\n";
    for (size_t i = 0; i < types.size(); ++i) t += mps_line({std::string(1, types[i]), "R" + std::to_string(i)});
    t += "COLUMNS\n";
    auto column = [&](size_t j) {
      const std::string name = "X" + std::to_string(j);
      if (cost[j] != 0.0) t += mps_line({"", name, "OBJ", number(cost[j])});
      for (size_t i = 0; i < types.size(); ++i)
        if (a[i][j] != 0.0) t += mps_line({"", name, "R" + std::to_string(i), number(a[i][j])});
    };
    t += mps_line({"", "M", "'MARKER'", "", "'INTORG'"});
    for (size_t j = 0; j < n; ++j)
      if (kinds[j] == 'I') column(j);
    t += mps_line({"", "M", "'MARKER'", "", "'INTEND'"});
    for (size_t j = 0; j < n; ++j)
      if (kinds[j] != 'I') column(j);
    t += "RHS\n";
    for (size_t i = 0; i < types.size(); ++i)
      if (rhs[i] != 0.0) t += mps_line({"", "RHS", "R" + std::to_string(i), number(rhs[i])});
    t += "BOUNDS\n";
    for (size_t j = 0; j < n; ++j) {
      const std::string name = "X" + std::to_string(j);
      if (kinds[j] == 'B') {
        t += mps_line({"BV", "BND", name});
        continue;
      }
      const std::string lo = mps_line({"LO", "BND", name, number(lower[j])});
      const std::string up = mps_line({"UP", "BND", name, number(upper[j])});
      t += upper_first ? up + lo : lo + up;
    }
    return t + "ENDATA\n";
  }
};

class SearchValidity : public kltest::LibrarySession {
 protected:
  kltest::TempDir dir;

  static std::string messages() {
    std::string t;
    for (const kltest::CapturedLine& line : kltest::captured_lines()) t += line.text + "\n";
    return t;
  }
  struct Result {
    int32_t status = 0;
    double best = 0.0;
    std::vector<double> x;
  };
  // Loads the model afresh and searches it.
  Result search(const Mip& m, int32_t presolve, int32_t cut_strategy) {
    std::ofstream(dir.file("cutchk.mps"), std::ios::binary) << m.mps();
    Result r;
    const int32_t loaded = KLINPUT(dir.file("cutchk").c_str());
    EXPECT_EQ(loaded, 0) << m.mps() << messages();
    KLSETICV(KLIC_IFPRES, presolve);
    KLSETICV(KLIC_CUTSTRAT, cut_strategy);
    EXPECT_EQ(KLMINIM("g"), 0);
    r.status = int_attribute_value(kMipStatus);
    KLGETDPV(kDintsl, &r.best);
    r.x.assign(m.kinds.size(), 0.0);
    if (r.status == kMipFinishedWithSolution) KLSOLUTION(r.x.data(), nullptr, nullptr, nullptr);
    kltest::captured_lines().clear();
    return r;
  }
};

// -4 x - 5 y - 6 z = 4 with x integer in [-3, 1], y integer in [0, 1], z
// binary; minimise -4 y. Only x = -1, y = z = 0 solves it. The UP 1 of x
// once made it a binary for the search, so that a probe of the clique
// round fixed it and then "freed" it to [0, 1]: every later LP of the
// rounds had lost the solution.
TEST_F(SearchValidity, AGeneralIntegerWithUpperBoundOneKeepsItsSolution) {
  Mip m;
  m.kinds = {'I', 'I', 'B'};
  m.lower = {-3.0, 0.0, 0.0};
  m.upper = {1.0, 1.0, 1.0};
  m.cost = {0.0, -4.0, 0.0};
  m.types = {'E'};
  m.rhs = {4.0};
  m.a = {{-4.0, -5.0, -6.0}};
  for (const int32_t presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    const Result r = search(m, presolve, -1);
    ASSERT_EQ(r.status, kMipFinishedWithSolution);
    EXPECT_NEAR(r.best, 0.0, 1e-9);
    EXPECT_NEAR(r.x[0], -1.0, 1e-9);
    EXPECT_NEAR(r.x[1], 0.0, 1e-9);
    EXPECT_NEAR(r.x[2], 0.0, 1e-9);
  }
}

// 4 x - 4 y + 6 z - w >= -18 with x integer in [-2, 2], y integer in
// [0, 4], z in [-1, 1], w binary; minimise -y - z - 3 w: -8 with y = 4,
// z = 1, w = 1 and x >= -1. The node x >= -1 is solved last, from the basis
// stored with it; the dual's pricing once read the row's dual from a part
// of the work vector the reduced factor does not clear, stopped at -7.5 and
// the search ended with that.
TEST_F(SearchValidity, AStoredNodeIsSolvedToItsOptimum) {
  Mip m;
  m.kinds = {'I', 'I', 'C', 'B'};
  m.lower = {-2.0, 0.0, -1.0, 0.0};
  m.upper = {2.0, 4.0, 1.0, 1.0};
  m.cost = {0.0, -1.0, -1.0, -3.0};
  m.upper_first = true;
  m.types = {'G'};
  m.rhs = {-18.0};
  m.a = {{4.0, -4.0, 6.0, -1.0}};
  for (const int32_t presolve : {0, 1}) {
    for (const int32_t cut_strategy : {0, -1}) {
      SCOPED_TRACE(testing::Message() << "presolve " << presolve << " cuts " << cut_strategy);
      const Result r = search(m, presolve, cut_strategy);
      ASSERT_EQ(r.status, kMipFinishedWithSolution);
      EXPECT_NEAR(r.best, -8.0, 1e-9);
    }
  }
}

// Random MIPs of up to 6 columns and 3 rows (mostly equalities), built
// around an integer point they are sure to hold: the default search
// (presolve and root cuts) must find a solution at least as good, and the
// same optimum as a search without presolve and cuts. 600 models, about a
// second of processor time.
TEST_F(SearchValidity, RandomMipsKeepTheirPlantedSolution) {
  std::mt19937 rng(20261212);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int32_t disagreements = 0;
  for (int instance = 0; instance < 600; ++instance) {
    Mip m;
    const int n = pick(3, 6);
    const int rows = pick(1, 3);
    std::vector<double> planted;
    for (int j = 0; j < n; ++j) {
      const int kind = pick(0, 9);
      char k = kind < 4 ? 'I' : (kind < 8 ? 'B' : 'C');
      double lo = 0.0, up = 1.0, v = 0.0;
      if (k == 'I') {
        lo = pick(-3, 0);
        // An upper bound of 1 on a column that may go below 0 is the case
        // that once passed for a binary.
        up = pick(0, 3) != 0 ? 1.0 : lo + pick(1, 4);
        v = pick(static_cast<int>(lo), static_cast<int>(up));
      } else if (k == 'B') {
        v = pick(0, 1);
      } else {
        lo = pick(-4, 0);
        up = lo + pick(2, 8);
        v = lo + 0.5 * pick(0, static_cast<int>(2 * (up - lo)));
      }
      m.kinds.push_back(k);
      m.lower.push_back(lo);
      m.upper.push_back(up);
      m.cost.push_back(pick(-5, 5));
      planted.push_back(v);
    }
    if (m.kinds[0] == 'C') {  // a search needs an entity
      m.kinds[0] = 'B';
      m.lower[0] = 0.0;
      m.upper[0] = 1.0;
      planted[0] = pick(0, 1);
    }
    m.upper_first = pick(0, 1) == 1;
    for (int i = 0; i < rows; ++i) {
      std::vector<double> row(static_cast<size_t>(n), 0.0);
      for (int j = 0; j < n; ++j)
        if (pick(0, 9) < 7) row[static_cast<size_t>(j)] = pick(-6, 6);
      double activity = 0.0;
      for (int j = 0; j < n; ++j) activity += row[static_cast<size_t>(j)] * planted[static_cast<size_t>(j)];
      const int type = pick(0, 3) < 2 ? 0 : pick(1, 2);
      m.types.push_back("ELG"[type]);
      m.rhs.push_back(type == 0 ? activity : (type == 1 ? activity + pick(0, 3) : activity - pick(0, 3)));
      m.a.push_back(row);
    }
    // Every column needs an entry to be read at all.
    for (int j = 0; j < n; ++j) {
      bool empty = m.cost[static_cast<size_t>(j)] == 0.0;
      for (int i = 0; i < rows; ++i) empty = empty && m.a[static_cast<size_t>(i)][static_cast<size_t>(j)] == 0.0;
      if (empty) m.cost[static_cast<size_t>(j)] = 1.0;
    }
    double planted_cost = 0.0;
    for (int j = 0; j < n; ++j) planted_cost += m.cost[static_cast<size_t>(j)] * planted[static_cast<size_t>(j)];

    const Result with_cuts = search(m, 1, -1);
    const Result plain = search(m, 0, 0);
    const bool ok = with_cuts.status == kMipFinishedWithSolution && plain.status == kMipFinishedWithSolution &&
                    with_cuts.best <= planted_cost + 1e-7 && std::fabs(with_cuts.best - plain.best) <= 1e-7;
    if (!ok && ++disagreements <= 3) {
      ADD_FAILURE() << "instance " << instance << ": status " << with_cuts.status << " best " << with_cuts.best
                    << ", without presolve and cuts status " << plain.status << " best " << plain.best
                    << ", planted " << planted_cost << "\n"
                    << m.mps();
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
