// A convex quadratic program solved to optimality and solved again, by the
// primal (p) or by the dual (d, which sends it to the primal's quadratic
// engine), ends at once at the same optimum; after an edit it ends where a
// fresh load with the same edit does. The fixtures are boxed with bounds up
// to 1e8 and lie far from the origin, where the faults showed: the
// normalisation took a slack the engine held inside its range for one at
// its bound, a presolved run started from another position's value, and
// the engine chased reduced costs no larger than the rounding of the 1e9
// terms they sum. Each solved again went round for millions of iterations,
// so every run goes in a child process with an iteration limit and a
// watchdog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/child_outcomes.h"
#include "support/child_process.h"
#include "support/library_session.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
// A run from an optimum that needs more than this many iterations has left
// it.
constexpr int32_t kFewIterations = 2;
// Far beyond what any of these needs: a run that goes round ends there.
constexpr int32_t kIterationLimit = 20000;
constexpr unsigned kWatchdogSeconds = 60;

// Low-rank Q over four boxed columns in the 1e7..1e8 range; its optimum
// holds a G row's slack inside its range.
const char kLowRankBoxed[] =
    "NAME          LOWRANK\n"
    "ROWS\n"
    " N  OBJ\n"
    " G  R1\n"
    " G  R2\n"
    " G  R3\n"
    "COLUMNS\n"
    "    C1        OBJ        246192115.9   R3                   2\n"
    "    C2        OBJ       -183048133.9   R1                   3\n"
    "    C2        R2                   1   R3                  -1\n"
    "    C3        OBJ       -123096063.4   R3                   2\n"
    "    C4        OBJ       -128122386.2   R2                  -2\n"
    "RHS\n"
    "    RHS       R1         179756241.4   R2          49399414.9\n"
    "    RHS       R3         62111845.12\n"
    "RANGES\n"
    "    RNG       R2              200000\n"
    "BOUNDS\n"
    " LO BND       C1           -49000000\n"
    " UP BND       C1            91000000\n"
    " LO BND       C2           -30000000\n"
    " UP BND       C2            61000000\n"
    " LO BND       C3            10000000\n"
    " UP BND       C3           100000000\n"
    " LO BND       C4           -45000000\n"
    " UP BND       C4            55000000\n"
    "QUADOBJ\n"
    "    C1        C1                   4\n"
    "    C1        C2                  -2\n"
    "    C1        C3                  -2\n"
    "    C1        C4                  -2\n"
    "    C2        C2                   2\n"
    "    C2        C3                   1\n"
    "    C2        C4                   1\n"
    "    C3        C3                   1\n"
    "    C3        C4                   1\n"
    "    C4        C4                   2\n"
    "ENDATA\n";

// Coupled columns, one left out of Q, boxed up to 1e8.
const char kCoupledBoxed[] =
    "NAME          COUPLED\n"
    "ROWS\n"
    " N  OBJ\n"
    " G  R1\n"
    " G  R2\n"
    " G  R3\n"
    "COLUMNS\n"
    "    C1        OBJ       -538119956.1   R1                   1\n"
    "    C1        R3                   2\n"
    "    C2        OBJ       -272549667.3   R2                  -1\n"
    "    C2        R3                   1\n"
    "    C3        OBJ                  11\n"
    "    C4        OBJ       -535105152.8   R1                   2\n"
    "    C4        R2                  -1\n"
    "RHS\n"
    "    RHS       R1         60885118.11   R2         -35037686.9\n"
    "    RHS       R3         6506958.086\n"
    "RANGES\n"
    "    RNG       R3              200000\n"
    "BOUNDS\n"
    " LO BND       C1           -89000000\n"
    " UP BND       C1            91000000\n"
    " LO BND       C2             4000000\n"
    " UP BND       C2             6000000\n"
    " LO BND       C3           -45000000\n"
    " UP BND       C3             6000000\n"
    " LO BND       C4            29000000\n"
    " UP BND       C4            80000000\n"
    "QUADOBJ\n"
    "    C1        C1                  19\n"
    "    C1        C2                   8\n"
    "    C1        C4                  16\n"
    "    C2        C2                   5\n"
    "    C2        C4                   8\n"
    "    C4        C4                  16\n"
    "ENDATA\n";

