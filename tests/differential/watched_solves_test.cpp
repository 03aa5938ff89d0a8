// The pieces the hunt that every run ends and the verdict census stand on:
// the watchdog tells a run that spins from one that crashes or ends; the
// independent check allows a row the rounding of its terms and no more;
// the construction rules out the verdicts it makes impossible.
#include "support/watched_solves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "support/child_process.h"
#include "support/random_differential.h"

namespace {

using kldiff::Verdict;

double processor_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

TEST(WatchedSolves, WatchdogTellsASpinningChildFromACrashAndAnEnd) {
  const kltest::Watchdog watchdog{0.2, 20};
  volatile double sink = 0;
  const kltest::ChildReport spun = kltest::run_in_child(
      [&] {
        for (;;) sink = sink + 1;
        return std::string();
      },
      watchdog);
  EXPECT_TRUE(spun.timed_out);
  EXPECT_TRUE(spun.crashed);
  EXPECT_GT(spun.cpu_seconds, 0.1);
  EXPECT_LT(spun.cpu_seconds, 5.0);

  const kltest::ChildReport crashed = kltest::run_in_child(
      [] {
        std::abort();
        return std::string();
      },
      watchdog);
  EXPECT_TRUE(crashed.crashed);
  EXPECT_FALSE(crashed.timed_out);
  EXPECT_EQ(crashed.signal, SIGABRT);

  const kltest::ChildReport ended = kltest::run_in_child([] { return std::string("answer"); }, watchdog);
  EXPECT_FALSE(ended.crashed);
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.text, "answer");

  // Children at once, each text kept apart however long.
  const auto texts =
      kltest::run_in_children(3, [](int k) { return std::string(static_cast<size_t>(100000 * (k + 1)), 'a' + k); });
  ASSERT_EQ(texts.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(texts[static_cast<size_t>(k)].crashed);
    EXPECT_EQ(texts[static_cast<size_t>(k)].text, std::string(static_cast<size_t>(100000 * (k + 1)), 'a' + k));
  }
}

// Steps in children: each under a watchdog of its own, so that one spin
// or crash ends that step alone, and those after it still run.
TEST(WatchedSolves, EachStepHasItsOwnWatchdogAndLaterStepsGoOn) {
  volatile double sink = 0;
  const auto reports = kltest::run_steps_in_children(
      6,
      [&](int k) {
        // Steps 0, 2 and 4 take 0.15 s of processor time each: a watchdog
        // of 0.25 s over the whole child would end step 2. Processor time,
        // not the wall clock: on a loaded machine a step that waits on the
        // wall clock gets less of the processor than the test expects.
        if (k % 2 == 0) {
          const double until = processor_seconds() + 0.15;
          while (processor_seconds() < until) sink = sink + 1;
        }
        if (k == 1)
          for (;;) sink = sink + 1;
        if (k == 3) std::abort();
        return std::string(static_cast<size_t>(5000 * (k + 1)), static_cast<char>('a' + k));
      },
      kltest::Watchdog{0.25, 20});
  ASSERT_EQ(reports.size(), 6u);
  for (const int k : {0, 2, 4, 5}) {
    const kltest::ChildReport& r = reports[static_cast<size_t>(k)];
    EXPECT_FALSE(r.crashed) << "step " << k;
    EXPECT_EQ(r.text, std::string(static_cast<size_t>(5000 * (k + 1)), static_cast<char>('a' + k))) << "step " << k;
  }
  EXPECT_GT(reports[2].cpu_seconds, 0.1);
  EXPECT_TRUE(reports[1].timed_out);
  EXPECT_TRUE(reports[1].crashed);
  EXPECT_GT(reports[1].cpu_seconds, 0.2);
  EXPECT_TRUE(reports[3].crashed);
  EXPECT_FALSE(reports[3].timed_out);
  EXPECT_EQ(reports[3].signal, SIGABRT);
}

