#include "simplex/state_repeat_watch.h"

#include <algorithm>
#include <bit>

#include "factor/simplex_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/content_digest.h"
#include "runtime/controls.h"

namespace kl {

namespace {

uint64_t combined(uint64_t digest, uint64_t value) { return scramble_bits(digest ^ (value + 0x9e3779b97f4a7c15ULL)); }

uint64_t state_digest() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  constexpr uint32_t kPlace = PS_BASIC | PS_AT_UPPER | PS_NONBASIC_BETWEEN | PS_MARK;
  uint64_t digest = static_cast<uint64_t>(nseq);
  for (int32_t p = 1; p <= nseq; ++p) {
    const uint32_t place = static_cast<uint32_t>(status[p]) & kPlace;
    digest = combined(digest, (static_cast<uint64_t>(p) << 32) | place);
    if ((place & (PS_BASIC | PS_NONBASIC_BETWEEN)) == PS_NONBASIC_BETWEEN && x) digest = combined(digest, std::bit_cast<uint64_t>(x[p]));
  }
  digest = combined(digest, std::bit_cast<uint64_t>(objval));
  digest = combined(digest, std::bit_cast<uint64_t>(suminf));
  digest = combined(digest, static_cast<uint64_t>(static_cast<uint32_t>(ninf)));
  // The updates since the invert decide when the factor is rebuilt, and a
  // rebuilt factor may send a round of rounding-made steps another way.
  digest = combined(digest, static_cast<uint64_t>(static_cast<uint32_t>(update_count)));
  // What the run prices and steps with besides: a raised BIGM, pure phase 1
  // or a perturbation sends it another way from the same point.
  digest = combined(digest, std::bit_cast<uint64_t>(dcv(dc::BIGM)));
  digest = combined(digest, std::bit_cast<uint64_t>(perturbation_size));
  digest = combined(digest, static_cast<uint64_t>(static_cast<uint32_t>(bigm_mode)));
  digest = combined(digest, static_cast<uint64_t>(static_cast<uint32_t>(shift_active)));
  return combined(digest, static_cast<uint64_t>(static_cast<uint32_t>(shift_count)));
}

}  // namespace

bool StateRepeatWatch::seen_before() {
  const uint64_t digest = state_digest();
  size_t times = 0;
  for (size_t k = 0; k < count_; ++k)
    if (recent_[k].digest == digest && recent_[k].itcnt != itcnt) ++times;
  const bool seen = times >= kTimesSeen;
  recent_[next_] = Seen{digest, itcnt};
  next_ = (next_ + 1) % kKept;
  count_ = std::min(count_ + 1, kKept);
  return seen;
}

}  // namespace kl
