#include "runtime/arrays.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define KLSOL_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KLSOL_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KLSOL_TEST_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kl {
namespace {

constexpr int32_t kId = 7;

class ArraysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_array_registry();
    fail_next_allocations(0);
  }
  void TearDown() override {
    fail_next_allocations(0);
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) free_problem_registry(slot);
    reset_array_registry();
  }

  static int32_t* words(void* block) { return static_cast<int32_t*>(block); }

  // A registered block of n words holding 1..n.
  static void fill_counting(void*& cell, int64_t n) {
    ASSERT_EQ(allocate_array(kId, cell, n), 0);
    for (int64_t k = 0; k < n; ++k) words(cell)[k] = static_cast<int32_t>(k + 1);
  }

  static void expect_counting(const void* block, int64_t n) {
    for (int64_t k = 0; k < n; ++k) EXPECT_EQ(static_cast<const int32_t*>(block)[k], k + 1) << "word " << k;
  }
};

TEST_F(ArraysTest, AllocationOfZeroWordsLeavesCellAndRegistryNull) {
  void* stale = &array_cells;
  array_registry[kId][1] = stale;
  EXPECT_EQ(allocate_array(kId, array_cells[kId], 0), 0);
  EXPECT_EQ(array_cells[kId], nullptr);
  EXPECT_EQ(get_registered_array(kId), nullptr);
}

TEST_F(ArraysTest, FreshBlockIsZeroedSizedAndRegisteredForTheCurrentSlot) {
  current_slot = 3;
  ASSERT_EQ(allocate_array(kId, array_cells[kId], 9), 0);
  ASSERT_NE(array_cells[kId], nullptr);
  EXPECT_EQ(block_words(array_cells[kId]), 9);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(words(array_cells[kId])[k], 0);
  EXPECT_EQ(array_registry[kId][3], array_cells[kId]);
  EXPECT_EQ(array_registry[kId][1], nullptr);
  EXPECT_EQ(get_registered_array(kId), array_cells[kId]);
}

// Large blocks released are kept and handed out again for the same size:
// whatever the earlier user wrote, in any page and at either end, must read
// as zero again, also after a large block grew in place.
TEST_F(ArraysTest, LargeBlockRequestedAgainIsZeroWherePreviouslyWritten) {
  constexpr int64_t kLarge = 3 * 1024 * 1024 / 4 + 5;  // above the mapping threshold, not page-aligned
  void*& cell = array_cells[kId];
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(allocate_array(kId, cell, kLarge), 0);
    for (int64_t k = 0; k < kLarge; k += 997) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
    ASSERT_EQ(words(cell)[kLarge - 1], 0);
    for (int64_t k = round; k < kLarge; k += 1024 + round) words(cell)[k] = -1;
    words(cell)[kLarge - 1] = 7;
    if (round == 1) {
      ASSERT_EQ(allocate_or_grow_array(kId, cell, 2 * kLarge), 0);
      for (int64_t k = kLarge; k < 2 * kLarge; k += 991) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
      words(cell)[2 * kLarge - 1] = 9;
      ASSERT_EQ(resize_array(kId, cell, kLarge), 0);
    }
    free_array(kId, cell);
  }
  ASSERT_EQ(allocate_array(kId, cell, kLarge), 0);
  for (int64_t k = 0; k < kLarge; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
  free_array(kId, cell);
  release_kept_mappings();
}

