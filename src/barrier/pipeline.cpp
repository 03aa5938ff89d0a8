#include "barrier/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "barrier/iterate/iteration_driver.h"
#include "barrier/iterate/residuals.h"
#include "barrier/iterate/solution_classification.h"
#include "barrier/iterate/variable_classes.h"
#include "barrier/presolve/presolve_data.h"
#include "barrier/problem_dump.h"
#include "barrier/scaling.h"
#include "runtime/arrays.h"
#include "runtime/platform.h"
#include "runtime/rounding_share.h"

namespace kl {

namespace {

// var_state codes the pipeline writes.
constexpr int32_t kStateFixedBeforePresolve = -3;  // fixed column, free or empty row
constexpr int32_t kStateCulprit = 3;               // crossed bounds

// Bound codes of normalise_barrier_bounds.
constexpr int32_t kCodeNone = 0;
constexpr int32_t kCodeLower = 1;
constexpr int32_t kCodeFlipped = 2;

// print_word bit asking for the problem dump.
constexpr int32_t kDumpBit = 0x100;

// PRESOLV bits that the pipeline reads itself.
constexpr int32_t kReductionStageBits = 0x764;
constexpr int32_t kImpliedBoundsBit = 0x20;
constexpr int32_t kKeepImpliedBoundsBit = 0x800;
constexpr int32_t kThirdPassBit = 0x2000;
constexpr int32_t kPassBits = 0x1f;

// The presolve writes -(k + 19) into the state of a column it merged into
// column k.
constexpr int32_t kMergedStateOffset = 19;

bool is_fixed_pair(double lower, double upper, double tplus) {
  return std::fabs(upper - lower) <= (std::fabs(lower) + 1.0) * tplus;
}

// --- Barrier presolve hooks ------------------------------------------------
// A result other than 0 is -2 (space short), 3 (unbounded) or 4
// (infeasible).

// The first stage (round loop and final sequence) with the bits `pass_bits`.
int32_t run_barrier_presolve_passes(barrier_params& params, const BarrierWorkArrays& arrays, int32_t pass_bits,
                                    int32_t& presolve_count, double& objective_constant, double half_infinity,
                                    double infinity) {
  (void)half_infinity;
  PresolveData d = make_presolve_data(params, arrays, pass_bits, presolve_count, objective_constant, infinity);
  return presolve_barrier_problem(d);
}

// The second stage (dependent rows, free columns, sparsification).
// `row_operations` receives the sparsification's row operations, which the
// restoration needs to give the original rows their duals. `saved_bounds` tells whether the implied-bounds pass of the first stage
// kept the bounds it dropped in the column parts of dx and q_dx.
int32_t run_barrier_presolve_reductions(barrier_params& params, const BarrierWorkArrays& arrays,
                                        int32_t presolve_bits, int32_t& presolve_count, double& objective_constant,
                                        bool& saved_bounds, RowOperationLog& row_operations,
                                        double half_infinity, double infinity) {
  (void)half_infinity;
  saved_bounds = (presolve_bits & kImpliedBoundsBit) != 0;
  PresolveData d = make_presolve_data(params, arrays, presolve_bits, presolve_count, objective_constant, infinity);
  d.row_operations = &row_operations;
  return reduce_barrier_problem(d);
}

// The quadratic entries of removed columns leave the factor space before
// the iterations; the classification needs them for the reduced costs of
// those columns and the duals recovered from them. They are kept, in the
// problem's own units, at the top of the factor space, which the
// iterations then do without. Returns the number of terms kept (0 when
// there is nothing to keep or no room for it).
int32_t keep_removed_quadratic_terms(barrier_params& p, const BarrierWorkArrays& a, RemovedQuadraticTerms& kept) {
  kept = RemovedQuadraticTerms{};
  const int32_t n = p.col_count;
  int32_t count = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const bool removed = a.var_state[j] < -1;
    if (removed && a.quad_diag[j] != 0.0) ++count;
    for (int32_t e = a.quad_start[j]; e < a.quad_start[j + 1]; ++e) {
      if (removed || a.var_state[a.factor_index[e]] < -1) ++count;
    }
  }
  if (count == 0) return 0;
  // Three slots per term: col and row in factor_index, value in
  // factor_value; the iterations keep what is left.
  const int64_t base = static_cast<int64_t>(p.factor_space) - 2 * static_cast<int64_t>(count) - 1;
  const int64_t needed = 2 * (static_cast<int64_t>(p.matrix_nz) + p.quad_nz) + 2;
  if (base <= needed) return 0;
  int32_t* cols = a.factor_index + base;
  int32_t* rows = cols + count;
  double* values = a.factor_value + base;
  int32_t t = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const bool removed = a.var_state[j] < -1;
    if (removed && a.quad_diag[j] != 0.0) {
      ++t;
      cols[t] = rows[t] = j;
      values[t] = a.quad_diag[j];
    }
    for (int32_t e = a.quad_start[j]; e < a.quad_start[j + 1]; ++e) {
      if (!removed && a.var_state[a.factor_index[e]] >= -1) continue;
      ++t;
      cols[t] = j;
      rows[t] = a.factor_index[e];
      values[t] = a.factor_value[e];
    }
  }
  kept = RemovedQuadraticTerms{.col = cols, .row = rows, .value = values, .count = count};
  p.factor_space = static_cast<int32_t>(base);
  return count;
}

