#include "simplex/basis_cycle_guard.h"

#include <algorithm>
#include <cmath>

#include "factor/simplex_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/content_digest.h"
#include "runtime/controls.h"
#include "simplex/parametric.h"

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

// The low two bits of a held basis's word count its times.
constexpr uint64_t kTimesBits = 3;
// A table starts small, so that a short run pays for few slots.
constexpr size_t kFirstSlots = 64;


}  // namespace

// The primal's phase 1 has rows or columns beyond their bounds; the dual's
// reduced costs of the wrong sign.
bool BasisCycleGuard::phase_one() const {
  switch (engine_) {
    case GuardedEngine::kDual: return nnegdj > 0;
    case GuardedEngine::kParametric: return false;
    case GuardedEngine::kPrimal: break;
  }
  return ninf > 0;
}

// Lower is better: the dual raises its objective (in the orientation of a
// minimisation), the parametric analysis lambda.
double BasisCycleGuard::measure() const {
  if (engine_ == GuardedEngine::kDual) return -sense_factor * objval;
  if (engine_ == GuardedEngine::kParametric) return -parametric_value;
  return ninf > 0 ? suminf : sense_factor * objval;
}

uint64_t BasisCycleGuard::phase_key() const { return phase_one() ? 0x5bd1e9955bd1e995ULL : 0; }

void BasisCycleGuard::rebase() {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  digest_ = 0;
  if (header)
    for (int32_t i = 1; i <= nrow; ++i) digest_ ^= position_key(header[i]);
}

BasisCycleGuard::Held* BasisCycleGuard::HeldTable::find(uint64_t key) {
  if (count == 0) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t at = static_cast<size_t>(key >> 2) & mask;; at = (at + 1) & mask) {
    Held& slot = slots[at];
    if (slot.word == 0) return nullptr;
    if ((slot.word & ~kTimesBits) == key) return &slot;
  }
}

BasisCycleGuard::Held& BasisCycleGuard::HeldTable::insert(uint64_t key, double measure) {
  const size_t mask = slots.size() - 1;
  size_t at = static_cast<size_t>(key >> 2) & mask;
  while (slots[at].word != 0) at = (at + 1) & mask;
  ++count;
  slots[at] = Held{key | 1, measure};
  return slots[at];
}

void BasisCycleGuard::HeldTable::clear() {
  std::fill(slots.begin(), slots.end(), Held{});
  count = 0;
}

void BasisCycleGuard::restart() {
  recent_.clear();
  older_.clear();
  checkpoint_ = Held{};
  exchanges_ = 0;
  best_valid_[0] = best_valid_[1] = false;
  progress_itcnt_ = itcnt;
  stalled_ = false;
}

size_t BasisCycleGuard::footprint() const {
  return sizeof(*this) + (recent_.slots.capacity() + older_.slots.capacity()) * sizeof(Held);
}

bool BasisCycleGuard::note_progress(bool new_basis) {
  const double now = measure();
  const bool first_phase = phase_one();
  // Each phase's measure is held to its own best: a run that loses its
  // feasibility and regains it, round after round of bound flips at the
  // same values (scaled LP 80102), makes no progress by changing phase.
  const auto phase = static_cast<size_t>(first_phase ? 1 : 0);
  if (new_basis || !best_valid_[phase] || better(now, best_[phase])) {
    best_[phase] = now;
    best_valid_[phase] = true;
    progress_itcnt_ = itcnt;
  }
  // ITCH is the primal's window (3 rows' worth unless the caller set it);
  // a window below one iteration would stall every run.
  const int64_t window = std::max(icv(ic::ITCH), 1);
  stalled_ = static_cast<int64_t>(itcnt) - progress_itcnt_ > window;
  return stalled_;
}

bool BasisCycleGuard::held_again(Held& held, double now) {
  const uint64_t key = held.word & ~kTimesBits;
  if (better(now, held.measure)) {
    held.measure = now;
    held.word = key | 1;
    return false;
  }
  const uint64_t times = std::min((held.word & kTimesBits) + 1, kTimesBits);
  held.word = key | times;
  return times > static_cast<uint64_t>(kTimesHeld);
}

// Looks the basis up in both tables (one of the older turn is carried into
// the recent one, so that a basis held every so often stays seen) and
// records it in the recent one.
void BasisCycleGuard::record(uint64_t key, double now, bool& repeat, bool& held_before) {
  Held* held = recent_.find(key);
  Held carried;
  if (held == nullptr && older_.count != 0) {
    if (const Held* old = older_.find(key)) carried = *old;
  }
  if (held == nullptr) {
    if (2 * (recent_.count + 1) > recent_.slots.size()) {
      if (recent_.slots.size() < 2 * kWindow) {
        // Grown while every basis since the restart fits the window.
        HeldTable grown;
        grown.slots.assign(std::max(kFirstSlots, 2 * recent_.slots.size()), Held{});
        for (const Held& slot : recent_.slots)
          if (slot.word != 0) grown.insert(slot.word & ~kTimesBits, slot.measure).word = slot.word;
        recent_ = std::move(grown);
      } else {
        // The recent table holds kWindow bases: it becomes the older, and
        // the older's slots are reused for the next turn.
        std::swap(recent_, older_);
        if (recent_.slots.size() < 2 * kWindow) recent_.slots.assign(2 * kWindow, Held{});
        recent_.clear();
      }
    }
    if (carried.word == 0) {
      recent_.insert(key, now);
      held_before = false;
      return;
    }
    held = &recent_.insert(key, carried.measure);
    held->word = carried.word;
  }
  held_before = true;
  repeat = held_again(*held, now);
}

bool BasisCycleGuard::note_exchange(int32_t entering, int32_t leaving) {
  digest_ ^= position_key(entering) ^ position_key(leaving);
  ++exchanges_;
  const double now = measure();
  uint64_t key = (digest_ ^ phase_key()) & ~kTimesBits;
  if (key == 0) key = kTimesBits + 1;  // a word of 0 is an empty slot
  bool repeat = false;
  bool held_before = false;
  record(key, now, repeat, held_before);
  if (checkpoint_.word != 0 && (checkpoint_.word & ~kTimesBits) == key && held_again(checkpoint_, now)) repeat = true;
  if ((exchanges_ & (exchanges_ - 1)) == 0) checkpoint_ = Held{key | 1, now};
  note_progress(!held_before);
  return repeat;
}

bool BasisCycleGuard::note_iteration() { return note_progress(false); }

}  // namespace kl
