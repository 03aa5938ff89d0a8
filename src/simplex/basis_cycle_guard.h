// A simplex run's guard against going round for ever. It sees every basis
// change of the run (a digest of the basic set, kept up to date exchange by
// exchange) and every iteration:
//   - a repeat: the run comes back to a basic set it held before, in the
//     same phase, and the phase's measure is no better than it was then,
//     for the kTimesHeld-th time. The primal's measure is the objective in
//     phase 2 and the sum of infeasibilities in phase 1; the dual's is its
//     objective, which each of its steps raises or keeps; the parametric
//     analysis's is lambda, which each breakpoint raises or keeps. From
//     the same basis the engine takes the same steps, so it would go round
//     again: on badly scaled data a long step that entries too small to be
//     pivots push past their bounds, and the phase-1 step that takes it
//     back, make such a round of two bases;
//   - a stall (the primal's): ITCH iterations in a row that neither
//     improved the measure nor reached a basis not held within the window
//     below (steps that change no basis, of the quadratic engine or bound
//     flips, are counted as iterations). Each phase's measure is held to
//     its own best: a change of phase is no progress, or bound flips that
//     lose feasibility and regain it would go on for ever.
// Either is the engine's cue to take its next way out (the primal's: its
// steps keep every entry, then the state repeat's perturbation, then the
// run ends unfinished; the dual perturbs its costs once, and then hands the
// run to the primal; the parametric analysis ends); the record of bases
// held starts afresh after each.
//
// The guard's memory does not grow with the run. Every basis since the
// restart is kept until kWindow of them are, and from then on at least the
// last kWindow exchanges' (two tables in turn, each of kWindow): any round
// of up to kWindow exchanges is seen on its third pass, whatever the run's
// length. The rounds met on real data are of a few bases; a longer one is
// caught by a checkpoint basis, set afresh after 1, 2, 4, 8, ... exchanges
// since the restart, at a compare an exchange: a round of L exchanges that
// began after s of them is seen by the 3 max(s, 2L)-th.
#ifndef KLSOL_SIMPLEX_BASIS_CYCLE_GUARD_H
#define KLSOL_SIMPLEX_BASIS_CYCLE_GUARD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simplex/state_repeat_watch.h"

namespace kl {

enum class GuardedEngine : int32_t { kPrimal, kDual, kParametric };

class BasisCycleGuard {
 public:
  explicit BasisCycleGuard(GuardedEngine engine = GuardedEngine::kPrimal) : engine_(engine) {}
  // The record of bases held, and of progress, cleared: after a way out
  // the run is judged afresh.
  void restart();
  // The digest taken from the basis header as it stands: at the start of
  // every engine pass, once the factor (and the header) is current.
  void rebase();
  // `entering` took the place of `leaving` in the basic set (positions),
  // the header already following.
  // True when the run is back at a basic set it held before without
  // progress since.
  bool note_exchange(int32_t entering, int32_t leaving);
  // An iteration that changed no basis (a bound flip, a step of the
  // quadratic engine over the variables held between their bounds): true
  // when the run has stalled.
  bool note_iteration();
  // After an exchange: true when the run has stalled.
  bool stalled() const { return stalled_; }

 // Bytes the guard holds now: bounded by some 64 kWindow whatever the run.
  size_t footprint() const;

  // Exchanges of a round the tables always see.
  static constexpr size_t kWindow = size_t{1} << 12;

 private:
  // Times a basis must have been held before without progress: a run may
  // pass once more through a basis it held (a degenerate step back after a
  // refactorisation) and still end; a round goes on and on.
  static constexpr int32_t kTimesHeld = 2;
  // A basis held: its digest (the phase folded in) in the bits above the
  // low two, which count the times it was held since the measure last
  // improved there (1 to 3; a word of 0 is an empty slot), and the best of
  // the phase's measure when it was held.
  struct Held {
    uint64_t word = 0;
    double measure = 0.0;
  };
  // Open addressing, at most half full; grown while under kWindow bases.
  struct HeldTable {
    std::vector<Held> slots;
    size_t count = 0;
    Held* find(uint64_t key);
    Held& insert(uint64_t key, double measure);  // key not yet held
    void clear();
  };
  // A repeat at `held` (its times counted up, or afresh after progress).
  bool held_again(Held& held, double now);
  void record(uint64_t key, double now, bool& repeat, bool& held_before);
  bool note_progress(bool new_basis);
  bool phase_one() const;
  double measure() const;
  uint64_t phase_key() const;

  GuardedEngine engine_;

  HeldTable recent_;  // the bases held since the last turn
  HeldTable older_;   // those of the turn before, once recent_ reached kWindow
  Held checkpoint_;
  uint64_t exchanges_ = 0;  // since the restart
  uint64_t digest_ = 0;
  // The best measure of phase 2 [0] and of phase 1 [1] since the restart.
  double best_[2] = {0.0, 0.0};
  bool best_valid_[2] = {false, false};
  int32_t progress_itcnt_ = 0;
  bool stalled_ = false;
};

// What one primal run keeps between its engine passes to tell that it is
// going round: the states at its refactorisations and shift removals, and
// the guard above.
struct PrimalRunWatch {
  StateRepeatWatch states;
  BasisCycleGuard bases;
  // ZTETA as the caller left it, once the run's steps keep every entry
  // (primal_careful_steps); negative before.
  double kept_drop_tolerance = -1.0;
};

}  // namespace kl

#endif
