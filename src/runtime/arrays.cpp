// The array registry: blocks of 4-byte words with a hidden size header, and
// the per-slot tables that record which block belongs to which array id.
#include "runtime/arrays.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <sys/sysinfo.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace kl {

int32_t current_slot = 1;
void* array_cells[kMaxArrayId + 1];
void* array_registry[kMaxArrayId + 1][kSlotCount + 1];
void* saved_array_registry[kMaxArrayId + 1][kSlotCount + 1];
void* slot_save_buffer[kSlotCount + 1] = {};

namespace {

constexpr int64_t kWordBytes = 4;
// The header keeps the payload 16-byte aligned, so a block can hold doubles
// and be read with vector loads.
constexpr size_t kHeaderBytes = 16;
constexpr int64_t kMaxWords = static_cast<int64_t>((SIZE_MAX - kHeaderBytes) / kWordBytes);

int32_t failing_requests = 0;

// Large blocks come straight from the system as fresh zero pages: a freed
// large block that the C heap kept would otherwise be cleared word by word
// on every reuse, and the factor's blocks are released and requested again
// on every change of the row count. Only the pages a solve touches cost
// anything then. From 64 KB on: the presolve's copies of the matrix carry
// a reserve for fill-in that is mostly never written, and clearing it on
// the heap faulted in every page of it. The sanitizers track heap blocks only, so they keep the
// heap for every size.
#if defined(__SANITIZE_ADDRESS__)
#define KLSOL_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KLSOL_HEAP_ONLY 1
#endif
#endif
#ifdef KLSOL_HEAP_ONLY
constexpr size_t kMappedBlockBytes = SIZE_MAX;
#else
constexpr size_t kMappedBlockBytes = size_t{64} * 1024;
#endif
constexpr bool kEveryBlockOnHeap = kMappedBlockBytes == SIZE_MAX;

struct BlockHeader {
  int64_t words;
  // 0 for a heap block; for a mapping of its own, 1 + the header's offset
  // from the start of the mapping, plus kMappedHuge when the block asked for
  // huge pages.
  int64_t mapped;
};
constexpr int64_t kMappedHuge = int64_t{1} << 40;
static_assert(sizeof(BlockHeader) <= kHeaderBytes);

BlockHeader* header_of(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderBytes);
}
const BlockHeader* header_of(const void* block) {
  return reinterpret_cast<const BlockHeader*>(static_cast<const unsigned char*>(block) - kHeaderBytes);
}

// The header sits right below element 1 of a one-based view, so a write to
// element 0 lands in it; the sanitizer cannot see that, since the header
// belongs to the allocation. So the header stays poisoned while the block is
// handed out and is opened only here.
BlockHeader read_header(const void* block) {
  const BlockHeader* header = header_of(block);
  ASAN_UNPOISON_MEMORY_REGION(header, sizeof(BlockHeader));
  const BlockHeader copy = *header;
  ASAN_POISON_MEMORY_REGION(header, sizeof(BlockHeader));
  return copy;
}
void write_header(void* header, int64_t words, int64_t mapped) {
  ASAN_UNPOISON_MEMORY_REGION(header, sizeof(BlockHeader));
  *static_cast<BlockHeader*>(header) = BlockHeader{words, mapped};
  ASAN_POISON_MEMORY_REGION(header, sizeof(BlockHeader));
}
// Opens the header before the block's memory goes back to the heap.
void open_header(void* block) { ASAN_UNPOISON_MEMORY_REGION(header_of(block), sizeof(BlockHeader)); }
void* payload_of(void* raw) { return static_cast<unsigned char*>(raw) + kHeaderBytes; }

bool request_refused(int64_t words) {
  if (words <= 0 || words > kMaxWords) return true;
  if (failing_requests > 0) {
    --failing_requests;
    return true;
  }
  return false;
}

size_t bytes_for(int64_t words) { return kHeaderBytes + static_cast<size_t>(words) * kWordBytes; }