// A diagonal Q whose columns are translated to 1e4..1e6 from the origin:
// costs of 5e6 and (Qx)_j cancel to gradients near 0.
const char kShiftedDiagonal[] =
    "NAME          SHIFTED\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  R1\n"
    " G  R2\n"
    " E  R3\n"
    " E  R4\n"
    "COLUMNS\n"
    "    C1        OBJ            103.428   R1                  -2\n"
    "    C1        R2                   4   R3                  -2\n"
    "    C2        OBJ        -907293.984   R1                  -4\n"
    "    C2        R2                   1   R3                  -4\n"
    "    C2        R4                  -1\n"
    "    C3        OBJ        -700001.414   R3                  -4\n"
    "    C3        R4                   2\n"
    "    C4        OBJ        -907165.409   R1                  -2\n"
    "    C4        R2                   4   R3                  -2\n"
    "    C4        R4                   3\n"
    "    C5        OBJ        5349705.941   R1                   1\n"
    "    C5        R2                   1   R3                   4\n"
    "    C5        R4                   3\n"
    "    C6        OBJ          69996.577   R1                   4\n"
    "    C6        R2                   4   R4                  -2\n"
    "RHS\n"
    "    RHS       R1           -261006.1   R2           -751112.4\n"
    "    RHS       R3          -3863997.2   R4           2216990.9\n"
    "BOUNDS\n"
    " FR BND       C1\n"
    " FR BND       C2\n"
    " LO BND       C3              999996\n"
    " UP BND       C3             1000001\n"
    " LO BND       C4               10000\n"
    " LO BND       C5               -1000\n"
    " LO BND       C6             -100009\n"
    " UP BND       C6              -99999\n"
    "QUADOBJ\n"
    "    C1        C1               0.001\n"
    "    C2        C2                90.7\n"
    "    C3        C3                 0.7\n"
    "    C4        C4                90.7\n"
    "    C5        C5                5341\n"
    "    C6        C6                 0.7\n"
    "ENDATA\n";

// Costs of 2.65e9 against Q of 2651.96 at columns of 1e6: a gradient's
// rounding is some 5e-7, and a run chased it for ever from the first solve.
const char kShiftedFar[] =
    "NAME          FAR\n"
    "ROWS\n"
    " N  OBJ\n"
    " E  R1\n"
    " L  R2\n"
    " L  R3\n"
    " G  R4\n"
    "COLUMNS\n"
    "    C1        OBJ        5345040.737   R1                   4\n"
    "    C1        R2                   4   R3                  -2\n"
    "    C1        R4                   4\n"
    "    C2        OBJ        -2651972670   R1                   2\n"
    "    C2        R3                  -2   R4                   2\n"
    "    C3        OBJ       -53405016.76   R1                   1\n"
    "    C3        R3                  -1\n"
    "    C4        OBJ          -7006.376   R1                   4\n"
    "    C4        R2                  -4   R3                   1\n"
    "    C4        R4                   4\n"
    "    C5        OBJ        534117370.1   R1                  -2\n"
    "    C5        R2                   3   R4                   4\n"
    "    C6        OBJ        -2651966739   R2                  -1\n"
    "    C6        R3                   3\n"
    "RHS\n"
    "    RHS       R1           2246025.8   R2            -1344029\n"
    "    RHS       R3           1002010.9   R4           1635907.2\n"
    "BOUNDS\n"
    " FR BND       C1\n"
    " LO BND       C2             1000000\n"
    " LO BND       C3               10000\n"
    " FR BND       C4\n"
    " LO BND       C5             -100004\n"
    " UP BND       C5              -99999\n"
    " LO BND       C6             1000000\n"
    "QUADOBJ\n"
    "    C1        C1                5341\n"
    "    C2        C2             2651.96\n"
    "    C3        C3                5341\n"
    "    C4        C4                 0.7\n"
    "    C5        C5                5341\n"
    "    C6        C6             2651.96\n"
    "ENDATA\n";

struct Fixture {
  const char* name;
  const char* model;
};

const Fixture kFixtures[] = {
    {"lowrank", kLowRankBoxed},
    {"coupled", kCoupledBoxed},
    {"shifted", kShiftedDiagonal},
    {"far", kShiftedFar},
};

// How the problem comes in: read from the file (a quadratic objective read
// from a file is solved as read), or loaded from memory with presolve on or
// off.
struct Load {
  const char* name;
  bool from_memory;
  int32_t presolve;
};

const Load kLoads[] = {{"file", false, 0}, {"memory, presolve", true, 1}, {"memory", true, 0}};

// One edit of the loaded problem (rows and columns counted from 0, the
// objective row being row 0).
struct Edit {
  const char* kind;
  int32_t row, column;
  char letter;  // bound or row type
  double value;
  void apply() const {
    const std::string kind_text(kind);
    if (kind_text == "cost") {
      KLCHGOBJ(1, &column, &value);
    } else if (kind_text == "rhs") {
      KLCHGRHS(1, &row, &value);
    } else if (kind_text == "bound") {
      KLCHGBDS(1, &column, &letter, &value);
    } else if (kind_text == "row type") {
      KLCHGROWTYPE(1, &row, &letter);
    } else if (kind_text == "coefficient") {
      KLCHGCOF(row, column, value);
    } else {
      KLCHGQOBJ(row, column, value);
    }
  }
};

// One kind of each edit per fixture; "quadratic" names the pair (row,
// column) of Q.
struct FixtureEdits {
  const char* fixture;
  std::vector<Edit> edits;
};

