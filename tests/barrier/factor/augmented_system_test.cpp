/*
 * Builds small augmented systems K, with columns at positions 1 to n and rows at n+1 to n+m,
 * factorises them and judges the result without trusting the factor's own bookkeeping. The
 * generator makes the sparse input, run() hands its arrays to the factorisation, and check_factor
 * rebuilds L D L' densely to compare it with K, while two further helpers confirm that the matrix
 * and quadratic entries survived. The tests vary density, held-back columns, removed positions,
 * storage space and thresholds, and one repeats the factorisation over the structure left behind.
 * The last group calls the pivot search directly on a three-row fixture.
 */
#include "barrier/factor/augmented_system.h"
#include "barrier/factor/cache_blocking.h"
#include "barrier/factor/numeric_factor.h"
#include "barrier/factor/push_factor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "support/barrier_system.h"

namespace {

using kltest::BarrierSystem;
using kltest::SparseColumns;

// A random quasi-definite augmented system: A (m x n) with the given
// density, column diagonals -d (d tiny for "free" columns), row diagonals
// e > 0, and optionally a diagonally dominant quadratic coupling Q whose
// strictly lower part is laid out with the matrix.
struct RandomSystem {
  // Both patterns use 0-based rows and starts, whereas diag and dense_mark are indexed by 1-based
  // position with slot 0 unused.
  SparseColumns a;
  SparseColumns q;
  bool quadratic = false;
  std::vector<double> diag;  // K's diagonal by position, 1-based
  // Holds 2 for each column the caller listed as dense and 0 elsewhere; start_run copies it into
  // the mark array that the factorisation receives.
  std::vector<int32_t> dense_mark;
};

// The first free_cols columns get the tiny diagonal, and dense_cols lists 1-based columns. A
// single generator feeds the whole system, so adding, dropping or reordering a draw changes
// everything after it for the same seed.
RandomSystem make_random_system(uint32_t seed, int32_t n, int32_t m, double density, int32_t free_cols,
                                bool quadratic, const std::vector<int32_t>& dense_cols = {}) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  RandomSystem r;
  r.a.rows_count = m;
  r.a.cols_count = n;
  r.a.starts.assign(1, 0);
  for (int32_t j = 0; j < n; ++j) {
    const bool dense = std::find(dense_cols.begin(), dense_cols.end(), j + 1) != dense_cols.end();
    for (int32_t i = 0; i < m; ++i) {
      // A listed column is filled to about 90 percent whatever the density. The position draw is
      // separate from the value draw that follows, so entries that are skipped use up one draw and
      // entries that are kept use two.
      if (dense ? unit(gen) < 0.9 : unit(gen) < density) {
        r.a.rows.push_back(i);
        r.a.values.push_back(unit(gen) * 4.0 - 2.0);
      }
    }
    r.a.starts.push_back(static_cast<int32_t>(r.a.rows.size()));
  }
  r.diag.assign(static_cast<size_t>(n + m) + 1, 0.0);
  std::vector<double> qdiag(static_cast<size_t>(n), 0.0);
  r.q.rows_count = n;
  r.q.cols_count = n;
  r.q.starts.assign(1, 0);
  r.quadratic = quadratic;
  for (int32_t j = 0; j < n; ++j) {
    if (quadratic) {
      // Only i > j is stored, so each coupled pair appears once, under its lower-numbered column.
      for (int32_t i = j + 1; i < n; ++i) {
        if (unit(gen) < 0.15) {
          const double v = unit(gen) - 0.5;
          r.q.rows.push_back(i);
          r.q.values.push_back(v);
          // The magnitude is charged to both columns of the pair because the entry appears in both
          // rows of the symmetric matrix. These sums are what later make each diagonal outweigh
          // its off-diagonals.
          qdiag[static_cast<size_t>(j)] += std::fabs(v);
          qdiag[static_cast<size_t>(i)] += std::fabs(v);
        }
      }
    }
    r.q.starts.push_back(static_cast<int32_t>(r.q.rows.size()));
  }
  for (int32_t j = 1; j <= n; ++j) {
    // A free column takes no draw here, so changing free_cols also shifts the random row diagonals
    // below.
    const double d = j <= free_cols ? 1e-10 : 0.01 + 10.0 * unit(gen);
    // Subtracting the coupling sum keeps the column block negative definite. With d = 0.01 and
    // couplings 0.3 and -0.2 the diagonal is -0.51, which exceeds the off-diagonal total of 0.5 by
    // exactly d.
    r.diag[static_cast<size_t>(j)] = -d - qdiag[static_cast<size_t>(j - 1)];
  }
  // The 1e-6 keeps each row diagonal strictly positive even when the draw is 0, which the
  // quasi-definite form needs.
  for (int32_t i = 1; i <= m; ++i) r.diag[static_cast<size_t>(n + i)] = 1e-6 + unit(gen);
  r.dense_mark.assign(static_cast<size_t>(n + m) + 1, 0);
  for (int32_t j : dense_cols) r.dense_mark[static_cast<size_t>(j)] = 2;
  return r;
}