// Released mappings kept for the next request of the same size: the factor
// releases and requests its blocks of one size again around every presolve
// and postsolve, and a fresh mapping costs its address-space set-up, page
// tables and a fault per page touched each time. A kept mapping is cleared
// when it is taken again, and only in the pages some earlier user touched.
// Its pages stay in place until the shutdown gives them back: given back at
// every release, the next solve would fault them in again.
struct KeptMapping {
  void* raw = nullptr;
  size_t bytes = 0;
  // Its last user asked for huge pages. A mapping that lay on small pages
  // keeps them where it was touched, and the rest of each huge page they
  // share then faults page by page: a block that asks for huge pages takes
  // only a mapping that had them. A mapping of a huge page or more carries
  // the advice that matches (see fresh_mapping), so one taken again for the
  // same kind needs no advice.
  bool huge = false;
  // Zero throughout: cleared since its release, with a neighbour's.
  bool clean = false;
};
constexpr int kKeptMappings = 48;
constexpr size_t kKeptBytesLimit = size_t{64} * 1024 * 1024;
constexpr size_t kPageBytes = 4096;
constexpr size_t kClearedWholeBytes = size_t{128} * 1024;
KeptMapping kept_mappings[kKeptMappings];
size_t kept_bytes = 0;

size_t mapping_bytes(size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// Whether the system has swap space (read at start-up; assumed when it
// cannot be told): a page of a kept mapping pushed out to it reads as not
// resident, yet holds what its last user wrote.
bool swap_space = true;

// Zeroes the pages of a kept mapping that are in memory; the others read as
// zero already, but for pages out on swap space: every run of pages not in
// memory then goes back to the system, which costs no flush of address
// translations, as none of them has one. Without the residency list the
// whole mapping is cleared.
void clear_resident_pages(void* raw, size_t bytes) {
  auto* base = static_cast<unsigned char*>(raw);
  // A small run is cleared whole: the residency query is a system call that
  // costs more than clearing a few dozen pages that stay in memory anyway.
  if (bytes <= kClearedWholeBytes) {
    std::memset(base, 0, bytes);
    return;
  }
  const size_t pages = bytes / kPageBytes;
  std::vector<unsigned char> resident;
  try {
    resident.resize(pages);
  } catch (const std::bad_alloc&) {
    std::memset(base, 0, bytes);
    return;
  }
  if (mincore(raw, bytes, resident.data()) != 0) {
    std::memset(base, 0, bytes);
    return;
  }
  for (size_t p = 0; p < pages; ++p) {
    if ((resident[p] & 1) != 0) std::memset(base + p * kPageBytes, 0, kPageBytes);
  }
  if (!swap_space) return;
  for (size_t p = 0; p < pages;) {
    size_t end = p;
    while (end < pages && (resident[end] & 1) == 0) ++end;
    if (end > p) madvise(base + p * kPageBytes, (end - p) * kPageBytes, MADV_DONTNEED);
    p = end + 1;
  }
}

// Clears a kept mapping, and with it every kept mapping not yet cleared
// that adjoins it on either side: the factor releases its blocks together
// and takes them again together, and mappings made one after another lie
// side by side, so one residency query serves them all where one each
// cost a system call per block and solve.
void clear_kept_run(const KeptMapping& taken) {
  if (taken.clean) return;
  auto* begin = static_cast<unsigned char*>(taken.raw);
  auto* end = begin + taken.bytes;
  for (bool grew = true; grew;) {
    grew = false;
    for (const KeptMapping& kept : kept_mappings) {
      if (kept.raw == nullptr || kept.clean) continue;
      auto* raw = static_cast<unsigned char*>(kept.raw);
      if (raw == end) {
        end += kept.bytes;
        grew = true;
      } else if (raw + kept.bytes == begin) {
        begin = raw;
        grew = true;
      }
    }
  }
  clear_resident_pages(begin, static_cast<size_t>(end - begin));
  for (KeptMapping& kept : kept_mappings) {
    auto* raw = static_cast<unsigned char*>(kept.raw);
    if (raw != nullptr && raw >= begin && raw < end) kept.clean = true;
  }
}

void* map_pages(size_t bytes) {
  void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return raw == MAP_FAILED ? nullptr : raw;
}

// Whether the mapping's pages may be huge pages. Only blocks their users
// fill whole ask for them: one written word of a huge page costs the whole
// page, and the eta file, the presolve's undo stack and its fill-in reserve
// are mostly never written.
void advise_huge_pages(void* raw, size_t bytes, bool huge) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  madvise(raw, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)raw;
  (void)bytes;
  (void)huge;
#endif
}

