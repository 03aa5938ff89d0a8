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
#include "support/random_differential.h"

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
  // keeps ending with `outcome`, and the ruling that ends them.
  struct Ladder {
    std::vector<Rejudge> runs;
    Ruling last = Ruling::kJudgedAgain;
  };
  Ladder climb(JudgeContext context, bool basis, RunOutcome outcome) {
    if (basis) {
      problem_flags &= ~PF_NO_BASIS;
      lp_driver.no_basis = 0;
    } else {
      problem_flags |= PF_NO_BASIS;
    }
    OutcomeJudge judge(context);
    Ladder l;
    for (int32_t k = 0; k < 10; ++k) {
      const Judgement j = judge.judge(outcome);
      l.last = j.ruling;
      if (j.ruling != Ruling::kJudgedAgain) break;
      l.runs.push_back(j.by);
      judge.ran(j.by);
    }
    return l;
  }
  // The same for a run that keeps giving up, until it rules the call
  // unfinished.
  std::vector<Rejudge> ladder(JudgeContext context, bool basis) {
    const Ladder l = climb(context, basis, RunOutcome::kGaveUp);
    if (l.last != Ruling::kJudgedAgain) {
      EXPECT_EQ(l.last, Ruling::kUnfinished);
    }
    return l.runs;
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

// Rows of terms from 1e-6 to 1e10: x2 in a box of width 7e-6 enters the
// second row by -8.5e6, and the way to a point inside its box takes x0 down
// by some 1e5 through the first row, which prices at 1e-10 per unit of the
// phase 1's infeasibility. Every judge's phase 1 stopped 6e-5 above x2's
// box; the run that prices finer goes on from there to the optimum, whose
// objective is the exact one.
TEST_F(OutcomeJudgeTest, APhaseOneThatStopsBelowThePricingToleranceIsPricedFiner) {
  Problem p;
  p.row_types = "ELE";
  p.rhs = {44586828580.9825, 47160.7065598036, 135892.03596799704};
  p.columns = {
      {{{0, 7637.960000000001}, {1, 0.00822512}}, 43.746300000000005, 7677453.746300001, -7.573160000000001},
      {{{0, 6.2174e-05}, {1, 1.391e-06}, {2, 0.028742}}, 415.73100000000005, kInf, 7.11425},
      {{{0, 0.0005171620000000002}, {1, -8546200}, {2, -0.0009023340000000002}},
       2.3455000000000005e-05,
       3.0556800000000005e-05,
       2.71082},
      {{{0, -5.86423e-07}, {2, 2.0131}}, 67497.8, 67497.80023122, 0.0},
      {{{0, -5760.1900000000005}}, -kInf, -7822.6900000000005, 0.32129300000000005},
  };
  constexpr double kExactOptimum = -43690649.6479;
  for (const char* method : {"", "p", "d", "b"}) {
    SCOPED_TRACE(std::string("method '") + method + "'");
    ASSERT_EQ(load(p), 0);
    captured_lines().clear();
    ASSERT_EQ(KLMINIM(method), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), LP_OPTIMAL);
    EXPECT_NEAR(double_attribute_value(KLDA_OBJVAL), kExactOptimum, 1e-6 * -kExactOptimum);
    std::vector<double> x(5);
    ASSERT_EQ(KLSOLUTION(x.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_LE(x[2], 3.0556800000000005e-05 + 1e-6);
  }
}

// A point the check passes only because the rounding of its terms allows
// a row's miss (values of 1e15 to 1e17 whose terms cancel) is no point of
// the problem where the basis' own point, in two doubles, misses a bound:
// scaled LP 4450 {8,10} (infeasible by 0.32 of a row's limit in exact
// arithmetic) reached a ray from such a point by every run and was called
// unbounded; refused, it is proved infeasible by phase 1 from a slack
// basis. The optimum of 81415 {8,10} from such a point was 2e-8 off the
// exact one; the primal from the point refused reaches it.
TEST_F(OutcomeJudgeTest, APointOnlyTheRoundingOfItsTermsHoldsIsRefused) {
  const struct {
    uint64_t seed;
    int32_t lp_status;
    double exact;
  } cases[] = {{4450, LP_INFEASIBLE, 0.0}, {81415, LP_OPTIMAL, -1912806822665657.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("scaled LP " + std::to_string(c.seed));
    const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, c.seed, kldiff::Size{8, 10});
    ASSERT_EQ(kldiff::load(p, "rounded"), 0);
    ASSERT_EQ(KLSETICV(KLIC_IFPRES, 0), 0);
    outcome_judge_stats = OutcomeJudgeStats{};
    ASSERT_EQ(KLMINIM(""), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), c.lp_status);
    EXPECT_GT(outcome_judge_stats.points_held_by_rounding, 0);
    if (c.lp_status == LP_OPTIMAL) {
      EXPECT_NEAR(double_attribute_value(KLDA_OBJVAL), c.exact, 1e-12 * -c.exact);
    }
  }
}

// A problem infeasible as stored by the rounding of its data, with a point
// within the tolerance, where the judges found none: the primal from each
// vertex the 113-bit phase 1 finds within the tolerance runs last, and what
// it ends with stands only as any answer would. Scaled LP 550974 {8,10}
// without presolve (unfinished before) reaches its optimum from the first.
// 552152 {7,9} (x0, x2 >= 0 against -4.2e6 x0 - 1.7e-5 x2 = 1.8e-7, with a
// free ray in x1) comes back from both vertices to the ray whose point the
// judges refused, and the infeasibility its multipliers prove on the limits
// as stored is the answer, where the call was left unfinished before.
TEST_F(OutcomeJudgeTest, TheVerticesWithinTheToleranceAreTheLastRuns) {
  const struct {
    uint64_t seed;
    kldiff::Size size;
    int32_t lp_status;
    int64_t vertices;
  } cases[] = {{550974, {8, 10}, LP_OPTIMAL, 1}, {552152, {7, 9}, LP_INFEASIBLE, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("scaled LP " + std::to_string(c.seed));
    const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, c.seed, c.size);
    ASSERT_EQ(kldiff::load(p, "vertex"), 0);
    ASSERT_EQ(KLSETICV(KLIC_IFPRES, 0), 0);
    outcome_judge_stats = OutcomeJudgeStats{};
    captured_lines().clear();
    ASSERT_EQ(p.maximise ? KLMAXIM("") : KLMINIM(""), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), c.lp_status);
    EXPECT_EQ(outcome_judge_stats.judged_again[static_cast<int32_t>(Rejudge::kVertexWithinTolerance)], c.vertices);
    EXPECT_TRUE(any_line_contains("from a vertex within the tolerance found in 113 bits"));
    if (c.lp_status == LP_INFEASIBLE) {
      EXPECT_EQ(outcome_judge_stats.infeasible_exactly, 1);
    }
  }
}

