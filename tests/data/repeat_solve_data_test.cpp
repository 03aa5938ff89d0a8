// Loading and solving the same problem file a second time in one process
// must repeat the first run: nothing a solve leaves behind may steer the
// next solve of a freshly loaded problem. Each case starts the library,
// then loads and solves the file twice by one method, presolve on or off,
// and requires the same attributes after each load, and the same statuses,
// iterations, objective, search figures and solution file after each solve.
//
// The table holds problems on which a run once left its mark: sc205 under
// presolve, whose primal used the candidate list or not by the share of
// sections the previous run's refills had scanned; stein27 under the global
// search, whose node count made the second root solve skip the defaults of
// a fresh solve (so presolve's binaries no longer chose the integer
// preprocessing); and a small QP.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "klsol32.h"
#include "support/data_dir.h"
#include "support/library_session.h"

namespace {

struct Problem {
  const char* name;
  const char* file;   // relative to the data set
  const char* extra;  // option letters added to the method's ("g": the global search)
};
constexpr Problem kProblems[] = {
    {"sc205", "netlib/sc205.mps", ""},
    {"stein27", "miplib3/stein27.mps", "g"},
    {"qafiro", "qp/qafiro.qps", ""},
};

struct Method {
  const char* options;
  const char* name;
};
constexpr Method kMethods[] = {{"", "default"}, {"p", "primal"}, {"d", "dual"}, {"b", "barrier"}};

constexpr int32_t kIntAttributes[] = {KLIA_NINF,      KLIA_NNEGDJ,         KLIA_ITCNT,    KLIA_LPSTATUS,
                                      KLIA_GLSTATUS,  KLIA_NCUTS,          KLIA_NODES,    KLIA_NODEDEPTH,
                                      KLIA_ACTIVENODES, KLIA_LASTSOLNODE, KLIA_NSOLS,    1024};
constexpr int32_t kDoubleAttributes[] = {KLDA_OBJVAL, KLDA_SUMINF, 2003, 2004};

// The attributes a caller reads, as text, so that a difference names them.
std::string attributes() {
  std::ostringstream out;
  out.precision(17);
  for (const int32_t n : kIntAttributes) {
    int32_t value = 0;
    KLGETIPV(n, &value);
    out << n << "=" << value << " ";
  }
  for (const int32_t n : kDoubleAttributes) {
    double value = 0.0;
    KLGETDPV(n, &value);
    out << n << "=" << value << " ";
  }
  return out.str();
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Round {
  std::string after_load;
  int32_t result = -1;
  std::string after_solve;
  std::string solution_file;
};

using Case = std::tuple<int, int, bool>;  // problem, method, presolve

class RepeatSolve : public kltest::LibrarySessionInDirOf<::testing::TestWithParam<Case>> {
 protected:
  Round load_and_solve(const std::string& path, const std::string& options, bool presolve) {
    Round round;
    EXPECT_EQ(KLINPUT(path.c_str()), 0);
    // The solution file goes to the scratch directory, never beside the data.
    const std::string stem = dir_.file("twice");
    EXPECT_EQ(KLSETPROB(stem.c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve ? 1 : 0);
    round.after_load = attributes();
    round.result = KLMINIM(options.c_str());
    round.after_solve = attributes();
    round.solution_file = file_bytes(stem + ".sol");
    return round;
  }
};

TEST_P(RepeatSolve, SecondLoadAndSolveRepeatsTheFirst) {
  const auto [p, m, presolve] = GetParam();
  const Problem& problem = kProblems[p];
  KLTEST_REQUIRE_DATA(path, problem.file);
  KLSETICV(KLIC_IFPMSG, 0);
  const std::string options = std::string(kMethods[m].options) + problem.extra;
  const Round first = load_and_solve(path, options, presolve);
  ASSERT_EQ(first.result, 0);
  ASSERT_FALSE(first.solution_file.empty()) << "no solution file written";
  const Round second = load_and_solve(path, options, presolve);
  EXPECT_EQ(second.after_load, first.after_load) << "the load kept what the first solve left";
  EXPECT_EQ(second.result, first.result);
  EXPECT_EQ(second.after_solve, first.after_solve);
  EXPECT_TRUE(second.solution_file == first.solution_file) << "the solution files differ";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const auto [p, m, presolve] = info.param;
  return std::string(kProblems[p].name) + "_" + kMethods[m].name + (presolve ? "_presolved" : "_plain");
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatSolve,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kProblems))),
                                            ::testing::Range(0, static_cast<int>(std::size(kMethods))),
                                            ::testing::Values(true, false)),
                         case_name);

}  // namespace