// The first huge-page boundary in a mapping of bytes + kHugePageBytes at
// raw; the mapping before it and after its bytes is given back.
unsigned char* trim_to_huge_page_boundary(void* raw, size_t bytes) {
  auto* start = static_cast<unsigned char*>(raw);
  auto* aligned = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1) /
                                                   kHugePageBytes * kHugePageBytes);
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  unsigned char* end = start + bytes + kHugePageBytes;
  if (end > aligned + bytes) munmap(aligned + bytes, static_cast<size_t>(end - (aligned + bytes)));
  return aligned;
}

// A mapping of huge pages starts on a huge-page boundary.
void* map_huge_pages(size_t bytes) {
  void* raw = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return map_pages(bytes);
  return trim_to_huge_page_boundary(raw, bytes);
}

// A new mapping; from a huge page on it is advised for its kind at once, so
// that its advice follows from its kind when it is kept and taken again.
void* fresh_mapping(size_t bytes, bool huge) {
  void* raw = huge ? map_huge_pages(bytes) : map_pages(bytes);
  if (raw != nullptr && bytes >= kHugePageBytes) advise_huge_pages(raw, bytes, huge);
  return raw;
}

// A kept mapping taken again for huge pages is moved, pages and all, to a
// huge-page boundary: one that lay on small pages, or that the system moved
// when it grew, may start anywhere, and then none of it is ever a huge page.
// The mapping stays where it is when it cannot be moved.
void* move_to_huge_page_boundary(void* raw, size_t bytes) {
  if (reinterpret_cast<uintptr_t>(raw) % kHugePageBytes == 0) return raw;
  void* room = mmap(nullptr, bytes + kHugePageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return raw;
  unsigned char* aligned = trim_to_huge_page_boundary(room, bytes);
  void* moved = mremap(raw, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, aligned);
  if (moved == MAP_FAILED) {
    munmap(aligned, bytes);
    return raw;
  }
  return moved;
}

}  // namespace

bool large_blocks_mapped() { return kMappedBlockBytes != SIZE_MAX; }

void* map_zero_pages(size_t bytes, bool huge, bool cleared) {
  bytes = mapping_bytes(bytes);
  huge = huge && bytes >= kHugePageBytes;
  for (KeptMapping& kept : kept_mappings) {
    if (kept.raw != nullptr && kept.bytes == bytes && (kept.huge || !huge)) {
      if (cleared) clear_kept_run(kept);
      void* raw = huge ? move_to_huge_page_boundary(kept.raw, bytes) : kept.raw;
      if (bytes >= kHugePageBytes && kept.huge != huge) advise_huge_pages(raw, bytes, huge);
      kept = KeptMapping{};
      kept_bytes -= bytes;
      return raw;
    }
  }
  // Failing that, the kept mapping nearest in size (within a factor of 4),
  // resized: a block shrunk before its release is kept at its smaller size,
  // and the next solve asks for the full size again; the pages the last
  // user touched are mostly those the next one touches, a fault each when
  // fresh.
  KeptMapping* nearest = nullptr;
  double nearest_ratio = 4.0;
  for (KeptMapping& kept : kept_mappings) {
    if (kept.raw == nullptr || (huge && !kept.huge)) continue;
    const double ratio = kept.bytes > bytes ? static_cast<double>(kept.bytes) / static_cast<double>(bytes)
                                            : static_cast<double>(bytes) / static_cast<double>(kept.bytes);
    if (ratio <= nearest_ratio) {
      nearest = &kept;
      nearest_ratio = ratio;
    }
  }
  if (nearest != nullptr) {
    // Cleared before the resize: the pages a growth adds are zero.
    if (cleared) clear_kept_run(*nearest);
    void* raw = mremap(nearest->raw, nearest->bytes, bytes, MREMAP_MAYMOVE);
    if (raw != MAP_FAILED) {
      if (huge) raw = move_to_huge_page_boundary(raw, bytes);
      // Below a huge page the mapping carried no advice of its kind.
      if (bytes >= kHugePageBytes && (nearest->huge != huge || nearest->bytes < kHugePageBytes))
        advise_huge_pages(raw, bytes, huge);
      kept_bytes -= nearest->bytes;
      *nearest = KeptMapping{};
      return raw;
    }
  }
  return fresh_mapping(bytes, huge);
}

