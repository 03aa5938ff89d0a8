// The barrier's analysis phase: ordering graph, ordering, pivot order and
// symbolic factor with post-order and supernodes.
#include "barrier/ordering/ordering_driver.h"

#include <algorithm>

#include "barrier/ordering/heapsort.h"
#include "barrier/ordering/ordering_choice.h"
#include "barrier/ordering/supernodes.h"

namespace kl {

namespace {

// Arrays of the analysis carved out of the caller's work block. The ordering
// block is reused by the symbolic phases once the permutation is final.
struct analysis_arrays {
  // This array and the seven after it are indexed from 1 and take var_count + 2 ints each.
  // graph_start also serves as scratch for the re-indexing at the end, when no graph is needed.
  int32_t* graph_start;
  int32_t* graph_length;
  int32_t* permutation;
  // Per column, the next pattern entry that the row loop has not passed yet.
  int32_t* pointer;
  // Per position, the last row that listed it as a neighbour; later the target of the long-column
  // shuffle.
  int32_t* mark;
  int32_t* identity;
  int32_t* row_copy_start;
  int32_t* saved_state;
  int32_t* row_copy;
  int32_t* tail;  // ordering work, later the symbolic work
};

// Eight per-position arrays plus the row-wise copy with its unused entry 0. For var_count 5 and
// matrix_nz 9 this gives 8 * 7 + 10 = 66 ints.
int64_t fixed_ints(const barrier_params& params) {
  const int64_t slots = static_cast<int64_t>(params.var_count) + 2;
  return 8 * slots + params.matrix_nz + 1;
}

// The offsets have to agree with fixed_ints: tail begins where that count ends, and
// analysis_work_ints sizes the block from the same count.
analysis_arrays carve(const barrier_params& params, int32_t* work) {
  const int64_t slots = static_cast<int64_t>(params.var_count) + 2;
  analysis_arrays a{};
  a.graph_start = work;
  a.graph_length = work + slots;
  a.permutation = work + 2 * slots;
  a.pointer = work + 3 * slots;
  a.mark = work + 4 * slots;
  a.identity = work + 5 * slots;
  a.row_copy_start = work + 6 * slots;
  a.saved_state = work + 7 * slots;
  a.row_copy = work + 8 * slots;
  a.tail = work + fixed_ints(params);
  return a;
}

// Both ends are inclusive, so a range 4..6 has length 3 and an empty column ends one entry before
// its start.
int64_t full_length(const int32_t* matrix_start, const int32_t* matrix_end, int32_t j) {
  return static_cast<int64_t>(matrix_end[j]) - matrix_start[j] + 1;
}

// Entries of the pattern ranges; they must fit the row-wise copy.
int64_t pattern_entries(int32_t n, const int32_t* pattern_start, const int32_t* pattern_end) {
  // A range that ends before it starts counts as empty instead of lowering the sum.
  int64_t total = 0;
  for (int32_t j = 1; j <= n; ++j) total += std::max<int64_t>(0, static_cast<int64_t>(pattern_end[j]) - pattern_start[j] + 1);
  return total;
}

}  // namespace

// The ordering and the symbolic phases use the tail one after the other, so it needs the larger of
// the two sizes, not their sum.
int64_t analysis_work_ints(const barrier_params& params) {
  const int64_t ordering = ordering_work_ints(params, params.var_count);
  const int64_t symbolic = postorder_work_ints(params);
  return fixed_ints(params) + std::max(ordering, symbolic);
}

// value_work is addressed by position when values are scattered and gathered around a sort, so its
// size follows var_count and not the number of entries.
int64_t analysis_value_work_doubles(const barrier_params& params) {
  return static_cast<int64_t>(params.var_count) + 2;
}

// Works in three stages: build a graph behind the stored entries of factor_index and order it,
// drop the removed positions to get pivot_order, then run the symbolic phases on that order. Until
// the last lines factor_first and factor_last are indexed by position, which the symbolic phases
// rely on.
void analyse_normal_equations(barrier_params& params, int32_t system_kind, const AnalysisMatrix& matrix,
                              const FactorStructure& structure, int32_t* work, double* value_work, int32_t tfind,
                              symbolic_counts& counts, int32_t& status) {
  int32_t* var_state = matrix.var_state;
  const int32_t* matrix_start = matrix.matrix_start;
  const int32_t* matrix_end = matrix.matrix_end;
  const int32_t* pattern_start = matrix.pattern_start;
  const int32_t* pattern_end = matrix.pattern_end;
  const int32_t* column_node = matrix.column_node;
  int32_t* quad_start = matrix.quad_start;
  int32_t* pivot_order = structure.pivot_order;
  int32_t* pivot_rank = structure.pivot_rank;
  int32_t* factor_index = structure.factor_index;
  double* factor_value = structure.factor_value;
  int32_t* factor_first = structure.factor_first;
  int32_t* factor_last = structure.factor_last;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  const int32_t positions = params.var_count;
  const int64_t nz = static_cast<int64_t>(params.matrix_nz) + params.quad_nz;
  const bool quadratic = params.quad_nz > 0;
  analysis_arrays a = carve(params, work);
  int32_t* permutation = a.permutation;

  params.pivot_count = 0;
  counts = symbolic_counts{};
  status = 0;
  // The graph is written from entry nz + 1 on, so more than a second nz entries must be available
  // before any work starts.
  if (params.factor_space <= 2 * nz) {
    status = BARRIER_SPACE_SHORT;
    return;
  }

  bool long_columns = false;
  const bool augmented = system_kind == SYSTEM_AUGMENTED;
  // The natural order needs no graph. It already puts the columns 1..n before the rows.
  if (params.ORDERING < 0) {
    for (int32_t k = 1; k <= positions; ++k) permutation[k] = k;
  } else {
    // Difference between a position and its graph node. On the normal path only rows are nodes, so
    // row position n + i is node i; the augmented graph uses positions directly.
    const int32_t off = augmented ? 0 : n;
    if (pattern_entries(n, pattern_start, pattern_end) > params.matrix_nz) {
      status = BARRIER_SPACE_SHORT;
      return;
    }
    // Row-wise copy of the pattern ranges; the ranges sorted by row.
    for (int32_t p = 1; p <= positions; ++p) {
      a.identity[p] = p;
      a.mark[p] = 0;
    }
    for (int32_t i = 1; i <= m + 1; ++i) a.row_copy_start[i] = 0;
    int64_t free_entry = nz + 1;
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t first = pattern_start[j];
      const int32_t last = pattern_end[j];
      a.pointer[j] = first;
      if (last < first) continue;
      // A pattern range may lie beyond the matrix and quadratic entries. The graph then starts
      // after it, as the row loop below still reads those ranges while it writes.
      if (last > nz) free_entry = std::max<int64_t>(free_entry, static_cast<int64_t>(last) + 1);
      if (first <= params.matrix_nz) {
        // The values travel through value_work, addressed by row, so they can be picked up again
        // once the indices are sorted. This relies on a row occurring once in a column: with a
        // duplicate, both entries would get the last value.
        for (int32_t e = first; e <= last; ++e) value_work[factor_index[e]] = factor_value[e];
        sort_index_by_key(last - first + 1, factor_index + first - 1, a.identity);
        for (int32_t e = first; e <= last; ++e) factor_value[e] = value_work[factor_index[e]];
      } else {
        sort_index_by_key(last - first + 1, factor_index + first - 1, a.identity);
      }
      // Removed columns are not counted here and not filled in below; both loops must skip the
      // same columns or the row ranges would not match.
      if (var_state[j] < -1) continue;
      for (int32_t e = first; e <= last; ++e) ++a.row_copy_start[factor_index[e] - n];
    }
    int32_t running = 1;
    // Turns counts into starts: counts 2, 0, 3 and a final 0 become 1, 3, 3, 6, where the last
    // start closes the last row.
    for (int32_t i = 1; i <= m + 1; ++i) {
      const int32_t count = a.row_copy_start[i];
      a.row_copy_start[i] = running;
      running += count;
    }
    // row_copy_start[i] now runs as the fill pointer of row i, then is
    // shifted back by one row.
    for (int32_t j = 1; j <= n; ++j) {
      if (var_state[j] < -1) continue;
      for (int32_t e = pattern_start[j]; e <= pattern_end[j]; ++e) a.row_copy[a.row_copy_start[factor_index[e] - n]++] = j;
    }
    // Runs downward so that each start is read before it is overwritten. After filling, the
    // example above stands at 3, 3, 6, 6 and comes back to 1, 3, 3, 6.
    for (int32_t i = m + 1; i >= 2; --i) a.row_copy_start[i] = a.row_copy_start[i - 1];
    a.row_copy_start[1] = 1;

    // Column nodes of the augmented graph: quadratic neighbours, then the
    // column's own rows. Removed positions never enter the graph.
    if (augmented) {
      for (int32_t j = 1; j <= n; ++j) {
        a.graph_start[j] = static_cast<int32_t>(free_entry);
        a.graph_length[j] = 0;
        if (var_state[j] < -1 || column_node[j] == 0) continue;
        // A long column gets an empty list, which keeps its many edges out of the graph; its place
        // in the order is set after the ordering.
        if (full_length(matrix_start, matrix_end, j) >= params.SUPDENS) {
          long_columns = true;
          continue;
        }
        // Upper bound for this column: neighbours that turn out to be removed are counted but not
        // written.
        const int64_t room = (quadratic ? quad_start[j + 1] - quad_start[j] : 0) + full_length(matrix_start, matrix_end, j);
        if (free_entry + room > params.factor_space) {
          status = BARRIER_SPACE_SHORT;
          return;
        }
        if (quadratic) {
          for (int32_t e = quad_start[j]; e < quad_start[j + 1]; ++e)
            if (var_state[factor_index[e]] >= -1) factor_index[free_entry++] = factor_index[e];
        }
        for (int32_t e = matrix_start[j]; e <= matrix_end[j]; ++e)
          if (var_state[factor_index[e]] >= -1) factor_index[free_entry++] = factor_index[e];
        a.graph_length[j] = static_cast<int32_t>(free_entry - a.graph_start[j]);
      }
    }

    // Row nodes: the rows after i that share a pattern column with i, each
    // edge once (the strict upper pattern of A A' over the pattern ranges).
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t row = n + i;
      const int32_t node = row - off;
      // The marks let a row add a position at most once, so room for one entry per position,
      // tested before each row, covers the whole inner loop.
      if (static_cast<int64_t>(params.factor_space) < positions + free_entry) {
        status = BARRIER_SPACE_SHORT;
        return;
      }
      a.graph_start[node] = static_cast<int32_t>(free_entry);
      const bool live = var_state[row] >= -1;
      // Marking the row itself keeps it out of its own list. The row number serves as the mark, so
      // nothing has to be cleared between rows.
      a.mark[row] = row;
      for (int32_t q = a.row_copy_start[i]; q < a.row_copy_start[i + 1]; ++q) {
        const int32_t c = a.row_copy[q];
        if (live) {
          for (int32_t e = a.pointer[c]; e <= pattern_end[c]; ++e) {
            const int32_t r = factor_index[e];
            if (a.mark[r] == row || var_state[r] < -1) continue;
            a.mark[r] = row;
            factor_index[free_entry++] = r - off;
          }
        }
        // Also done for a removed row, since pointer[c] must step past its entry to stay in line
        // with the sorted column. A column with rows 2, 5, 7 gives row 2 the neighbours 5 and 7,
        // row 5 the neighbour 7 and row 7 none.
        ++a.pointer[c];
      }
      a.graph_length[node] = static_cast<int32_t>(free_entry - a.graph_start[node]);
    }

