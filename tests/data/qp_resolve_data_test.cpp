// Quadratic programs of the data set solved again: from an optimum in the
// same process, and from a barrier answer saved and restored in a new
// library and then edited. The faults were hangs, each pass of runs goes in
// a child process with an iteration limit and a watchdog, on a library
// started afresh there (the message file's position is shared with the
// parent).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/child_outcomes.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr int32_t kIterationLimit = 20000;
constexpr unsigned kWatchdogSeconds = 120;

using Outcome = kltest::RunOutcome;

class QpResolveData : public kltest::LibrarySession {
 protected:
  // A fresh library with `file` loaded under a name in the scratch folder.
  bool start(const std::string& file, const std::string& name) {
    KLFREEXO();
    if (KLINITLZ(nullptr, nullptr) != 0 || KLINPUT(file.c_str()) != 0) return false;
    if (KLSETPROB(dir_.file(name).c_str()) != 0) return false;
    KLSETICV(KLIC_ITRLIM, kIterationLimit);
    return true;
  }
  static std::string solve(const char* options) {
    KLMINIM(options);
    return kltest::outcome_line();
  }
  kltest::TempDir dir_;
};

// Solved again by p or d, boxedqp left its optimum for 1.9e16 and went
// round for millions of iterations (a slack the engine held inside its
// row's range was read as at its bound), and qpshift_hang chased reduced
// costs within the rounding of the 1e9 terms they sum; qpshift_hang by
// default without presolve went round in the primal pass that follows its
// refused barrier point. Every run ends at the right answer, and p and d
// solved again end at once (the default solves with the barrier again,
// which takes no basis).
TEST_F(QpResolveData, RegressFixturesSolvedAgainEndAtTheirOptimum) {
  const struct {
    const char* file;
    double objective;
  } fixtures[] = {{"regress/boxedqp.mps", -2.0075495472e8}, {"regress/qpshift_hang.mps", -1.5907856837e15}};
  for (const auto& f : fixtures) {
    KLTEST_REQUIRE_DATA(file, f.file);
    for (const char* options : {"p", "d", ""}) {
      for (const int32_t presolve : {1, 0}) {
        SCOPED_TRACE(std::string(f.file) + " option \"" + options + "\" IFPRES " + std::to_string(presolve));
        const std::vector<Outcome> runs = kltest::outcomes_in_child(
            [&] {
              if (!start(file, "regress")) return std::string();
              KLSETICV(KLIC_IFPRES, presolve);
              const std::string first = solve(options);
              return first + solve(options);
            },
            kWatchdogSeconds);
        ASSERT_EQ(runs.size(), 2u) << "the child hung, crashed or could not load";
        for (const Outcome& run : runs) {
          EXPECT_EQ(run.status, kOptimal);
          EXPECT_NEAR(run.objective, f.objective, 1e-9 * std::fabs(f.objective));
        }
        if (options[0] != '\0') {
          EXPECT_LE(runs[1].iterations, 2);
        }
      }
    }
  }
}

// qshare1b solved by the barrier, saved, restored in a new library, a cost
// and a right-hand side changed, then solved by d (the primal's quadratic
// engine): the barrier left variables held on their bounds, which stopped
// every joint step over the held variables at once, and the single moves
// zig-zagged for millions of iterations. The run ends where the same edits
// of a fresh load end, by d and by p.
TEST_F(QpResolveData, RestoredBarrierAnswerEditedEndsWhereAFreshLoadDoes) {
  KLTEST_REQUIRE_DATA(file, "qp/qshare1b.qps");
  const auto edit = [] {
    const int32_t column = 5;
    const double cost = 1.5;
    const int32_t row = 10;
    const double rhs = 5.0;
    KLCHGOBJ(1, &column, &cost);
    KLCHGRHS(1, &row, &rhs);
  };
  const std::vector<Outcome> saved = kltest::outcomes_in_child(
      [&] {
        if (!start(file, "qshare1b")) return std::string();
        const std::string run = solve("");
        return KLSAVE() == 0 ? run : std::string();
      },
      kWatchdogSeconds);
  ASSERT_EQ(saved.size(), 1u) << "the barrier's run hung, crashed or was not saved";
  ASSERT_EQ(saved[0].status, kOptimal);
  for (const char* options : {"d", "p"}) {
    SCOPED_TRACE(std::string("option ") + options);
    const std::vector<Outcome> fresh = kltest::outcomes_in_child(
        [&] {
          if (!start(file, "fresh")) return std::string();
          edit();
          return solve(options);
        },
        kWatchdogSeconds);
    const std::vector<Outcome> restored = kltest::outcomes_in_child(
        [&] {
          if (!start(file, "qshare1b") || KLRESTORE(nullptr) != 0) return std::string();
          edit();
          return solve(options);
        },
        kWatchdogSeconds);
    ASSERT_EQ(fresh.size(), 1u) << "the fresh load hung, crashed or could not load";
    ASSERT_EQ(restored.size(), 1u) << "the restored run hung, crashed or could not restore";
    ASSERT_EQ(fresh[0].status, kOptimal);
    EXPECT_EQ(restored[0].status, kOptimal);
    EXPECT_NEAR(restored[0].objective, fresh[0].objective, 1e-8 * std::fabs(fresh[0].objective));
  }
}

}  // namespace