// Dense K by position (1-based, (n+m+1)^2) from the matrix and pattern.
std::vector<double> dense_k(const RandomSystem& r) {
  const int32_t n = r.a.cols_count;
  const int32_t m = r.a.rows_count;
  const size_t w = static_cast<size_t>(n + m) + 1;
  std::vector<double> k(w * w, 0.0);
  // The dense matrix is row-major with width n + m + 1, so row 0 and column 0 stay zero and
  // positions can be used as indices directly.
  for (int32_t p = 1; p <= n + m; ++p) k[p * w + p] = r.diag[static_cast<size_t>(p)];
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t e = r.a.starts[j]; e < r.a.starts[j + 1]; ++e) {
      // Row i of A sits at position n + 1 + i; with 12 columns, row 0 becomes position 13.
      const size_t row = static_cast<size_t>(n + 1 + r.a.rows[e]);
      k[row * w + j + 1] += r.a.values[e];
      k[(j + 1) * w + row] += r.a.values[e];
    }
    if (!r.quadratic) continue;
    for (int32_t e = r.q.starts[j]; e < r.q.starts[j + 1]; ++e) {
      const size_t i = static_cast<size_t>(r.q.rows[e] + 1);
      // K contains -Q while the pattern stores Q itself, hence the subtraction here against the
      // addition for A. Both triangles are written because the pattern has only the lower one.
      k[i * w + j + 1] -= r.q.values[e];
      k[(j + 1) * w + i] -= r.q.values[e];
    }
  }
  return k;
}

// Owns the arrays and counters of one factorisation call. Tests may change params, var_state, y,
// mark, nonzeros and bound between start_run and run; the rest is sized or filled by run.
struct AugRun {
  BarrierSystem sys;
  // On return first, last and order are read by rank: order[k] is the position pivoted k-th, and
  // first[k] to last[k] is the inclusive range of its entries in the factor arrays.
  std::vector<int32_t> first, last, order, mark, work;
  // diag goes in indexed by position and comes back indexed by rank, holding the inverse pivots
  // for the ranks taken. A caller that needs the original diagonal afterwards must keep its own
  // copy.
  std::vector<double> diag, inv, y, z;
  int64_t nonzeros = 0;
  // The factorisation only lowers this, so the largest value lets its own count replace it;
  // nonzeros starts at 0 for the opposite reason.
  int64_t bound = std::numeric_limits<int64_t>::max();
  double flops = 0;
  int32_t removed_cols = 0, removed_rows = 0, left = 0, status = 0;
};

// Allocates what the call needs from the sizes in params and then makes the call. ORDERING, TPIV2
// and similar settings therefore have to be set before this, and r.diag must already hold the
// diagonal by position.
void run(AugRun& r) {
  kl::barrier_params& p = r.sys.params;
  const int32_t n1 = p.col_count + p.row_count + 1;
  r.first.assign(static_cast<size_t>(n1), 0);
  r.last.assign(static_cast<size_t>(n1), 0);
  r.order.assign(static_cast<size_t>(n1), 0);
  r.work.assign(static_cast<size_t>(kl::augmented_work_size(p)), 0);
  r.inv.assign(static_cast<size_t>(n1), 0.0);
  r.z.assign(static_cast<size_t>(n1), 0.0);
  // y and mark are filled with zeros only when still empty, so that a test can supply its own
  // duals or marks beforehand.
  if (r.y.empty()) r.y.assign(static_cast<size_t>(p.row_count) + 1, 0.0);
  if (r.mark.empty()) r.mark.assign(static_cast<size_t>(n1), 0);
  kl::factorise_augmented_system(
      p, p.free_space + p.matrix_nz + p.quad_nz,
      kl::AugmentedArrays{r.first.data(), r.last.data(), r.sys.var_state.data(), r.sys.matrix_start.data(),
                          r.sys.quad_start.data(), r.sys.fi(), r.sys.fv(), r.order.data(), r.diag.data(), r.inv.data(),
                          r.y.data(), r.z.data(), r.mark.data(), r.work.data()},
      r.removed_cols, r.removed_rows, r.nonzeros, r.bound, r.flops, r.left, r.status);
}

AugRun start_run(const RandomSystem& rs, int32_t factor_space = 0) {
  AugRun r;
  r.sys = kltest::make_barrier_system(rs.a, rs.quadratic ? &rs.q : nullptr, factor_space);
  r.diag = rs.diag;
  r.mark = rs.dense_mark;
  return r;
}