void unmap_pages(void* raw, size_t bytes, bool huge) {
  bytes = mapping_bytes(bytes);
  huge = huge && bytes >= kHugePageBytes;
  if (kept_bytes + bytes <= kKeptBytesLimit) {
    for (KeptMapping& kept : kept_mappings) {
      if (kept.raw != nullptr) continue;
      kept = KeptMapping{.raw = raw, .bytes = bytes, .huge = huge, .clean = false};
      kept_bytes += bytes;
      return;
    }
  }
  munmap(raw, bytes);
}

namespace {

void* stamp(void* raw, int64_t words) {
  write_header(raw, words, 0);
  return payload_of(raw);
}

// Where a mapped block's header goes in its mapping: the payload is placed
// so that its first and last words sit as far from a page boundary as they
// can. The eta file fills its arrays from both ends, and a tiny problem then
// touches one page at each end of each array instead of a page at the
// bottom and two across the boundary at the top; on a machine where a fault
// on a fresh page is dear, those faults are most of a tiny solve's cost.
size_t mapped_header_offset(int64_t words) {
  const size_t tail = static_cast<size_t>(words) * kWordBytes % kPageBytes;
  const size_t centred = (kPageBytes - tail) / 2 / kHeaderBytes * kHeaderBytes;
  return centred >= kHeaderBytes ? centred - kHeaderBytes : 0;
}

// A mapping from kHugePageRoundUpBytes up to a huge page is made one whole,
// and a larger one whose last huge page would hold kHugePageTailRoundUpBytes
// or more is made up to whole huge pages (a list of one int per column of a
// problem with some 500000 columns is just short of one, one of a double per
// column just short of two): filled whole, that tail would otherwise
// fault page by page.
size_t mapped_bytes(size_t header_offset, int64_t words) {
  const size_t bytes = mapping_bytes(header_offset + bytes_for(words));
  if (bytes < kHugePageBytes) return bytes >= kHugePageRoundUpBytes ? kHugePageBytes : bytes;
  const size_t tail = bytes % kHugePageBytes;
  return tail >= kHugePageTailRoundUpBytes ? bytes - tail + kHugePageBytes : bytes;
}

void* stamp_mapped(void* raw, size_t header_offset, int64_t words, bool huge) {
  void* header = static_cast<unsigned char*>(raw) + header_offset;
  write_header(header, words, static_cast<int64_t>(header_offset) + 1 + (huge ? kMappedHuge : 0));
  return payload_of(header);
}

// A mapped block's header offset, whether it asked for huge pages, and its
// mapping's start and length.
size_t mapped_offset(const BlockHeader& header) { return static_cast<size_t>((header.mapped & ~kMappedHuge) - 1); }
bool mapped_huge(const BlockHeader& header) { return (header.mapped & kMappedHuge) != 0; }
void* mapping_of(void* block, const BlockHeader& header) {
  return reinterpret_cast<unsigned char*>(header_of(block)) - mapped_offset(header);
}
size_t mapping_length(const BlockHeader& header) { return mapped_bytes(mapped_offset(header), header.words); }

// A mapped block of n words, zero-filled unless not `cleared`, or null.
void* new_mapped_block(int64_t words, bool huge = false, bool cleared = true) {
  const size_t offset = mapped_header_offset(words);
  void* raw = map_zero_pages(mapped_bytes(offset, words), huge, cleared);
  return raw == nullptr ? nullptr : stamp_mapped(raw, offset, words, huge);
}

// Released heap blocks kept for the next request of the same size. In the
// builds that keep every block on the heap, the large ones: there the
// factor's blocks of several megabytes are released at every load and
// requested again at every solve, and a fresh large heap block costs the
// sanitizer's mapping, its shadow and a fault per page each time, where
// clearing a kept block costs a pass over memory already in place. In the
// others, those below the mapped size: a load releases the solver's work
// arrays and a solve takes them again, and freed to the C heap they merge
// into its top, which the heap then gives back to the system and faults in
// again at the next solve. A kept block stays poisoned until it is handed
// out again, so a stale pointer into it is still caught.
struct KeptHeapBlock {
  void* raw = nullptr;
  size_t bytes = 0;
  // The whole pages inside the block were given back to the system and
  // read as zero again: only the partial pages at either end need clearing.
  bool pages_dropped = false;
};
unsigned char* page_after(unsigned char* at) {
  return reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(at) + kPageBytes - 1) / kPageBytes * kPageBytes);
}
unsigned char* page_before(unsigned char* at) {
  return reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(at) / kPageBytes * kPageBytes);
}
constexpr size_t kKeptHeapFromBytes = kEveryBlockOnHeap ? size_t{64} * 1024 : size_t{16} * 1024;
KeptHeapBlock kept_heap_blocks[kKeptMappings];
size_t kept_heap_bytes = 0;

