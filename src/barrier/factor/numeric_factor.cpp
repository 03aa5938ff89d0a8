// Left-looking numeric factorisation of the barrier's quasi-definite system,
// and the steps shared with the right-looking forms.
#include "barrier/factor/numeric_factor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "barrier/factor/index_sharing.h"
#include "barrier/factor/update_kernels.h"

namespace kl {
namespace {

// Computes the columns of L and their inverse pivots in rank order, each column pulling the
// updates of earlier ones. factor_pull first has prepare_factor_structure close the gaps of
// removed positions and, when matrix_start is given, assemble_built_columns load the matrix
// values. Its main loop then gathers each built column in the work vector diag, stores it, and
// passes the diagonal to finalise_pivot, which turns to regularise_small_pivot when it is too
// small. Finished columns or whole blocks wait in linked lists keyed by the next row they update.
// diag, factor_cursor, scratch and the list arrays change meaning between these phases, so the
// order of the phases and the resets between them matter.
constexpr int32_t kRegulariseStructural = 0x8;
constexpr int32_t kRegulariseRowWithStructure = 0x10;
constexpr int32_t kRegulariseBareRow = 0x20;
// Lies below -1, so the `< -1` tests in this code treat the row as removed. A dropped pivot at -1
// passes them and keeps its place in the order.
constexpr int32_t kDependentRow = -2;
constexpr int32_t kDroppedPivot = -1;

}  // namespace

// Scans the stored column of L to classify a row, so the values of rank k must be final before the
// call. With a tolerance of 1e-4 and a saved diagonal of -2, a structural pivot gets v = 2 and the
// inverse -0.5.
double regularise_small_pivot(const barrier_params& params, const FactorArrays& arrays, int32_t k,
                              double tolerance, int32_t& dropped, int32_t& removed_row_count) {
  const int32_t* factor_index = factor_rows(params, arrays.factor_index, k);
  const double* factor_value = arrays.factor_value;
  const int32_t first = arrays.factor_first[k];
  const int32_t last = arrays.factor_last[k];
  const int32_t position = arrays.pivot_order[k];
  const double diag_copy_value = arrays.diag_copy[position];
  int32_t* var_state = arrays.var_state;
  const int32_t n = params.col_count;
  const double tzer = params.TZER;
  dropped = 0;
  if (position <= n) {
    // A structural pivot keeps the negative sign of the columns.
    if ((params.REGULARIZE & kRegulariseStructural) != 0) {
      const double v = std::max(tolerance, -diag_copy_value);
      if (v > tzer) {
        return -1.0 / v;
      }
    }
    var_state[position] = kDroppedPivot;
    dropped = 1;
    return 0.0;
  }
  bool live_structure = false;
  for (int32_t e = first; e <= last && !live_structure; ++e) {
    const int32_t q = factor_index[e];
    // A dropped structural position (-1) still counts as live here; only removed ones and entries
    // smaller than TZER are passed over.
    live_structure = q <= n && var_state[q] >= -1 && std::fabs(factor_value[e]) >= tzer;
  }
  if (live_structure) {
    if ((params.REGULARIZE & kRegulariseRowWithStructure) != 0) {
      const double v = std::max(tolerance, diag_copy_value);
      if (v > tzer) {
        return 1.0 / v;
      }
    }
    var_state[position] = kDroppedPivot;
    dropped = 1;
    return 0.0;
  }
  if ((params.REGULARIZE & kRegulariseBareRow) != 0) {
    const double v = std::max(tolerance, diag_copy_value);
    if (v > tzer) {
      return 1.0 / v;
    }
  }
  // A bare row that cancels is linearly dependent on earlier rows; with a
  // zero dual it can leave the system, otherwise it keeps a zero inverse.
  if (std::fabs(arrays.y[position - n]) < tzer) {
    var_state[position] = kDependentRow;
    ++removed_row_count;
  }
  return 0.0;
}

// Scales the tolerance with r so that a d left over from the cancellation of large terms is
// rejected: if TRABS were 1e-10 and r -1e6, then |d| would have to reach 1e-4. pivot_dropped is
// only ever raised here; the caller must clear it beforehand.
void finalise_pivot(const barrier_params& params, int32_t k, double d, double r, const FactorArrays& arrays,
                    int32_t& pivot_dropped, int32_t& removed_row_count) {
  const double tolerance = std::max(params.TRABS * std::fabs(r), params.TZER);
  if (std::fabs(d) >= tolerance) {
    arrays.pivot_inverse[k] = 1.0 / d;
    return;
  }
  int32_t dropped = 0;
  arrays.pivot_inverse[k] = regularise_small_pivot(params, arrays, k, tolerance, dropped, removed_row_count);
  if (dropped != 0) pivot_dropped = 1;
}

bool prepare_factor_structure(barrier_params& params, const FactorArrays& arrays) {
  int32_t* factor_index = arrays.factor_index;
  double* factor_value = arrays.factor_value;
  int32_t* factor_first = arrays.factor_first;
  int32_t* factor_last = arrays.factor_last;
  int32_t* pivot_order = arrays.pivot_order;
  int32_t* pivot_rank = arrays.pivot_rank;
  const int32_t* var_state = arrays.var_state;
  int32_t* supernode_end = arrays.supernode_end;
  int32_t* supernode_mark = arrays.supernode_mark;
  const int32_t count = params.pivot_count;
  const int32_t matrix_nz = params.matrix_nz;
  bool any_removed = false;
  for (int32_t k = 1; k <= count && !any_removed; ++k) any_removed = var_state[pivot_order[k]] < -1;

  if (any_removed) {
    // The compaction below shortens each built column's index list in place and reads factor_index
    // directly, so columns must not share a list by then.
    unshare_factor_rows(params, factor_index, factor_first, factor_last);
    // First pass: new rank of every kept position; a removed position holds
    // minus the number of kept ranks before it, so that a block end naming
    // it can be followed.
    int32_t kept = 0;
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t p = pivot_order[k];
      if (var_state[p] < -1) {
        // Example: with rank 3 of 5 removed, the kept ranks become 1, 2, 3, 4 and the removed
        // position holds -2. A block that ended at old rank 3 then ends at new rank 2.
        pivot_rank[p] = -kept;
      } else {
        pivot_rank[p] = ++kept;
      }
    }
    // Second pass, in place: new ranks never exceed old ones.
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t p = pivot_order[k];
      if (var_state[p] < -1) {
        // Cleared only when the pass reaches the position. Block ends look forward from k, so an
        // earlier rank naming this position as its end has already read the negative count.
        pivot_rank[p] = 0;
        continue;
      }
      const int32_t nk = pivot_rank[p];
      int32_t end = supernode_end[k];
      if (end > 0) {
        // `end` is an old rank. Writes go to nk <= k, so pivot_order[end] still holds its old
        // entry for an end at or after k.
        const int32_t q = pivot_order[end];
        end = var_state[q] < -1 ? -pivot_rank[q] : pivot_rank[q];
      }
      pivot_order[nk] = p;
      factor_first[nk] = factor_first[k];
      factor_last[nk] = factor_last[k];
      supernode_mark[nk] = supernode_mark[k];
      supernode_end[nk] = end;
    }
    for (int32_t k = kept + 1; k <= count; ++k) {
      supernode_end[k] = 0;
      supernode_mark[k] = 0;
    }
    // Built columns lose their entries in removed positions; in-place
    // columns are the matrix itself and stay as they are.
    for (int32_t k = 1; k <= kept; ++k) {
      if (factor_first[k] <= matrix_nz) continue;
      int32_t w = factor_first[k];
      for (int32_t e = factor_first[k]; e <= factor_last[k]; ++e) {
        if (var_state[factor_index[e]] < -1) continue;
        factor_index[w] = factor_index[e];
        factor_value[w] = factor_value[e];
        ++w;
      }
      // A column that loses all its entries ends at factor_first - 1, which the loops over its
      // entries treat as empty.
      factor_last[k] = w - 1;
    }
    params.pivot_count = kept;
  }

  const int32_t kept_count = params.pivot_count;
  // Counts only the unbroken leading run: if ranks 1 to 3 start inside the matrix and rank 4 is
  // built, the result is 3, whatever follows. Without built columns it is the full pivot count.
  int32_t in_place = kept_count;
  for (int32_t k = 1; k <= kept_count; ++k) {
    if (factor_first[k] > matrix_nz) {
      in_place = k - 1;
      break;
    }
  }
  params.in_place_count = in_place;

  // Checked even when nothing was removed in this call. After an earlier removal the order no
  // longer contains the position, so any_removed is false, yet the matrix columns still list it.
  bool in_place_lists_removed = false;
  for (int32_t k = 1; k <= kept_count && !in_place_lists_removed; ++k) {
    if (factor_first[k] > matrix_nz) continue;
    for (int32_t e = factor_first[k]; e <= factor_last[k]; ++e) {
      if (var_state[factor_index[e]] < -1) {
        in_place_lists_removed = true;
        break;
      }
    }
  }
  return in_place_lists_removed;
}