    // The minimum-degree ordering keeps its reverse counts in the states;
    // the caller's states come back afterwards.
    for (int32_t p = 1; p <= positions; ++p) a.saved_state[p] = var_state[p];
    auto restore_states = [&]() {
      for (int32_t p = 1; p <= positions; ++p) var_state[p] = a.saved_state[p];
    };
    // Order: on the normal path the rows' order goes after the n columns.
    const int32_t dim = positions - off;
    // The graph arrays are addressed by node, while permutation and var_state are shifted by off
    // so that node v meets the state of position off + v.
    order_normal_matrix(params,
                        OrderingGraph{.dim = dim,
                                      .graph_start = a.graph_start,
                                      .graph_length = a.graph_length,
                                      .factor_index = factor_index,
                                      .n_lead = augmented ? n : 0},
                        permutation + off, var_state + off, tfind, a.tail, status);
    // Comes before the status test, so the caller's states are also back when the ordering fails.
    restore_states();
    if (status < 0) {
      params.pivot_count = 0;
      return;
    }
    // The ordering answers in node numbers; adding off turns them into row positions.
    if (off > 0)
      for (int32_t k = 1; k <= dim; ++k) permutation[off + k] += off;

    if (long_columns) {
      // Long columns to the back, the first met at the very end.
      int32_t front = 0;
      int32_t back = positions + 1;
      // The marks are no longer needed. With n = 4 and long columns 2 and 4, the order 2 5 4 1 3
      // becomes 5 1 3 4 2: the others keep their sequence, the long ones are reversed.
      int32_t* kept = a.mark;
      for (int32_t k = 1; k <= positions; ++k) {
        const int32_t p = permutation[k];
        if (p <= n && full_length(matrix_start, matrix_end, p) >= params.SUPDENS) {
          kept[--back] = p;
        } else {
          kept[++front] = p;
        }
      }
      for (int32_t k = 1; k <= positions; ++k) permutation[k] = kept[k];
    }
    if (!augmented) {
      if (quadratic) {
        // The columns take an order of their own over the quadratic pattern.
        int64_t f = nz + 1;
        for (int32_t j = 1; j <= n; ++j) {
          a.graph_start[j] = static_cast<int32_t>(f);
          if (var_state[j] >= -1) {
            for (int32_t e = quad_start[j]; e < quad_start[j + 1]; ++e)
              if (var_state[factor_index[e]] >= -1) factor_index[f++] = factor_index[e];
          }
          a.graph_length[j] = static_cast<int32_t>(f - a.graph_start[j]);
        }
        const int32_t saved_count = params.pivot_count;
        order_normal_matrix(params,
                            OrderingGraph{.dim = n,
                                          .graph_start = a.graph_start,
                                          .graph_length = a.graph_length,
                                          .factor_index = factor_index,
                                          .n_lead = 0},
                            permutation, var_state, tfind, a.tail, status);
        restore_states();
        params.pivot_count = saved_count;
        if (status < 0) {
          params.pivot_count = 0;
          return;
        }
      } else {
        for (int32_t k = 1; k <= n; ++k) permutation[k] = k;
      }
    }
  }

  int32_t count = 0;
  for (int32_t k = 1; k <= positions; ++k) {
    const int32_t p = permutation[k];
    // State -1 stays in the order; only states below it are left out. The ranks close up over the
    // gaps.
    if (var_state[p] >= -1) pivot_order[++count] = p;
  }
  params.pivot_count = count;

  int32_t* symbolic_work = a.tail;
  // Needs the final pivot_order, and has to run before the symbolic factor, which reads the
  // rewritten quadratic pattern.
  if (quadratic) build_lower_pattern(params, pivot_order, quad_start, factor_index, factor_value, pivot_rank, symbolic_work, value_work);
  compute_symbolic_factor(params, structure, matrix_start, var_state, quad_start, symbolic_work, value_work, counts,
                          status);
  if (status >= 0) {
    postorder_elimination_tree(params, structure, matrix_start, matrix_end, var_state, quad_start, symbolic_work,
                               value_work, status);
  }
  // Runs last because it pads each list from the one that follows in pivot order, and the
  // post-order may still change that order.
  if (status >= 0) amalgamate_supernodes(params, pivot_order, factor_index, factor_first, factor_last, symbolic_work, counts);

  // Position-indexed lists become rank-indexed.
  int32_t* scratch = a.graph_start;
  // Copied through scratch because a direct move would overwrite entries still to be read. With
  // pivot_order 3 1 2, the values 10 20 30 by position become 30 10 20 by rank. A failed symbolic
  // phase reaches this point too.
  for (int32_t k = 1; k <= params.pivot_count; ++k) scratch[k] = factor_first[pivot_order[k]];
  for (int32_t k = 1; k <= params.pivot_count; ++k) factor_first[k] = scratch[k];
  for (int32_t k = 1; k <= params.pivot_count; ++k) scratch[k] = factor_last[pivot_order[k]];
  for (int32_t k = 1; k <= params.pivot_count; ++k) factor_last[k] = scratch[k];
}