// The complementarity gap of the iterate that the iterations return,
// relative to 1 + |objective|, in the caller's units: scaling and flips
// cancel in each product of a distance and a reduced cost, and the
// normalisations multiply it by objective_scale. On exit every lower bound
// is 0 and a boxed position carries its net reduced cost in z; a reduced
// cost counts against the distance to the bound it presses on. Positions
// out of the iterations sit at a bound and add nothing.
double returned_gap(const barrier_params& p, const BarrierWorkArrays& a, double objective_scale, double objective) {
  const int32_t n = p.col_count;
  double sum = 0.0;
  for (int32_t k = 1; k <= n + p.row_count; ++k) {
    if (a.var_state[k] < -1) continue;
    const int32_t code = k <= n ? a.col_bound_code[k] : a.slack_bound_code[k - n];
    if (code == kCodeNone) continue;  // a free column or an equality row's slack
    const double d = a.z[k];
    if (d > 0.0) sum += d * std::fabs(a.x[k]);
    if (d < 0.0 && code < 0) sum -= d * std::fabs(a.upper[k] - a.x[k]);
  }
  return sum * objective_scale / (1.0 + std::fabs(objective));
}

// ---------------------------------------------------------------------------

// Early exit: every position's crossover class is its state when that is 0
// or more (3 marks the culprit of a verdict), else 0.
void write_exit_classes(const barrier_params& p, const BarrierWorkArrays& a) {
  for (int32_t k = 1; k <= p.col_count + p.row_count; ++k) {
    a.pivot_order[k] = a.var_state[k] >= 0 ? a.var_state[k] : 0;
  }
}

void clear_positions(const barrier_params& p, double* v) {
  for (int32_t k = 1; k <= p.col_count + p.row_count; ++k) v[k] = 0.0;
}

// Column checks: crossed bounds stop the solve; a fixed column leaves the
// problem, its value moved into rhs and the objective constant.
bool check_column_bounds(const barrier_params& p, const BarrierWorkArrays& a, double& objective_constant) {
  for (int32_t j = 1; j <= p.col_count; ++j) {
    a.col_bound_code[j] = kCodeNone;
    if (a.lower[j] - a.upper[j] > p.PRESFEAS) {
      a.var_state[j] = kStateCulprit;
      return false;
    }
    if (is_fixed_pair(a.lower[j], a.upper[j], p.TPLUS)) {
      a.col_bound_code[j] = kCodeLower;
      a.var_state[j] = kStateFixedBeforePresolve;
      // Bounds that differ by the tolerance alone can be 5e-5 apart at 5e5,
      // which a row of such terms feels, and more in scaled units (the
      // tolerance counts 1 absolutely). A linear cost picks the end it
      // favours (the optimal one unless the rows' duals outweigh the cost);
      // the lower bound cell takes the value, which the classification
      // returns, so that the column comes back with the value its entries
      // left in rhs.
      const double value = p.quad_col_count == 0 && a.cost[j] < 0.0 ? a.upper[j] : a.lower[j];
      a.lower[j] = value;
      for (int32_t e = a.matrix_start[j]; e < a.matrix_start[j + 1]; ++e) {
        a.rhs[a.factor_index[e]] -= value * a.factor_value[e];
      }
      objective_constant += a.cost[j] * value;
    }
  }
  return true;
}

// Row checks: a row without finite limits leaves the problem; crossed
// limits stop the solve, and so does a row whose columns were all fixed
// when its fixed activity (now in rhs) lies outside its limits. Such a row
// has nothing left to pivot on: the factorisation would drop it as
// dependent and the iterations would never see its violation. A row
// without any entry leaves the problem too when its limits hold 0: its
// slack is a constant, and one on a limit can never be interior, so that
// its dual grows without end and its rounding stops the run short of the
// optimum; the classification gives it its slack and a zero dual. The
// column counts use int_work_a, which is free until the scaling.
bool check_row_bounds(const barrier_params& p, const BarrierWorkArrays& a, double big) {
  const int32_t n = p.col_count;
  int32_t* live = a.int_work_a;
  // Entries by row, a fixed column's as -1 each: 0 is a row without any.
  for (int32_t i = 1; i <= p.row_count; ++i) live[i] = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const bool fixed = a.var_state[j] == kStateFixedBeforePresolve;
    for (int32_t e = a.matrix_start[j]; e < a.matrix_start[j + 1]; ++e) {
      int32_t& count = live[a.factor_index[e]];
      if (!fixed) count = std::max(count, 0) + 1;
      else if (count <= 0) --count;
    }
  }
  for (int32_t i = 1; i <= p.row_count; ++i) {
    const int32_t k = n + i;
    a.slack_bound_code[i] = kCodeNone;
    if (a.upper[k] > big && a.lower[k] < -big) a.var_state[k] = kStateFixedBeforePresolve;
    if (a.lower[k] - a.upper[k] > p.PRESFEAS) {
      a.var_state[k] = kStateCulprit;
      return false;
    }
    if (live[i] <= 0 && a.var_state[k] != kStateFixedBeforePresolve) {
      // a_i x - slack = rhs with no x left: the slack is -rhs.
      const double slack = -a.rhs[i];
      const double tolerance = p.PRESFEAS * (1.0 + std::fabs(slack));
      if ((a.lower[k] > -big && slack < a.lower[k] - tolerance) ||
          (a.upper[k] < big && slack > a.upper[k] + tolerance)) {
        a.var_state[k] = kStateCulprit;
        return false;
      }
      if (live[i] == 0) a.var_state[k] = kStateFixedBeforePresolve;
    }
  }
  return true;
}

