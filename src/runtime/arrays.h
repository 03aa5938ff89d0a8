// The array registry: every numbered array of a problem is one block of
// 4-byte words, registered by array id and problem slot.
#ifndef KLSOL_RUNTIME_ARRAYS_H
#define KLSOL_RUNTIME_ARRAYS_H

#include <cstddef>
#include <cstdint>

namespace kl {

inline constexpr int kMaxArrayId = 99;  // ids 1..98 in use; row 99 is walked
inline constexpr int kSlotCount = 64;

// The current problem slot (1..64; 0 after KLFREEXO).
extern int32_t current_slot;

// Pointer cell of each array id of the working problem: every subsystem
// reads the array through it. Null when nothing is allocated.
extern void* array_cells[kMaxArrayId + 1];

// Registry tables, [id][slot]; slot 0 is never used.
extern void* array_registry[kMaxArrayId + 1][kSlotCount + 1];
extern void* saved_array_registry[kMaxArrayId + 1][kSlotCount + 1];

// Save buffer of each slot (api/session/slots.h fills it), null when the
// slot's problem was never put aside. Kept outside the registry (blocks of
// id 0) so that freeing a slot's factor arrays cannot release it; the
// search's work files read it to tell whose files they are.
extern void* slot_save_buffer[kSlotCount + 1];

// A 1-based view of an array block: element k (from 1) is block[k - 1].
template <class T>
class OneBased {
 public:
  explicit OneBased(void* block) : base_(static_cast<T*>(block)) {}
  T& operator[](std::ptrdiff_t k) const { return base_[k - 1]; }
  T* data() const { return base_; }
  explicit operator bool() const { return base_ != nullptr; }