// In a run that reoptimises the problem as it stands (a node of a search),
// a judge's point within the tolerance that the widened run does not
// settle prunes the node only where no point holds its rows and bounds as
// they stand: at the slack basis x = 0 misses x >= 5e-7 and x <= -5e-7 by
// the same 5e-7, and only the first has a point. Such a node was pruned
// on the judges' agreement either way.
TEST_F(OutcomeJudgeTest, ANodeWithinTheToleranceIsPrunedOnlyWhereNoPointExists) {
  const struct {
    const char* type;
    double rhs;
    Ruling ruling;
  } cases[] = {{"G", 5e-7, Ruling::kUnfinished}, {"L", -5e-7, Ruling::kStands}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("x ") + c.type + " " + std::to_string(c.rhs));
    Problem p;
    p.row_types = c.type;
    p.rhs = {c.rhs};
    p.columns = {{{{0, 1.0}}, 0, 1, 1.0}};
    ASSERT_EQ(load(p), 0);
    outcome_judge_stats = OutcomeJudgeStats{};
    const Ladder l = climb(JudgeContext{.check_optima = false}, true, RunOutcome::kInfeasible);
    EXPECT_EQ(l.last, c.ruling);
    ASSERT_FALSE(l.runs.empty());
    EXPECT_EQ(l.runs.front(), Rejudge::kPrimalWidened);
    EXPECT_EQ(outcome_judge_stats.nodes_pruned_exactly, c.ruling == Ruling::kStands ? 1 : 0);
    EXPECT_EQ(outcome_judge_stats.nodes_unsettled_within_tolerance, c.ruling == Ruling::kUnfinished ? 1 : 0);
  }
}

// A call whose last runs each ended at an optimum the check refused ends
// unfinished on that refusal, named with its measure, value and position:
// no run called scaled LP 451162 {7,9} infeasible, yet its closing line
// blamed an "infeasible without a certificate".
TEST_F(OutcomeJudgeTest, ACallEndedOnRefusedOptimaSaysSo) {
  const kldiff::Instance p = kldiff::generate(kldiff::Kind::scaled_lp, 451162, kldiff::Size{7, 9});
  ASSERT_EQ(kldiff::load(p, "refused"), 0);
  captured_lines().clear();
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), LP_UNFINISHED);
  EXPECT_TRUE(any_line_contains("Optimum refused by its check again, the run is unfinished: its duality gap is"));
  EXPECT_FALSE(any_line_contains("infeasible without a certificate"));
  EXPECT_FALSE(any_line_contains("its nothing"));
}

}  // namespace