// Parallel rows: rows whose live entries (those of columns not fixed) are
// multiples of one another. Two equality rows that repeat each other make
// the system singular: the factorisation regularises the cancelled pivot,
// the duals drift without end along the direction in which the two cancel,
// and their rounding wrecks the steps, so that an infeasible problem ends
// unfinished instead of proving itself. One of two agreeing equality rows
// leaves the problem, as an empty row does (the classification gives it
// its slack and a zero dual); parallel rows whose activity limits do not
// meet make the problem infeasible, with the later row as the culprit.
// Returns false on that verdict. Rows are matched by a signature of their
// pattern and normalised values, then entry by entry to within rounding.
bool check_parallel_rows(const barrier_params& p, const BarrierWorkArrays& a, double big) {
  const int32_t n = p.col_count;
  const int32_t m = p.row_count;
  if (m < 2) return true;
  std::vector<int32_t> start, index;
  std::vector<double> value, lead;
  std::vector<uint64_t> pattern;
  std::vector<double> signature;
  std::vector<int32_t> order;
  try {
    start.assign(static_cast<size_t>(m) + 2, 0);
    lead.assign(static_cast<size_t>(m) + 1, 0.0);
    pattern.assign(static_cast<size_t>(m) + 1, 0);
    signature.assign(static_cast<size_t>(m) + 1, 0.0);
    const auto live_row = [&](int32_t i) { return a.var_state[n + i] != kStateFixedBeforePresolve; };
    const auto live_column = [&](int32_t j) { return a.var_state[j] != kStateFixedBeforePresolve; };
    for (int32_t j = 1; j <= n; ++j) {
      if (!live_column(j)) continue;
      for (int32_t e = a.matrix_start[j]; e < a.matrix_start[j + 1]; ++e) {
        if (a.factor_value[e] != 0.0) ++start[a.factor_index[e] + 1];
      }
    }
    for (int32_t i = 1; i <= m; ++i) start[i + 1] += start[i];
    index.resize(static_cast<size_t>(start[m + 1]));
    value.resize(static_cast<size_t>(start[m + 1]));
    std::vector<int32_t> next(start.begin(), start.end() - 1);
    // Columns in increasing order, so each row's entries are sorted and its
    // first entry is its leading one.
    for (int32_t j = 1; j <= n; ++j) {
      if (!live_column(j)) continue;
      for (int32_t e = a.matrix_start[j]; e < a.matrix_start[j + 1]; ++e) {
        if (a.factor_value[e] == 0.0) continue;
        const int32_t at = next[a.factor_index[e]]++;
        index[at] = j;
        value[at] = a.factor_value[e];
      }
    }
    for (int32_t i = 1; i <= m; ++i) {
      if (!live_row(i) || start[i + 1] == start[i]) continue;
      lead[i] = value[start[i]];
      uint64_t h = static_cast<uint64_t>(start[i + 1] - start[i]);
      double s = 0.0;
      for (int32_t e = start[i]; e < start[i + 1]; ++e) {
        const uint64_t c = static_cast<uint64_t>(index[e]) * 0x9e3779b97f4a7c15ULL;
        h = (h ^ (c >> 29) ^ c) * 0xbf58476d1ce4e5b9ULL;
        // A weight per column in [1, 2) keeps cancelling sums apart.
        s += (1.0 + static_cast<double>(c >> 11) * 0x1.0p-53) * (value[e] / lead[i]);
      }
      pattern[i] = h;
      signature[i] = s;
      order.push_back(i);
    }
  } catch (const std::bad_alloc&) {
    return true;  // a help, not a need: the iterations still run
  }
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    if (pattern[x] != pattern[y]) return pattern[x] < pattern[y];
    if (signature[x] != signature[y]) return signature[x] < signature[y];
    return x < y;
  });
  // a_k = ratio a_i entry by entry, to within the rounding of the entry.
  const auto parallel = [&](int32_t i, int32_t k, double& ratio) {
    if (start[i + 1] - start[i] != start[k + 1] - start[k]) return false;
    ratio = lead[k] / lead[i];
    for (int32_t e = start[i], f = start[k]; e < start[i + 1]; ++e, ++f) {
      if (index[e] != index[f]) return false;
      if (std::fabs(value[f] - ratio * value[e]) > rounding_of(std::fabs(value[f]))) return false;
    }
    return true;
  };
  // The range of a_i x that row i allows: a_i x - slack = rhs.
  const auto activity = [&](int32_t i, double& low, double& high) {
    const int32_t k = n + i;
    low = a.lower[k] > -big ? a.rhs[i] + a.lower[k] : -std::numeric_limits<double>::infinity();
    high = a.upper[k] < big ? a.rhs[i] + a.upper[k] : std::numeric_limits<double>::infinity();
  };
  size_t first = 0;
  for (size_t t = 1; t < order.size(); ++t) {
    const int32_t i = order[first];
    const int32_t k = order[t];
    double ratio = 0.0;
    if (pattern[i] != pattern[k] || !parallel(i, k, ratio)) {
      first = t;
      continue;
    }
    double low_i, high_i, low_k, high_k;
    activity(i, low_i, high_i);
    activity(k, low_k, high_k);
    // Row k's range in terms of a_i x.
    double low = low_k / ratio, high = high_k / ratio;
    if (ratio < 0.0) std::swap(low, high);
    const double size = std::max({std::fabs(low_i) < big ? std::fabs(low_i) : 0.0,
                                  std::fabs(high_i) < big ? std::fabs(high_i) : 0.0,
                                  std::fabs(low) < big ? std::fabs(low) : 0.0,
                                  std::fabs(high) < big ? std::fabs(high) : 0.0});
    // In row i's units and, through the ratio, in row k's.
    const double tolerance = p.PRESFEAS * (size + std::max(1.0, 1.0 / std::fabs(ratio)));
    if (std::max(low_i, low) > std::min(high_i, high) + tolerance) {
      a.var_state[n + k] = kStateCulprit;
      return false;
    }
    const bool equality_i = is_fixed_pair(a.lower[n + i], a.upper[n + i], p.TPLUS);
    const bool equality_k = is_fixed_pair(a.lower[n + k], a.upper[n + k], p.TPLUS);
    if (equality_i && equality_k) a.var_state[n + k] = kStateFixedBeforePresolve;
  }
  return true;
}

