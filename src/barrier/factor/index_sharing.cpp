// Row lists of the factor kept once per chain of nested columns.
#include "barrier/factor/index_sharing.h"

#include <algorithm>
#include <cstdint>

#include "runtime/arrays.h"

namespace kl {

// Compares each rank's list with the tail of its predecessor's and records the distance to the
// surviving copy, so a chain of nested columns reads its first column's list. unshare_factor_rows
// uses the same offsets to copy the rows back. params keeps a pointer to the caller's array, which
// must outlive the sharing.
void share_factor_rows(barrier_params& params, int32_t* factor_index, const int32_t* factor_first,
                       const int32_t* factor_last, int32_t* index_shift) {
  const int32_t count = params.pivot_count;
  const int32_t built_from = params.matrix_nz + params.quad_nz + 1;
  params.index_shift = nullptr;
  for (int32_t k = 1; k <= count; ++k) index_shift[k] = 0;
  // The run of entries whose rows nobody reads any more, released at once.
  int64_t run_first = 0;
  int64_t run_end = 0;
  auto release_run = [&]() {
    if (run_end > run_first) {
      release_scratch_pages(factor_index + run_first, static_cast<size_t>(run_end - run_first) * sizeof(int32_t));
    }
    run_first = run_end = 0;
  };
  for (int32_t k = 2; k <= count; ++k) {
    const int32_t first = factor_first[k];
    const int32_t length = factor_last[k] - first + 1;
    const int32_t previous_first = factor_first[k - 1];
    const int32_t previous_length = factor_last[k - 1] - previous_first + 1;
    if (first < built_from || previous_first < built_from || length <= 0) continue;
    const int32_t drop = previous_length - length;
    if (drop != 0 && drop != 1) continue;
    // The predecessor's own entries may already be released, so its shift leads to the copy still
    // held. With 7 9 12 at entry 100 and 9 12 at 103, the shift is 101 - 103 = -2; a following 12
    // at 105 is found at 103 - 2 + 1 = 102, shift -3.
    const int32_t* source = factor_index + previous_first + index_shift[k - 1] + drop;
    if (!std::equal(source, source + length, factor_index + first)) continue;
    index_shift[k] = static_cast<int32_t>(source - (factor_index + first));
    if (run_end != first) {
      release_run();
      run_first = first;
    }
    run_end = static_cast<int64_t>(first) + length;
  }
  release_run();
  // Published last, since readers add the offsets as soon as the pointer is set.
  params.index_shift = index_shift;
}

void unshare_factor_rows(barrier_params& params, int32_t* factor_index, const int32_t* factor_first,
                         const int32_t* factor_last) {
  const int32_t* shift = params.index_shift;
  if (shift == nullptr) return;
  // A shared column reads the list of an unshared one, which stays put.
  for (int32_t k = 1; k <= params.pivot_count; ++k) {
    if (shift[k] == 0) continue;
    for (int32_t e = factor_first[k]; e <= factor_last[k]; ++e) factor_index[e] = factor_index[e + shift[k]];
  }
  params.index_shift = nullptr;
}

}  // namespace kl