 private:
  T* base_;
};

// Word counts for n elements of each kind.
inline constexpr int64_t words_for_ints(int64_t n) { return n; }
inline constexpr int64_t words_for_reals(int64_t n) { return 2 * n; }

// Id 0 names a block kept outside the registry (its owner holds the only
// pointer). All routines below return an error: 0, or the array id when the memory
// could not be obtained. A block is zero-filled when new; growth keeps the
// contents and zero-fills the new tail.

// cell := a new block of n words (null for n = 0), registered for the
// current slot. The old block of the cell is not released.
int32_t allocate_array(int32_t id, void*& cell, int64_t n);
// The same for a block its user fills whole (arrays by position or by
// element): a large one lies on huge pages, where reads across a long row of
// several hundred thousand columns miss far less in address translation.
int32_t allocate_dense_array(int32_t id, void*& cell, int64_t n);
// The same for a block its user writes before it reads each word: a block
// released earlier is handed out as its last user left it, uncleared. A
// large block taken again costs no search for the pages to clear, which on
// a small solve was a system call that cost as much as the factorisation.
int32_t allocate_scratch_array(int32_t id, void*& cell, int64_t n);
// Whether this build marks the ends of every scratch block with ones (the
// sanitizers' builds and those with assertions), so that a read before a
// write shows as a NaN or a -1 rather than as the last user's value.
bool scratch_blocks_marked();
// As allocate_array, but the registry changes only when id > 0.
int32_t allocate_array_keep_old(int32_t id, void*& cell, int64_t n);
// As allocate_array_keep_old, for a block of which a solve may write only
// the first pages: from 16 KB it comes from fresh zero pages, so the rest
// costs nothing until written.
int32_t allocate_sparse_array_keep_old(int32_t id, void*& cell, int64_t n);
// Whether such a block of n words comes from fresh zero pages (else the heap
// clears it whole).
bool sparse_block_mapped(int64_t n);
// Grows or shrinks the cell's block to n words (new block when null); n = 0
// releases it. On failure the cell keeps its old block.
int32_t allocate_or_grow_array(int32_t id, void*& cell, int64_t n);
// n = 0 releases the block. Otherwise resizes an existing block; when the
// larger block cannot be obtained the old block stays in the cell and the id
// is returned. A null cell stays null.
int32_t resize_array(int32_t id, void*& cell, int64_t n);
// Releases the block, cell := null, registry cell := null.
void free_array(int32_t id, void*& cell);
void* get_registered_array(int32_t id);
// Saved registry := the current block; then a block of old_n + extra_n words
// whose first old_n words are copied from the old one; a block with
// extra_n > 0 is taken as sparse (allocate_sparse_array_keep_old), and a
// large one lies on huge pages (allocate_dense_array).
int32_t grow_array_keep_saved(int32_t id, void*& cell, int64_t old_n, int64_t extra_n);
// Exchanges the registry and the saved registry cell of (id, current slot);
// cell := the block now current.
void swap_saved_array(int32_t id, void*& cell);
// Size in 4-byte words of a block from this registry (0 for null).
int64_t block_words(const void* block);

// Frees every array id 1..99 registered for the slot in both tables and
// nulls their registry cells and the pointer cells; slot <= 0 does nothing.
void free_problem_registry(int32_t slot);

// Start-up: every cell null, current slot 1.
void reset_array_registry();

// Gives the mappings kept for reuse back to the system and frees the heap
// blocks kept (at start-up and shutdown). The heap blocks that the builds
// without mappings keep stay for the process's next session.
void release_kept_mappings();

// Zero-filled pages straight from the system for a large block of `bytes`
// bytes (a released mapping of the same size is taken again, cleared where
// it was touched), or null; `unmap_pages` gives them back with the same
// size and `huge`, kept for reuse within a limit; `huge` asks for huge pages
// where the mapping spans one, and takes again only a mapping released as
// huge. False from `large_blocks_mapped`
// means the build keeps every block on the heap (the sanitizers' builds).
bool large_blocks_mapped();
// The huge page, and the size from which a block short of one is given a
// whole one: filled whole, it then costs a fault for all of it rather than
// one per page, and a block on small pages costs nothing for the pages it
// never touches. A larger block's tail past its last whole huge page is
// rounded up to a whole one from half a huge page: such a block already lies
// on huge pages, and a tail of half of one faults in 256 pages one by one.
inline constexpr size_t kHugePageBytes = size_t{2} * 1024 * 1024;
inline constexpr size_t kHugePageRoundUpBytes = kHugePageBytes / 4 * 3;
inline constexpr size_t kHugePageTailRoundUpBytes = kHugePageBytes / 2;
// `cleared` false takes a released mapping as its last user left it.
void* map_zero_pages(size_t bytes, bool huge = false, bool cleared = true);
void unmap_pages(void* raw, size_t bytes, bool huge = false);

// Zero-filled heap memory of `bytes` bytes for work space outside the
// registry, or null; `give_back_heap_memory` releases it, with the same
// size. Blocks of the sizes the registry keeps when released are kept and
// taken again in the same way, so a loop of solves does not return its
// work space to the system and fault it in again every time.
void* take_heap_memory(size_t bytes);
void give_back_heap_memory(void* raw, size_t bytes);

// The least memory worth giving back to the system in the middle of a run:
// giving pages back flushes the address translations of every processor
// the process has run on, and the pages cost a fault each when touched
// again, while less than a huge page kept resident changes no peak that
// matters. A small solve in a loop otherwise spends most of its time in
// the kernel taking back and faulting in its own work space.
inline constexpr size_t kReturnWorthBytes = kHugePageBytes;

// For scratch space whose contents are dead, so that a later phase's peak
// does not carry an earlier phase's work pages: when the whole pages inside
// [begin, begin + bytes) come to kReturnWorthBytes or more, they go back to
// the system, read as zero when next touched and cost nothing until then;
// fewer stay as they are. Either way nothing may rely on what they hold.
void release_scratch_pages(void* begin, size_t bytes);

// Returns the free memory the C heap keeps to the system, when it comes to
// kReturnWorthBytes or more: the heap grows no smaller while a live block
// sits above its free space, so what the reading and presolve of a large
// problem freed would otherwise stay resident through the solve.
void return_free_heap_memory();

// Test hook: make the next n block requests fail (0 to stop failing).
void fail_next_allocations(int32_t n);
// Test hook: take the system to have swap space, or none, until the next
// start-up looks again.
void assume_swap_space(bool present);

}  // namespace kl

#endif
