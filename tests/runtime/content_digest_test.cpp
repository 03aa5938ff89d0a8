// The fingerprint of a file's content: the same bytes give the same
// fingerprint however they are handed over, and any change to the bytes,
// a zero byte among them too, gives another.
#include "runtime/content_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

uint64_t digest_in_pieces(const Bytes& bytes, size_t piece) {
  kl::ContentDigest d;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    d.add(bytes.data() + at, static_cast<int64_t>(n));
  }
  return d.value();
}

// A record of 4096 bytes: data at the front, the rest zero.
Bytes record_with_data(size_t data_bytes) {
  Bytes b(4096, 0);
  for (size_t k = 0; k < data_bytes; ++k) b[k] = static_cast<unsigned char>(k * 37 + 11);
  return b;
}

TEST(ContentDigest, TheSameBytesInAnyPiecesGiveTheSameFingerprint) {
  for (const size_t data : {size_t{0}, size_t{1}, size_t{13}, size_t{64}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE("data bytes " + std::to_string(data));
    const Bytes bytes = record_with_data(data);
    const uint64_t whole = digest_in_pieces(bytes, bytes.size());
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}})
      EXPECT_EQ(digest_in_pieces(bytes, piece), whole) << "pieces of " << piece;
    // A writer that hands over its data and says the rest is zero.
    for (const size_t given : {data, data + 5, size_t{4096}}) {
      if (given > bytes.size()) continue;
      kl::ContentDigest d;
      d.add(bytes.data(), static_cast<int64_t>(given), static_cast<int64_t>(bytes.size()));
      EXPECT_EQ(d.value(), whole) << given << " bytes given";
    }
    // Split inside a word, the first piece ending in zeros given as such.
    kl::ContentDigest split;
    split.add(bytes.data(), std::min<int64_t>(static_cast<int64_t>(data), 7), 7);
    split.add(bytes.data() + 7, static_cast<int64_t>(bytes.size()) - 7);
    EXPECT_EQ(split.value(), whole);
  }
}

// A saved state carries the fingerprints of its result files: a build that
// took the same bytes to another one would disown every file a state saved
// by an earlier build claims.
TEST(ContentDigest, TheFingerprintOfGivenBytesIsTheSameInEveryBuild) {
  EXPECT_EQ(digest_in_pieces(record_with_data(200), 4096), uint64_t{0xf5d121990d09d});
}

TEST(ContentDigest, EveryChangeGivesAnotherFingerprint) {
  const Bytes base = record_with_data(200);
  std::vector<std::pair<std::string, Bytes>> files = {{"as written", base}};
  const auto variant = [&](const std::string& what, auto&& change) {
    Bytes b = base;
    change(b);
    files.emplace_back(what, b);
  };
  variant("a byte of the data changed", [](Bytes& b) { b[17] ^= 1; });
  variant("a byte of the zero tail set", [](Bytes& b) { b[3000] = 1; });
  variant("the last byte set", [](Bytes& b) { b.back() = 1; });
  variant("a data word made zero", [](Bytes& b) { std::fill(b.begin() + 64, b.begin() + 72, 0); });
  variant("a data word moved into the tail", [](Bytes& b) {
    std::copy(b.begin() + 192, b.begin() + 200, b.begin() + 200);
    std::fill(b.begin() + 192, b.begin() + 200, 0);
  });
  variant("two words swapped", [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 8, b.begin() + 8); });
  variant("one zero byte more", [](Bytes& b) { b.push_back(0); });
  variant("one zero byte less", [](Bytes& b) { b.pop_back(); });
  variant("a record of zeros more", [](Bytes& b) { b.resize(b.size() + 4096, 0); });
  variant("empty", [](Bytes& b) { b.clear(); });
  std::set<uint64_t> seen;
  for (const auto& [what, bytes] : files) {
    const uint64_t v = digest_in_pieces(bytes, 4096);
    EXPECT_NE(v, 0u) << what;
    EXPECT_LT(v, uint64_t{1} << 52) << what;
    EXPECT_TRUE(seen.insert(v).second) << what << " has the fingerprint of another file";
  }
}

}  // namespace