// With columns 1..2, rows 3..5 and states -1 at 2, 3 and 5, the order 3 1 4 2 5 becomes 2 1 4 5 3.
void regroup_pivot_order(barrier_params& params, int32_t* pivot_order, int32_t* var_state, int32_t* work) {
  const int32_t n = params.col_count;
  int32_t count = 0;
  int32_t* order = work;
  // Has to finish before the second loop, which resets the -1 states that this one looks for.
  for (int32_t k = 1; k <= params.pivot_count; ++k) {
    const int32_t p = pivot_order[k];
    if (p <= n && var_state[p] == -1) order[++count] = p;
  }
  // Rows of state -1 are collected from the top of the same array downward,
  // so the first met ends up last.
  int32_t aside = params.var_count + 1;
  for (int32_t k = 1; k <= params.pivot_count; ++k) {
    const int32_t p = pivot_order[k];
    if (var_state[p] >= 0) {
      order[++count] = p;
    } else if (var_state[p] == -1) {
      // A column of state -1 is already placed and only has its state reset. The two ends of the
      // array cannot meet, as each pivot is stored once and there are at most var_count of them.
      if (p > n) order[--aside] = p;
      var_state[p] = 0;
    }
  }
  for (int32_t k = 1; k <= count; ++k) pivot_order[k] = order[k];
  for (int32_t q = aside; q <= params.var_count; ++q) pivot_order[++count] = order[q];
  params.pivot_count = count;
}

}  // namespace kl