// A block filled whole may lie on huge pages; its mapping, kept when it is
// released, goes to the next request of its size (a dense block takes only
// a dense block's mapping): each user finds it zero-filled and whole,
// whatever the one before wrote.
TEST_F(ArraysTest, DenseAndPlainBlocksTakeEachOthersMappingsZeroFilled) {
  constexpr int64_t kLarge = 5 * 1024 * 1024 / 4 + 3;  // more than two huge pages, not page-aligned
  void*& cell = array_cells[kId];
  release_kept_mappings();
  for (const bool dense : {true, false, true, true, false}) {
    SCOPED_TRACE(dense ? "dense" : "plain");
    ASSERT_EQ(dense ? allocate_dense_array(kId, cell, kLarge) : allocate_array(kId, cell, kLarge), 0);
    EXPECT_EQ(get_registered_array(kId), cell);
    EXPECT_EQ(block_words(cell), kLarge);
    for (int64_t k = 0; k < kLarge; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
    for (int64_t k = 0; k < kLarge; ++k) words(cell)[k] = static_cast<int32_t>(k | 1);
    free_array(kId, cell);
  }
  release_kept_mappings();
}

// A mapping kept from small pages is not taken for huge ones (the pages
// it kept would split the huge pages they share), while a mapping kept from
// huge pages is, whether at its own size or resized, and then starts on a
// huge-page boundary; each is found zero-filled. Released through a block,
// the mapping is kept as it was asked for.
TEST_F(ArraysTest, HugePageRequestsTakeOnlyMappingsKeptFromHugePages) {
  if (!large_blocks_mapped()) GTEST_SKIP() << "blocks stay on the heap in this build";
  constexpr size_t kBytes = 2 * kHugePageBytes;
  const auto dirty = [](void* raw, size_t bytes) { std::memset(raw, 0x5a, bytes); };
  const auto zero = [](const void* raw, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(raw);
    for (size_t k = 0; k < bytes; k += 4093) ASSERT_EQ(p[k], 0) << "byte " << k;
    ASSERT_EQ(p[bytes - 1], 0);
  };
  release_kept_mappings();
  void* small = map_zero_pages(kBytes, false);
  ASSERT_NE(small, nullptr);
  dirty(small, kBytes);
  unmap_pages(small, kBytes, false);
  void* huge = map_zero_pages(kBytes, true);
  ASSERT_NE(huge, nullptr);
  EXPECT_NE(huge, small);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % kHugePageBytes, 0u);
  zero(huge, kBytes);
  dirty(huge, kBytes);
  unmap_pages(huge, kBytes, true);
  void* again = map_zero_pages(kBytes, true);
  EXPECT_EQ(again, huge);
  zero(again, kBytes);
  dirty(again, kBytes);
  unmap_pages(again, kBytes, true);
  void* grown = map_zero_pages(kBytes + kHugePageBytes, true);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % kHugePageBytes, 0u);
  zero(grown, kBytes + kHugePageBytes);
  unmap_pages(grown, kBytes + kHugePageBytes, true);
  void* plain = map_zero_pages(kBytes, false);
  EXPECT_EQ(plain, small);
  zero(plain, kBytes);
  unmap_pages(plain, kBytes, false);
  release_kept_mappings();

  constexpr int64_t kWords = 3 * 1024 * 1024 / 4 + 11;
  void*& cell = array_cells[kId];
  ASSERT_EQ(allocate_dense_array(kId, cell, kWords), 0);
  void* first = cell;
  for (int64_t k = 0; k < kWords; ++k) words(cell)[k] = -1;
  free_array(kId, cell);
  ASSERT_EQ(allocate_dense_array(kId, cell, kWords), 0);
  EXPECT_EQ(cell, first);
  for (int64_t k = 0; k < kWords; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
  free_array(kId, cell);
  release_kept_mappings();
}

