#include "runtime/content_digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kl {

namespace {

constexpr uint64_t kDigestMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kPlaceStep = 0x9e3779b97f4a7c15ULL;
constexpr uint64_t kWordMultiplier = 0xc2b2ae3d27d4eb4fULL;
constexpr uint64_t kHashMultiplier = 0x165667b19e3779f9ULL;
constexpr int64_t kWordBytes = 8;
constexpr int kBlockWords = 8;
constexpr int64_t kBlockBytes = kBlockWords * kWordBytes;

// Eight bytes as a little-endian word, whatever the host's order.
uint64_t word_at(const unsigned char* p) {
  uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

// One multiply-rotate-multiply step per word, one-to-one in the hash and
// in the word: two words at one place never fold alike, and nothing later
// folds a difference away. The word's place enters with it, since the zero
// words between words enter nothing. value() mixes the whole at the end.
void ContentDigest::fold(uint64_t word, uint64_t place) { fold_keyed(word, place * kPlaceStep); }

void ContentDigest::fold_keyed(uint64_t word, uint64_t place_key) {
  hash_ = std::rotl(hash_ + (word ^ place_key) * kWordMultiplier, 31) * kHashMultiplier;
}

void ContentDigest::add_byte(unsigned char byte) {
  partial_ |= static_cast<uint64_t>(byte) << (8 * (length_ % kWordBytes));
  ++length_;
  if (length_ % kWordBytes != 0) return;
  if (partial_ != 0) fold(partial_, length_ / kWordBytes - 1);
  partial_ = 0;
}

void ContentDigest::add(const void* data, int64_t data_bytes, int64_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  const int64_t data_end = std::clamp<int64_t>(data_bytes, 0, std::max<int64_t>(bytes, 0));
  int64_t at = 0;
  // Pieces of any size: bytes one at a time up to a word's start.
  for (; at < data_end && length_ % kWordBytes != 0; ++at) add_byte(p[at]);
  // Whole words, a block at a time: the stretches of zeros in a record
  // (its tail, and what a buffer held before) are passed over by block.
  for (; data_end - at >= kBlockBytes; at += kBlockBytes) {
    uint64_t w[kBlockWords];
    uint64_t any = 0;
    for (int k = 0; k < kBlockWords; ++k) {
      w[k] = word_at(p + at + k * kWordBytes);
      any |= w[k];
    }
    if (any != 0) {
      // The place's key steps on with the place (modulo 2^64 as a product).
      uint64_t place_key = (length_ / kWordBytes) * kPlaceStep;
      for (int k = 0; k < kBlockWords; ++k, place_key += kPlaceStep)
        if (w[k] != 0) fold_keyed(w[k], place_key);
    }
    length_ += kBlockBytes;
  }
  for (; data_end - at >= kWordBytes; at += kWordBytes) {
    const uint64_t w = word_at(p + at);
    if (w != 0) fold(w, length_ / kWordBytes);
    length_ += kWordBytes;
  }
  for (; at < data_end; ++at) add_byte(p[at]);
  for (; at < bytes && length_ % kWordBytes != 0; ++at) add_byte(0);
  // Whole zero words enter nothing but the length.
  const int64_t zero_words = std::max<int64_t>(bytes - at, 0) / kWordBytes;
  length_ += static_cast<uint64_t>(zero_words * kWordBytes);
  at += zero_words * kWordBytes;
  for (; at < bytes; ++at) add_byte(0);
}

uint64_t ContentDigest::value() const {
  ContentDigest whole = *this;
  if (whole.partial_ != 0) whole.fold(whole.partial_, whole.length_ / kWordBytes);
  // The length tells a file from one with zero bytes added.
  const uint64_t digest = scramble_bits(whole.hash_ ^ whole.length_) & kDigestMask;
  return digest == 0 ? 1 : digest;
}

}  // namespace kl