void mark_quadratic_columns(const barrier_params& p, const BarrierWorkArrays& a) {
  const int32_t n = p.col_count;
  for (int32_t j = 1; j <= n; ++j) a.quad_mark[j] = 0;
  if (p.quad_col_count <= 0) return;
  for (int32_t j = 1; j <= n; ++j) {
    if (std::fabs(a.quad_diag[j]) > p.TZER) a.quad_mark[j] = 1;
    for (int32_t e = a.quad_start[j]; e < a.quad_start[j + 1]; ++e) {
      a.quad_mark[j] = 1;
      a.quad_mark[a.factor_index[e]] = 1;
    }
  }
}

// The bound codes and the shift of equality rows that the reduction stage
// expects around its call.
void prepare_reduction_stage(const barrier_params& p, const BarrierWorkArrays& a, double big) {
  const int32_t n = p.col_count;
  for (int32_t j = 1; j <= n; ++j) {
    if (a.var_state[j] <= -2) continue;
    a.col_bound_code[j] = a.upper[j] > big && a.lower[j] < -big ? kCodeNone : kCodeLower;
  }
  for (int32_t i = 1; i <= p.row_count; ++i) {
    const int32_t k = n + i;
    if (a.upper[k] - a.lower[k] >= (std::fabs(a.lower[k]) + 1.0) * p.TPLUS) {
      a.slack_bound_code[i] = kCodeLower;
    } else {
      a.slack_bound_code[i] = kCodeNone;
      if (a.var_state[k] > -2) a.rhs[i] += a.lower[k];
    }
  }
}

void finish_reduction_stage(const barrier_params& p, const BarrierWorkArrays& a) {
  const int32_t n = p.col_count;
  for (int32_t i = 1; i <= p.row_count; ++i) {
    if (a.slack_bound_code[i] == kCodeNone && a.var_state[n + i] > -2) a.rhs[i] -= a.lower[n + i];
  }
}

// The bounds that the implied-bounds pass dropped come back (scaled) when
// PRESOLV asks to keep them.
void restore_dropped_bounds(const barrier_params& p, const BarrierWorkArrays& a, double big) {
  const double* saved_lower = a.dx;
  const double* saved_upper = a.q_dx;
  for (int32_t j = 1; j <= p.col_count; ++j) {
    if (a.var_state[j] <= -2) continue;
    const double l = a.scale[j] * saved_lower[j];
    const double u = a.scale[j] * saved_upper[j];
    if (l > -big) a.lower[j] = l;
    if (u < big) a.upper[j] = u;
  }
}

// The quadratic term in the scaled space (a flipped column's negative scale
// flips its cross terms), shifted to the lower bounds: the shift's share Q v
// joins the costs and 0.5 v'Qv the objective constant. The entries of
// removed columns leave the pattern. With the origin arrays the shift is also
// kept apart (QuadraticOrigin): v, the costs with the removed columns' share
// of Q v only, and the constant without the kept columns' share of v'Qv/2.
// Returns whether a kept column of the quadratic term moved (the origin is
// then worth keeping).
bool shift_quadratic_term(barrier_params& p, const BarrierWorkArrays& a, double& objective_constant,
                          double& origin_constant, double infinity) {
  const int32_t n = p.col_count;
  scale_barrier_quadratic(p, a.scale, a.quad_start, a.factor_index, a.factor_value, a.quad_diag);
  double* v = a.dz;
  for (int32_t j = 1; j <= n; ++j) v[j] = a.lower[j] > -infinity ? a.lower[j] : 0.0;
  bool moved = false;
  if (a.origin_shift != nullptr) {
    // Q v_R, v_R the shifts of the removed columns alone: with v of the
    // kept ones, 0.5 v'Qv = 0.5 v_K'Q v_K + v_K'Q v_R + 0.5 v_R'Q v_R.
    double* removed_shift = a.push_work;
    double* removed_share = a.origin_cost;
    for (int32_t j = 1; j <= n; ++j) removed_shift[j] = a.var_state[j] >= -1 ? 0.0 : v[j];
    multiply_quadratic_objective(p, a.quad_start, a.quad_diag, a.factor_value, a.factor_index, removed_shift,
                                 removed_share);
    origin_constant = objective_constant;
    for (int32_t j = 1; j <= n; ++j) {
      const bool kept = a.var_state[j] >= -1;
      origin_constant += (kept ? 1.0 : 0.5) * v[j] * removed_share[j];
      a.origin_cost[j] = a.cost[j] + (kept ? removed_share[j] : 0.0);
      a.origin_shift[j] = kept ? v[j] : 0.0;
      a.origin_low[j] = 0.0;
      if (kept && v[j] != 0.0 && a.quad_mark[j] != 0) moved = true;
    }
  }
  multiply_quadratic_objective(p, a.quad_start, a.quad_diag, a.factor_value, a.factor_index, v, a.q_x);
  double sum = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    // A removed column keeps its own cost: the classification adds its
    // whole (Qx)_j from the kept terms.
    if (a.var_state[j] >= -1) a.cost[j] += a.q_x[j];
    sum += v[j] * a.q_x[j];
  }
  objective_constant += 0.5 * sum;
  compact_matrix_columns(p, a.quad_start, a.quad_diag, a.factor_index, a.factor_value, a.var_state);
  p.quad_nz = a.quad_start[n + 1] - a.quad_start[1];
  return moved;
}