// A large block that shrinks and grows again in its mapping: the words it
// gains back must read as zero, not as what stood there before the shrink.
TEST_F(ArraysTest, LargeBlockShrunkThenGrownIsZeroInTheWordsRegained) {
  constexpr int64_t kLarge = 3 * 1024 * 1024 / 4 + 5;
  constexpr int64_t kShrunk = kLarge - 300;  // the same last page
  void*& cell = array_cells[kId];
  ASSERT_EQ(allocate_array(kId, cell, kLarge), 0);
  for (int64_t k = kShrunk - 10; k < kLarge; ++k) words(cell)[k] = -1;
  ASSERT_EQ(resize_array(kId, cell, kShrunk), 0);
  ASSERT_EQ(allocate_or_grow_array(kId, cell, kLarge), 0);
  EXPECT_EQ(words(cell)[kShrunk - 1], -1);
  for (int64_t k = kShrunk; k < kLarge; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
  free_array(kId, cell);
  release_kept_mappings();
}

// A block a little short of a huge page, or of a whole number of them, is
// given whole ones as its mapping. A shrink within the last, or into it from
// a larger block, keeps the rest of that huge page mapped: the words a
// growth then hands back must read as zero, however far past the new last
// page they lie.
TEST_F(ArraysTest, BlockMadeUpToAHugePageIsZeroInTheWordsRegainedAfterAShrink) {
  constexpr int64_t kHugeWords = 2 * 1024 * 1024 / 4;
  const struct {
    const char* name;
    int64_t from;
    int64_t to;
  } cases[] = {
      {"within the huge page", kHugeWords - 20000, kHugeWords - 120000},
      {"from above into it", kHugeWords + 5000, kHugeWords - 70000},
      {"out of it onto small pages", kHugeWords - 20000, kHugeWords / 2},
      {"within the last of several", 3 * kHugeWords - 20000, 3 * kHugeWords - 120000},
      {"from above into the last of several", 2 * kHugeWords + 5000, 2 * kHugeWords - 70000},
      {"out of the last of several onto small pages", 2 * kHugeWords - 20000, kHugeWords + kHugeWords / 4},
      {"within a last one made up from past half", 2 * kHugeWords + kHugeWords * 3 / 5, 2 * kHugeWords + kHugeWords / 2 + 3000},
  };
  void*& cell = array_cells[kId];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool dense : {true, false}) {
      SCOPED_TRACE(dense ? "dense" : "plain");
      ASSERT_EQ(dense ? allocate_dense_array(kId, cell, c.from) : allocate_array(kId, cell, c.from), 0);
      for (int64_t k = 0; k < c.from; ++k) words(cell)[k] = -1;
      ASSERT_EQ(resize_array(kId, cell, c.to), 0);
      ASSERT_EQ(block_words(cell), c.to);
      ASSERT_EQ(allocate_or_grow_array(kId, cell, c.from), 0);
      for (int64_t k = 0; k < c.to; k += 1013) ASSERT_EQ(words(cell)[k], -1) << "word " << k;
      ASSERT_EQ(words(cell)[c.to - 1], -1);
      for (int64_t k = c.to; k < c.from; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
      free_array(kId, cell);
    }
  }
  release_kept_mappings();
}

// The eta file fills its large arrays from both ends. A fresh large block
// whose size is a whole number of pages, as the eta file's are, must take
// one page for its first words and one for its last: every page a tiny
// solve touches is a fault on a fresh page.
TEST_F(ArraysTest, LargeBlockOfWholePagesTouchesOnePageAtEachEnd) {
  constexpr int64_t kWords = 512 * 1024;  // 2 MB of words
  constexpr int64_t kEnd = 256;           // words written at each end
  constexpr uintptr_t kPage = 4096;
  release_kept_mappings();
  void*& cell = array_cells[kId];
  ASSERT_EQ(allocate_array(kId, cell, kWords), 0);
  for (int64_t k = 0; k < kEnd; ++k) {
    words(cell)[k] = 1;
    words(cell)[kWords - 1 - k] = 2;
  }
  if (large_blocks_mapped()) {
    const auto first = reinterpret_cast<uintptr_t>(cell) / kPage * kPage;
    const auto last = reinterpret_cast<uintptr_t>(&words(cell)[kWords - 1]) / kPage * kPage;
    std::vector<unsigned char> resident((last - first) / kPage + 1);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), last - first + kPage, resident.data()), 0);
    int touched = 0;
    for (const unsigned char page : resident) touched += page & 1;
    EXPECT_EQ(touched, 2);
  }
  EXPECT_EQ(words(cell)[kEnd], 0);
  EXPECT_EQ(words(cell)[kWords - 1 - kEnd], 0);
  free_array(kId, cell);
  release_kept_mappings();
}

