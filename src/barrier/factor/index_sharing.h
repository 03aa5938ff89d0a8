// Row lists of the factor kept once per chain of nested columns.
//
// In a supernode each column's list of rows is the previous column's list
// without its first row (or the same list), so one copy of the leading
// column's list serves them all. Sharing gives every rank k an offset
// index_shift[k] such that the rows of entry e of column k are
// factor_index[e + index_shift[k]]; the values stay where they are. The
// pages of the lists no longer read go back to the system, which cuts the
// factor's memory by up to a third on large problems.
//
// While sharing is on, params.index_shift points at the offsets; every
// reader of built columns adds them (factor_rows, or the same sum in the
// push factorisation and the solves). Anything that rewrites the lists or
// renumbers the ranks first calls unshare_factor_rows.
#ifndef KLSOL_BARRIER_FACTOR_INDEX_SHARING_H
#define KLSOL_BARRIER_FACTOR_INDEX_SHARING_H

#include <cstdint>

#include "barrier/barrier_params.h"

namespace kl {

// The array to index with the entries of column k: rows of entry e are
// factor_rows(...)[e], given the offsets (params.index_shift, or a copy of
// it) or the parameters that hold them. Index is int32_t or const int32_t.
template <class Index>
inline Index* factor_rows(const int32_t* index_shift, Index* factor_index, int32_t k) {
  return index_shift == nullptr ? factor_index : factor_index + index_shift[k];
}
inline const int32_t* factor_rows(const barrier_params& params, const int32_t* factor_index, int32_t k) {
  return factor_rows(params.index_shift, factor_index, k);
}
inline int32_t* factor_rows(const barrier_params& params, int32_t* factor_index, int32_t k) {
  return factor_rows(params.index_shift, factor_index, k);
}

// Finds the built columns (entries above matrix_nz + quad_nz) of ranks
// 1..pivot_count whose list repeats the tail of the previous rank's list,
// points them at it through `index_shift` (1..pivot_count, written) and
// returns the pages of their own lists to the system. Sets
// params.index_shift.
void share_factor_rows(barrier_params& params, int32_t* factor_index, const int32_t* factor_first,
                       const int32_t* factor_last, int32_t* index_shift);

// Writes every shared column's rows back into its own entries and clears
// params.index_shift; nothing when sharing is off.
void unshare_factor_rows(barrier_params& params, int32_t* factor_index, const int32_t* factor_first,
                         const int32_t* factor_last);

}  // namespace kl

#endif