const FixtureEdits kEdits[] = {
    {"lowrank",
     {{"cost", 0, 1, ' ', -1.8e8},
      {"rhs", 1, 0, ' ', 1.8e8},
      {"bound", 0, 2, 'U', 9e7},
      {"row type", 2, 0, 'N', 0.0},
      {"coefficient", 1, 1, ' ', 3.1},
      {"quadratic", 0, 0, ' ', 5.0}}},
    {"coupled",
     {{"cost", 0, 0, ' ', -5.4e8},
      {"rhs", 2, 0, ' ', -3.4e7},
      {"bound", 0, 3, 'L', 3.1e7},
      {"row type", 3, 0, 'N', 0.0},
      {"coefficient", 3, 0, ' ', 2.1},
      {"quadratic", 1, 1, ' ', 6.0}}},
    {"shifted",
     {{"cost", 0, 4, ' ', 5.35e6},
      {"rhs", 3, 0, ' ', -3863990.0},
      {"bound", 0, 2, 'L', 999997.0},
      {"row type", 3, 0, 'N', 0.0},
      {"coefficient", 3, 0, ' ', -2.1},
      {"quadratic", 1, 1, ' ', 91.0}}},
};

const char* model_of(const std::string& fixture) {
  for (const Fixture& f : kFixtures)
    if (fixture == f.name) return f.model;
  return nullptr;
}

// A run's outcome as the child reports it.
using Outcome = kltest::RunOutcome;

class QpResolve : public kltest::LibrarySession {
 protected:
  // Writes the fixture and loads it as `how` says; in the child, on a
  // library started afresh there (the message file's position is shared
  // with the parent and the other children).
  bool load(const std::string& fixture, const Load& how) {
    KLFREEXO();
    if (KLINITLZ(nullptr, nullptr) != 0) return false;
    std::ofstream(dir_.file(fixture + ".mps")) << model_of(fixture);
    if (KLINPUT(dir_.file(fixture).c_str()) != 0) return false;
    if (how.from_memory && kldiff::load(kldiff::read_problem(), dir_.file(fixture).c_str()) != 0) return false;
    KLSETICV(KLIC_IFPRES, how.presolve);
    KLSETICV(KLIC_ITRLIM, kIterationLimit);
    return true;
  }
  // The run's outcome line; a call that failed reports no status (-1)
  // rather than the one an earlier run left.
  static std::string solve(const char* options) { return KLMINIM(options) == 0 ? kltest::outcome_line() : "-1 -1 0\n"; }
  kltest::TempDir dir_;
};

bool same_objective(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

TEST_F(QpResolve, SolvedAgainEndsAtOnceAtTheSameOptimum) {
  for (const Fixture& f : kFixtures) {
    for (const Load& how : kLoads) {
      for (const char* first : {"p", "d"}) {
        for (const char* second : {"p", "d"}) {
          SCOPED_TRACE(std::string(f.name) + ", " + how.name + ", " + first + " then " + second);
          const std::vector<Outcome> runs = kltest::outcomes_in_child(
              [&] {
                if (!load(f.name, how)) return std::string();
                const std::string a = solve(first);
                return a + solve(second);
              },
              kWatchdogSeconds);
          ASSERT_EQ(runs.size(), 2u) << "the child hung, crashed or could not load";
          ASSERT_EQ(runs[0].status, kOptimal);
          EXPECT_EQ(runs[1].status, kOptimal);
          EXPECT_LE(runs[1].iterations, kFewIterations);
          EXPECT_TRUE(same_objective(runs[1].objective, runs[0].objective))
              << runs[1].objective << " against " << runs[0].objective;
        }
      }
    }
  }
}

TEST_F(QpResolve, EditedAfterASolveEndsWhereAFreshLoadDoes) {
  for (const FixtureEdits& fe : kEdits) {
    for (const Edit& e : fe.edits) {
      for (const Load& how : {kLoads[0], kLoads[1]}) {
        const std::vector<Outcome> fresh = kltest::outcomes_in_child(
            [&] {
              if (!load(fe.fixture, how)) return std::string();
              e.apply();
              return solve("p");
            },
            kWatchdogSeconds);
        for (const char* second : {"p", "d"}) {
          SCOPED_TRACE(std::string(fe.fixture) + ", " + e.kind + ", " + how.name + ", p then " + second);
          ASSERT_EQ(fresh.size(), 1u) << "the fresh load hung, crashed or could not load";
          ASSERT_EQ(fresh[0].status, kOptimal);
          const std::vector<Outcome> runs = kltest::outcomes_in_child(
              [&] {
                if (!load(fe.fixture, how)) return std::string();
                const std::string a = solve("p");
                e.apply();
                return a + solve(second);
              },
              kWatchdogSeconds);
          ASSERT_EQ(runs.size(), 2u) << "the child hung, crashed or could not load";
          EXPECT_EQ(runs[1].status, kOptimal);
          EXPECT_NEAR(runs[1].objective, fresh[0].objective, 1e-8 * std::max(1.0, std::fabs(fresh[0].objective)));
        }
      }
    }
  }
}

}  // namespace
