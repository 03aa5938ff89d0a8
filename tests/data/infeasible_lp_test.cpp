// The infeasible Netlib LPs: every one is proved infeasible (lp_status 2,
// never optimal or unbounded) by every method: the default (the dual), the
// dual, the primal, and the barrier with and without crossover, each with
// presolve on and off. With presolve off about half of them must be proved
// by the method itself; the barrier's verdict stands only once the simplex
// has judged it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kInfeasible = 2;

class InfeasibleLp : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  int32_t solve(const std::string& file, const char* options, int32_t presolve, int32_t cross) {
    kltest::captured_lines().clear();
    EXPECT_EQ(KLINPUT(file.c_str()), 0);
    EXPECT_EQ(KLSETPROB(dir_.file(GetParam()).c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve);
    // An LP's crossover is on by default: 1 is the default's value.
    KLSETICV(KLIC_CROSS, cross >= 0 ? cross : 1);
    EXPECT_EQ(KLMINIM(options), 0);
    int32_t status = 0;
    KLGETIPV(KLIA_LPSTATUS, &status);
    return status;
  }
  kltest::TempDir dir_;
};

TEST_P(InfeasibleLp, EveryMethodProvesInfeasibility) {
  KLTEST_REQUIRE_DATA(file, "infeas/" + GetParam() + ".mps");
  const struct {
    const char* name;
    const char* options;
    int32_t cross;  // CROSS, -1 its default
  } methods[] = {{"default (dual)", "", -1},
                 {"option d (dual)", "d", -1},
                 {"option p (primal)", "p", -1},
                 {"option b (barrier, crossover)", "b", -1},
                 {"option b, CROSS 0", "b", 0}};
  for (const auto& m : methods)
    for (const int32_t presolve : {0, 1})
      EXPECT_EQ(solve(file, m.options, presolve, m.cross), kInfeasible) << m.name << ", IFPRES " << presolve;
}

INSTANTIATE_TEST_SUITE_P(Infeas, InfeasibleLp, ::testing::ValuesIn(kltest::mps_problems("infeas")));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InfeasibleLp);

}  // namespace