// Checks the format of the factor and returns the largest entry of
// L D L' - K over the pivoted positions, relative to the largest of K.
double check_factor(const AugRun& r, const std::vector<double>& k) {
  const kl::barrier_params& p = r.sys.params;
  const int32_t count = p.col_count + p.row_count;
  const size_t w = static_cast<size_t>(count) + 1;
  // Rank count + 1 stands for "not pivoted". It is larger than any real rank, so a duplicate
  // pivot, an entry in an unpivoted row and a position to leave out of the comparison can all be
  // recognised from it.
  std::vector<int32_t> rank(w, count + 1);
  for (int32_t i = 1; i <= p.pivot_count; ++i) {
    const int32_t pos = r.order[static_cast<size_t>(i)];
    EXPECT_GE(pos, 1);
    EXPECT_LE(pos, count);
    EXPECT_EQ(rank[static_cast<size_t>(pos)], count + 1) << "position " << pos << " pivoted twice";
    rank[static_cast<size_t>(pos)] = i;
  }
  std::vector<double> rebuilt(w * w, 0.0);
  int64_t nonzeros = 0;
  double flops = 0;
  for (int32_t i = 1; i <= p.pivot_count; ++i) {
    const size_t pos = static_cast<size_t>(r.order[static_cast<size_t>(i)]);
    const double inverse = r.inv[static_cast<size_t>(i)];
    EXPECT_EQ(r.diag[static_cast<size_t>(i)], inverse);
    // A pivot taken with a zero inverse has no finite value to rebuild, so this check is not meant
    // for runs that produce one.
    EXPECT_NE(inverse, 0.0);
    // Column entries are stored as L times D, not divided by the pivot. A pivot of -2 with one
    // entry 3 has inverse -0.5: it adds -2 to its own diagonal, 3 to both mirrored off-diagonal
    // places, and 3 * 3 * -0.5 = -4.5 to the diagonal of the entry's row. Summed over all pivots
    // this gives K back.
    rebuilt[pos * w + pos] += 1.0 / inverse;
    const int32_t f = r.first[static_cast<size_t>(i)];
    const int32_t l = r.last[static_cast<size_t>(i)];
    // An empty column is expressed as last = first - 1, which gives length 0; anything shorter is
    // a corrupt range.
    const int64_t len = l - f + 1;
    EXPECT_GE(len, 0);
    nonzeros += len;
    // Counts one operation for each entry of the lower triangle that the column updates: a column
    // of length 3 adds 3 * 4 / 2 = 6.
    flops += 0.5 * static_cast<double>(len * (len + 1));
    // Starting from the pivot's own rank makes one comparison cover two rules: entries lie
    // strictly below the pivot, and they ascend in rank without repeats.
    int32_t previous_rank = i;
    for (int32_t e = f; e <= l; ++e) {
      const int32_t row = r.sys.factor_index[static_cast<size_t>(e)];
      EXPECT_GT(rank[static_cast<size_t>(row)], previous_rank) << "column of rank " << i << " not in rank order";
      EXPECT_LE(rank[static_cast<size_t>(row)], count);
      previous_rank = rank[static_cast<size_t>(row)];
      const double v = r.sys.factor_value[static_cast<size_t>(e)];
      rebuilt[static_cast<size_t>(row) * w + pos] += v;
      rebuilt[pos * w + static_cast<size_t>(row)] += v;
      // Runs over the full square of entry pairs, so both triangles of the rebuilt matrix are
      // filled and can be compared with the symmetric K.
      for (int32_t e2 = f; e2 <= l; ++e2) {
        const size_t row2 = static_cast<size_t>(r.sys.factor_index[static_cast<size_t>(e2)]);
        rebuilt[static_cast<size_t>(row) * w + row2] += v * r.sys.factor_value[static_cast<size_t>(e2)] * inverse;
      }
    }
  }
  EXPECT_EQ(r.nonzeros, nonzeros);
  EXPECT_DOUBLE_EQ(r.flops, flops);
  double scale = 0, error = 0;
  for (size_t a = 1; a < w; ++a) {
    for (size_t b = 1; b < w; ++b) {
      // Removed positions have no column in the factor, so their rows and columns of K have no
      // counterpart to compare with.
      if (rank[a] > count || rank[b] > count) continue;
      scale = std::max(scale, std::fabs(k[a * w + b]));
      error = std::max(error, std::fabs(k[a * w + b] - rebuilt[a * w + b]));
    }
  }
  return scale > 0 ? error / scale : error;
}

// The matrix columns hold the same (row, value) pairs as before, in any order.
void expect_matrix_kept(const AugRun& r, const SparseColumns& a) {
  const int32_t n = a.cols_count;
  for (int32_t j = 0; j < n; ++j) {
    std::vector<std::pair<int32_t, double>> before, after;
    for (int32_t e = a.starts[j]; e < a.starts[j + 1]; ++e) before.emplace_back(n + 1 + a.rows[e], a.values[e]);
    // matrix_start is 1-based, so the 0-based column j runs from matrix_start[j + 1] up to, but
    // not including, matrix_start[j + 2].
    for (int32_t e = r.sys.matrix_start[j + 1]; e < r.sys.matrix_start[j + 2]; ++e)
      after.emplace_back(r.sys.factor_index[static_cast<size_t>(e)], r.sys.factor_value[static_cast<size_t>(e)]);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // The comparison is exact on purpose: entries may be reordered within their column, but their
    // values must not be recomputed.
    EXPECT_EQ(before, after) << "matrix column " << j + 1 << " changed";
  }
}