// The norm of the kept rows' right-hand sides about the caller's origin,
// b + A v over the kept columns (matrix rows named n + i): the scale the
// rows are measured by there. A scale only, so its rounding does not matter.
double origin_row_scale(const barrier_params& p, const BarrierWorkArrays& a) {
  const int32_t n = p.col_count;
  std::vector<double> row(static_cast<size_t>(p.row_count) + 1, 0.0);
  for (int32_t i = 1; i <= p.row_count; ++i) row[static_cast<size_t>(i)] = a.rhs[i];
  for (int32_t j = 1; j <= n; ++j) {
    if (a.var_state[j] < -1) continue;
    for (int32_t e = a.matrix_start[j]; e < a.matrix_start[j + 1]; ++e)
      row[static_cast<size_t>(a.factor_index[e] - n)] += a.factor_value[e] * a.origin_shift[j];
  }
  double sum = 0.0;
  for (int32_t i = 1; i <= p.row_count; ++i) {
    if (a.var_state[n + i] >= -1) sum += row[static_cast<size_t>(i)] * row[static_cast<size_t>(i)];
  }
  return std::sqrt(sum);
}

// Multiplies the quadratic term by f. With the right-hand side divided by
// rf every variable is x / rf, so the quadratic term, of second degree, needs
// one factor rf more than the linear one to describe the same problem.
void scale_quadratic_by(const barrier_params& p, const BarrierWorkArrays& a, double f) {
  const int32_t n = p.col_count;
  for (int32_t j = 1; j <= n; ++j) a.quad_diag[j] *= f;
  for (int32_t e = a.quad_start[1]; e < a.quad_start[n + 1]; ++e) a.factor_value[e] *= f;
}

void shift_row_indices(const barrier_params& p, const BarrierWorkArrays& a, int32_t by) {
  for (int32_t e = a.matrix_start[1]; e < a.matrix_start[p.col_count + 1]; ++e) a.factor_index[e] += by;
}

// SMETHOD negative: the values in x are the caller's starting point, carried
// into the barrier's space (merged columns, bound shifts, flips, scale, rhs
// normalisation).
void carry_start_into_barrier_space(const barrier_params& p, const BarrierWorkArrays& a, int32_t presolve_count,
                                    double obj_factor, double rhs_factor) {
  for (int32_t l = 1; l <= presolve_count; ++l) {
    const int32_t j = a.presolve_list[l];
    if (a.var_state[j] < -kMergedStateOffset) {
      a.x[-a.var_state[j] - kMergedStateOffset] += a.cost[j] * a.x[j] * obj_factor;
    }
    a.x[j] = 0.0;
  }
  for (int32_t j = 1; j <= p.col_count; ++j) {
    if (a.var_state[j] <= -2) {
      // A removed column's value comes back from its bound in the
      // classification; a caller's value left here would be added to it.
      a.x[j] = 0.0;
      continue;
    }
    const double f = std::fabs(a.scale[j]);
    if (a.col_bound_code[j] == kCodeNone) {
      a.x[j] = f * a.x[j] / rhs_factor;
    } else {
      if (a.col_bound_code[j] == kCodeFlipped || a.col_bound_code[j] == -kCodeFlipped) a.x[j] = -a.x[j];
      a.x[j] = (f * a.x[j] - a.lower[j]) / rhs_factor;
    }
  }
}

}  // namespace

int32_t read_cpu_centiseconds(int32_t& centiseconds) {
  int64_t nanoseconds = 0;
  double value = read_processor_time(nanoseconds) ? static_cast<double>(nanoseconds / 10000000) : 0.0;
  // A process older than the int range of centiseconds (about 248 days)
  // keeps the largest reading rather than wrapping negative.
  const double top = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (!(value >= 0.0)) value = 0.0;
  if (value > top) value = top;
  centiseconds = static_cast<int32_t>(value);
  return centiseconds;
}

