// Every convex QP of the data set under the default controls (KLMINIM
// without letters, which runs the barrier for a quadratic objective) and
// with option b: optimal, with the objective recomputed from the returned x,
// c'x + x'Qx/2 + constant, within 1e-6 of the published optimum relative to
// max(|optimum|, 1e-3), and every row activity Ax and every column within its
// limits to ZTOLZE relative to max(1, |limit|), all recomputed from
// KLSOLUTION and the query exports. The floor 1e-3 keeps the test honest for
// small optima (qsc205 at -5.8e-3, where a gap measured against 1 + |objective|
// passes an error of 3e-5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "barrier_solution_check.h"
#include "klsol32.h"
#include "runtime/controls.h"
#include "simplex/caller_solution_check.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr double kObjectiveTolerance = 1e-6;
constexpr double kObjectiveFloor = 1e-3;
constexpr int32_t kOptimal = 1;

struct QpCase {
  std::string problem;
  const char* letters;
};
void PrintTo(const QpCase& c, std::ostream* out) { *out << c.problem << " \"" << c.letters << "\""; }

class QpAccuracy : public kltest::LibrarySessionOf<::testing::TestWithParam<QpCase>> {
 protected:
  kltest::TempDir dir_;
};


TEST_P(QpAccuracy, ReachesThePublishedOptimumWithinItsRows) {
  const QpCase c = GetParam();
  KLTEST_REQUIRE_DATA(source, "qp/" + c.problem + ".qps");
  const std::map<std::string, double> known = kltest::known_objectives("qp");
  ASSERT_EQ(known.count(c.problem), 1U);
  const double published = known.at(c.problem);
  // Read from a copy: the solution file is written beside the problem.
  std::filesystem::copy_file(source, dir_.file(c.problem + ".qps"));
  ASSERT_EQ(KLINPUT(dir_.file(c.problem).c_str()), 0);
  ASSERT_EQ(KLMINIM(c.letters), 0);
  ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);

  kltest::CallerProblem p;
  p.read();
  kltest::CallerSolution s(p.nrows, p.ncols);
  ASSERT_EQ(s.fetch(), 0);
  const kltest::Measures m = kltest::measure(p, s, kltest::read_q(p.ncols, true));
  const double error = std::fabs(m.objective - published) / std::max(std::fabs(published), kObjectiveFloor);
  const double violation = kltest::largest_violation(p, s.x);
  std::printf("[ qp       ] %-10s \"%s\" objective %.10g error %.2e violation %.2e\n", c.problem.c_str(), c.letters,
              m.objective, error, violation);
  EXPECT_LE(error, kObjectiveTolerance) << "objective " << m.objective << " published " << published;
  EXPECT_LE(violation, kl::dcv(kl::dc::ZTOLZE));
  EXPECT_NEAR(kltest::objective_value(), m.objective, 1e-9 * (1.0 + std::fabs(m.objective)))
      << "the reported objective is not that of the returned x";
}

std::vector<QpCase> qp_cases() {
  std::vector<QpCase> all;
  for (const std::string& name : kltest::mps_problems("qp"))
    for (const char* letters : {"", "b"}) all.push_back({name, letters});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Qp, QpAccuracy, ::testing::ValuesIn(qp_cases()),
                         [](const ::testing::TestParamInfo<QpCase>& info) {
                           return info.param.problem + (info.param.letters[0] != '\0' ? "_option_b" : "_default");
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QpAccuracy);

}  // namespace