// The quadratic pattern holds the same symmetric pairs as before between
// pivoted columns (the rewrite for the new order drops the others).
void expect_quadratic_kept(const AugRun& r, const SparseColumns& q) {
  std::vector<bool> pivoted(static_cast<size_t>(q.cols_count) + 1, false);
  for (int32_t k = 1; k <= r.sys.params.pivot_count; ++k) {
    const int32_t pos = r.order[static_cast<size_t>(k)];
    if (pos <= q.cols_count) pivoted[static_cast<size_t>(pos)] = true;
  }
  // A pair may come back stored under either of its two columns, so each triple puts the smaller
  // position first before sorting.
  std::vector<std::tuple<int32_t, int32_t, double>> before, after;
  for (int32_t j = 0; j < q.cols_count; ++j)
    for (int32_t e = q.starts[j]; e < q.starts[j + 1]; ++e)
      if (pivoted[static_cast<size_t>(j) + 1] && pivoted[static_cast<size_t>(q.rows[e]) + 1])
        before.emplace_back(std::min(j + 1, q.rows[e] + 1), std::max(j + 1, q.rows[e] + 1), q.values[e]);
  for (int32_t j = 1; j <= q.cols_count; ++j)
    for (int32_t e = r.sys.quad_start[j]; e < r.sys.quad_start[j + 1]; ++e) {
      const int32_t i = r.sys.factor_index[static_cast<size_t>(e)];
      after.emplace_back(std::min(i, j), std::max(i, j), r.sys.factor_value[static_cast<size_t>(e)]);
    }
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

// One generated system and the ORDERING value to run it with. free_cols counts leading columns,
// while dense_cols names columns by 1-based position.
struct Case {
  uint32_t seed;
  int32_t n, m;
  double density;
  int32_t free_cols;
  bool quadratic;
  std::vector<int32_t> dense_cols;
  int32_t ordering;
};

TEST(AugmentedSystem, FactorReproducesRandomQuasiDefiniteSystems) {
  // Besides ordinary shapes, the list covers a single column with a single row, a system with no
  // rows and one with no columns.
  const std::vector<Case> cases = {
      {1, 12, 8, 0.3, 0, false, {}, 0},        {2, 30, 20, 0.15, 5, false, {}, 0},
      {3, 25, 25, 0.2, 3, true, {}, 0},        {4, 40, 15, 0.1, 0, false, {7, 19}, 0},
      {5, 20, 30, 0.12, 4, false, {2, 3}, 3},  {6, 35, 20, 0.15, 6, true, {5, 30}, 0},
      {7, 50, 40, 0.06, 10, false, {}, 3},     {8, 1, 1, 1.0, 0, false, {}, 0},
      {9, 10, 0, 0.0, 2, true, {}, 0},         {10, 0, 6, 0.0, 0, false, {}, 0},
      {11, 60, 30, 0.08, 8, false, {1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
    const RandomSystem rs = make_random_system(c.seed, c.n, c.m, c.density, c.free_cols, c.quadratic, c.dense_cols);
    AugRun r = start_run(rs);
    r.sys.params.ORDERING = c.ordering;
    run(r);
    ASSERT_EQ(r.status, 0);
    // In a quasi-definite matrix any elimination order meets nonzero pivots, so no position may be
    // dropped, not even the columns with diagonals near 1e-10.
    EXPECT_EQ(r.sys.params.pivot_count, c.n + c.m);
    EXPECT_EQ(r.left, 0);
    EXPECT_LE(check_factor(r, dense_k(rs)), 1e-12);
    expect_matrix_kept(r, rs.a);
    if (c.quadratic) expect_quadratic_kept(r, rs.q);
    // Held-back columns are reinserted only when no pivot passes the test
    // without relaxing it: after them come only other held-back columns and
    // the free columns (whose tiny diagonals need relaxed thresholds). A
    // column coupled through Q is never held back.
    std::vector<bool> coupled(static_cast<size_t>(c.n) + 1, false);
    if (c.quadratic) {
      for (int32_t j = 0; j < c.n; ++j) {
        for (int32_t e = rs.q.starts[j]; e < rs.q.starts[j + 1]; ++e) {
          coupled[static_cast<size_t>(j) + 1] = true;
          coupled[static_cast<size_t>(rs.q.rows[e]) + 1] = true;
        }
      }
    }
    // One past the last rank means that no held-back column has been seen yet, which keeps the
    // order check below inactive until the first one appears.
    int32_t first_deferred_rank = c.n + c.m + 1;
    for (int32_t k = 1; k <= r.sys.params.pivot_count; ++k) {
      const int32_t pos = r.order[static_cast<size_t>(k)];
      const bool deferred = std::find(c.dense_cols.begin(), c.dense_cols.end(), pos) != c.dense_cols.end() &&
                            !coupled[static_cast<size_t>(pos)];
      if (deferred && first_deferred_rank > k) first_deferred_rank = k;
      if (k > first_deferred_rank) {
        EXPECT_TRUE(deferred || pos <= c.free_cols) << "rank " << k << " holds position " << pos;
      }
    }
    int32_t held_back = 0;
    for (int32_t j : c.dense_cols) held_back += coupled[static_cast<size_t>(j)] ? 0 : 1;
    if (held_back > 0) {
      // If the held-back columns filled the very last ranks, the first of them would have this
      // rank. With 55 positions and two held back that is 55 - 2 + 1 = 54; a later first rank
      // would mean one of them was lost.
      EXPECT_LE(first_deferred_rank, c.n + c.m - held_back + 1);
    }
  }
}

TEST(AugmentedSystem, RemovedPositionsStayOutOfTheFactor) {
  // Positions removed before the call (states below -1) get no rank; the
  // entries of removed rows stay in the matrix columns but leave the factor.
  for (bool quadratic : {false, true}) {
    SCOPED_TRACE(quadratic ? "quadratic" : "linear");
    const RandomSystem rs = make_random_system(51, 20, 15, 0.3, 3, quadratic, {6});
    AugRun r = start_run(rs);
    // With 20 columns, positions 2 and 11 are columns and 21, 22 and 30 are rows, so both kinds
    // are covered and 30 of the 35 positions remain to be pivoted.
    const std::vector<int32_t> removed = {2, 11, 21, 22, 30};
    for (int32_t p : removed) r.sys.var_state[static_cast<size_t>(p)] = -5;
    run(r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.sys.params.pivot_count, 35 - static_cast<int32_t>(removed.size()));
    for (int32_t k = 1; k <= r.sys.params.pivot_count; ++k) {
      const int32_t pos = r.order[static_cast<size_t>(k)];
      EXPECT_EQ(std::find(removed.begin(), removed.end(), pos), removed.end()) << pos;
    }
    // The state given by the caller must come back unchanged, not replaced by the -2 that the
    // factorisation writes for positions it removes itself.
    for (int32_t p : removed) EXPECT_EQ(r.sys.var_state[static_cast<size_t>(p)], -5);
    EXPECT_LE(check_factor(r, dense_k(rs)), 1e-12);
    expect_matrix_kept(r, rs.a);
  }
}

TEST(AugmentedSystem, RefactorisationOverTheStructureGivesTheSameFactor) {
  // The structure left behind, cut into cache blocks and refactorised by the
  // with-columns numeric factorisations from the same diagonal, gives the
  // same pivots and columns up to rounding.
  const std::vector<Case> cases = {
      {61, 30, 20, 0.15, 4, false, {}, 0}, {62, 25, 25, 0.2, 3, true, {}, 0}, {63, 40, 25, 0.1, 5, false, {4, 9}, 0}};
  for (const Case& c : cases) {
    for (int32_t push = 0; push < 2; ++push) {
      SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " push " << push);
      const RandomSystem rs = make_random_system(c.seed, c.n, c.m, c.density, c.free_cols, c.quadratic, c.dense_cols);
      AugRun r = start_run(rs);
      r.sys.params.L2_CACHE = 4;  // small blocks
      run(r);
      ASSERT_EQ(r.status, 0);
      kl::barrier_params& p = r.sys.params;
      const size_t n1 = static_cast<size_t>(c.n + c.m) + 1;
      // Copied now because the refactorisation writes its columns over the same storage.
      const std::vector<double> values = r.sys.factor_value;
      const std::vector<double> inverses = r.inv;
      std::vector<int32_t> end(n1), rank(n1), mark(n1), lists(2 * n1), cursor(n1), scratch(n1);
      // This has to run before either factorisation, since both read the end, rank and mark arrays
      // passed here.
      kl::block_supernodes_for_cache(p, r.first.data(), r.last.data(), r.sys.fi(), r.order.data(), end.data(),
                                     rank.data(), mark.data());
      // Starts again from the generated diagonal, because the first run has overwritten r.diag
      // with inverses by rank.
      std::vector<double> diag = rs.diag, inv(n1, 0.0), push_work(n1, 0.0);
      std::vector<double> y(static_cast<size_t>(c.m) + 1, 0.0);
      int32_t dropped = 0, removed_rows = 0;
      if (push == 0) {
        kl::factor_normal_matrix_with_columns(
            p,
            kl::FactorArrays{r.sys.fi(), r.sys.fv(), r.first.data(), r.last.data(), r.order.data(), rank.data(),
                             inv.data(), diag.data(), rs.diag.data(), y.data(), r.sys.var_state.data(), lists.data(),
                             cursor.data(), end.data(), mark.data(), r.sys.matrix_start.data(), r.sys.quad_start.data(),
                             scratch.data(), nullptr},
            dropped, removed_rows);
      } else {
        // The push variant is given the same arrays plus a work vector of one value per position,
        // for which the other variant gets a null pointer.
        kl::factor_normal_matrix_with_columns_push(
            p,
            kl::FactorArrays{r.sys.fi(), r.sys.fv(), r.first.data(), r.last.data(), r.order.data(), rank.data(),
                             inv.data(), diag.data(), rs.diag.data(), y.data(), r.sys.var_state.data(), lists.data(),
                             cursor.data(), end.data(), mark.data(), r.sys.matrix_start.data(), r.sys.quad_start.data(),
                             scratch.data(), push_work.data()},
            dropped, removed_rows);
      }
      EXPECT_EQ(dropped, 0);
      ASSERT_EQ(p.pivot_count, c.n + c.m);
      for (int32_t k = 1; k <= p.pivot_count; ++k) {
        const double a = inverses[static_cast<size_t>(k)];
        EXPECT_NEAR(inv[static_cast<size_t>(k)], a, 1e-9 * std::fabs(a)) << "rank " << k;
        // Entries are compared slot by slot, which also requires the refactorisation to leave each
        // column's rows where the first run put them.
        for (int32_t e = r.first[static_cast<size_t>(k)]; e <= r.last[static_cast<size_t>(k)]; ++e) {
          const double v = values[static_cast<size_t>(e)];
          // The added 1.0 gives entries that nearly cancel an absolute tolerance; a purely
          // relative one would reject harmless rounding there. The inverses above are compared
          // relatively.
          EXPECT_NEAR(r.sys.factor_value[static_cast<size_t>(e)], v, 1e-9 * (1.0 + std::fabs(v)));
        }
      }
      // Pairs the refactorised columns with the inverses of the first run, which are still in
      // r.inv; the new inverses were compared with them above.
      EXPECT_LE(check_factor(r, dense_k(rs)), 1e-12);
    }
  }
}

TEST(AugmentedSystem, ColumnsWithoutRowNeighboursGoFirstInIndexOrder) {
  // Every column has rows only (no quadratic part), so each starts with row
  // count 0 and is taken by the column scan before any row, except the one
  // whose diagonal is below TPIV2.
  RandomSystem rs = make_random_system(21, 8, 5, 0.4, 0, false);
  // The other column diagonals are at least 0.01 in magnitude, so position 3 is the only one the
  // scan has to pass over.
  rs.diag[3] = -1e-12;
  AugRun r = start_run(rs);
  run(r);
  ASSERT_EQ(r.status, 0);
  std::vector<int32_t> leading(r.order.begin() + 1, r.order.begin() + 8);
  EXPECT_EQ(leading, (std::vector<int32_t>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_LE(check_factor(r, dense_k(rs)), 1e-12);
  // The scanned columns stay in place: their factor column is the matrix column.
  for (int32_t k = 1; k <= 7; ++k) {
    // The extra 1 admits an empty column that starts just past the last matrix entry. Any larger
    // start would mean the column had been copied out into free space.
    EXPECT_LE(r.first[static_cast<size_t>(k)], r.sys.params.matrix_nz + 1);
  }
}

TEST(AugmentedSystem, RowsWithoutAcceptablePivotAreRemovedOrTakenWithZeroInverse) {
  // Rows 1 and 2 are empty with a zero diagonal: no threshold ever accepts
  // them. Row 1 has a zero dual and is removed; row 2 has a dual and is
  // taken with a zero inverse.
  SparseColumns a;
  // Three columns and four rows put the rows at positions 4 to 7. The entries touch only the third
  // and fourth rows, so positions 4 and 5 have neither entries nor a diagonal.
  a.rows_count = 4;
  a.cols_count = 3;
  a.starts = {0, 2, 4, 5};
  a.rows = {2, 3, 2, 3, 3};
  a.values = {1.0, 2.0, -1.0, 0.5, 3.0};
  AugRun r;
  r.sys = kltest::make_barrier_system(a);
  r.diag = {0, -1.0, -2.0, -0.5, 0.0, 0.0, 1.0, 2.0};
  // Indexed by row, not by position: y[1] belongs to position 4 and y[2] to position 5. These two
  // values alone decide which row is removed and which is kept.
  r.y = {0, 0.0, 1.0, 0.0, 0.0};
  run(r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.sys.var_state[4], -2);
  EXPECT_EQ(r.z[4], -1.0);
  EXPECT_EQ(r.removed_rows, 1);
  // Seven positions less the one removed; the row taken with a zero inverse still has a rank.
  EXPECT_EQ(r.sys.params.pivot_count, 6);
  EXPECT_EQ(r.left, 1);
  // Ranks start at 1, so 0 means position 5 was not found in the order.
  int32_t zero_rank = 0;
  for (int32_t k = 1; k <= 6; ++k)
    if (r.order[static_cast<size_t>(k)] == 5) zero_rank = k;
  ASSERT_GT(zero_rank, 0);
  EXPECT_EQ(r.inv[static_cast<size_t>(zero_rank)], 0.0);
}

TEST(AugmentedSystem, ZeroTpiv2IsClampedSoTheRelaxationEnds) {
  kl::barrier_params p;
  kl::set_barrier_defaults(p);
  // NaN is tried as well because it fails every ordered comparison, so a clamp that only tests for
  // values at or below zero would let it through.
  for (double tpiv2 : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    p.TPIV2 = tpiv2;
    const kl::AugmentedPivotLimits limits = kl::augmented_pivot_limits(p);
    EXPECT_GT(limits.tpiv2, 0.0);
    double rho = limits.tpiv1;
    // Dividing by a clamped but extremely small tpiv2 could still overflow, so the clamp must also
    // leave this quotient finite.
    double alpha = limits.tabs * limits.tpiv1 / limits.tpiv2;
    EXPECT_TRUE(std::isfinite(alpha));
    // The cap of 10000 turns an endless relaxation into a failed expectation instead of a hanging
    // test.
    int32_t rounds = 0;
    while (kl::relax_pivot_thresholds(limits, rho, alpha) && rounds < 10000) ++rounds;
    EXPECT_LT(rounds, 400) << "relaxation with TPIV2 " << tpiv2 << " does not end";
  }
  // Defaults: five relaxations, the sixth gives up.
  kl::set_barrier_defaults(p);
  const kl::AugmentedPivotLimits limits = kl::augmented_pivot_limits(p);
  double rho = limits.tpiv1, alpha = 1.0;
  int32_t rounds = 0;
  while (kl::relax_pivot_thresholds(limits, rho, alpha)) ++rounds;
  EXPECT_EQ(rounds, 5);

  // The whole factorisation with TPIV2 = 0 ends: the rows that no threshold
  // accepts are removed, the column with a zero diagonal is not taken by the
  // column scan with an infinite inverse.
  SparseColumns a;
  // Columns are positions 1 and 2, rows 3 and 4, and the only entry joins 1 and 3. Eliminating
  // position 1 with pivot -1 turns the zero diagonal of position 3 into 0 - 1 * 1 / -1 = 1, so it
  // becomes usable. Positions 2 and 4 have no entries and stay at zero, which is why both are
  // expected to be removed.
  a.rows_count = 2;
  a.cols_count = 2;
  a.starts = {0, 1, 1};
  a.rows = {0};
  a.values = {1.0};
  AugRun r;
  r.sys = kltest::make_barrier_system(a);
  r.sys.params.TPIV2 = 0.0;
  r.diag = {0, -1.0, 0.0, 0.0, 0.0};
  run(r);
  ASSERT_EQ(r.status, 0);
  for (int32_t k = 1; k <= r.sys.params.pivot_count; ++k) EXPECT_TRUE(std::isfinite(r.inv[static_cast<size_t>(k)]));
  EXPECT_EQ(r.sys.var_state[2], -2);
  EXPECT_EQ(r.sys.var_state[4], -2);
}

TEST(AugmentedSystem, ShortSpaceGivesMinusTwoWithoutStrayAccess) {
  const RandomSystem rs = make_random_system(31, 30, 20, 0.2, 4, true, {});
  const RandomSystem rd = make_random_system(32, 30, 20, 0.2, 4, false, {3, 9});
  // One system has quadratic coupling and no held-back columns, the other the reverse, so the
  // space checks along both paths are exercised.
  for (const RandomSystem* sys : {&rs, &rd}) {
    AugRun probe = start_run(*sys);
    const int32_t base = probe.sys.params.matrix_nz + probe.sys.params.quad_nz;
    // The number of positions, 30 columns plus 20 rows, in both systems.
    const int32_t count = 50;
    // Just below the first test: -2 and nothing touched.
    {
      const int32_t space = 2 * (count + base + 1) + base + 1 - 2;
      AugRun r = start_run(*sys, space);
      // Confirms that the chosen size really lands below the limit once the helper has divided up
      // the space; otherwise the case would test nothing.
      ASSERT_LT(r.sys.params.free_space, count + base);
      // Snapshots of the state and index arrays, taken before the call to show that the early
      // return leaves both as they were.
      const std::vector<int32_t> state = r.sys.var_state;
      const std::vector<int32_t> index = r.sys.factor_index;
      run(r);
      EXPECT_EQ(r.status, kl::BARRIER_SPACE_SHORT);
      EXPECT_EQ(r.sys.var_state, state);
      EXPECT_EQ(r.sys.factor_index, index);
    }
    int32_t successes = 0;
    // Sweeps from just above the first limit to ample space so that storage runs out at many
    // different stages. With 150 stored entries the sizes go from 554 to below 3600, which makes
    // 83 runs. Each must either report the shortage or deliver a correct factor.
    for (int32_t space = 2 * (count + base + 2) + base; space < 8 * (count + base) + 2000; space += 37) {
      AugRun r = start_run(*sys, space);
      run(r);
      ASSERT_TRUE(r.status == 0 || r.status == kl::BARRIER_SPACE_SHORT) << r.status;
      if (r.status == 0) {
        ++successes;
        EXPECT_LE(check_factor(r, dense_k(*sys)), 1e-12) << "space " << space;
      }
    }
    // Without this, a factorisation that reported a shortage at every size would pass the sweep.
    EXPECT_GT(successes, 0);
  }
}

TEST(AugmentedSystem, ManyRandomSystemsUnderTightAndAmpleSpace) {
  // Lists moved, compacted and reinserted under every mix of free columns,
  // held-back columns, quadratic coupling and removed positions.
  for (uint32_t seed = 100; seed < 160; ++seed) {
    // This generator picks the shape and the removed positions, while make_random_system seeds its
    // own from the same number, so a failing seed can be repeated in isolation.
    std::mt19937 gen(seed);
    const int32_t n = 5 + static_cast<int32_t>(gen() % 30);
    const int32_t m = 3 + static_cast<int32_t>(gen() % 25);
    const double density = 0.05 + 0.3 * static_cast<double>(gen() % 100) / 100.0;
    const bool quadratic = gen() % 3 == 0;
    std::vector<int32_t> dense;
    for (int32_t j = 1; j <= n; ++j)
      if (gen() % 8 == 0) dense.push_back(j);
    const RandomSystem rs = make_random_system(seed, n, m, density, static_cast<int32_t>(gen() % 4), quadratic, dense);
    std::vector<int32_t> removed;
    for (int32_t p = 1; p <= n + m; ++p)
      if (gen() % 10 == 0) removed.push_back(p);
    AugRun probe = start_run(rs);
    const int32_t base = probe.sys.params.matrix_nz + probe.sys.params.quad_nz;
    // The smaller margins may legitimately end in a shortage; only the largest is required to
    // succeed.
    for (int32_t extra : {0, 5, 20, 60, 4000}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " extra " << extra);
      AugRun r = start_run(rs, 2 * (n + m + base + 2) + base + 2 * extra);
      for (int32_t p : removed) r.sys.var_state[static_cast<size_t>(p)] = -3;
      // Cycles through the ORDERING values 0 to 3 from one seed to the next.
      r.sys.params.ORDERING = static_cast<int32_t>(seed % 4);
      run(r);
      ASSERT_TRUE(r.status == 0 || r.status == kl::BARRIER_SPACE_SHORT);
      if (extra == 4000) {
        ASSERT_EQ(r.status, 0);
      }
      // After a shortage there is no complete factor to check, so only the status counts.
      if (r.status != 0) continue;
      EXPECT_LE(check_factor(r, dense_k(rs)), 1e-12);
      expect_matrix_kept(r, rs.a);
      if (quadratic) expect_quadratic_kept(r, rs.q);
    }
  }
}

// nonzeros works as a running maximum and bound as a running minimum over calls. In the first run
// both start beyond the factor's count on the side that lets them move, so they meet at that
// count; in the second run each already lies past it and stays put.
TEST(AugmentedSystem, NonzeroCountsRaiseAndLowerTheCallersCounts) {
  const RandomSystem rs = make_random_system(41, 15, 10, 0.3, 2, false);
  AugRun r = start_run(rs);
  r.nonzeros = 1;
  r.bound = 1000000;
  run(r);
  ASSERT_EQ(r.status, 0);
  AugRun again = start_run(rs);
  again.nonzeros = 1000000;
  again.bound = 1;
  run(again);
  EXPECT_EQ(again.nonzeros, 1000000);
  EXPECT_EQ(again.bound, 1);
  EXPECT_EQ(r.bound, r.nonzeros);
  EXPECT_GT(r.nonzeros, 1);
}

}  // namespace

namespace {

// Three rows, no columns: positions 1 (row count 1) and 2 (row count 0) in
// degree lists 1 and 2; position 1's list holds one entry of the given size.
struct SearchFixture {
  kl::barrier_params params;
  // Arrays are 1-based with slot 0 unused. Each degree list has one member, as the zero links in
  // next show, and only position 1 has an entry, in slot 1.
  std::vector<int32_t> head{0, 1, 2, 0}, next{0, 0, 0, 0}, start{0, 1, 2, 3}, length{0, 1, 0, 0};
  std::vector<int32_t> rows{0, 1, 0, 0}, index{0, 3, 0, 0}, mark{0, 0, 0, 0};
  std::vector<double> value{0, 0.0, 0.0, 0.0}, diag{0, 1.0, 1.0, 1.0};
  // Positions start at 1, so pivot 0 means that none was chosen.
  int32_t pivot = 0, search_state = 1;
  double pivot_value = 0;

  explicit SearchFixture(double entry, double diag2 = 1.0) {
    kl::set_barrier_defaults(params);
    params.row_count = 3;
    value[1] = entry;
    diag[2] = diag2;
  }
  // Runs one search and returns the chosen position, or 0 if no candidate passes. The default
  // deferral_state of 2 lets the thresholds relax, and 1 prevents it. The fixture keeps its state
  // between calls, so each case builds a new one.
  int32_t choose(int32_t scan_all, int32_t deferral_state = 2) {
    kl::choose_augmented_pivot(
        params,
        kl::AugmentedPivotArrays{head.data(), next.data(), start.data(), length.data(), rows.data(), index.data(),
                                 value.data(), diag.data(), mark.data()},
        pivot, pivot_value, search_state, scan_all, deferral_state);
    return pivot;
  }
};

TEST(AugmentedPivotSearch, ScanAllGoesPastTheFirstAcceptableDegreeList) {
  {
    // The diagonal 1 against the largest entry 0.5 gives a ratio of 2, so position 1 is acceptable
    // at once and a search that stops early takes it from the first list.
    SearchFixture f(0.5);
    EXPECT_EQ(f.choose(0), 1);
    EXPECT_EQ(f.pivot_value, 1.0);
  }
  {
    SearchFixture f(0.5);
    EXPECT_EQ(f.choose(1), 2);  // smaller row count in a later degree list
  }
  {
    SearchFixture f(0.5);
    f.params.TFIND = 0;  // more than TFIND candidates counted: the first stands
    EXPECT_EQ(f.choose(1), 1);
  }
}

TEST(AugmentedPivotSearch, ThresholdsRelaxOnlyWhenNothingIsHeldBack) {
  // Position 2's diagonal is below alpha at every relaxation; position 1's
  // ratio 1 / 5000 passes only once rho has fallen to 1e-4.
  {
    // The ratio 1 / 5000 is 2e-4, so it fails the initial threshold and passes once rho has
    // dropped to 1e-4, still above the floor.
    SearchFixture f(5000.0, 0.0);
    EXPECT_EQ(f.choose(0), 1);
  }
  {
    SearchFixture f(5000.0, 0.0);
    EXPECT_EQ(f.choose(0, 1), 0);  // columns held back: no relaxing
  }
  {
    SearchFixture f(1e9, 0.0);  // ratio 1e-9 stays below the floor TPIV2
    EXPECT_EQ(f.choose(0), 0);
    // A search that gives up must also leave the search state at its starting value.
    EXPECT_EQ(f.search_state, 1);
  }
  {
    // The largest entry is moved to the front of the list and the list
    // marked.
    SearchFixture f(0.5);
    // Position 1's list now also covers slot 2, where position 2's list starts. The overlap does
    // not matter because position 2 has length 0.
    f.length[1] = 2;
    f.index = {0, 3, 2, 0};
    f.value = {0, 0.5, -7.0, 0.0};
    f.choose(0);
    EXPECT_EQ(f.index[1], 2);
    // -7.0 must displace 0.5, so the largest entry is chosen by magnitude and keeps its sign, and
    // its index has to move along with it.
    EXPECT_EQ(f.value[1], -7.0);
    EXPECT_EQ(f.mark[1], 1);
  }
}

}  // namespace