void* take_kept_heap_block(size_t bytes, bool cleared = true) {
  if (bytes < kKeptHeapFromBytes) return nullptr;
  for (KeptHeapBlock& kept : kept_heap_blocks) {
    if (kept.raw == nullptr || kept.bytes != bytes) continue;
    void* raw = kept.raw;
    const bool pages_dropped = kept.pages_dropped;
    kept = KeptHeapBlock{};
    kept_heap_bytes -= bytes;
    ASAN_UNPOISON_MEMORY_REGION(raw, bytes);
    if (!cleared) return raw;
    auto* begin = static_cast<unsigned char*>(raw);
    auto* end = begin + bytes;
    auto* first_page = page_after(begin);
    auto* last_page = page_before(end);
    if (pages_dropped && first_page < last_page) {
      std::memset(begin, 0, static_cast<size_t>(first_page - begin));
      std::memset(last_page, 0, static_cast<size_t>(end - last_page));
    } else {
      std::memset(raw, 0, bytes);
    }
    return raw;
  }
  return nullptr;
}

// True when the block was kept (else the caller frees it).
bool keep_heap_block(void* raw, size_t bytes) {
  if (bytes < kKeptHeapFromBytes || kept_heap_bytes + bytes > kKeptBytesLimit) return false;
  for (KeptHeapBlock& kept : kept_heap_blocks) {
    if (kept.raw != nullptr) continue;
    // The pages a solve wrote go back to the system and come back as zero
    // pages, faulted in only where the next user writes: clearing the
    // whole block on reuse cost as much as the solve of a small problem.
    auto* first_page = page_after(static_cast<unsigned char*>(raw));
    auto* last_page = page_before(static_cast<unsigned char*>(raw) + bytes);
    // Only a block too large to map is worth that.
    const bool dropped = kEveryBlockOnHeap && first_page < last_page &&
                         madvise(first_page, static_cast<size_t>(last_page - first_page), MADV_DONTNEED) == 0;
    kept = KeptHeapBlock{raw, bytes, dropped};
    kept_heap_bytes += bytes;
    ASAN_POISON_MEMORY_REGION(raw, bytes);
    return true;
  }
  return false;
}

// A heap block of n words, zero-filled unless not `cleared`, or null.
void* new_heap_block(int64_t words, bool cleared = true) {
  void* raw = take_kept_heap_block(bytes_for(words), cleared);
  if (raw == nullptr) raw = std::calloc(1, bytes_for(words));
  return raw == nullptr ? nullptr : stamp(raw, words);
}

}  // namespace

void* take_heap_memory(size_t bytes) {
  void* raw = take_kept_heap_block(bytes);
  return raw != nullptr ? raw : std::calloc(1, bytes);
}

void give_back_heap_memory(void* raw, size_t bytes) {
  if (raw != nullptr && !keep_heap_block(raw, bytes)) std::free(raw);
}

