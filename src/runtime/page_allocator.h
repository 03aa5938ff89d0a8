// An allocator for large working lists that are filled whole: from near the
// size of a huge page up, a list takes zero-filled pages straight from the
// system on huge pages, where filling it costs a fault per huge page rather
// than one per page, and its release keeps the mapping for the next such list
// (see map_zero_pages). Smaller lists, and every list of a build that keeps
// its blocks on the heap, come from the heap as usual.
#ifndef KLSOL_RUNTIME_PAGE_ALLOCATOR_H
#define KLSOL_RUNTIME_PAGE_ALLOCATOR_H

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "runtime/arrays.h"

namespace kl {

template <class T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}

  // A list a little short of a huge page takes a whole one, as a block does.
  static bool mapped(std::size_t n) { return n >= kHugePageRoundUpBytes / sizeof(T) && large_blocks_mapped(); }
  // Whole huge pages: a list's last part would otherwise lie on small pages,
  // a fault each.
  static std::size_t mapping_bytes(std::size_t n) {
    return (n * sizeof(T) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }

  T* allocate(std::size_t n) {
    if (!mapped(n)) return std::allocator<T>().allocate(n);
    if (n > (std::size_t(-1) - kHugePageBytes) / sizeof(T)) throw std::bad_array_new_length();
    void* raw = map_zero_pages(mapping_bytes(n), true);
    if (raw == nullptr) throw std::bad_alloc();
    return static_cast<T*>(raw);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (mapped(n)) unmap_pages(p, mapping_bytes(n), true);
    else std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using PageVector = std::vector<T, PageAllocator<T>>;

}  // namespace kl

#endif
