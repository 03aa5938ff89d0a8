// The rounding check: a pass that changes a right-hand side, a row's slack
// bound or a column's bound other than through the rounding API is caught
// at its end, and laid to the innermost pass watching; writes through the
// API carry their errors and pass. Presolve over small problems of the
// data set, LP and MIP, leaves no such write. In a Debug build the check
// watches every presolve of every test; a test process that ends with a
// finding fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "klsol32.h"
#include "presolve/rounding.h"
#include "presolve/rounding_check.h"
#include "presolve/round_fixture.h"
#include "support/data_dir.h"
#include "support/temp_dir.h"

namespace kltest {
namespace {

class RoundingFindingsEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_EQ(kl::rounding_check.faults, 0) << "a presolve pass wrote outside the rounding API: "
                                            << kl::rounding_check.first_fault;
  }
};

[[maybe_unused]] ::testing::Environment* const kFindingsEnvironment =
    ::testing::AddGlobalTestEnvironment(new RoundingFindingsEnvironment);

// The check on, whatever the build, and its findings cleared: what a test
// provokes is its own. What earlier tests of the process found is put back
// after it, for the environment to report.
class RoundingCheckTest : public RoundTest {
 protected:
  void SetUp() override {
    RoundTest::SetUp();
    kept_ = kl::rounding_check;
    kl::rounding_check.enabled = true;
    kl::clear_rounding_findings();
  }
  void TearDown() override {
    kl::rounding_check = kept_;
    RoundTest::TearDown();
  }

 private:
  kl::RoundingCheck kept_;
};

// x0 + x1 <= 4 and x0 - x1 >= -2 (a range of 5), both columns in [0, 3].
Problem two_rows() {
  Problem p;
  p.row_types = "LL";
  p.rhs = {4, 3};
  p.ranges = {0, 5};
  p.columns = {{{{0, 1.0}, {1, 1.0}}, 0, 3, 1}, {{{0, 1.0}, {1, -1.0}}, 0, 3, 1}};
  return p;
}

