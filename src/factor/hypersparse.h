// Hypersparse solves: the same vectors as the dense passes of solves.h, but
// touching only the records that can change the result. Each starts from the
// nonzero list, finds the affected records through the per-row chains of the
// eta file (basis.h) and takes them in the order of the dense pass through a
// binary heap; past a heap limit it finishes the pass densely.
//
// Result contract: the vector equals the dense pass's, except that values
// dropped by the tolerances (ZTETA, and 0.1 ZTETA on the way) are exactly 0.
// On a normal return the list holds exactly the rows with a value of at
// least ZTETA and work_vector_state is untouched. After a dense fall-back
// the list is not valid: work_vector_state := 1 and the count := -1 (for
// solve_with_factor_forward only the state is set); callers then sparsify.
#ifndef KLSOL_FACTOR_HYPERSPARSE_H
#define KLSOL_FACTOR_HYPERSPARSE_H

#include <cstdint>

#include "runtime/arrays.h"

namespace kl {

inline constexpr int32_t kHeapCapacity = 1000;

// BTRAN of the U file on the work vector and its list (state 2 on entry),
// after the product-form etas when the file holds them.
void sparse_solve_heap_ordered();
// BTRAN of the invert part (row etas, then L column and diagonal etas) on
// the work vector and its list (state 2 on entry).
void sparse_triangular_solve_heap();
// How the invert-part FTRAN ends when it goes dense: with the list not
// valid (state 1; the caller goes on densely or sifts), or, where the rows
// the dense passes reach are known and few, with the list and values that
// sparsify_work_vector(ZTETA) would leave (rows rising, state 2), for a
// caller that would sift at once: a sift scans every row.
enum class DenseEnd { kListInvalid, kListInRowOrder };
// FTRAN of the invert part (diagonal and L column etas, then row etas) on a
// vector by row with its nonzero list and count, rewritten in place. The
// list must have room for nrow entries. A dense finish of the row etas
// begun midway leaves the list not valid whatever dense_end says.
void solve_with_factor_forward(OneBased<double> vector, OneBased<int32_t> list, int32_t& count,
                               DenseEnd dense_end = DenseEnd::kListInvalid);
// FTRAN of the U file, then of the product-form etas when the file holds
// them; same arguments.
void solve_with_factor_backward(OneBased<double> vector, OneBased<int32_t> list, int32_t& count);

// The U FTRAN's dense finish walks the U records through an array of their
// positions and heads in chain order, built at the first such finish after
// an invert. The update keeps it: once the U file's figures (last record,
// record count, file end) are final, it reports each record it has taken out
// of the chain and each it has appended; the invert drops it. An array whose
// figures did not match the file's just before a report is dropped, and one
// whose figures are not the file's is built again, so a change it was not
// told of costs a rebuild, never a wrong solve.
void u_record_order_drop();
void u_record_order_unlinked(int32_t a);
void u_record_order_appended(int32_t a);

// Heap limits of the four routines for the current problem.
int32_t u_btran_heap_limit();
int32_t invert_btran_heap_limit();
int32_t invert_ftran_heap_limit();
int32_t u_ftran_heap_limit();

// Dense fall-backs taken since start-up, for the tests and the log.
struct HypersparseStats {
  int64_t fallbacks = 0;
  int64_t u_record_order_builds = 0;
};
extern HypersparseStats hypersparse_stats;

}  // namespace kl

#endif
