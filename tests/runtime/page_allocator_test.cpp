#include "runtime/page_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/arrays.h"

namespace kl {
namespace {

// Lists below, just short of (made up to a whole huge page), at and above
// the huge-page size (the last not a whole number of pages) are taken,
// written whole, grown and released in turn, each size twice: a list that
// takes a kept mapping, its own or one released dirty just before, must read
// as its values and zeros only, and growth must carry every value across to
// the new block.
TEST(PageAllocatorTest, ListsReadTheirOwnValuesAcrossReuseAndGrowth) {
  release_kept_mappings();
  constexpr size_t kHugeInts = kHugePageBytes / sizeof(int32_t);
  const size_t sizes[] = {kHugeInts / 2, kHugeInts / 8 * 7 + 3, kHugeInts, kHugeInts + 1, 3 * kHugeInts + 777};
  for (int round = 0; round < 2; ++round) {
    for (const size_t n : sizes) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(n) + " ints");
      if (large_blocks_mapped()) {
        // A mapping of the list's size, released dirty, is kept for it
        // (a list takes only a mapping that was on huge pages).
        void* raw = map_zero_pages(n * sizeof(int32_t), true);
        ASSERT_NE(raw, nullptr);
        std::memset(raw, 0xff, n * sizeof(int32_t));
        unmap_pages(raw, n * sizeof(int32_t), true);
      }
      PageVector<int32_t> list(n, 0);
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(list[k], 0) << "entry " << k;
      for (size_t k = 0; k < n; ++k) list[k] = static_cast<int32_t>(k * 3 + 1);
      list.push_back(-5);
      ASSERT_GT(list.capacity(), n);
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(list[k], static_cast<int32_t>(k * 3 + 1)) << "entry " << k;
      EXPECT_EQ(list[n], -5);
      PageVector<std::pair<uint64_t, int32_t>> pairs(n / 2 + 1);
      for (size_t k = 0; k < pairs.size(); ++k) ASSERT_EQ(pairs[k], (std::pair<uint64_t, int32_t>{0, 0}));
      pairs.back() = {~uint64_t{0}, 9};
      PageVector<std::pair<uint64_t, int32_t>> moved = std::move(pairs);
      EXPECT_EQ(moved.back().second, 9);
    }
  }
  release_kept_mappings();
}

}  // namespace
}  // namespace kl