namespace {

// Blocks of which a solve may write only the first pages (the presolve's
// copies of the matrix with their fill-in reserve, its undo stack) are
// mapped from this size on: the heap clears such a block whole, and on a
// fresh heap every page cleared is a fault that costs more than the mapping.
#ifdef KLSOL_HEAP_ONLY
constexpr size_t kSparseMappedBlockBytes = SIZE_MAX;
#else
constexpr size_t kSparseMappedBlockBytes = size_t{16} * 1024;
#endif

// A block of n words, or null; mapped from mapped_from bytes, on huge pages
// when asked and large enough; zero-filled unless not `cleared`.
void* new_block(int64_t words, size_t mapped_from = kMappedBlockBytes, bool huge = false, bool cleared = true) {
  if (request_refused(words)) return nullptr;
  return bytes_for(words) >= mapped_from ? new_mapped_block(words, huge, cleared) : new_heap_block(words, cleared);
}

// Where the build checks its own use of blocks (the sanitizers' builds and
// those with assertions), a block taken uncleared has its first and last
// kScratchMarkBytes filled with ones: a double read there is a NaN and an
// int -1, so a user that reads a word before writing it shows in the tests
// instead of reading the last user's value. The ends are where a small
// problem's arrays lie; marking all of a block of megabytes would touch
// every page of it.
#if defined(KLSOL_HEAP_ONLY) || !defined(NDEBUG)
constexpr bool kMarkScratchBlocks = true;
#else
constexpr bool kMarkScratchBlocks = false;
#endif
constexpr size_t kScratchMarkBytes = size_t{256} * 1024;

void mark_scratch_block(void* block, int64_t words) {
  const size_t bytes = static_cast<size_t>(words) * kWordBytes;
  auto* begin = static_cast<unsigned char*>(block);
  if (bytes <= 2 * kScratchMarkBytes) {
    std::memset(begin, 0xFF, bytes);
    return;
  }
  std::memset(begin, 0xFF, kScratchMarkBytes);
  std::memset(begin + bytes - kScratchMarkBytes, 0xFF, kScratchMarkBytes);
}

void release_block(void* block) {
  if (block == nullptr) return;
  const BlockHeader header = read_header(block);
  if (header.mapped != 0) {
    unmap_pages(mapping_of(block, header), mapping_length(header), mapped_huge(header));
    return;
  }
  open_header(block);
  if (!keep_heap_block(header_of(block), bytes_for(header.words))) std::free(header_of(block));
}

// A block of n words holding what fits of the old one, the tail zero; null
// on failure, the old block then untouched.
void* reallocate_block(void* block, int64_t words) {
  const BlockHeader header = read_header(block);
  const int64_t old_words = header.words;
  const bool old_mapped = header.mapped != 0;
  if (request_refused(words)) return nullptr;
  const size_t bytes = bytes_for(words);
  const bool mapped = bytes >= kMappedBlockBytes;
  void* raw = nullptr;
  // A mapping that shrinks to a sparse block's size stays one: moving it to
  // the heap would clear and fault in every page of the copy, where the
  // mapping keeps the pages its contents already sit in. Below that the
  // heap takes it, and the mapping goes back whole to be taken again.
  if (old_mapped && (mapped || (words <= old_words && bytes >= kSparseMappedBlockBytes))) {
    // The pages a mapping gains are zero already; the header keeps its place.
    // A shrink keeps the words after the new end up to the end of the
    // mapping it keeps (its last page, or the rest of a huge page it was
    // made up to), which a later growth would hand back: clear them now.
    const size_t offset = mapped_offset(header);
    if (words < old_words) {
      auto* from = static_cast<unsigned char*>(block) + words * kWordBytes;
      auto* old_end = static_cast<unsigned char*>(block) + old_words * kWordBytes;
      auto* kept_end = static_cast<unsigned char*>(mapping_of(block, header)) + mapped_bytes(offset, words);
      auto* to = std::min(old_end, kept_end);
      if (to > from) std::memset(from, 0, static_cast<size_t>(to - from));
    }
    // Within the pages it has, the mapping stays as it is.
    const size_t length = mapped_bytes(offset, words);
    raw = mapping_of(block, header);
    if (length != mapping_length(header)) raw = mremap(raw, mapping_length(header), length, MREMAP_MAYMOVE);
    if (raw == MAP_FAILED) return nullptr;
    return stamp_mapped(raw, offset, words, mapped_huge(header));
  }
  if (old_mapped != mapped) {
    void* grown = mapped ? new_mapped_block(words) : new_heap_block(words);
    if (grown == nullptr) return nullptr;
    const int64_t kept = std::min(old_words, words);
    std::memcpy(grown, block, static_cast<size_t>(kept) * kWordBytes);
    release_block(block);
    return grown;
  }
  // Where every block stays on the heap (the sanitizers' builds), a large
  // one moves through the kept blocks: the heap would give a fresh one for
  // every growth. Elsewhere large blocks are mapped, and the heap's own
  // resize, which can grow a block in place, serves the small ones.
  if (kEveryBlockOnHeap && std::max(bytes, bytes_for(old_words)) >= kKeptHeapFromBytes) {
    void* moved = new_heap_block(words);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, static_cast<size_t>(std::min(old_words, words)) * kWordBytes);
    release_block(block);
    return moved;
  }
  open_header(block);
  raw = std::realloc(header_of(block), bytes);
  if (raw == nullptr) {
    write_header(header_of(block), header.words, header.mapped);
    return nullptr;
  }
  void* grown = stamp(raw, words);
  if (words > old_words) {
    std::memset(static_cast<unsigned char*>(grown) + old_words * kWordBytes, 0,
                static_cast<size_t>(words - old_words) * kWordBytes);
  }
  return grown;
}