TEST(WatchedSolves, AnswersTravelWhole) {
  kldiff::Answer a;
  a.verdict = Verdict::optimal;
  a.objective = -1.5907856837123456e15;
  a.x = {0.1, -3e-17, 1e300, std::numeric_limits<double>::infinity()};
  a.note = "status 0, lpstatus 1";
  kldiff::Answer b;
  ASSERT_TRUE(klwatch::decode(klwatch::encode(a), b));
  EXPECT_EQ(b.verdict, a.verdict);
  EXPECT_EQ(b.objective, a.objective);
  EXPECT_EQ(b.x, a.x);
  EXPECT_EQ(b.note, a.note);
  a.x.clear();
  a.objective = std::nan("");
  ASSERT_TRUE(klwatch::decode(klwatch::encode(a), b));
  EXPECT_TRUE(b.x.empty());
  EXPECT_TRUE(std::isnan(b.objective));
  EXPECT_EQ(b.note, a.note);
}

// One row x0 - x1 = 1 with terms of 1e13 that cancel: a vector off by the
// rounding of its terms passes, one off by a thousand times more does not;
// an entry below ZTOLDA, which the loader drops, is allowed its term.
TEST(IndependentCheck, AllowsTheRoundingOfLargeTermsAndNoMore) {
  kldiff::Instance p;
  p.row_types = "E";
  p.rhs = {1};
  p.ranges = {0};
  p.columns = {{{0, 1.0}}, {{0, -1.0}}};
  p.cost = {0, 0};
  p.lower = {-kldiff::kInf, -kldiff::kInf};
  p.upper = {kldiff::kInf, kldiff::kInf};
  kldiff::Answer a;
  a.verdict = Verdict::optimal;
  const double big = 1e13;
  a.x = {big + 1 + big * 1e-13, big};  // off by some 1: rounding of 2e13 at 1e-12 allows 20
  EXPECT_EQ(kldiff::check_vector(p, a), "");
  a.x = {big + 1 + 1e3, big};
  EXPECT_NE(kldiff::check_vector(p, a), "");

  p.columns.push_back({{0, 1e-10}});
  p.cost.push_back(0);
  p.lower.push_back(0);
  p.upper.push_back(kldiff::kInf);
  a.x = {1, 0, 1e9};  // the dropped entry's term is 0.1
  EXPECT_EQ(kldiff::check_vector(p, a), "");
  p.columns.back() = {{0, 1e-8}};  // kept: its term of 10 breaks the row
  EXPECT_NE(kldiff::check_vector(p, a), "");
}

TEST(IndependentCheck, ConstructionRulesOutTheVerdictsItMakesImpossible) {
  kldiff::Instance p;
  kldiff::Answer a;
  const struct {
    kldiff::Shape shape;
    Verdict verdict;
    bool ruled_out;
  } cases[] = {
      {kldiff::Shape::unbounded, Verdict::infeasible, true},
      {kldiff::Shape::unbounded, Verdict::optimal, true},
      {kldiff::Shape::unbounded, Verdict::unbounded, false},
      {kldiff::Shape::unbounded, Verdict::unfinished, false},
      {kldiff::Shape::around_point, Verdict::infeasible, true},
      {kldiff::Shape::around_point, Verdict::unbounded, false},
      {kldiff::Shape::infeasible, Verdict::optimal, true},
      {kldiff::Shape::infeasible, Verdict::infeasible, false},
      {kldiff::Shape::random, Verdict::infeasible, false},
  };
  p.lower = {0};
  p.upper = {kldiff::kInf};
  p.columns = {{}};
  for (const auto& c : cases) {
    p.shape = c.shape;
    a.verdict = c.verdict;
    EXPECT_EQ(!kldiff::against_promise(p, a).empty(), c.ruled_out)
        << kldiff::shape_name(c.shape) << ", " << kldiff::verdict_name(c.verdict);
  }
  // A contradiction within the tolerances promises nothing; a known optimum
  // rules out any other objective.
  p.shape = kldiff::Shape::infeasible;
  p.shape_certain = false;
  a.verdict = Verdict::optimal;
  EXPECT_EQ(kldiff::against_promise(p, a), "");
  p.shape_certain = true;
  p.optimum = -1.5e15;
  a.objective = -1.5e15 * (1 + 1e-7);
  EXPECT_EQ(kldiff::against_promise(p, a), "");
  a.objective = -1.5e15 * (1 + 1e-5);
  EXPECT_NE(kldiff::against_promise(p, a), "");
}

}  // namespace