// A phase gives its dead scratch back page by page when there is enough of
// it to be worth the system's work: the whole pages inside such a range read
// zero and leave memory, while the words that share a page with live data on
// either side of it keep their values. A smaller range stays as it is, in
// memory: giving it back would cost more than it saves.
TEST_F(ArraysTest, ScratchPagesGoBackOnlyFromTheSizeWorthReturning) {
  constexpr uintptr_t kPage = 4096;
  constexpr int64_t kWorthWords = static_cast<int64_t>(kReturnWorthBytes / 4);
  const struct {
    const char* name;
    int64_t words;
    bool returned;
  } cases[] = {
      {"a range past the size worth returning", kWorthWords + 4096 + 7, true},
      {"a range short of it", kWorthWords / 4 + 7, false},
  };
  void*& cell = array_cells[kId];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(allocate_array(kId, cell, c.words), 0);
    for (int64_t k = 0; k < c.words; ++k) words(cell)[k] = -1;
    int32_t* begin = words(cell) + 1000;
    int32_t* end = words(cell) + c.words - 1000;
    release_scratch_pages(begin, static_cast<size_t>(end - begin) * sizeof(int32_t));
    const auto first_page = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) / kPage * kPage;
    const auto last_page = reinterpret_cast<uintptr_t>(end) / kPage * kPage;
    ASSERT_LT(first_page, last_page);
    std::vector<unsigned char> resident((last_page - first_page) / kPage);
    if (large_blocks_mapped()) {
      ASSERT_EQ(mincore(reinterpret_cast<void*>(first_page), last_page - first_page, resident.data()), 0);
      for (const unsigned char page : resident) ASSERT_EQ(page & 1, c.returned ? 0 : 1);
    }
    for (int64_t k = 0; k < c.words; ++k) {
      const auto at = reinterpret_cast<uintptr_t>(words(cell) + k);
      const int32_t expected = c.returned && at >= first_page && at < last_page ? 0 : -1;
      ASSERT_EQ(words(cell)[k], expected) << "word " << k;
    }
    free_array(kId, cell);
  }
  release_kept_mappings();
}

// Mappings released together are kept, and the first of them taken again
// clears those beside it as well: whichever order they are taken in, and
// whether or not they lie side by side, each must read zero wherever any
// earlier user wrote, and a block of the registry taken from one too. Where
// the system has swap space, the pages not in memory are given back as
// well (a page out on swap holds its last user's words), but never those
// in memory, which the next user would fault in again.
TEST_F(ArraysTest, KeptMappingsReadZeroWhicheverOrderTheyAreTakenIn) {
  if (!large_blocks_mapped()) GTEST_SKIP() << "blocks stay on the heap in this build";
  const size_t sizes[] = {256 * 1024, 512 * 1024, kHugePageBytes + 64 * 1024};
  const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {1, 0, 2}};
  constexpr size_t kStride = 3 * 4096 + 17;
  const auto dirty = [](void* raw, size_t bytes) {
    auto* p = static_cast<unsigned char*>(raw);
    for (size_t k = 0; k < bytes; k += kStride) p[k] = 0x5a;
    p[bytes - 1] = 0x5a;
  };
  // Read before the bytes are: reading a page maps it.
  const auto written_pages_resident = [](void* raw, size_t bytes) {
    std::vector<unsigned char> resident(bytes / 4096);
    ASSERT_EQ(mincore(raw, bytes, resident.data()), 0);
    for (size_t k = 0; k < bytes; k += kStride) ASSERT_EQ(resident[k / 4096] & 1, 1) << "byte " << k;
  };
  const auto zero = [](const void* raw, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(raw);
    for (size_t k = 0; k < bytes; ++k) ASSERT_EQ(p[k], 0) << "byte " << k;
  };
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "with swap space" : "without swap space");
    assume_swap_space(swap);
    release_kept_mappings();
    void* taken[3];
    for (int k = 0; k < 3; ++k) {
      taken[k] = map_zero_pages(sizes[k]);
      ASSERT_NE(taken[k], nullptr);
      dirty(taken[k], sizes[k]);
    }
    const auto take = [&](int k) {
      taken[k] = map_zero_pages(sizes[k]);
      ASSERT_NE(taken[k], nullptr);
      written_pages_resident(taken[k], sizes[k]);
      zero(taken[k], sizes[k]);
      dirty(taken[k], sizes[k]);
    };
    for (const auto& order : orders) {
      SCOPED_TRACE("taken in the order " + std::to_string(order[0]) + std::to_string(order[1]) +
                   std::to_string(order[2]));
      for (int k = 0; k < 3; ++k) unmap_pages(taken[k], sizes[k]);
      for (const int k : order) take(k);
      // One given back and taken again while the others are in use.
      unmap_pages(taken[order[1]], sizes[order[1]]);
      take(order[1]);
    }
    for (int k = 0; k < 3; ++k) unmap_pages(taken[k], sizes[k]);
    void*& cell = array_cells[kId];
    const int64_t block_words = static_cast<int64_t>(sizes[1] / 4) - 64;
    ASSERT_EQ(allocate_array(kId, cell, block_words), 0);
    for (int64_t k = 0; k < block_words; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
    free_array(kId, cell);
  }
  release_kept_mappings();
}