bool slot_valid(int32_t slot) { return slot >= 1 && slot <= kSlotCount; }

// Registry cell of (id, current slot), or null when the id or the slot has
// no cell (after KLFREEXO the current slot is 0).
void** registry_cell(void* (&table)[kMaxArrayId + 1][kSlotCount + 1], int32_t id) {
  if (id < 1 || id > kMaxArrayId || !slot_valid(current_slot)) return nullptr;
  return &table[id][current_slot];
}

void record(int32_t id, void* block) {
  if (void** cell = registry_cell(array_registry, id)) *cell = block;
}

// Failure code of an id; an id of 0 still has to read as a failure.
int32_t failure_code(int32_t id) { return id != 0 ? id : -1; }

// A fresh block for the cell (null for n = 0); the registry follows when asked.
int32_t fresh_block(int32_t id, void*& cell, int64_t n, bool register_it, bool sparse = false, bool huge = false,
                    bool cleared = true) {
  int32_t error = 0;
  cell = nullptr;
  if (n != 0) {
    cell = new_block(n, sparse ? kSparseMappedBlockBytes : kMappedBlockBytes, huge, cleared);
    if (cell == nullptr) error = failure_code(id);
    if (cell != nullptr && !cleared && kMarkScratchBlocks) mark_scratch_block(cell, n);
  }
  if (register_it) record(id, cell);
  return error;
}

// Resizes the cell's block to n words (n = 0 releases it). A null cell gets a
// new block only when asked. A refused request keeps the old block: nulling
// the cell would lose the array's contents and leak the block.
int32_t resize_block(int32_t id, void*& cell, int64_t n, bool allocate_when_null) {
  int32_t error = 0;
  if (n == 0) {
    release_block(cell);
    cell = nullptr;
  } else if (cell != nullptr || allocate_when_null) {
    void* block = cell != nullptr ? reallocate_block(cell, n) : new_block(n);
    if (block != nullptr) {
      cell = block;
    } else {
      error = failure_code(id);
    }
  }
  record(id, cell);
  return error;
}

}  // namespace

int32_t allocate_array(int32_t id, void*& cell, int64_t n) { return fresh_block(id, cell, n, true); }

int32_t allocate_dense_array(int32_t id, void*& cell, int64_t n) { return fresh_block(id, cell, n, true, false, true); }

bool scratch_blocks_marked() { return kMarkScratchBlocks; }

int32_t allocate_scratch_array(int32_t id, void*& cell, int64_t n) {
  return fresh_block(id, cell, n, true, false, false, false);
}

int32_t allocate_array_keep_old(int32_t id, void*& cell, int64_t n) { return fresh_block(id, cell, n, id > 0); }

int32_t allocate_sparse_array_keep_old(int32_t id, void*& cell, int64_t n) {
  return fresh_block(id, cell, n, id > 0, true);
}

bool sparse_block_mapped(int64_t n) { return n > 0 && n <= kMaxWords && bytes_for(n) >= kSparseMappedBlockBytes; }

int32_t allocate_or_grow_array(int32_t id, void*& cell, int64_t n) { return resize_block(id, cell, n, true); }

int32_t resize_array(int32_t id, void*& cell, int64_t n) { return resize_block(id, cell, n, false); }

void free_array(int32_t id, void*& cell) {
  release_block(cell);
  cell = nullptr;
  record(id, nullptr);
}

void* get_registered_array(int32_t id) {
  void** cell = registry_cell(array_registry, id);
  return cell != nullptr ? *cell : nullptr;
}

