// Right-looking (push) forms of the barrier's numeric factorisation.
//
// Interface summary (callers: the iteration driver and the starting point,
// when PUSHFACT >= 1 after block_supernodes_for_cache rewrote it to 1..4):
// - Arguments, results and array sizes are those of the pull forms in
//   numeric_factor.h, plus `push_work` (1..N doubles by rank: out, the
//   positive part of each pivot's diagonal sum). The pivot test's reference
//   is that positive part.
// - Single source columns are pulled by their targets; a supernode block is
//   factored in panels of L1_LOOP columns and row chunks of l1_block_rows
//   rows when its last rank is reached, then pushes its update to every
//   later column at once. PUSHFACT even: the normal form first forms
//   A·|D|⁻¹·Aᵀ in a pre-pass over the in-place columns; above 2: a block's
//   update columns are computed a few targets at a time.
// - The update buffer is the tail of factor_value beyond the largest
//   factor_last (factor_space - that - 1 values); when it is too short (or
//   PUSHFACT is above 2) the update columns are computed up to eight at a
//   time in diag's storage. Nothing is allocated.
#ifndef KLSOL_BARRIER_FACTOR_PUSH_FACTOR_H
#define KLSOL_BARRIER_FACTOR_PUSH_FACTOR_H

#include <cstdint>

#include "barrier/barrier_params.h"
#include "barrier/factor/numeric_factor.h"

namespace kl {

// push_work is read as well; the normal form reads neither matrix_start,
// quad_start nor scratch.
void factor_normal_matrix_push(barrier_params& params, const FactorArrays& arrays, int32_t& pivot_dropped,
                               int32_t& removed_row_count);
void factor_normal_matrix_with_columns_push(barrier_params& params, const FactorArrays& arrays,
                                            int32_t& pivot_dropped, int32_t& removed_row_count);

// The step of the push forms that adds a block's packed update columns to a
// chain of `count` targets (1 <= count <= kMaxChain), each one's rows those
// of the previous after its first (the row of the next), so that one walk of
// the first target's list serves them all. Column j of `packed` (after - j +
// 1 values) is target j's: its first value goes to diagonals[j], value i to
// the entry of row wanted[j + i]. wanted[1..after] are a subset of the first
// target's rows target_rows[e..e_end], in the same order; chain_first[j] is
// target j's first entry in factor_value. Each entry takes one add.
inline constexpr int32_t kMaxChain = 16;
void add_chain_updates(int32_t count, int32_t after, const int32_t* wanted, const int32_t* target_rows,
                       int32_t e, int32_t e_end, const int32_t* chain_first, const double* packed,
                       double* factor_value, double* diagonals);

}  // namespace kl

#endif
