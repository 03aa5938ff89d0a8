#include "simplex/basis_cycle_guard.h"

#include <algorithm>
#include <cmath>

#include "factor/simplex_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/content_digest.h"
#include "runtime/controls.h"

namespace kl {

namespace {

// A measure better by at most this share of its size is the same: the
// values a round of rounding-made steps comes back with differ in their
// last digits only.
constexpr double kProgressShare = 1e-9;

// Each position gets a key whose bits all depend on it, so that the
// exclusive-or of the keys of a basic set tells sets apart.
uint64_t position_key(int32_t p) {
  return scramble_bits(static_cast<uint64_t>(static_cast<uint32_t>(p)) * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL);
}

bool better(double now, double then) { return now < then - kProgressShare * std::max(1.0, std::fabs(then)); }

}  // namespace

// The primal's phase 1 has rows or columns beyond their bounds; the dual's
// reduced costs of the wrong sign.
bool BasisCycleGuard::phase_one() const { return engine_ == GuardedEngine::kDual ? nnegdj > 0 : ninf > 0; }

// Lower is better: the dual raises its objective (in the orientation of a
// minimisation).
double BasisCycleGuard::measure() const {
  if (engine_ == GuardedEngine::kDual) return -sense_factor * objval;
  return ninf > 0 ? suminf : sense_factor * objval;
}

uint64_t BasisCycleGuard::phase_key() const { return phase_one() ? 0x5bd1e9955bd1e995ULL : 0; }

void BasisCycleGuard::rebase() {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  digest_ = 0;
  if (header)
    for (int32_t i = 1; i <= nrow; ++i) digest_ ^= position_key(header[i]);
}

void BasisCycleGuard::restart() {
  held_.clear();
  best_valid_ = false;
  progress_itcnt_ = itcnt;
  stalled_ = false;
}

bool BasisCycleGuard::note_progress(bool new_basis) {
  const double now = measure();
  const bool first_phase = phase_one();
  if (new_basis || !best_valid_ || first_phase != best_phase_one_ || better(now, best_)) {
    best_ = now;
    best_phase_one_ = first_phase;
    best_valid_ = true;
    progress_itcnt_ = itcnt;
  }
  // ITCH is the primal's window (3 rows' worth unless the caller set it);
  // a window below one iteration would stall every run.
  const int64_t window = std::max(icv(ic::ITCH), 1);
  stalled_ = static_cast<int64_t>(itcnt) - progress_itcnt_ > window;
  return stalled_;
}

bool BasisCycleGuard::note_exchange(int32_t entering, int32_t leaving) {
  digest_ ^= position_key(entering) ^ position_key(leaving);
  if (held_.size() >= kKeptBases) held_.clear();
  const double now = measure();
  const auto [at, inserted] = held_.try_emplace(digest_ ^ phase_key(), Held{now});
  bool repeat = false;
  if (!inserted) {
    Held& held = at->second;
    if (better(now, held.measure)) {
      held.measure = now;
      held.times = 1;
    } else {
      repeat = ++held.times > kTimesHeld;
    }
  }
  note_progress(inserted);
  return repeat;
}

bool BasisCycleGuard::note_iteration() { return note_progress(false); }

}  // namespace kl
