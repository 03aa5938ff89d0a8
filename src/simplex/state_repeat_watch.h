// A run that comes back to a state it has already been in. The engines are
// deterministic: from the same basis, the same non-basic values and the same
// objective and infeasibility they take the same steps again, so a run that
// returns there has made no progress since and never will. The watch keeps
// a digest of the last few states a run reported at its checkpoints
// (returns for refactorisation, perturbations removed); a repeat is the
// run's cue to give up its way of going on.
#ifndef KLSOL_SIMPLEX_STATE_REPEAT_WATCH_H
#define KLSOL_SIMPLEX_STATE_REPEAT_WATCH_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace kl {

class StateRepeatWatch {
 public:
  // Records the state of the loaded problem's run as it stands: the status
  // bits of every position that say where it sits (basic, at upper, held
  // at a value, and that value; rejected), objval, ninf and suminf, the
  // updates since the invert, and BIGM, the phase-1 mode and the
  // perturbation in force. True when the
  // same state was recorded kTimesSeen times since the last clear, at other
  // iteration counts: two checkpoints with no iteration between them (a
  // refactorisation after a removal) see one state twice.
  bool seen_before();
  void clear() {
    count_ = 0;
    next_ = 0;
  }

 private:
  // States kept: a cycle longer than this many checkpoints goes unseen.
  static constexpr size_t kKept = 16;
  // Times a state must have been seen before: the first return may still
  // take another way, as the bookkeeping of a run (the shift removals'
  // record of progress, the stall count) has moved on since.
  static constexpr size_t kTimesSeen = 2;
  struct Seen {
    uint64_t digest = 0;
    int32_t itcnt = 0;
  };
  std::array<Seen, kKept> recent_{};
  size_t count_ = 0;
  size_t next_ = 0;
};

}  // namespace kl

#endif