void normalise_barrier_bounds(barrier_params& params, const BarrierWorkArrays& arrays, double& objective_constant,
                              const BoundNormalisationLimits& limits) {
  double* upper = arrays.upper;
  double* lower = arrays.lower;
  double* rhs = arrays.rhs;
  double* cost = arrays.cost;
  double* factor_value = arrays.factor_value;
  int32_t* col_bound_code = arrays.col_bound_code;
  int32_t* slack_bound_code = arrays.slack_bound_code;
  const int32_t* var_state = arrays.var_state;
  const int32_t* matrix_start = arrays.matrix_start;
  const int32_t* factor_index = arrays.factor_index;
  double* scale = arrays.scale;
  const int32_t n = params.col_count;
  const int32_t m = params.row_count;
  bool any_row_flipped = false;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t p = n + i;
    if (var_state[p] < -1) {
      slack_bound_code[i] = kCodeNone;
      continue;
    }
    if (is_fixed_pair(lower[p], upper[p], limits.tplus)) {
      // An equality row: the slack is fixed at its lower limit.
      slack_bound_code[i] = kCodeNone;
      upper[p] = 0.0;
      rhs[i] += lower[p];
      continue;
    }
    if (lower[p] >= -limits.big) {
      slack_bound_code[i] = kCodeLower;
    } else {
      slack_bound_code[i] = kCodeFlipped;
      lower[p] = -upper[p];
      upper[p] = limits.infinity;
      rhs[i] = -rhs[i];
      scale[p] = -scale[p];
      any_row_flipped = true;
    }
    rhs[i] += lower[p];
    if (upper[p] < limits.big) {
      upper[p] -= lower[p];
      slack_bound_code[i] = -slack_bound_code[i];
    }
  }
  if (any_row_flipped) {
    for (int32_t j = 1; j <= n; ++j) {
      for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) {
        const int32_t code = slack_bound_code[factor_index[e]];
        if (code == kCodeFlipped || code == -kCodeFlipped) factor_value[e] = -factor_value[e];
      }
    }
  }
  for (int32_t j = 1; j <= n; ++j) {
    if (var_state[j] < -1) continue;
    if (!(upper[j] <= limits.big || lower[j] >= -limits.big)) {
      col_bound_code[j] = kCodeNone;
      continue;
    }
    if (lower[j] >= -limits.big) {
      col_bound_code[j] = kCodeLower;
    } else {
      col_bound_code[j] = kCodeFlipped;
      lower[j] = -upper[j];
      upper[j] = limits.infinity;
      cost[j] = -cost[j];
      for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) factor_value[e] = -factor_value[e];
      scale[j] = -scale[j];
    }
    if (std::fabs(lower[j]) > limits.tzer) {
      if (upper[j] < limits.big) upper[j] -= lower[j];
      for (int32_t e = matrix_start[j]; e < matrix_start[j + 1]; ++e) {
        rhs[factor_index[e]] -= factor_value[e] * lower[j];
      }
      objective_constant += cost[j] * lower[j];
    }
    if (upper[j] < limits.big) col_bound_code[j] = -col_bound_code[j];
  }
}

