// The simplex runs' guard against going round: a basis held again without
// progress is a repeat only the third time, progress at it starts its count
// afresh, the phases are told apart, and a run that neither improves nor
// reaches a new basis for ITCH iterations has stalled. Its memory stays
// bounded over any number of exchanges, and it still sees a round after
// them, short or long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "factor/simplex_state.h"
#include "klsol32.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "simplex/basis_cycle_guard.h"
#include "simplex/small_lps.h"
#include "support/library_session.h"

namespace {

using namespace kl;

class BasisCycleGuardTest : public kltest::LpSession {
 protected:
  void SetUp() override {
    LpSession::SetUp();
    // A solved LP leaves a basis header of nrow positions for the digest.
    ASSERT_EQ(load(kltest::production()), 0);
    ASSERT_EQ(KLMAXIM("p"), 0);
    ninf = 0;
    suminf = 0.0;
    sense_factor = 1.0;
    objval = 10.0;
    itcnt = 100;
    guard.rebase();
  }
  // One iteration that exchanges `entering` for `leaving`.
  bool exchange(int32_t entering, int32_t leaving) {
    ++itcnt;
    return guard.note_exchange(entering, leaving);
  }
  BasisCycleGuard guard;
};

// Two bases in turn, A (in the header) and B = A - 1 + 4: back at A for the
// second time without progress is no repeat yet, the third time is.
TEST_F(BasisCycleGuardTest, ABasisHeldAThirdTimeWithoutProgressIsARepeat) {
  const int32_t leaving = int_array(ARR_BASIS_HEADER)[1];
  const int32_t entering = nseq;  // a position outside the header's
  ASSERT_NE(leaving, entering);
  EXPECT_FALSE(exchange(entering, leaving));  // B, first time
  EXPECT_FALSE(exchange(leaving, entering));  // A, first time as an exchange's end
  EXPECT_FALSE(exchange(entering, leaving));  // B, second time
  EXPECT_FALSE(exchange(leaving, entering));  // A, second time
  EXPECT_TRUE(exchange(entering, leaving));   // B, third time: a repeat
}

// Progress at a basis held before starts its count afresh: a run that
// comes back to a basis with a better objective has moved on. So does the
// other phase: a basis held in phase 1 and then in phase 2 is no repeat.
TEST_F(BasisCycleGuardTest, ProgressAndThePhaseStartTheCountAfresh) {
  const int32_t leaving = int_array(ARR_BASIS_HEADER)[1];
  const int32_t entering = nseq;
  for (int32_t round = 0; round < 6; ++round) {
    objval -= 1.0;  // a minimisation: falling is progress
    EXPECT_FALSE(exchange(entering, leaving)) << round;
    EXPECT_FALSE(exchange(leaving, entering)) << round;
  }
  guard.restart();
  ninf = 1;
  suminf = 1.0;
  for (int32_t round = 0; round < 2; ++round) {
    EXPECT_FALSE(exchange(entering, leaving)) << round;
    EXPECT_FALSE(exchange(leaving, entering)) << round;
  }
  ninf = 0;  // held twice in phase 1, now first in phase 2
  EXPECT_FALSE(exchange(entering, leaving));
}

// The dual's guard measures its objective, which its steps raise: a round
// of two bases whose objective rises each time is progress, one whose
// objective stays is a repeat the third time; its phase 1 is that of
// reduced costs of the wrong sign, not of infeasible rows.
TEST_F(BasisCycleGuardTest, TheDualsProgressIsARisingObjective) {
  BasisCycleGuard dual(GuardedEngine::kDual);
  dual.rebase();
  const int32_t leaving = int_array(ARR_BASIS_HEADER)[1];
  const int32_t entering = nseq;
  ninf = 3;  // rows still infeasible: the dual's phase 2 all the same
  nnegdj = 0;
  for (int32_t round = 0; round < 6; ++round) {
    objval += 1.0;
    EXPECT_FALSE(dual.note_exchange(entering, leaving)) << round;
    EXPECT_FALSE(dual.note_exchange(leaving, entering)) << round;
  }
  dual.restart();
  EXPECT_FALSE(dual.note_exchange(entering, leaving));
  EXPECT_FALSE(dual.note_exchange(leaving, entering));
  objval -= 5.0;  // falling is no progress for the dual
  EXPECT_FALSE(dual.note_exchange(entering, leaving));
  EXPECT_FALSE(dual.note_exchange(leaving, entering));
  nnegdj = 1;  // its phase 1: no repeat of the phase-2 bases
  EXPECT_FALSE(dual.note_exchange(entering, leaving));
  nnegdj = 0;
  EXPECT_TRUE(dual.note_exchange(entering, leaving));
}

// Steps that change no basis and improve nothing: stalled once ITCH of them
// have followed the last that made progress (the first step seen counts as
// such), not before; a new basis or progress ends the stall.
TEST_F(BasisCycleGuardTest, AStallIsItchIterationsWithoutProgressOrANewBasis) {
  icv(ic::ITCH) = 5;
  int32_t stalled_at = 0;
  for (int32_t k = 1; k <= 10 && stalled_at == 0; ++k) {
    ++itcnt;
    if (guard.note_iteration()) stalled_at = k;
  }
  EXPECT_EQ(stalled_at, 7);
  const int32_t leaving = int_array(ARR_BASIS_HEADER)[1];
  EXPECT_FALSE(exchange(nseq, leaving));
  EXPECT_FALSE(guard.stalled());
  objval -= 1.0;
  ++itcnt;
  EXPECT_FALSE(guard.note_iteration());
}

// Bound flips that take the run out of phase 2 and back, round after round
// at the same values, make no progress: each phase's measure is held to
// its own best, and the run stalls ITCH iterations after the last of them
// that improved, as a run in one phase does. A phase-2 objective better
// than any before in that phase is progress again.
TEST_F(BasisCycleGuardTest, LosingAndRegainingFeasibilityIsNoProgress) {
  icv(ic::ITCH) = 5;
  int32_t stalled_at = 0;
  for (int32_t k = 1; k <= 40 && stalled_at == 0; ++k) {
    ++itcnt;
    ninf = k % 2;
    suminf = ninf > 0 ? 3.0 : 0.0;
    objval = ninf > 0 ? 20.0 : 10.0;
    if (guard.note_iteration()) stalled_at = k;
  }
  EXPECT_GT(stalled_at, 0) << "a round in and out of phase 1 never stalled";
  EXPECT_LE(stalled_at, 8);
  guard.restart();
  ninf = 0;
  objval = 10.0;
  ++itcnt;
  EXPECT_FALSE(guard.note_iteration());
  for (int32_t k = 0; k < 4; ++k) {
    ninf = 1;
    suminf = 3.0;
    ++itcnt;
    EXPECT_FALSE(guard.note_iteration()) << k;
    ninf = 0;
    objval -= 1.0;  // each return to phase 2 better than the last
    ++itcnt;
    EXPECT_FALSE(guard.note_iteration()) << k;
  }
}

// A round of `length` exchanges (an even number) from the basis the guard
// stands at: positions first..first+length/2-1 enter for those after them,
// then leave again in turn. Each basis of the round is new to it. True when
// the guard called one a repeat.
bool go_round(BasisCycleGuard& guard, int32_t first, int32_t length) {
  bool repeat = false;
  const int32_t half = length / 2;
  for (int32_t k = 0; k < half; ++k) {
    ++itcnt;
    repeat = guard.note_exchange(first + k, first + half + k) || repeat;
  }
  for (int32_t k = 0; k < half; ++k) {
    ++itcnt;
    repeat = guard.note_exchange(first + half + k, first + k) || repeat;
  }
  return repeat;
}

// A walk through `count` bases, each new, none of them held again.
void walk(BasisCycleGuard& guard, int32_t first, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    ++itcnt;
    ASSERT_FALSE(guard.note_exchange(first + k + 1, first + k)) << k;
  }
}