int32_t grow_array_keep_saved(int32_t id, void*& cell, int64_t old_n, int64_t extra_n) {
  void** current = registry_cell(array_registry, id);
  void** saved = registry_cell(saved_array_registry, id);
  void* old_block = current != nullptr ? *current : cell;
  void* grown = nullptr;
  // The new block is obtained before any table changes, so a refusal leaves
  // the cell, the registry and the saved table exactly as they were.
  if (fresh_block(0, grown, old_n + extra_n, false, extra_n > 0, true) != 0) return failure_code(id);
  if (saved != nullptr) *saved = old_block;
  cell = grown;
  record(id, grown);
  if (old_block != nullptr && grown != nullptr) {
    int64_t copy = old_n < block_words(old_block) ? old_n : block_words(old_block);
    if (copy > block_words(grown)) copy = block_words(grown);
    if (copy > 0) std::memcpy(grown, old_block, static_cast<size_t>(copy) * kWordBytes);
  }
  return 0;
}

void swap_saved_array(int32_t id, void*& cell) {
  void** current = registry_cell(array_registry, id);
  void** saved = registry_cell(saved_array_registry, id);
  if (current == nullptr || saved == nullptr) return;
  void* parked = *saved;
  *saved = *current;
  *current = parked;
  cell = parked;
}

int64_t block_words(const void* block) { return block != nullptr ? read_header(block).words : 0; }

void free_problem_registry(int32_t slot) {
  if (!slot_valid(slot)) return;
  // A block may sit in both tables (grow_array_keep_saved and swaps put it
  // there); each is released once.
  void* released[2 * kMaxArrayId];
  int released_count = 0;
  for (int id = 1; id <= kMaxArrayId; ++id) {
    for (void** entry : {&array_registry[id][slot], &saved_array_registry[id][slot]}) {
      void* block = *entry;
      *entry = nullptr;
      if (block == nullptr || std::find(released, released + released_count, block) != released + released_count) {
        continue;
      }
      released[released_count++] = block;
      release_block(block);
    }
    if (slot == current_slot) array_cells[id] = nullptr;
  }
}

void release_kept_mappings() {
  for (KeptMapping& kept : kept_mappings) {
    if (kept.raw != nullptr) munmap(kept.raw, kept.bytes);
    kept = KeptMapping{};
  }
  kept_bytes = 0;
  // In the sanitizers' builds the kept heap blocks outlive the session: a
  // program that shuts the library down and starts it again, as the fuzz
  // targets do per input, would otherwise have the sanitizer map, poison
  // and fault in its factor's megabytes afresh each time. They stay
  // poisoned, so a pointer kept from the last session is still caught, and
  // are bounded by the keeping limit.
  if (kEveryBlockOnHeap) return;
  for (KeptHeapBlock& kept : kept_heap_blocks) {
    std::free(kept.raw);
    kept = KeptHeapBlock{};
  }
  kept_heap_bytes = 0;
}

void reset_array_registry() {
  release_kept_mappings();
  struct sysinfo info {};
  swap_space = sysinfo(&info) != 0 || info.totalswap > 0;
  std::memset(array_cells, 0, sizeof array_cells);
  std::memset(array_registry, 0, sizeof array_registry);
  std::memset(saved_array_registry, 0, sizeof saved_array_registry);
  current_slot = 1;
}

void release_scratch_pages(void* begin, size_t bytes) {
  auto* first_page = page_after(static_cast<unsigned char*>(begin));
  auto* last_page = page_before(static_cast<unsigned char*>(begin) + bytes);
  if (first_page < last_page && static_cast<size_t>(last_page - first_page) >= kReturnWorthBytes)
    madvise(first_page, static_cast<size_t>(last_page - first_page), MADV_DONTNEED);
}

// The trim gives back every free page inside the heap one range at a time,
// each a flush of the address translations: only a heap that holds enough
// free memory is trimmed.
void return_free_heap_memory() {
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 33)
  if (mallinfo2().fordblks < kReturnWorthBytes) return;
#endif
  malloc_trim(0);
#endif
}

void fail_next_allocations(int32_t n) { failing_requests = n > 0 ? n : 0; }

void assume_swap_space(bool present) { swap_space = present; }

}  // namespace kl
