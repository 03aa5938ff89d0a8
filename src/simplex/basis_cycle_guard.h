// A simplex run's guard against going round for ever. It sees every basis
// change of the run (a digest of the basic set, kept up to date exchange by
// exchange) and every iteration:
//   - a repeat: the run comes back to a basic set it held before, in the
//     same phase, and the phase's measure is no better than it was then,
//     for the kTimesHeld-th time. The primal's measure is the objective in
//     phase 2 and the sum of infeasibilities in phase 1; the dual's is its
//     objective, which each of its steps raises or keeps. From
//     the same basis the engine takes the same steps, so it would go round
//     again: on badly scaled data a long step that entries too small to be
//     pivots push past their bounds, and the phase-1 step that takes it
//     back, make such a round of two bases;
//   - a stall (the primal's): ITCH iterations in a row that neither
//     improved the measure nor reached a basis not held before (steps that
//     change no basis, of the quadratic engine or bound flips, are counted
//     as iterations).
// Either is the engine's cue to take its next way out (the primal's
// PrimalEscape; the dual perturbs its costs once, and then hands the run to
// the primal); the record of bases held starts afresh after each.
#ifndef KLSOL_SIMPLEX_BASIS_CYCLE_GUARD_H
#define KLSOL_SIMPLEX_BASIS_CYCLE_GUARD_H

#include <cstdint>
#include <unordered_map>

#include "simplex/state_repeat_watch.h"

namespace kl {

enum class GuardedEngine : int32_t { kPrimal, kDual };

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

 private:
  // Bases kept: a round longer than this goes to the stall window.
  static constexpr size_t kKeptBases = size_t{1} << 16;
  // Times a basis must have been held before without progress: a run may
  // pass once more through a basis it held (a degenerate step back after a
  // refactorisation) and still end; a round goes on and on.
  static constexpr int32_t kTimesHeld = 2;
  struct Held {
    double measure;     // the best of the phase's measure when the basis was held
    int32_t times = 1;  // held since the measure last improved there
  };
  bool note_progress(bool new_basis);
  bool phase_one() const;
  double measure() const;
  uint64_t phase_key() const;

  GuardedEngine engine_;

  std::unordered_map<uint64_t, Held> held_;
  uint64_t digest_ = 0;
  double best_ = 0.0;
  bool best_phase_one_ = false;
  bool best_valid_ = false;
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