// A million exchanges through new bases, as a long run makes: the guard's
// memory stays within its bound (a history of them would take tens of
// megabytes), and a round of two bases after them is still a repeat: the
// basis it starts from, held at the end of the walk, on its third time.
TEST_F(BasisCycleGuardTest, MemoryStaysBoundedOverAMillionExchanges) {
  constexpr size_t kBound = 64 * BasisCycleGuard::kWindow + 1024;
  size_t largest = guard.footprint();
  for (int32_t k = 0; k < 1000000; ++k) {
    ++itcnt;
    objval -= 1.0;  // progress, as a long run makes
    ASSERT_FALSE(guard.note_exchange(2 * k + 1000001, 2 * k + 1000000)) << k;
    if (k % 1024 == 0) largest = std::max(largest, guard.footprint());
  }
  largest = std::max(largest, guard.footprint());
  EXPECT_LE(largest, kBound);
  EXPECT_GE(largest, 16 * BasisCycleGuard::kWindow);  // the window is held
  EXPECT_FALSE(go_round(guard, 10, 2));
  EXPECT_TRUE(go_round(guard, 10, 2));
}

// Rounds against the window, after a long walk: one of the window's length
// is seen by the tables on its second pass (its start, held at the end of
// the walk, is then held a third time); one of three windows goes past
// them and is seen by the checkpoint basis within the bound the header
// gives, 3 max(s, 2L) exchanges since the restart.
TEST_F(BasisCycleGuardTest, RoundsLongerThanTheWindowAreSeenAfterALongRun) {
  struct Case {
    int32_t walked, length;
  } cases[] = {{100000, static_cast<int32_t>(BasisCycleGuard::kWindow)},
               {100000, static_cast<int32_t>(3 * BasisCycleGuard::kWindow)},
               {10, static_cast<int32_t>(3 * BasisCycleGuard::kWindow)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    guard.restart();
    walk(guard, 5000000, c.walked);
    int64_t exchanges = c.walked;
    int32_t passes = 0;
    bool seen = false;
    while (!seen && passes < 100) {
      seen = go_round(guard, 10, c.length);
      exchanges += c.length;
      ++passes;
    }
    EXPECT_TRUE(seen);
    if (c.length <= static_cast<int32_t>(BasisCycleGuard::kWindow)) {
      EXPECT_EQ(passes, 2);
    }
    EXPECT_LE(exchanges, 3 * std::max<int64_t>(c.walked, 2 * c.length) + c.length);
  }
}

}  // namespace
