// The normal-equation system of a constraint matrix for tests and
// benchmarks of the barrier's factorisation: the structure as the barrier's
// analysis (analyse_normal_equations) lays it out, cut into cache blocks; plus the products with K and with the factor
// that measure a factorisation's backward error.
#ifndef KLSOL_TESTS_SUPPORT_NORMAL_EQUATIONS_H
#define KLSOL_TESTS_SUPPORT_NORMAL_EQUATIONS_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "barrier/factor/cache_blocking.h"
#include "barrier/factor/numeric_factor.h"
#include "barrier/ordering/ordering_driver.h"
#include "barrier/ordering/symbolic_factor.h"
#include "support/barrier_system.h"

namespace kltest {

// The arrays of a factorisation of the system's normal equations (1-based).
struct NormalSystem {
  BarrierSystem sys;
  std::vector<double> diagonal;  // K's diagonal by position
  // pivot_order[k] is the position eliminated as the k-th pivot. Its factor entries are the
  // inclusive range factor_first[k]..factor_last[k] of the system's factor_index and factor_value.
  std::vector<int32_t> pivot_order, pivot_rank, factor_first, factor_last, supernode_end, supernode_mark;
  std::vector<int32_t> update_lists, factor_cursor;
  // diag starts as a copy of diagonal, by position, but product_backward_error reads it after the
  // factorisation by pivot number k, as the inverse of that pivot. K's own values therefore stay
  // in diagonal, which factor_arrays does not hand out.
  std::vector<double> pivot_inverse, diag, diag_copy, y, push_work;
  kl::symbolic_counts counts;
  // Non-zero when the analysis failed or the space reached its limit. The diagonal and the numeric
  // arrays are then not set up, so test it before blocking or factoring.
  int32_t status = 0;
};

// Seconds spent in the analysis and in its symbolic factorisation.
struct AnalysisTimes {
  double analysis = 0.0;  // ordering, symbolic factor, post-order and supernodes
  double symbolic = 0.0;  // the symbolic factorisation alone
};

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Analyses the normal equations of `a` and lays them out with column diagonals -1/D (D
// random positive over four decades) and row diagonals `row_diagonal`.
inline NormalSystem make_normal_system(const SparseColumns& a, uint32_t seed, double row_diagonal,
                                       AnalysisTimes* times = nullptr) {
  NormalSystem ns;
  const int32_t n = a.cols_count, m = a.rows_count;
  const int64_t nz = static_cast<int64_t>(a.rows.size());
  ns.sys = make_barrier_system(a, nullptr, static_cast<int32_t>(std::min<int64_t>(2000000000, 4 * nz + 1000)));
  const int32_t total = n + m;
  const size_t slots = static_cast<size_t>(total) + 2;
  // The factor's size is not known before the analysis: grow the space
  // until the lists fit.
  for (int64_t space = 8 * nz + 10 * static_cast<int64_t>(total) + 1000;; space *= 4) {
    // Tested before the cast to int32_t below: the space grows fourfold, so a try just under the
    // limit would be followed by one near 4e9, which does not fit.
    if (space > 1000000000) {
      ns.status = kl::BARRIER_LISTS_TOO_LONG;
      return ns;
    }
    // Each try builds the system afresh, so nothing a failed analysis left in the index and value
    // spaces carries over. With n = 100, m = 50 and nz = 500 the space is 4000 + 1500 + 1000 =
    // 6500, then 26000, then 104000.
    ns.sys = make_barrier_system(a, nullptr, static_cast<int32_t>(space));
    auto& s = ns.sys;
    std::vector<int32_t> pattern_start(static_cast<size_t>(n) + 2, 0), pattern_end(pattern_start.size(), 0),
        column_node(pattern_start.size(), 0);
    // The pattern handed to the analysis is the matrix's own column ranges; slot 0 is unused, as
    // columns count from 1.
    for (int32_t j = 1; j <= n; ++j) {
      pattern_start[static_cast<size_t>(j)] = s.matrix_start[static_cast<size_t>(j)];
      pattern_end[static_cast<size_t>(j)] = s.matrix_end[static_cast<size_t>(j)];
    }
    ns.pivot_order.assign(slots, 0);
    ns.pivot_rank.assign(slots, 0);
    ns.factor_first.assign(slots, 0);
    ns.factor_last.assign(slots, 0);
    // The work sizes are computed from the params of this try's system, so these arrays cannot be
    // moved out of the loop.
    std::vector<int32_t> work(static_cast<size_t>(kl::analysis_work_ints(s.params)), 0);
    std::vector<double> value_work(static_cast<size_t>(kl::analysis_value_work_doubles(s.params)), 0.0);
    // Restarted on each try, after the allocations: the time reported is that of the last analysis
    // alone, not the sum over the tries.
    auto clock = std::chrono::steady_clock::now();
    kl::analyse_normal_equations(
        s.params, kl::SYSTEM_NORMAL_EQUATIONS,
        kl::AnalysisMatrix{s.var_state.data(), s.matrix_start.data(), s.matrix_end.data(), pattern_start.data(),
                           pattern_end.data(), column_node.data(), s.quad_start.data()},
        kl::FactorStructure{ns.pivot_order.data(), ns.pivot_rank.data(), s.fi(), s.fv(), ns.factor_first.data(),
                            ns.factor_last.data()},
        work.data(), value_work.data(), s.params.TFIND, ns.counts, ns.status);
    if (times != nullptr) times->analysis = seconds_since(clock);
    // Too little room is the one failure worth another try; continue runs the loop's fourfold
    // growth. Other failures go back to the caller in status.
    if (ns.status == kl::BARRIER_LISTS_TOO_LONG || ns.status == kl::BARRIER_SPACE_SHORT) continue;
    if (ns.status != 0) return ns;
    if (times != nullptr) {
      // The symbolic factorisation alone, again on the final order, in a
      // copy of the spaces.
      BarrierSystem copy = s;
      std::vector<int32_t> first(slots, 0), last(slots, 0), rank(slots, 0);
      kl::symbolic_counts counts;
      // The counts and status of this second run are local and dropped: it is made for its time,
      // and ns keeps the results of the analysis.
      int32_t status = 0;
      clock = std::chrono::steady_clock::now();
      kl::compute_symbolic_factor(
          copy.params,
          kl::FactorStructure{ns.pivot_order.data(), rank.data(), copy.fi(), copy.fv(), first.data(), last.data()},
          copy.matrix_start.data(), copy.var_state.data(), copy.quad_start.data(), work.data(), value_work.data(),
          counts, status);
      times->symbolic = seconds_since(clock);
    }
    break;
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> decade(-2.0, 2.0);
  // Fills all slots with the row value first; the loop then overwrites positions 1..n, the
  // columns, which leaves n+1..n+m to the rows. An exponent of 1 gives D = 10 and a diagonal of
  // -0.1; the range is about -100 to -0.01.
  ns.diagonal.assign(slots, row_diagonal);
  for (int32_t j = 1; j <= n; ++j) ns.diagonal[static_cast<size_t>(j)] = -1.0 / std::pow(10.0, decade(rng));
  ns.pivot_rank.assign(slots, 0);
  ns.supernode_end.assign(slots, 0);
  ns.supernode_mark.assign(slots, 0);
  ns.update_lists.assign(2 * slots, 0);
  ns.factor_cursor.assign(slots, 0);
  ns.pivot_inverse.assign(slots, 0.0);
  ns.push_work.assign(slots, 0.0);
  // Two working copies for the factorisation; diagonal itself is kept unchanged, since the
  // backward error is measured against it.
  ns.diag = ns.diagonal;
  ns.diag_copy = ns.diagonal;
  ns.y.assign(static_cast<size_t>(m) + 1, 0.0);
  return ns;
}

// Cuts the supernodes into cache blocks, filling the arrays that make_normal_system sized and
// zeroed. Call it after a make_normal_system that ended with status 0 and before the factorisation
// that is to use the blocks.
inline void block_normal_system(NormalSystem& ns) {
  kl::block_supernodes_for_cache(ns.sys.params, ns.factor_first.data(), ns.factor_last.data(), ns.sys.fi(),
                                 ns.pivot_order.data(), ns.supernode_end.data(), ns.pivot_rank.data(),
                                 ns.supernode_mark.data());
}

// The arrays of a normal-form numeric factorisation of the system, pull or
// push (it builds no columns).
inline kl::FactorArrays factor_arrays(NormalSystem& ns) {
  // The result holds bare pointers into ns, so ns must outlive it and its vectors must not be
  // resized while it is in use. The initialiser goes by position: keep it in the order of the
  // fields.
  auto& s = ns.sys;
  return kl::FactorArrays{s.fi(),
                          s.fv(),
                          ns.factor_first.data(),
                          ns.factor_last.data(),
                          ns.pivot_order.data(),
                          ns.pivot_rank.data(),
                          ns.pivot_inverse.data(),
                          ns.diag.data(),
                          ns.diag_copy.data(),
                          ns.y.data(),
                          s.var_state.data(),
                          ns.update_lists.data(),
                          ns.factor_cursor.data(),
                          ns.supernode_end.data(),
                          ns.supernode_mark.data(),
                          nullptr,
                          nullptr,
                          nullptr,
                          ns.push_work.data()};
}

// max |K·x - L·D·Lᵀ·x| / max (|L|·|D|·|Lᵀ|·|x|) over a random x, positions
// removed (state below -1) left out of both.
inline double product_backward_error(const NormalSystem& ns, uint32_t seed) {
  const auto& s = ns.sys;
  const int32_t n = s.params.col_count;
  const int32_t total = s.params.var_count;
  // A removed position gets x = 0 here, so it adds nothing to either product, and the final
  // comparison passes over it.
  auto live = [&](int32_t p) { return s.var_state[static_cast<size_t>(p)] >= -1; };
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> x(static_cast<size_t>(total) + 1, 0.0), kx(x.size(), 0.0), lx(x.size(), 0.0),
      ax(x.size(), 0.0);
  for (int32_t p = 1; p <= total; ++p) x[static_cast<size_t>(p)] = live(p) ? val(rng) : 0.0;
  for (int32_t p = 1; p <= total; ++p) kx[static_cast<size_t>(p)] = ns.diagonal[static_cast<size_t>(p)] * x[static_cast<size_t>(p)];
  // K is symmetric and its off-diagonal entries are held once, by column, so each v counts for (r,
  // j) and for (j, r). They are read from the same spaces as the factor, and must still hold the
  // matrix's values there.
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t e = s.matrix_start[static_cast<size_t>(j)]; e < s.matrix_start[static_cast<size_t>(j) + 1]; ++e) {
      const int32_t r = s.factor_index[static_cast<size_t>(e)];
      const double v = s.factor_value[static_cast<size_t>(e)];
      kx[static_cast<size_t>(r)] += v * x[static_cast<size_t>(j)];
      kx[static_cast<size_t>(j)] += v * x[static_cast<size_t>(r)];
    }
  for (int32_t k = 1; k <= s.params.pivot_count; ++k) {
    const int32_t p = ns.pivot_order[static_cast<size_t>(k)];
    const double inv = ns.diag[static_cast<size_t>(k)];
    // A zero inverse marks a pivot without a column in the product; dividing by it below would
    // give infinities. Its position is left out of the comparison too.
    if (inv == 0.0) continue;
    double z = 0.0, za = 0.0;
    const int32_t f = ns.factor_first[static_cast<size_t>(k)], l = ns.factor_last[static_cast<size_t>(k)];
    for (int32_t e = f; e <= l; ++e) {
      const int32_t r = s.factor_index[static_cast<size_t>(e)];
      if (!live(r)) continue;
      z += s.factor_value[static_cast<size_t>(e)] * x[static_cast<size_t>(r)];
      za += std::fabs(s.factor_value[static_cast<size_t>(e)] * x[static_cast<size_t>(r)]);
    }
    // Entries are stored as L times the pivot, and inv is the pivot's inverse, so u is the pivot's
    // component of D·Lᵀ·x. With inv = 0.5, an entry 3, x[p] = 1 and x[r] = 2, u = 2 + 6 = 8 and
    // row r gains 3 * 0.5 * 8 = 12, as K = (2 3; 3 4.5) gives.
    const double u = x[static_cast<size_t>(p)] / inv + z;
    // The same sum in absolute values: it measures the size of the terms before they cancel, which
    // is what rounding errors are proportional to.
    const double ua = std::fabs(x[static_cast<size_t>(p)] / inv) + za;
    lx[static_cast<size_t>(p)] += u;
    ax[static_cast<size_t>(p)] += ua;
    for (int32_t e = f; e <= l; ++e) {
      const int32_t r = s.factor_index[static_cast<size_t>(e)];
      if (!live(r)) continue;
      lx[static_cast<size_t>(r)] += s.factor_value[static_cast<size_t>(e)] * inv * u;
      ax[static_cast<size_t>(r)] += std::fabs(s.factor_value[static_cast<size_t>(e)] * inv) * ua;
    }
  }
  // Error and scale are separate maxima over the same pivots, so a row with small terms is judged
  // against the largest row, not against itself.
  double err = 0.0, scale = 0.0;
  for (int32_t k = 1; k <= s.params.pivot_count; ++k) {
    const int32_t p = ns.pivot_order[static_cast<size_t>(k)];
    if (!live(p) || ns.diag[static_cast<size_t>(k)] == 0.0) continue;
    err = std::max(err, std::fabs(kx[static_cast<size_t>(p)] - lx[static_cast<size_t>(p)]));
    scale = std::max(scale, ax[static_cast<size_t>(p)]);
  }
  // With no pivot compared, or with terms that are all zero, the scale is 0 and the plain error is
  // returned instead of dividing by it.
  return scale > 0.0 ? err / scale : err;
}

}  // namespace kltest

#endif
