#include "barrier/iterate/iteration_setup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "barrier/factor/augmented_system.h"
#include "barrier/factor/cache_blocking.h"
#include "barrier/factor/index_sharing.h"
#include "barrier/factor/numeric_factor.h"
#include "barrier/factor/push_factor.h"
#include "barrier/iterate/dense_columns.h"
#include "barrier/iterate/iteration_log.h"
#include "barrier/iterate/search_direction.h"
#include "barrier/iterate/variable_classes.h"
#include "barrier/ordering/ordering_driver.h"
#include "barrier/ordering/symbolic_factor.h"
#include "barrier/pipeline.h"
#include "runtime/arrays.h"

namespace kl::barrier_iteration {

int64_t shared_work_ints(const barrier_params& p) {
  const int64_t positions = static_cast<int64_t>(p.col_count) + p.row_count + 2;
  return std::max({analysis_work_ints(p), augmented_work_size(p),
                   static_cast<int64_t>(kSymbolicWorkPerPosition) * positions}) +
         1;
}

IntWork carve_work(const barrier_params& p, int32_t* block) {
  const int64_t len = static_cast<int64_t>(p.col_count) + p.row_count + 2;
  int64_t at = 0;
  auto take = [&](int64_t count) {
    int32_t* a = block + at;
    at += count;
    return a;
  };
  IntWork w{};
  w.order_map = take(len);
  w.order_inverse = take(len);
  w.list_a = take(len);
  w.list_b = take(len);
  w.list_c = take(len);
  w.list_d = take(len);
  w.class_work = take(len);
  w.column_node = take(len);
  w.pattern_start = take(len);
  w.pattern_end = take(len);
  w.dense_mark = take(len);
  w.quad_row_count = take(len);
  w.length_histogram = take(len);
  w.row_mark = take(len);
  w.column_queue = take(len);
  w.supernode_end = take(len);
  w.supernode_mark = take(len);
  w.update_lists = take(2 * len);
  w.factor_cursor = take(len);
  w.factor_scratch = take(len);
  w.index_shift = take(len);
  w.shared = take(shared_work_ints(p));
  return w;
}

// Processor time in hundredths of a second.
int32_t cpu_centiseconds() {
  int32_t now = 0;
  return read_cpu_centiseconds(now);
}

// The number of halvings that bring r below 1 (1 when it already is).
static int32_t halvings_below_one(double r) {
  if (!(r >= 1.0)) return 1;
  int32_t k = 0;
  while (r >= 1.0 && k < 1000) {
    r *= 0.5;
    ++k;
  }
  return k;
}


namespace {

// The factor's pattern: pivot order and rank and the factor's columns.
FactorStructure factor_structure(const Run& r) {
  const auto& a = r.a;
  return {.pivot_order = a.pivot_order,
          .pivot_rank = a.pivot_rank,
          .factor_index = a.factor_index,
          .factor_value = a.factor_value,
          .factor_first = a.factor_first,
          .factor_last = a.factor_last};
}

ClassOrderWork class_order_work(const Run& r) {
  return {.order_map = r.w.order_map,
          .order_inverse = r.w.order_inverse,
          .int_work = r.w.class_work,
          .list_a = r.w.list_a,
          .list_b = r.w.list_b,
          .list_c = r.w.list_c,
          .list_d = r.w.list_d};
}

}  // namespace

FactorArrays factor_arrays(const Run& r) {
  const auto& a = r.a;
  return {.factor_index = a.factor_index,
          .factor_value = a.factor_value,
          .factor_first = a.factor_first,
          .factor_last = a.factor_last,
          .pivot_order = a.pivot_order,
          .pivot_rank = a.pivot_rank,
          .pivot_inverse = a.pivot_inverse,
          .diag = a.diag,
          .diag_copy = a.diag_copy,
          .y = a.y,
          .var_state = a.var_state,
          .update_lists = r.w.update_lists,
          .factor_cursor = r.w.factor_cursor,
          .supernode_end = r.w.supernode_end,
          .supernode_mark = r.w.supernode_mark,
          .matrix_start = a.matrix_start,
          .quad_start = a.quad_start,
          .scratch = r.w.factor_scratch,
          .push_work = a.push_work};
}

void classify(Run& r) {
  const auto& a = r.a;
  const int64_t tail = static_cast<int64_t>(r.p.matrix_nz) + r.p.quad_nz;
  classify_barrier_variables(r.p, a, class_order_work(r), a.factor_index + tail, a.factor_value + tail);
}

void reclassify(Run& r) {
  const auto& a = r.a;
  unshare_factor_rows(r.p, a.factor_index, a.factor_first, a.factor_last);
  reclassify_barrier_variables(r.p, a, class_order_work(r), r.w.supernode_end, r.w.supernode_mark);
}

// Cuts entries of removed rows (and quadratic entries of removed columns)
// after the counts moved away from those remembered.
void compact_after_removals(Run& r, int32_t cols_before, int32_t rows_before, int32_t cols_now,
                            int32_t rows_now) {
  const auto& a = r.a;
  if (rows_now != rows_before) {
    unshare_factor_rows(r.p, a.factor_index, a.factor_first, a.factor_last);
    compact_factor_columns(r.p, r.ranges, a.matrix_start, a.matrix_end, a.factor_first, a.factor_last,
                           a.factor_index, a.factor_value, a.var_state, a.pivot_inverse, r.w.row_mark,
                           a.pivot_rank);
  }
  if (cols_now != cols_before) fold_removed_columns_into_origin(r.p, a);
  if (cols_now != cols_before && r.p.quad_nz > 0) {
    compact_matrix_columns(r.p, a.quad_start, a.quad_diag, a.factor_index, a.factor_value, a.var_state);
  }
}

static void block_for_cache(Run& r) {
  block_supernodes_for_cache(r.p, r.a.factor_first, r.a.factor_last, r.a.factor_index, r.a.pivot_order,
                             r.w.supernode_end, r.a.pivot_rank, r.w.supernode_mark);
}

// Keeps the row lists of the normal-equations factor once per chain of
// nested columns, before the numeric factorisation fills the values.
static void share_rows(Run& r) {
  share_factor_rows(r.p, r.a.factor_index, r.a.factor_first, r.a.factor_last, r.w.index_shift);
}

// One numeric factorisation of diag in the form the system and PUSHFACT ask
// for.
void factorise(Run& r, int32_t& pivot_dropped, int32_t& removed_row_count) {
  const bool with_columns = r.system_kind == SYSTEM_AUGMENTED || r.p.quad_nz >= 1;
  const bool push = r.p.PUSHFACT >= 1;
  const FactorArrays arrays = factor_arrays(r);
  if (with_columns && push) {
    factor_normal_matrix_with_columns_push(r.p, arrays, pivot_dropped, removed_row_count);
  } else if (with_columns) {
    factor_normal_matrix_with_columns(r.p, arrays, pivot_dropped, removed_row_count);
  } else if (push) {
    factor_normal_matrix_push(r.p, arrays, pivot_dropped, removed_row_count);
  } else {
    factor_normal_matrix(r.p, arrays, pivot_dropped, removed_row_count);
  }
}

// The analysis line of a normal-equations analysis, with attributes 3003 and
// 3004.
static void report_analysis(Run& r) {
  if (r.p.print_word >= 0) return;
  const auto& a = r.a;
  int64_t dense = 0;
  int64_t nonzeros = 2 * static_cast<int64_t>(r.p.pivot_count);
  for (int32_t k = 1; k <= r.p.pivot_count; ++k) {
    if (a.factor_first[k] <= r.p.matrix_nz) continue;
    nonzeros += a.factor_last[k] - a.factor_first[k];
    if (a.pivot_order[k] <= r.n) ++dense;
  }
  log_analysis_line(r.p, dense, nonzeros, r.flops);
}

// After a factorisation that dropped pivots with the equality rows
// regularised: regroup the pivot order and redo the symbolic factor and the
// cache blocks. Returns the negative status when the lists do not fit.
int32_t rebuild_structure(Run& r, int32_t& status, int64_t& factor_nonzeros) {
  const auto& a = r.a;
  auto& p = r.p;
  unshare_factor_rows(p, a.factor_index, a.factor_first, a.factor_last);
  regroup_pivot_order(p, a.pivot_order, a.var_state, r.w.shared);
  if (p.quad_nz > 0) {
    build_lower_pattern(p, a.pivot_order, a.quad_start, a.factor_index, a.factor_value, a.pivot_rank, r.w.shared,
                        a.pivot_inverse);
  }
  symbolic_counts counts;
  compute_symbolic_factor(p, factor_structure(r), a.matrix_start, a.var_state, a.quad_start, r.w.shared,
                          a.pivot_inverse, counts, status);
  factor_nonzeros = counts.factor_nonzeros;
  r.flops = counts.factor_flops;
  // The lists come back by position; the factorisations read them by rank.
  int32_t* first = r.w.list_a;
  int32_t* last = r.w.list_b;
  for (int32_t k = 1; k <= p.pivot_count; ++k) {
    first[k] = a.factor_first[a.pivot_order[k]];
    last[k] = a.factor_last[a.pivot_order[k]];
  }
  std::copy(first + 1, first + p.pivot_count + 1, a.factor_first + 1);
  std::copy(last + 1, last + p.pivot_count + 1, a.factor_last + 1);
  const int32_t print_word = p.print_word;
  p.print_word = 0;
  block_for_cache(r);
  p.print_word = print_word;
  if (status < 0) return status;
  share_rows(r);
  return 0;
}


// Choice of the system, analysis (or the augmented factorisation) and the
// trial factorisation; at most one retry by the length rule.
SetUp set_up_system(Run& r, int32_t& status, int32_t& removed_col_count, int32_t& removed_row_count,
                    int64_t& factor_nonzeros) {
  const auto& a = r.a;
  auto& p = r.p;
  unshare_factor_rows(p, a.factor_index, a.factor_first, a.factor_last);
  for (;;) {
    find_dense_columns(p, a.matrix_start, a.matrix_end, a.factor_index, r.ranges, a.quad_start,
                       r.w.quad_row_count, r.w.length_histogram, r.w.column_node, r.w.pattern_start,
                       r.w.pattern_end, r.w.row_mark, r.w.column_queue, r.system_kind, r.w.dense_mark, status);
    if (status < 0) return SetUp::kEnd;
    const bool free_regularised = std::fabs(p.SCFREE) > p.TZER && (p.REGULARIZE & 0x1) != 0;
    if (!r.quadratic && !free_regularised && r.ranges[kLastFreeColumn] >= r.ranges[kFirstFreeColumn]) {
      r.system_kind = 0;
    }
    r.regularise_equality = ((r.system_kind <= SYSTEM_AUGMENTED && (p.REGULARIZE & 0x2) != 0) ||
                             (r.system_kind == SYSTEM_NORMAL_EQUATIONS && (p.REGULARIZE & 0x4) != 0) ||
                             (p.REGULARIZE & 0x40) != 0)
                                ? 1
                                : 0;
    r.lsq_weight = p.LSQWEIGHT;
    build_trial_diagonal(p, r.ranges, a.diag, a.quad_diag, r.lsq_weight, r.regularise_equality);
    if (r.quadratic) {
      for (int32_t j = 1; j <= r.n; ++j) a.diag[j] -= a.quad_diag[j];
    }
    for (int32_t i = 1; i <= r.m; ++i) a.y[i] = 0.0;
    std::copy(a.diag + 1, a.diag + r.positions + 1, a.diag_copy + 1);
    factor_nonzeros = 0;

    bool augmented = r.system_kind == 0 || (r.system_kind == SYSTEM_AUGMENTED && r.regularise_equality == 0);
    if (r.system_kind == 0) r.system_kind = SYSTEM_AUGMENTED;
    if (p.SETLAM > 0) augmented = true;

    if (augmented) {
      int64_t bound = INT64_MAX;
      int32_t unpivoted = 0;
      factorise_augmented_system(p, p.free_space + p.matrix_nz + p.quad_nz,
                                 AugmentedArrays{.factor_first = a.factor_first,
                                                 .factor_last = a.factor_last,
                                                 .var_state = a.var_state,
                                                 .matrix_start = a.matrix_start,
                                                 .quad_start = a.quad_start,
                                                 .factor_index = a.factor_index,
                                                 .factor_value = a.factor_value,
                                                 .pivot_order = a.pivot_order,
                                                 .diag = a.diag,
                                                 .pivot_inverse = a.pivot_inverse,
                                                 .y = a.y,
                                                 .z = a.z,
                                                 .dense_mark = r.w.dense_mark,
                                                 .work = r.w.shared},
                                 removed_col_count, removed_row_count, factor_nonzeros, bound, r.flops, unpivoted,
                                 status);
      if (status != 0) return SetUp::kEnd;
      block_for_cache(r);
      return SetUp::kDone;
    }

    symbolic_counts counts;
    analyse_normal_equations(p, r.system_kind,
                             AnalysisMatrix{.var_state = a.var_state,
                                            .matrix_start = a.matrix_start,
                                            .matrix_end = a.matrix_end,
                                            .pattern_start = r.w.pattern_start,
                                            .pattern_end = r.w.pattern_end,
                                            .column_node = r.w.column_node,
                                            .quad_start = a.quad_start},
                             factor_structure(r), r.w.shared, a.pivot_inverse, p.TFIND, counts, status);
    if (status != 0) {
      if (p.SETLAM < 0) return SetUp::kEnd;
      // Retry once with the length rule: more columns count as dense.
      status = 0;
      p.SETLAM = -1;
      continue;
    }
    factor_nonzeros = counts.factor_nonzeros;
    r.flops = counts.factor_flops;
    block_for_cache(r);
    report_analysis(r);
    // The analysis' work (the ordering's copy of the graph, the post-order's
    // transposed lists) is dead from here on: its pages go back before the
    // numeric factorisation fills L, where the solve's memory peaks.
    // Only what the block holds: the presolve may have raised the counts
    // since it was taken.
    const int64_t shared_offset = (kPositionArrays + 4) * (static_cast<int64_t>(r.n) + r.m + 2);
    const int64_t shared_ints = std::min(shared_work_ints(p), p.iterate_work_ints - shared_offset);
    if (shared_ints > 0) release_scratch_pages(r.w.shared, static_cast<size_t>(shared_ints) * sizeof(int32_t));
    // So are the position arrays of the dense-column search and of the
    // analysis; nothing reads them before the next set-up writes them.
    const size_t position_bytes = (static_cast<size_t>(r.n) + r.m + 2) * sizeof(int32_t);
    for (int32_t* dead : {r.w.column_node, r.w.pattern_start, r.w.pattern_end, r.w.dense_mark, r.w.quad_row_count,
                          r.w.length_histogram, r.w.column_queue}) {
      release_scratch_pages(dead, position_bytes);
    }
    share_rows(r);
    // The trial factorisation warms the structure; a dropped pivot here
    // asks for no regroup.
    const double trabs = p.TRABS;
    p.TRABS = p.TABS;
    int32_t dropped = 0;
    factorise(r, dropped, removed_row_count);
    p.TRABS = trabs;
    return SetUp::kDone;
  }
}

// Corrector and refinement budgets from the work per factor entry.
void set_budgets(barrier_params& p, double flops, int64_t budget_nonzeros) {
  const double f = flops / static_cast<double>(budget_nonzeros == 0 ? 1 : budget_nonzeros);
  const int32_t k = halvings_below_one(0.1 * f);
  p.MAXCCORR = p.MAXCCORR > 0 ? std::min(p.MAXCCORR, k) : -p.MAXCCORR;
  p.MAXCCORR = std::max(p.MAXCCORR, p.MINCCORR);
  const double g = std::log2(0.2 * f + 1.0);
  int32_t refine = p.MAXREF > 0 ? static_cast<int32_t>(std::trunc(static_cast<double>(p.MAXREF) * g)) : -p.MAXREF;
  if (refine < 1) refine = 0;
  p.MAXREF = refine;
}

}  // namespace kl::barrier_iteration