// A scratch block comes as its last user left it (marked with ones at its
// ends where the build checks itself), and a plain block that takes its
// memory afterwards is zero-filled all the same, on the heap and mapped.
TEST_F(ArraysTest, ScratchBlocksComeUnclearedAndLeaveTheNextBlockZero) {
  void*& cell = array_cells[kId];
  for (const int64_t n : {int64_t{20 * 1024 / 4 + 3}, int64_t{3 * 1024 * 1024 / 4 + 5}}) {
    SCOPED_TRACE("words " + std::to_string(n));
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(allocate_scratch_array(kId, cell, n), 0);
      EXPECT_EQ(get_registered_array(kId), cell);
      if (scratch_blocks_marked()) {
        EXPECT_EQ(words(cell)[0], -1);
        EXPECT_EQ(words(cell)[n - 1], -1);
      }
      for (int64_t k = round; k < n; k += 577) words(cell)[k] = 0x5a5a;
      words(cell)[n - 1] = 0x5a5a;
      free_array(kId, cell);
      ASSERT_EQ(allocate_array(kId, cell, n), 0);
      for (int64_t k = 0; k < n; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
      free_array(kId, cell);
    }
  }
  release_kept_mappings();
}

// Blocks on the heap of the sizes a load releases and a solve takes again
// are kept and handed out again, zero-filled, whether a numbered array or
// the barrier's work space takes them; a size taken again while one is
// kept gets that one.
TEST_F(ArraysTest, HeapBlocksTakenAgainAreZeroFilled) {
  constexpr int64_t kWords = 20 * 1024 / 4 + 3;
  constexpr size_t kBytes = 40 * 1024 + 5;
  void*& cell = array_cells[kId];
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(allocate_array(kId, cell, kWords), 0);
    void* block = cell;
    for (int64_t k = 0; k < kWords; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
    for (int64_t k = 0; k < kWords; ++k) words(cell)[k] = -1;
    free_array(kId, cell);
    auto* work = static_cast<unsigned char*>(take_heap_memory(kBytes));
    ASSERT_NE(work, nullptr);
    for (size_t k = 0; k < kBytes; ++k) ASSERT_EQ(work[k], 0) << "byte " << k;
    std::memset(work, 0x5a, kBytes);
    give_back_heap_memory(work, kBytes);
    ASSERT_EQ(allocate_array(kId, cell, kWords), 0);
    if (large_blocks_mapped()) {
      EXPECT_EQ(cell, block);
    }
    for (int64_t k = 0; k < kWords; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
    free_array(kId, cell);
    if (round == 1) release_kept_mappings();
  }
  release_kept_mappings();
}

#ifdef KLSOL_TEST_ADDRESS_SANITIZER
// Element 0 of a one-based view is the last word of the block's header: a
// write there once turned a heap block into a "mapping" that its release then
// tried to unmap. The sanitizer's builds keep the header poisoned, for every
// way a block is made, grown, shrunk and moved, so such a write is caught.
TEST_F(ArraysTest, TheWordBelowABlockIsPoisonedWhileTheBlockIsHandedOut) {
  void*& cell = array_cells[kId];
  const auto below_is_poisoned = [&] {
    return __asan_address_is_poisoned(words(cell) - 1) && __asan_address_is_poisoned(words(cell) - 4);
  };
  for (const int64_t n : {int64_t{1}, int64_t{10}, int64_t{300 * 1024 + 3}}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(allocate_array(kId, cell, n), 0);
    EXPECT_TRUE(below_is_poisoned());
    EXPECT_EQ(block_words(cell), n);
    ASSERT_EQ(allocate_or_grow_array(kId, cell, 2 * n + 5), 0);
    EXPECT_TRUE(below_is_poisoned());
    EXPECT_EQ(block_words(cell), 2 * n + 5);
    ASSERT_EQ(resize_array(kId, cell, n), 0);
    EXPECT_TRUE(below_is_poisoned());
    EXPECT_EQ(block_words(cell), n);
    free_array(kId, cell);
  }
  ASSERT_EQ(allocate_array(kId, cell, 8), 0);
  fail_next_allocations(1);
  EXPECT_NE(allocate_or_grow_array(kId, cell, 100), 0);
  EXPECT_TRUE(below_is_poisoned());
  free_array(kId, cell);
  release_kept_mappings();
}
#endif

// Where large blocks stay on the heap (the address sanitizer's builds), a
// released one is kept for reuse: while kept it must stay poisoned, so that a
// stale pointer into it is still caught, and a block grown or shrunk through
// the kept ones keeps its words and reads zero in the rest.
TEST_F(ArraysTest, LargeHeapBlockKeptForReuseIsPoisonedUntilHandedOutAgain) {
  constexpr int64_t kLarge = 300 * 1024 + 3;
  void*& cell = array_cells[kId];
  ASSERT_EQ(allocate_array(kId, cell, kLarge), 0);
  int32_t* first = words(cell);
  first[0] = 5;
  first[kLarge - 1] = 6;
  free_array(kId, cell);
#ifdef KLSOL_TEST_ADDRESS_SANITIZER
  if (!large_blocks_mapped()) {
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    EXPECT_TRUE(__asan_address_is_poisoned(first + kLarge - 1));
  }
#endif
  ASSERT_EQ(allocate_array(kId, cell, kLarge), 0);
  EXPECT_EQ(words(cell)[0], 0);
  EXPECT_EQ(words(cell)[kLarge - 1], 0);
  words(cell)[kLarge - 1] = 7;
  ASSERT_EQ(allocate_or_grow_array(kId, cell, 2 * kLarge), 0);
  EXPECT_EQ(words(cell)[kLarge - 1], 7);
  for (int64_t k = kLarge; k < 2 * kLarge; ++k) ASSERT_EQ(words(cell)[k], 0) << "word " << k;
  words(cell)[2 * kLarge - 1] = 8;
  ASSERT_EQ(resize_array(kId, cell, kLarge), 0);
  EXPECT_EQ(words(cell)[kLarge - 1], 7);
  ASSERT_EQ(allocate_or_grow_array(kId, cell, 2 * kLarge), 0);
  EXPECT_EQ(words(cell)[2 * kLarge - 1], 0);
  free_array(kId, cell);
  release_kept_mappings();
}

TEST_F(ArraysTest, GrowKeepsContentsAndZeroesTheTailShrinkKeepsWhatFits) {
  void*& cell = array_cells[kId];
  fill_counting(cell, 10);
  ASSERT_EQ(allocate_or_grow_array(kId, cell, 20), 0);
  EXPECT_EQ(block_words(cell), 20);
  expect_counting(cell, 10);
  for (int k = 10; k < 20; ++k) EXPECT_EQ(words(cell)[k], 0) << "word " << k;
  EXPECT_EQ(get_registered_array(kId), cell);

  ASSERT_EQ(resize_array(kId, cell, 4), 0);
  EXPECT_EQ(block_words(cell), 4);
  expect_counting(cell, 4);

  ASSERT_EQ(allocate_or_grow_array(kId, cell, 0), 0);
  EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(get_registered_array(kId), nullptr);
}

TEST_F(ArraysTest, RefusedGrowthKeepsTheOldBlockInCellAndRegistry) {
  void*& cell = array_cells[kId];
  fill_counting(cell, 10);
  void* old = cell;

  fail_next_allocations(1);
  EXPECT_EQ(allocate_or_grow_array(kId, cell, 20), kId);
  EXPECT_EQ(cell, old);
  EXPECT_EQ(get_registered_array(kId), old);
  expect_counting(cell, 10);

  fail_next_allocations(1);
  EXPECT_EQ(resize_array(kId, cell, 20), kId);
  EXPECT_EQ(cell, old);
  EXPECT_EQ(get_registered_array(kId), old);
  EXPECT_EQ(block_words(cell), 10);
  expect_counting(cell, 10);
}

TEST_F(ArraysTest, ResizeOfANullCellAllocatesNothing) {
  void*& cell = array_cells[kId];
  EXPECT_EQ(resize_array(kId, cell, 5), 0);
  EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(get_registered_array(kId), nullptr);
}

TEST_F(ArraysTest, RefusedAllocationReturnsTheIdAndTheHookCountsRequests) {
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  fail_next_allocations(2);
  EXPECT_EQ(allocate_array(11, a, 4), 11);
  EXPECT_EQ(allocate_array(12, b, 4), 12);
  EXPECT_EQ(allocate_array(13, c, 4), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(array_registry[13][1], c);

  void* negative = nullptr;
  EXPECT_EQ(allocate_array(14, negative, -3), 14);
  EXPECT_EQ(negative, nullptr);
}

TEST_F(ArraysTest, KeepOldAllocationRegistersOnlyPositiveIds) {
  void* unregistered = nullptr;
  ASSERT_EQ(allocate_array_keep_old(0, unregistered, 3), 0);
  EXPECT_NE(unregistered, nullptr);
  for (int id = 0; id <= kMaxArrayId; ++id) EXPECT_NE(array_registry[id][1], unregistered);
  void* cell = unregistered;
  free_array(0, cell);
  EXPECT_EQ(cell, nullptr);
}

TEST_F(ArraysTest, GrowKeepSavedThenSwapsExchangeOldAndGrownBlocks) {
  void*& cell = array_cells[kId];
  fill_counting(cell, 6);
  void* old = cell;

  ASSERT_EQ(grow_array_keep_saved(kId, cell, 6, 4), 0);
  void* grown = cell;
  ASSERT_NE(grown, old);
  EXPECT_EQ(block_words(grown), 10);
  expect_counting(grown, 6);
  EXPECT_EQ(get_registered_array(kId), grown);
  EXPECT_EQ(saved_array_registry[kId][1], old);
  expect_counting(old, 6);

  words(grown)[0] = 100;
  swap_saved_array(kId, cell);
  EXPECT_EQ(cell, old);
  EXPECT_EQ(get_registered_array(kId), old);
  EXPECT_EQ(saved_array_registry[kId][1], grown);
  EXPECT_EQ(words(cell)[0], 1);

  swap_saved_array(kId, cell);
  EXPECT_EQ(cell, grown);
  EXPECT_EQ(saved_array_registry[kId][1], old);
  EXPECT_EQ(words(cell)[0], 100);
}

TEST_F(ArraysTest, RefusedGrowKeepSavedChangesNothing) {
  void*& cell = array_cells[kId];
  fill_counting(cell, 6);
  void* old = cell;
  void* parked = nullptr;
  ASSERT_EQ(allocate_array_keep_old(0, parked, 2), 0);
  saved_array_registry[kId][1] = parked;

  fail_next_allocations(1);
  EXPECT_EQ(grow_array_keep_saved(kId, cell, 6, 4), kId);
  EXPECT_EQ(cell, old);
  EXPECT_EQ(get_registered_array(kId), old);
  EXPECT_EQ(saved_array_registry[kId][1], parked);
  expect_counting(cell, 6);
}

TEST_F(ArraysTest, FreeProblemRegistryReleasesEachBlockOnceAndClearsTheSlot) {
  void* other_slot = nullptr;
  ASSERT_EQ(allocate_array(1, array_cells[1], 8), 0);
  ASSERT_EQ(grow_array_keep_saved(1, array_cells[1], 8, 8), 0);
  ASSERT_EQ(allocate_array(98, array_cells[98], 3), 0);
  // The same block in both tables, as a caller may leave it.
  saved_array_registry[98][1] = array_registry[98][1];

  current_slot = 2;
  ASSERT_EQ(allocate_array(1, other_slot, 5), 0);
  current_slot = 1;

  free_problem_registry(1);
  for (int id = 1; id <= kMaxArrayId; ++id) {
    EXPECT_EQ(array_registry[id][1], nullptr) << id;
    EXPECT_EQ(saved_array_registry[id][1], nullptr) << id;
    EXPECT_EQ(array_cells[id], nullptr) << id;
  }
  EXPECT_EQ(array_registry[1][2], other_slot);

  // Freeing a slot that is not current leaves the working cells alone.
  ASSERT_EQ(allocate_array(5, array_cells[5], 2), 0);
  free_problem_registry(2);
  EXPECT_EQ(array_registry[1][2], nullptr);
  EXPECT_NE(array_cells[5], nullptr);

  free_problem_registry(0);
  free_problem_registry(kSlotCount + 1);
}

TEST_F(ArraysTest, NoRegistryCellWhileNoSlotIsCurrent) {
  current_slot = 0;
  void* cell = nullptr;
  ASSERT_EQ(allocate_array(kId, cell, 4), 0);
  EXPECT_EQ(get_registered_array(kId), nullptr);
  for (int slot = 0; slot <= kSlotCount; ++slot) EXPECT_EQ(array_registry[kId][slot], nullptr);
  free_array(kId, cell);
  EXPECT_EQ(cell, nullptr);
}

}  // namespace
}  // namespace kl
