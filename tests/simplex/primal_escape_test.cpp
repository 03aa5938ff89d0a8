// The primal's ways out once its guard sees it going round (a basis held
// again without progress, or ITCH iterations without progress or a new
// basis): the first keeps every entry of its columns for the rest of the
// run; the next perturbs the right-hand side while the perturbation may
// grow; without a perturbation the run ends unfinished, and the LP driver's
// judges settle the problem. Each case asserts the ways that ran.
//
// The LP stalls on purpose: columns boxed in [0, 1e-7] at cost -100, which
// the primal flips to their upper bounds one by one from a slack basis.
// Each flip gains 1e-5 against an objective of -1e5, which is no progress,
// and changes no basis: with ITCH 1, two such flips in a row are a stall.
#include <gtest/gtest.h>

#include <cstdint>

#include "klsol32.h"
#include "simplex/primal_state.h"
#include "simplex/small_lps.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

// min -1e4 y - 100 (x1 + ... + xn) with y <= 10 and x1 + ... + xn <= 10,
// each x in [0, 1e-7].
kltest::Problem tiny_flips(int32_t n) {
  kltest::Problem p;
  p.row_types = "LL";
  p.rhs = {10.0, 10.0};
  p.columns.push_back({{{0, 1.0}}, 0.0, kltest::kInf, -1e4});
  for (int32_t j = 0; j < n; ++j) p.columns.push_back({{{1, 1.0}}, 0.0, 1e-7, -100.0});
  return p;
}

// The lines the ways out print.
constexpr const char* kCarefulLine = "its steps now keep every entry";
constexpr const char* kRepeatLine = "it came back to a state it had left";

struct Case {
  const char* way;       // the last way out the run takes
  int32_t flips;         // columns to flip: 3 stall once, 20 twice
  int32_t perturbation;  // IPETRB
  bool perturbed;        // a perturbation for a repeat ran
  bool unfinished;       // a run ended unfinished on its repeat
};

class PrimalEscape : public kltest::LpSession {};

TEST_F(PrimalEscape, EachWayOutRunsInTurn) {
  const Case cases[] = {
      {"careful steps", 3, 1, false, false},
      {"perturbation", 20, 1, true, false},
      {"verdict", 20, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    ASSERT_EQ(load(tiny_flips(c.flips)), 0);
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_ICRASH, 0);
    KLSETICV(KLIC_ITCH, 1);
    KLSETICV(KLIC_IPETRB, c.perturbation);
    kl::primal_engine_stats = kl::PrimalEngineStats{};
    kltest::captured_lines().clear();
    ASSERT_EQ(KLMINIM("p"), 0);
    // Whichever way ran, the answer stands.
    EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
    EXPECT_NEAR(kltest::objective_value(), -1e5 - c.flips * 1e-5, 1e-6);
    const kl::PrimalEngineStats& stats = kl::primal_engine_stats;
    EXPECT_GE(stats.careful_runs, 1);
    EXPECT_TRUE(kltest::any_line_contains(kCarefulLine));
    EXPECT_EQ(stats.repeat_perturbations > 0, c.perturbed);
    EXPECT_EQ(stats.repeated_states > 0, c.unfinished);
    EXPECT_EQ(kltest::any_line_contains(kRepeatLine), c.unfinished);
  }
}

}  // namespace