void solve_barrier_problem(barrier_params& params, const BarrierWorkArrays& arrays, int32_t& status,
                           double& objective_value, BarrierSolveCounters& counters, double& objective_constant,
                           double half_infinity, double infinity) {
  barrier_params& p = params;
  const BarrierWorkArrays& a = arrays;
  const int32_t n = p.col_count;
  const int32_t m = p.row_count;
  const int32_t positions = n + m;
  const double big = 0.9 * infinity;
  const bool quadratic = p.quad_col_count > 0;

  // Space check.
  p.free_space = (p.factor_space - p.matrix_nz - p.quad_nz - 1) / 2 - 1;
  const int64_t stored = static_cast<int64_t>(p.matrix_nz) + p.quad_nz;
  if (static_cast<int64_t>(p.factor_space) <= 2 * stored + 2 || a.quad_diag == nullptr ||
      a.quad_start == nullptr || a.iterate_work == nullptr || a.class_ranges == nullptr ||
      (p.PRESOLV > 0 && a.presolve_list == nullptr)) {
    status = BARRIER_SPACE_SHORT;
    return;
  }

  status = BARRIER_GO_ON;
  objective_value = 0.0;
  counters = BarrierSolveCounters{};
  for (int32_t k = 1; k <= positions; ++k) {
    a.z[k] = 0.0;
    a.scale[k] = 1.0;
    a.var_state[k] = 0;
  }
  if (!quadratic) {
    // The iterations read the quadratic arrays whatever the problem: an
    // empty pattern and a zero diagonal.
    for (int32_t j = 1; j <= n; ++j) a.quad_diag[j] = 0.0;
    for (int32_t j = 1; j <= n + 1; ++j) a.quad_start[j] = p.matrix_nz + 1;
    p.quad_nz = 0;
  }

  if (p.print_word > 0 && (p.print_word & kDumpBit) != 0) {
    write_qps_dump({.m = m,
                    .n = n,
                    .quad_col_count = p.quad_col_count,
                    .quad_nz = p.quad_nz,
                    .col_state = a.var_state,
                    .row_state = a.var_state + n,
                    .matrix_start = a.matrix_start,
                    .factor_index = a.factor_index,
                    .factor_value = a.factor_value,
                    .quad_start = a.quad_start,
                    .quad_diag = a.quad_diag,
                    .cost = a.cost,
                    .objective_constant = objective_constant,
                    .rhs = a.rhs,
                    .upper = a.upper,
                    .lower = a.lower});
  }

  auto class_exit = [&]() { write_exit_classes(p, a); };
  auto presolve_exit = [&](int32_t result) {
    status = result;
    clear_positions(p, a.x);
    class_exit();
  };

  if (!check_column_bounds(p, a, objective_constant) || !check_row_bounds(p, a, big) ||
      !check_parallel_rows(p, a, big)) {
    status = BARRIER_INFEASIBLE;
    class_exit();
    return;
  }
  mark_quadratic_columns(p, a);

  int32_t presolve_count = 0;
  if (p.PRESOLV > 0 && p.free_space >= p.matrix_nz) {
    const int32_t result = run_barrier_presolve_passes(p, a, p.PRESOLV, presolve_count, objective_constant,
                                                       half_infinity, infinity);
    if (result != 0) return presolve_exit(result);
  }

  // Both scalings change the problem in the work arrays and borrow the
  // residual and direction vectors as scratch.
  const ScaledProblem scaled{.matrix_start = a.matrix_start,
                             .factor_index = a.factor_index,
                             .factor_value = a.factor_value,
                             .cost = a.cost,
                             .rhs = a.rhs,
                             .upper = a.upper,
                             .lower = a.lower,
                             .var_state = a.var_state,
                             .scale = a.scale};
  const ScalingWork scaling_work{
      .factors = a.upper_residual, .log_sums = a.dz, .previous = a.dw, .residual = a.push_work, .counts = a.int_work_a};
  if (smethod1(p) != 0) {
    scale_barrier_problem(p, scaled, scaling_work,
                          {.method = smethod1(p), .passes = spasses1(p), .signore = p.SIGNORE, .infinity = infinity});
  }

  bool saved_bounds = false;
  RowOperationLog row_operations;
  if ((p.PRESOLV & kReductionStageBits) != 0 && p.free_space > p.matrix_nz + p.quad_nz) {
    prepare_reduction_stage(p, a, big);
    const int32_t result = run_barrier_presolve_reductions(p, a, p.PRESOLV, presolve_count, objective_constant,
                                                           saved_bounds, row_operations, half_infinity, infinity);
    finish_reduction_stage(p, a);
    if (result != 0) return presolve_exit(result);
  }
  // Only bounds that a pass actually saved can be restored: without the pass
  // dx and q_dx hold nothing.
  if ((p.PRESOLV & kImpliedBoundsBit) != 0 && (p.PRESOLV & kKeepImpliedBoundsBit) != 0 && saved_bounds) {
    restore_dropped_bounds(p, a, big);
  }
  if ((p.PRESOLV & kThirdPassBit) != 0 && p.free_space > p.matrix_nz) {
    const int32_t result = run_barrier_presolve_passes(p, a, p.PRESOLV & kPassBits, presolve_count,
                                                       objective_constant, half_infinity, infinity);
    if (result != 0) return presolve_exit(result);
  }

  if (smethod2(p) > 0) {
    scale_barrier_problem(p, scaled, scaling_work,
                          {.method = smethod2(p), .passes = spasses2(p), .signore = p.SIGNORE, .infinity = infinity});
  }

  normalise_barrier_bounds(p, a, objective_constant,
                           {.tplus = p.TPLUS, .tzer = p.TZER, .big = big, .infinity = infinity});
  RemovedQuadraticTerms removed_quadratic;
  const int32_t full_factor_space = p.factor_space;
  QuadraticOrigin origin{.shift = a.origin_shift, .low = a.origin_low, .cost = a.origin_cost, .constant = 0.0};
  bool keeps_origin = false;
  if (quadratic) {
    keep_removed_quadratic_terms(p, a, removed_quadratic);
    keeps_origin = shift_quadratic_term(p, a, objective_constant, origin.constant, infinity);
  }

  for (int32_t k = 1; k <= positions; ++k) {
    a.z[k] = 0.0;
    a.w[k] = 0.0;
    a.s[k] = 0.0;
  }
  for (int32_t i = 1; i <= m; ++i) a.y[i] = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    if (a.var_state[j] <= -2) ++counters.removed_col_count;
  }
  for (int32_t i = 1; i <= m; ++i) {
    if (a.var_state[n + i] <= -2) ++counters.removed_row_count;
  }

  double obj_factor = 1.0;
  double rhs_factor = 1.0;
  if (positions - counters.removed_col_count - counters.removed_row_count == 0) {
    // Nothing left to iterate on: the objective is the constant.
    status = BARRIER_OPTIMAL;
    objective_value = p.objective_sense == -1 ? -objective_constant : objective_constant;
    clear_positions(p, a.x);
  } else {
    shift_row_indices(p, a, n);
    for (int32_t j = 1; j <= n; ++j) a.matrix_end[j] = a.matrix_start[j + 1] - 1;
    if (p.OBJNORM > p.TZER) {
      normalise_barrier_objective(p, a.cost, a.quad_start, a.quad_diag, a.factor_value, obj_factor, a.var_state,
                                  p.OBJNORM);
    }
    if (p.RHSNORM > p.TZER) {
      normalise_barrier_rhs(p, a.rhs, rhs_factor, a.var_state, p.RHSNORM, a.upper);
      if (quadratic) scale_quadratic_by(p, a, rhs_factor);
    }
    // The origin's costs take the objective's factor, its shifts (values of
    // x) the right-hand side's.
    if (keeps_origin) {
      for (int32_t j = 1; j <= n; ++j) {
        a.origin_cost[j] /= obj_factor;
        a.origin_shift[j] /= rhs_factor;
      }
      origin.row_scale = origin_row_scale(p, a);
    }
    if (p.SMETHOD < 0) carry_start_into_barrier_space(p, a, presolve_count, obj_factor, rhs_factor);

    // What the presolve passes freed on the heap (their row copies and
    // signatures) leaves it before the factor is built: freed, it stays
    // resident under live blocks and the solve's peak would carry it.
    return_free_heap_memory();
    const BarrierIterateArrays iterate_arrays{.cost = a.cost,
                                              .quad_diag = a.quad_diag,
                                              .rhs = a.rhs,
                                              .upper = a.upper,
                                              .diag = a.diag,
                                              .diag_copy = a.diag_copy,
                                              .x = a.x,
                                              .dx = a.dx,
                                              .q_dx = a.q_dx,
                                              .s = a.s,
                                              .z = a.z,
                                              .dz = a.dz,
                                              .q_x = a.q_x,
                                              .w = a.w,
                                              .dw = a.dw,
                                              .push_work = a.push_work,
                                              .y = a.y,
                                              .dy = a.dy,
                                              .slack_diag = a.slack_diag,
                                              .primal_residual = a.primal_residual,
                                              .upper_residual = a.upper_residual,
                                              .dual_residual = a.dual_residual,
                                              .factor_value = a.factor_value,
                                              .pivot_inverse = a.pivot_inverse,
                                              .col_bound_code = a.col_bound_code,
                                              .slack_bound_code = a.slack_bound_code,
                                              .matrix_start = a.matrix_start,
                                              .quad_start = a.quad_start,
                                              .matrix_end = a.matrix_end,
                                              .factor_first = a.factor_first,
                                              .factor_last = a.factor_last,
                                              .var_state = a.var_state,
                                              .pivot_order = a.pivot_order,
                                              .pivot_rank = a.pivot_rank,
                                              .factor_index = a.factor_index,
                                              .barrier_class_ranges = a.class_ranges,
                                              .origin = keeps_origin ? &origin : nullptr};
    // The objective is taken only when the iterations wrote it: a NaN left
    // here means they did not, and then no verdict of optimality stands.
    double iterate_objective = std::numeric_limits<double>::quiet_NaN();
    const double objective_scale = rhs_factor * obj_factor;
    origin.objective_scale = objective_scale;
    iterate_barrier(p, iterate_arrays, a.iterate_work, status, iterate_objective, counters, objective_constant,
                    objective_scale);
    if (std::isnan(iterate_objective)) {
      if (status == BARRIER_OPTIMAL) status = BARRIER_NOT_CONVERGED;
    } else {
      objective_value = iterate_objective;
    }
    // No optimal verdict accepts a relative gap above sqrt(TOPT1), but some
    // judge it before the iterate moves: crossing objectives step back to
    // where the objectives meet, which reopens the products. On a barely
    // infeasible problem the objectives cross with the gap far from closed,
    // and the point returned is no optimum.
    if (status == BARRIER_OPTIMAL &&
        returned_gap(p, a, objective_scale, objective_value) > std::sqrt(p.TOPT1)) {
      status = BARRIER_NOT_CONVERGED;
    }
    shift_row_indices(p, a, -n);
    if (quadratic && rhs_factor != 1.0) scale_quadratic_by(p, a, 1.0 / rhs_factor);
  }

  unscale_barrier_problem(p,
                          {.rhs = a.rhs,
                           .upper = a.upper,
                           .lower = a.lower,
                           .cost = a.cost,
                           .matrix_start = a.matrix_start,
                           .factor_index = a.factor_index,
                           .factor_value = a.factor_value,
                           .quad_start = a.quad_start,
                           .quad_diag = a.quad_diag,
                           .scale = a.scale},
                          {.rhs_factor = rhs_factor, .obj_factor = obj_factor, .big = big},
                          BarrierSolutionArrays{.x = a.x, .s = a.s, .y = a.y, .z = a.z});

  // The low parts of the values go the way of x; the classification adds
  // them once the shifts are undone, where they are not lost to rounding.
  if (keeps_origin) {
    for (int32_t j = 1; j <= n; ++j) a.origin_low[j] = a.origin_low[j] / std::fabs(a.scale[j]) * rhs_factor;
  }

  const int32_t unrecovered = classify_barrier_solution(
      p,
      {.matrix_start = a.matrix_start,
       .factor_index = a.factor_index,
       .factor_value = a.factor_value,
       .col_bound_code = a.col_bound_code,
       .col_upper = a.upper,
       .col_lower = a.lower,
       .slack_upper = a.upper + n,
       .slack_lower = a.lower + n,
       .rhs = a.rhs,
       .cost = a.cost,
       .scale = a.scale},
      {.x = a.x, .y = a.y, .z = a.z, .col_state = a.var_state, .slack_state = a.var_state + n,
       .x_low = keeps_origin ? a.origin_low : nullptr},
      {.crossover_class = a.pivot_order, .removal_index = a.int_work_c, .row_activity = a.slack_diag, .work = a.q_x},
      a.presolve_list, presolve_count, infinity, &removed_quadratic, &row_operations);
  p.factor_space = full_factor_space;
  for (int32_t i = 1; i <= m; ++i) a.z[n + i] = a.y[i];
  // Positions the presolve removed and nobody recovered leave the solution
  // incomplete: it is not an optimum of the problem asked.
  if (unrecovered > 0 && status == BARRIER_OPTIMAL) status = BARRIER_NOT_CONVERGED;
}

}  // namespace kl