// Scatters each column's matrix entries into diag by position, then picks them up in the order of
// the factor's row list, so fill entries receive 0. The entries of each matrix column must be in
// increasing rank, because cursors[j] moves forward only.
void assemble_built_columns(const barrier_params& params, const FactorArrays& arrays) {
  const int32_t* factor_index = arrays.factor_index;
  double* factor_value = arrays.factor_value;
  const int32_t* factor_first = arrays.factor_first;
  const int32_t* factor_last = arrays.factor_last;
  const int32_t* pivot_order = arrays.pivot_order;
  const int32_t* pivot_rank = arrays.pivot_rank;
  const int32_t* var_state = arrays.var_state;
  const int32_t* matrix_start = arrays.matrix_start;
  const int32_t* quad_start = arrays.quad_start;
  double* diag = arrays.diag;
  int32_t* heads = arrays.update_lists + params.var_count;
  int32_t* links = arrays.factor_cursor;
  int32_t* cursors = arrays.update_lists;
  int32_t* scratch = arrays.scratch;
  const int32_t n = params.col_count;
  const int32_t count = params.pivot_count;
  const int32_t matrix_nz = params.matrix_nz;
  for (int32_t p = 1; p <= params.var_count; ++p) heads[p] = 0;

  // Each built structural column waits in the list of its next live row.
  auto link_at = [&](int32_t j, int32_t c) {
    // Leaves cursors[j] at end + 1 and links nothing when no live row remains.
    const int32_t end = matrix_start[j + 1] - 1;
    while (c <= end && var_state[factor_index[c]] < -1) ++c;
    cursors[j] = c;
    if (c <= end) {
      const int32_t r = factor_index[c];
      links[j] = heads[r];
      heads[r] = j;
    }
  };
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t j = pivot_order[k];
    if (j <= n && factor_first[k] > matrix_nz && var_state[j] >= -1) link_at(j, matrix_start[j]);
  }

  for (int32_t k = 1; k <= count; ++k) {
    if (factor_first[k] <= matrix_nz) continue;
    const int32_t p = pivot_order[k];
    int32_t recorded = 0;
    if (p > n) {
      int32_t j = heads[p];
      heads[p] = 0;
      while (j != 0) {
        // Read before link_at, which overwrites links[j] when the column moves to another list.
        const int32_t next = links[j];
        // A column pivoted before the row holds a_pj in its own column.
        if (pivot_rank[j] > k) {
          const int32_t c = cursors[j];
          diag[j] = factor_value[c];
          scratch[++recorded] = j;
          link_at(j, c + 1);
        }
        j = next;
      }
    } else {
      const int32_t end = matrix_start[p + 1] - 1;
      for (int32_t c = cursors[p]; c <= end; ++c) {
        const int32_t r = factor_index[c];
        if (var_state[r] < -1) continue;
        diag[r] = factor_value[c];
        scratch[++recorded] = r;
      }
      cursors[p] = end + 1;
      if (params.quad_nz > 0) {
        for (int32_t e = quad_start[p]; e < quad_start[p + 1]; ++e) {
          const int32_t q = factor_index[e];
          diag[q] = -factor_value[e];
          scratch[++recorded] = q;
        }
      }
    }
    const int32_t* rows = factor_rows(params, factor_index, k);
    for (int32_t e = factor_first[k]; e <= factor_last[k]; ++e) factor_value[e] = diag[rows[e]];
    // Clears just the recorded positions, including any the factor's list did not pick up, so diag
    // is zero for the next column without a sweep over all positions.
    for (int32_t i = 1; i <= recorded; ++i) diag[scratch[i]] = 0.0;
  }
}

