// The simplex runs' guard against going round: a basis held again without
// progress is a repeat only the third time, progress at it starts its count
// afresh, the phases are told apart, and a run that neither improves nor
// reaches a new basis for ITCH iterations has stalled.
#include <gtest/gtest.h>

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

}  // namespace
