// Dense update kernels of the barrier's supernodal factorisation.
//
// Interface summary (callers: the numeric factorisations of
// numeric_factor.h and push_factor.h):
// - Every kernel applies the updates of a run of consecutive source ranks
//   first..last (nothing when first > last). The entries of a source s are
//   addressed through its cursor: v(s, i) = factor_value[factor_cursor[s] + i],
//   so the caller aligns the cursors of all sources on one common row and the
//   offsets below count rows from it. Column values are stored unscaled
//   (L[r,s]·d_s), `pivot_inverse`[s] is 1/d_s, so the multiplier of a source
//   is μ_s = -pivot_inverse[s]·v(s, row of the target's diagonal).
// - update_column_by4/by8(len, first, last, pivot_inverse, factor_value,
//   factor_cursor, target, diagonal, offset):
//     *diagonal += Σ_s μ_s·v(s, offset), μ_s = -pivot_inverse[s]·v(s, offset);
//     target[t] += Σ_s μ_s·v(s, offset + 1 + t), t = 0..len-1.
// - update_chunk_by4/by8(len, first, last, back, ahead, factor_cursor,
//   factor_value, target, pivot_inverse): μ_s = -v(s, -back)·pivot_inverse[s];
//   target[t] += Σ_s μ_s·v(s, ahead + t), t = 0..len-1; no diagonal.
// - update_columns(len, count, sources, targets, diagonals, offset), the
//   sources first..last with their arrays in one UpdateSources: the column
//   kernel for count
//   consecutive targets of a dense trailing triangle at once; target j
//   (0 <= j < count) gets exactly what the column kernel gives it with
//   (len - j, targets[j], diagonals[j], offset + j). Each sum is taken over
//   the sources in rank order, each term taken as the column kernel takes
//   it, so the results are the same to the bit whatever the vector width;
//   each source is read once per group of kColumnGroup (or four) targets
//   instead of once per target.
//   1 <= count <= kColumnGroup, len >= count - 1.
// - update_columns_at(lanes, ...): the same with vectors of at most `lanes`
//   doubles (2, 4 or 8; capped by what the processor has), so that tests
//   can compare the widths; update_columns_widest_lanes() is the cap.
// - `target`, `buffer` are 0-based; `pivot_inverse`, `factor_value` and
//   `factor_cursor` are the 1-based arrays of the factorisation (indexed by
//   rank and by entry). Scalars are taken by value; the kernels call nothing,
//   except that update_triangle keeps a per-thread scratch panel (below).
// - The 4-source family groups sources 4, 2, 1 at a time, the 8-source
//   family 8, 4, 2, 1; rows are unrolled by 8. `select_update_kernels` picks
//   the family from `L2_LOOP` (< 8: the 4-source family).
#ifndef KLSOL_BARRIER_FACTOR_UPDATE_KERNELS_H
#define KLSOL_BARRIER_FACTOR_UPDATE_KERNELS_H

#include <cstdint>

#include "barrier/barrier_params.h"

namespace kl {

using UpdateColumnKernel = void (*)(int32_t len, int32_t first, int32_t last, const double* pivot_inverse,
                                    const double* factor_value, const int32_t* factor_cursor, double* target,
                                    double* diagonal, int32_t offset);
using UpdateChunkKernel = void (*)(int32_t len, int32_t first, int32_t last, int32_t back, int32_t ahead,
                                   const int32_t* factor_cursor, const double* factor_value, double* target,
                                   const double* pivot_inverse);

void update_column_by4(int32_t len, int32_t first, int32_t last, const double* pivot_inverse,
                       const double* factor_value, const int32_t* factor_cursor, double* target, double* diagonal,
                       int32_t offset);
void update_column_by8(int32_t len, int32_t first, int32_t last, const double* pivot_inverse,
                       const double* factor_value, const int32_t* factor_cursor, double* target, double* diagonal,
                       int32_t offset);
void update_chunk_by4(int32_t len, int32_t first, int32_t last, int32_t back, int32_t ahead,
                      const int32_t* factor_cursor, const double* factor_value, double* target,
                      const double* pivot_inverse);
void update_chunk_by8(int32_t len, int32_t first, int32_t last, int32_t back, int32_t ahead,
                      const int32_t* factor_cursor, const double* factor_value, double* target,
                      const double* pivot_inverse);

// Targets that update_columns takes at once.
inline constexpr int32_t kColumnGroup = 8;

// The source ranks first..last of a grouped update and the arrays they are
// read from; the kernels only read them.
struct UpdateSources {
  int32_t first;
  int32_t last;
  const double* pivot_inverse;
  const double* factor_value;
  const int32_t* factor_cursor;
};

void update_columns(int32_t len, int32_t count, const UpdateSources& sources, double* const* targets,
                    double* const* diagonals, int32_t offset);
void update_columns_at(int32_t lanes, int32_t len, int32_t count, const UpdateSources& sources,
                       double* const* targets, double* const* diagonals, int32_t offset);
int32_t update_columns_widest_lanes();
// Whether every kernel takes its terms m·x with one fused multiply-add
// (true where the processor has one), else with a multiply and then an add.
bool update_kernels_fused_terms();
// For tests: while `plain` holds, every kernel (and every family that
// select_update_kernels returns meanwhile) takes its terms plain at the
// portable width, as a processor without the fused multiply-add runs them.
void update_kernels_force_plain_terms(bool plain);

// update_columns for any number of consecutive targets of a dense
// triangle (1 <= count <= len + 1): target j gets exactly what the column
// kernel gives it with (len - j, targets[j], diagonals[j], offset + j). The
// rows go in blocks of about block_rows (< 1: one block), each block of the
// sources serving every group of targets that reaches it, so that a block
// sized for the level-2 cache is read from there rather than from memory
// once per group; with the widest vectors and many groups to a block, the
// block's rows of the sources are first copied into a per-thread panel in
// consecutive strips, which the groups stream through. The same operations
// per value in the same order as update_columns, so the same bits whatever
// the block, the copying and the vector width.
void update_triangle(int32_t block_rows, int32_t len, int32_t count, const UpdateSources& sources,
                     double* const* targets, double* const* diagonals, int32_t offset);
void update_triangle_at(int32_t lanes, int32_t block_rows, int32_t len, int32_t count, const UpdateSources& sources,
                        double* const* targets, double* const* diagonals, int32_t offset);

// Targets that a caller of update_triangle gathers at once (its callers
// here keep the target lists on the stack).
inline constexpr int32_t kTrianglePanel = 256;

// Writes ncols + 1 packed columns one after another (column c has
// len - c + 1 values, the first its diagonal contribution); value t of
// column c is Σ_s μ_s·v(s, offset + c + t) with μ_s = -pivot_inverse[s]·
// v(s, offset + c), summed from 0 over the sources in rank order. The
// buffer is overwritten, not added to. Through update_triangle,
// kTrianglePanel columns at a time, so the same bits at every vector width
// and row block.
void update_block(int32_t block_rows, int32_t len, int32_t ncols, const UpdateSources& sources, double* buffer,
                  int32_t offset);
void update_block_at(int32_t lanes, int32_t block_rows, int32_t len, int32_t ncols, const UpdateSources& sources,
                     double* buffer, int32_t offset);

// The kernels of one family.
struct UpdateKernels {
  UpdateColumnKernel column;
  UpdateChunkKernel chunk;
};

// The 4-source family when `L2_LOOP` < 8, else the 8-source family.
UpdateKernels select_update_kernels(const barrier_params& params);

}  // namespace kl

#endif
