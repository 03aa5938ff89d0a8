// The judge of every outcome: which run it has judge again, in what order,
// when the call is unfinished, and what the caller reads when a repair is
// stopped by the caller's own limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "simplex/small_lps.h"
#include "solve/lp_driver.h"
#include "solve/outcome_judge.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

using namespace kl;
using namespace kltest;

class OutcomeJudgeTest : public LpSession {
 protected:
  void SetUp() override {
    LpSession::SetUp();
    outcome_judge_stats = OutcomeJudgeStats{};
  }
  // The runs a judge of `context` names, one after another, for a run that
  // keeps giving up, until it rules the call unfinished.
  std::vector<Rejudge> ladder(JudgeContext context, bool basis) {
    if (basis) {
      problem_flags &= ~PF_NO_BASIS;
      lp_driver.no_basis = 0;
    } else {
      problem_flags |= PF_NO_BASIS;
    }
    OutcomeJudge judge(context);
    std::vector<Rejudge> runs;
    for (int32_t k = 0; k < 10; ++k) {
      const Judgement j = judge.judge(RunOutcome::kGaveUp);
      if (j.ruling != Ruling::kJudgedAgain) {
        EXPECT_EQ(j.ruling, Ruling::kUnfinished);
        break;
      }
      runs.push_back(j.by);
      judge.ran(j.by);
    }
    return runs;
  }
};

// A run that gave up is judged again by each run that can settle it, each
// once: the crossover first where a barrier's point of a linear objective
// has its start at hand, then the primal and (a linear objective) the dual
// from a slack basis; then the call is unfinished.
TEST_F(OutcomeJudgeTest, ARunThatGaveUpIsJudgedByEachRunOnce) {
  ASSERT_EQ(load(production()), 0);
  const struct {
    const char* what;
    JudgeContext context;
    bool basis;
    std::vector<Rejudge> runs;
  } cases[] = {
      {"linear, with a basis", {}, true, {Rejudge::kPrimalFromSlack, Rejudge::kDualFromSlack}},
      {"quadratic, with a basis", {.quadratic = true}, true, {Rejudge::kPrimalFromSlack}},
      {"a barrier point with the crossover's start",
       {.crossover_start = true},
       false,
       {Rejudge::kCrossover, Rejudge::kPrimalFromSlack, Rejudge::kDualFromSlack}},
      {"a quadratic barrier point", {.quadratic = true, .crossover_start = true}, false, {Rejudge::kPrimalFromSlack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ladder(c.context, c.basis), c.runs);
  }
}

// A stop or a limit of the caller's stands as it is, whatever was in doubt;
// an unfinished ruling is final for the form of the problem it was made on.
TEST_F(OutcomeJudgeTest, StopsStandAndAnUnfinishedRulingIsFinal) {
  ASSERT_EQ(load(production()), 0);
  OutcomeJudge judge(JudgeContext{});
  EXPECT_EQ(judge.judge(RunOutcome::kStopped).ruling, Ruling::kStands);
  EXPECT_EQ(judge.judge(RunOutcome::kCutOff).ruling, Ruling::kStands);
  for (const Rejudge by : {Rejudge::kPrimalFromSlack, Rejudge::kDualFromSlack}) judge.ran(by);
  EXPECT_EQ(judge.judge(RunOutcome::kGaveUp).ruling, Ruling::kUnfinished);
  EXPECT_EQ(judge.judge(RunOutcome::kInfeasible).ruling, Ruling::kUnfinished);
  judge.new_form();
  EXPECT_EQ(judge.judge(RunOutcome::kGaveUp).ruling, Ruling::kJudgedAgain);
}

// min x + y - 1e-12 w over x + y >= 1, 0 <= w <= 1, with ZTOLDJ 0: at the
// optimum w sits at 0 with a reduced cost of the wrong sign by 1e-12, which
// no pricing tolerance takes for an entering candidate, so every optimum is
// refused and the primal repairs it from its basis. With ITRLIM at the
// iterations the method needed, the repair is stopped by the caller's limit
// at once: the call ends at the iteration limit, as the caller set it, not
// as an optimum refused again.
TEST_F(OutcomeJudgeTest, ARepairStoppedByTheIterationLimitEndsAtTheLimit) {
  Problem p;
  p.row_types = "G";
  p.rhs = {1.0};
  p.columns = {{{{0, 1.0}}, 0, kInf, 1.0}, {{{0, 1.0}}, 0, kInf, 1.0}, {{{0, 0.0}}, 0, 1, -1e-12}};
  KLSETICV(KLIC_IFSCAL, 0);
  ASSERT_EQ(load(p), 0);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETDCV(KLDC_ZTOLDJ, 0.0);
  ASSERT_EQ(KLMINIM("d"), 0);
  const int32_t needed = int_attribute_value(KLIA_ITCNT);
  ASSERT_TRUE(any_line_contains("Optimum refused by its check")) << "the fixture's optimum must be refused";

  ASSERT_EQ(load(p), 0);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETDCV(KLDC_ZTOLDJ, 0.0);
  KLSETICV(KLIC_ITRLIM, needed > 0 ? needed : 1);
  captured_lines().clear();
  ASSERT_EQ(KLMINIM("d"), 0);
  EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), LP_UNFINISHED);
  EXPECT_TRUE(any_line_contains("Iteration limit reached"));
  EXPECT_FALSE(any_line_contains("refused by its check again"));
}

}  // namespace