namespace {

void factor_pull(barrier_params& params, const FactorArrays& a, int32_t& pivot_dropped,
                 int32_t& removed_row_count) {
  pivot_dropped = 0;
  const UpdateKernels kernels = select_update_kernels(params);
  const bool skip_removed = prepare_factor_structure(params, a);
  const bool with_columns = a.matrix_start != nullptr;
  const int32_t n = params.col_count;
  const int32_t total = params.var_count;
  const int32_t count = params.pivot_count;
  const int32_t matrix_nz = params.matrix_nz;
  const double tzer = params.TZER;
  const int32_t* index = a.factor_index;
  // Rows of column k's entries (shared lists read through their offset).
  auto rows = [&](int32_t k) { return factor_rows(params, index, k); };
  double* value = a.factor_value;
  const int32_t* first = a.factor_first;
  const int32_t* last = a.factor_last;
  const int32_t* order = a.pivot_order;
  const int32_t* rank = a.pivot_rank;
  double* pinv = a.pivot_inverse;
  double* diag = a.diag;
  int32_t* cursor = a.factor_cursor;
  int32_t* var_state = a.var_state;
  int32_t* head = a.update_lists + total;
  int32_t* next = with_columns ? a.scratch : a.update_lists;

  // The diagonal moves to pivot_inverse, by rank, because diag must be all zero before it serves
  // as the work vector.
  for (int32_t k = 1; k <= count; ++k) pinv[k] = diag[order[k]];
  for (int32_t p = 1; p <= total; ++p) diag[p] = 0.0;
  if (with_columns) {
    assemble_built_columns(params, a);
  }
  // Must come after the assembly, which uses these same arrays for its own lists: heads in head,
  // recorded positions in scratch, links in factor_cursor.
  for (int32_t p = 1; p <= total; ++p) {
    next[p] = 0;
    head[p] = 0;
  }
  for (int32_t k = 1; k <= count; ++k) cursor[k] = first[k];

  // A positive entry is the position of a single source column, a negative one the first position
  // of a whole block. Positions start at 1, so 0 can end the list.
  auto push_on = [&](int32_t row, int32_t entry) {
    next[entry < 0 ? -entry : entry] = head[row];
    head[row] = entry;
  };

  int32_t block_first = 0;
  int32_t block_last = -1;
  bool block_fundamental = false;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t p = order[k];
    if (k > block_last) {
      block_first = 0;
      block_last = -1;
    }
    if (first[k] <= matrix_nz) {
      // In-place column: nothing updates it before its turn.
      const double d = pinv[k];
      if (!with_columns) {
        pinv[k] = d != 0.0 ? 1.0 / d : 0.0;
      } else if (std::fabs(d) > tzer) {
        pinv[k] = 1.0 / d;
      }
    } else {
      double s_row = 0.0;
      double s_col = 0.0;
      // s_row collects the contributions of row sources, s_col those of structural ones. A row's
      // own diagonal starts in s_col, a structural one in s_row, so only the latter counts towards
      // the reference r of the pivot test.
      if (!with_columns || p > n) {
        s_col = pinv[k];
      } else {
        s_row = pinv[k];
      }
      // The assembled matrix entries start the column's work vector.
      if (with_columns) {
        const int32_t* own = rows(k);
        // From here the column's values live in diag, which frees its storage in factor_value as a
        // buffer for the block kernel below.
        for (int32_t e = first[k]; e <= last[k]; ++e) diag[own[e]] += value[e];
      }
      int32_t entry = head[p];
      head[p] = 0;
      while (entry != 0) {
        // Saved first, since push_on overwrites this link when the source moves to its next row's
        // list.
        const int32_t following = next[entry < 0 ? -entry : entry];
        if (entry > 0) {
          const int32_t q = entry;
          const int32_t s = rank[q];
          const int32_t c = cursor[s];
          const int32_t* source_rows = rows(s);
          const int32_t c2 = next_live_entry(source_rows, var_state, c, last[s], skip_removed);
          if (c2 <= last[s]) push_on(source_rows[c2], q);
          cursor[s] = c2;
          const double v = value[c];
          // Stored values are unscaled, so one multiplication by the inverse pivot suffices. With
          // v = 6 and a source pivot of 3, mu is -2: the diagonal receives -12 and a later source
          // entry of 4 contributes -8. A dropped source has inverse 0 and changes nothing.
          const double mu = -pinv[s] * v;
          (q > n ? s_row : s_col) += mu * v;
          if (mu != 0.0) {
            for (int32_t e = c + 1; e <= last[s]; ++e) diag[source_rows[e]] += mu * value[e];
          }
        } else {
          const int32_t q = -entry;
          const int32_t s = rank[q];
          const int32_t s_end = a.supernode_end[s];
          const int32_t c0 = cursor[s];
          const int32_t e_last = last[s];
          const int32_t* source_rows = rows(s);
          const int32_t c = next_live_entry(source_rows, var_state, c0, e_last, skip_removed);
          if (c <= e_last) push_on(source_rows[c], entry);
          double& accumulator = q > n ? s_row : s_col;
          if (skip_removed && first[s] <= matrix_nz) {
            // Lists with removed rows do not fit this column's storage:
            // update source by source.
            for (int32_t src = s; src <= s_end; ++src) {
              const int32_t cs = cursor[src];
              const double v = value[cs];
              const double mu = -pinv[src] * v;
              accumulator += mu * v;
              if (mu != 0.0) {
                const int32_t* src_rows = rows(src);
                for (int32_t e = cs + 1; e <= last[src]; ++e) diag[src_rows[e]] += mu * value[e];
              }
            }
          } else {
            const int32_t length = e_last - c0;
            double* buffer = value + first[k];
            // Gathers the target rows into consecutive storage for the kernel and scatters them
            // back afterwards. The source's rows after the cursor must fit in column k's own entry
            // range, which holds when they all appear in its list.
            for (int32_t i = 0; i < length; ++i) buffer[i] = diag[source_rows[c0 + 1 + i]];
            kernels.column(length, s, s_end, pinv, value, cursor, buffer, &accumulator, 0);
            for (int32_t i = 0; i < length; ++i) diag[source_rows[c0 + 1 + i]] = buffer[i];
          }
          const int32_t step = c - c0;
          // The block's columns have the same rows below it, so one step serves them all. It has
          // to wait until the update is done, because the kernel and the loop above read the old
          // cursors.
          for (int32_t src = s; src <= s_end; ++src) cursor[src] += step;
        }
        entry = following;
      }
      const int32_t* own_rows = rows(k);
      for (int32_t e = first[k]; e <= last[k]; ++e) {
        const int32_t r = own_rows[e];
        value[e] = diag[r];
        diag[r] = 0.0;
      }
      if (block_fundamental && k > block_first && k <= block_last) {
        // The block's internal updates come at its end; so does the test.
        pinv[k] = s_row;
        diag[p] = s_col;
      } else {
        finalise_pivot(params, k, s_col + s_row, s_row, a, pivot_dropped, removed_row_count);
        // A dependent row is never linked, so it updates no later column.
        if (var_state[p] == kDependentRow) continue;
      }
      if (block_fundamental && k == block_last && block_last > block_first) {
        const int32_t b = block_first;
        for (int32_t kk = b + 1; kk <= k; ++kk) {
          const int32_t pp = order[kk];
          // Example: block 4..6 with three rows below, column 4 holding entries 10..14. For kk = 5
          // the cursor is 10 and the length 4, column 5's entry count; for kk = 6 it is 11 and the
          // length 3. Afterwards the cursors of 4 and 5 stand at the first row below the block,
          // where column 6 begins.
          const int32_t length = last[b] - cursor[b];
          // The sources are the block's own earlier columns. A structural target adds their share
          // to its s_col part, parked in diag; a row adds it to its s_row part, parked in
          // pivot_inverse.
          double* accumulator = (with_columns && pp <= n) ? &diag[pp] : &pinv[kk];
          kernels.column(length, b, kk - 1, pinv, value, cursor, value + first[kk], accumulator, 0);
          for (int32_t src = b; src < kk; ++src) ++cursor[src];
          const double r = pinv[kk];
          const double d = diag[pp] + r;
          // Returns the parked slot to zero, since later columns gather in diag again.
          diag[pp] = 0.0;
          finalise_pivot(params, kk, d, r, a, pivot_dropped, removed_row_count);
        }
      }
    }

    const int32_t end = a.supernode_end[k];
    if (end == 0) {
      const int32_t* own_rows = rows(k);
      // Starting one before the first entry lets next_live_entry test the first entry too; an
      // empty column yields an entry past `last` and is not linked.
      const int32_t c = next_live_entry(own_rows, var_state, first[k] - 1, last[k], skip_removed);
      cursor[k] = c;
      if (c <= last[k]) push_on(own_rows[c], p);
      block_first = 0;
      block_last = -1;
    } else if (!(k >= block_first && k <= block_last)) {
      block_first = k;
      block_last = end;
      block_fundamental = a.supernode_mark[k] >= 1;
      if (first[end] <= last[end]) {
        const int32_t* end_rows = rows(end);
        const int32_t c = next_live_entry(end_rows, var_state, first[end] - 1, last[end], skip_removed);
        const int32_t step = c - first[end];
        if (step != 0) {
          for (int32_t src = k; src <= end; ++src) cursor[src] += step;
        }
        // The block is linked while its first column is being handled, before the others are
        // computed. That works because the row it waits for ranks after the block's end, so its
        // list is read only once the whole block is finished.
        if (c <= last[end]) push_on(end_rows[c], -p);
      }
    }
  }
  // diag changes here from indexing by position to indexing by rank.
  for (int32_t k = 1; k <= count; ++k) diag[k] = pinv[k];
}

}  // namespace

// Clearing matrix_start is what selects the normal form, as factor_pull tests that pointer alone.
void factor_normal_matrix(barrier_params& params, const FactorArrays& arrays, int32_t& pivot_dropped,
                          int32_t& removed_row_count) {
  factor_pull(params, without_built_columns(arrays), pivot_dropped, removed_row_count);
}

// matrix_start must not be null here, or factor_pull would run the normal form and skip the
// assembly.
void factor_normal_matrix_with_columns(barrier_params& params, const FactorArrays& arrays, int32_t& pivot_dropped,
                                       int32_t& removed_row_count) {
  factor_pull(params, arrays, pivot_dropped, removed_row_count);
}

}  // namespace kl