TEST_F(RoundingCheckTest, WriteOutsideTheApiIsCaughtAtTheEndOfItsPass) {
  using namespace kl;
  const struct {
    const char* what;
    std::function<void()> write;
    const char* fault;  // nullptr: none
  } cases[] = {
      {"column bound written directly", [] { real_array(ARR_UPPER)[column(0)] = 2.5; }, "upper bound of position"},
      {"column bound through the API", [] { set_column_bound(column(0), true, 2.5, 1e-9); }, nullptr},
      {"working bound written directly", [] { real_array(ARR_WORK_LOWER)[column(1)] = 0.5; },
       "working lower bound of position"},
      {"working bound through the API", [] { set_working_bound(column(1), false, 0.5, 1e-9); }, nullptr},
      {"right-hand side written directly", [] { work_vector()[row(0)] -= 1.5; }, "right-hand side in the work vector"},
      {"right-hand side folded through the API", [] { fold_fixed_column(work_vector(), row(0), 1.0, 1.5, 1e-9); },
       nullptr},
      {"working right-hand side written directly", [] { real_array(ARR_WORK_RHS)[row(1)] = 0.0; },
       "working right-hand side of position"},
      {"row limit written directly", [] { real_array(ARR_UPPER)[row(1)] = 7.0; }, "upper bound of position"},
      {"row limit through the API", [] { set_slack_bound(row(1), true, 7.0, 1e-9); }, nullptr},
      {"range moved into the right-hand side through the API", [] { move_range_into_rhs(work_vector(), row(1)); },
       nullptr},
      {"written through the API, then over it",
       [] {
         set_column_bound(column(1), true, 2.0, 0.0);
         real_array(ARR_UPPER)[column(1)] = 1.0;
       },
       "upper bound of position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(two_rows());
    copy_rhs(work_vector(), real_array(ARR_WORK_RHS));
    clear_rounding_findings();
    {
      const RoundingWatch watch("the pass");
      c.write();
    }
    EXPECT_EQ(rounding_check.checks, 1);
    if (c.fault == nullptr) {
      EXPECT_EQ(rounding_check.faults, 0) << rounding_check.first_fault;
    } else {
      EXPECT_EQ(rounding_check.faults, 1);
      EXPECT_NE(rounding_check.first_fault.find(std::string("the pass: ") + c.fault), std::string::npos)
          << rounding_check.first_fault;
    }
  }
}

TEST_F(RoundingCheckTest, ApiWritesCarryTheirErrors) {
  using namespace kl;
  load(two_rows());
  copy_rhs(work_vector(), real_array(ARR_WORK_RHS));
  const RoundingWatch watch("the pass");
  // A column of coefficient -2 leaves row 0 at 1.5, which may be off by 1e-9.
  fold_fixed_column(work_vector(), row(0), -2.0, 1.5, 1e-9);
  EXPECT_EQ(work_vector()[row(0)], 7.0);
  EXPECT_DOUBLE_EQ(rhs_error(row(0)), 2e-9);
  EXPECT_EQ(presolve_rounding.folded_terms[static_cast<size_t>(row(0))], 3.0);
  // Row 1's range of 5, off by 1e-8, goes into its right-hand side.
  set_slack_bound(row(1), true, 5.0, 1e-8);
  move_range_into_rhs(work_vector(), row(1));
  EXPECT_EQ(work_vector()[row(1)], -2.0);
  EXPECT_EQ(upper(row(1)), 0.0);
  EXPECT_EQ(lower(row(1)), -kInfinity);
  EXPECT_DOUBLE_EQ(rhs_error(row(1)), 1e-8);
  EXPECT_EQ(limit_error(row(1)), 0.0);
  // Divided by 4, the row's errors shrink with it.
  divide_row_rounding(row(0), 4.0);
  EXPECT_DOUBLE_EQ(rhs_error(row(0)), 5e-10);
  // A column pinned at a value takes its error on every bound.
  pin_column(column(0), 2.0, 3e-9);
  for (const bool side : {false, true}) {
    EXPECT_EQ(own_bound_error(column(0), side), 3e-9);
    EXPECT_EQ(working_bound_error(column(0), side), 3e-9);
  }
}

TEST_F(RoundingCheckTest, FaultIsLaidToTheInnermostPass) {
  using namespace kl;
  load(two_rows());
  {
    const RoundingWatch round("the round");
    {
      const RoundingWatch family("a family");
      real_array(ARR_LOWER)[column(0)] = 1.0;
    }
    set_column_bound(column(1), false, 1.0, 0.0);
  }
  EXPECT_EQ(rounding_check.checks, 2);
  EXPECT_EQ(rounding_check.faults, 1);
  EXPECT_EQ(rounding_check.first_fault.rfind("a family: lower bound of position", 0), 0u)
      << rounding_check.first_fault;
  EXPECT_FALSE(rounding_check.watching);
}

// Presolve over small problems of the data set, with the reductions the
// defaults leave out switched on as well (implied bounds dropped by the
// primal's pass 2, with IFPRES 3), and without the elimination the load's
// fill-in estimate turns on: every pass it runs writes through the
// rounding API. The MIPs are presolved again inside the search.
TEST_F(RoundingCheckTest, PresolveOfRealProblemsWritesOnlyThroughTheApi) {
  constexpr int32_t kEstimated = -1;
  const struct {
    const char* file;
    int32_t ifpres;
    int32_t nextra;  // kEstimated: the load's estimate
    const char* options;
  } cases[] = {
      {"netlib/afiro.mps", 1, kEstimated, ""},
      {"netlib/afiro.mps", 1, 0, ""},
      {"netlib/sc50b.mps", 1, kEstimated, ""},
      {"netlib/adlittle.mps", 1, kEstimated, ""},
      {"netlib/share2b.mps", 3, kEstimated, "p"},
      {"netlib/blend.mps", 3, 0, "p"},
      {"netlib/scagr7.mps", 1, kEstimated, ""},
      {"netlib/kb2.mps", 1, 0, ""},
      {"netlib/agg2.mps", 1, kEstimated, ""},
      {"netlib/boeing2.mps", 1, kEstimated, ""},
      {"miplib3/p0033.mps", 1, kEstimated, ""},
      {"miplib3/flugpl.mps", 1, kEstimated, ""},
      {"miplib3/egout.mps", 1, kEstimated, ""},
      {"miplib3/lseu.mps", 1, kEstimated, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = data_file(c.file);
    if (file.empty()) GTEST_SKIP() << "KLSOL_DATA has no " << c.file;
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
    ASSERT_EQ(KLSETPROB(dir.file("rounding").c_str()), 0);
    ASSERT_EQ(KLSETICV(KLIC_IFPRES, c.ifpres), 0);
    if (c.nextra != kEstimated) {
      ASSERT_EQ(KLSETICV(KLIC_NEXTRA, c.nextra), 0);
    }
    kl::clear_rounding_findings();
    EXPECT_EQ(KLMINIM(c.options), 0);
    EXPECT_GT(kl::rounding_check.checks, 0);
    EXPECT_EQ(kl::rounding_check.faults, 0) << kl::rounding_check.first_fault;
    KLFREEXO();
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
  }
}

}  // namespace
}  // namespace kltest
