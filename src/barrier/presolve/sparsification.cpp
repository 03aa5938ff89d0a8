// Sparsification of rows by equality rows (bit 0x400 of PRESOLV).
//
// An equality row i whose columns all appear in another row r2 can be added
// to r2 with the multiplier that cancels one of r2's entries: the feasible
// set and every primal value stay the same (row i holds exactly), and the
// barrier's normal equations lose the entry. The duals the solve returns
// are those of the modified rows, so every operation is recorded and the
// restoration turns them back into the duals of the original rows (see
// solution_classification.h).
#include <cmath>
#include <vector>

#include "barrier/presolve/presolve_data.h"

namespace kl {

namespace {

// A round that drops no more than this share of the entries left is the
// last one.
constexpr double kSparsifyGain = 1e-4;

// Row states of the pass: not yet used as a pivot row since it last
// changed, used, or out of the problem.
constexpr int8_t kRowOpen = 0;
constexpr int8_t kRowSettled = 1;
constexpr int8_t kRowRemoved = 2;

// old + delta, cut to 0 when it is rounding noise of old.
double cancel_sum(double old_value, double delta, double tplus) {
  const double value = old_value + delta;
  return std::fabs(value) < std::fabs(old_value) * tplus ? 0.0 : value;
}

struct Sparsifier {
  PresolveData& d;
  const barrier_params& p;
  const int32_t n;
  const int32_t m;
  std::vector<int8_t> state;       // per row
  std::vector<int32_t> mark;       // per column: entry of the pivot row's list, 0 when not in it
  int32_t operations = 0;

  explicit Sparsifier(PresolveData& data)
      : d(data), p(*data.params), n(data.n), m(data.m), state(static_cast<size_t>(data.m) + 1, kRowOpen),
        mark(static_cast<size_t>(data.n) + 1, 0) {
    for (int32_t i = 1; i <= m; ++i) {
      if (d.var_state[n + i] < -1) state[static_cast<size_t>(i)] = kRowRemoved;
    }
  }

  int32_t row_first(int32_t i) const { return d.factor_first[n + i]; }
  int32_t row_last(int32_t i) const { return d.factor_last[n + i]; }

  // Row r2 += multiplier x row i (whose columns are marked); the entries
  // that cancel leave r2's list. Returns the number dropped.
  int32_t add_row(int32_t i, int32_t r2, double multiplier) {
    state[static_cast<size_t>(r2)] = kRowOpen;
    d.rhs[r2] = cancel_sum(d.rhs[r2], multiplier * d.rhs[i], p.TPLUS);
    int32_t last = row_last(r2);
    for (int32_t e = row_first(r2); e <= last; ++e) {
      const int32_t at = mark[static_cast<size_t>(d.row_index[e])];
      if (at > 0) d.row_value[e] = cancel_sum(d.row_value[e], multiplier * d.row_value[at], p.TPLUS);
    }
    int32_t dropped = 0;
    int32_t e = row_first(r2);
    while (e <= last) {
      if (std::fabs(d.row_value[e]) < p.TZER) {
        const int32_t column = d.row_index[e];
        d.row_index[e] = d.row_index[last];
        d.row_value[e] = d.row_value[last];
        d.row_index[last] = column;
        d.row_value[last] = 0.0;
        --last;
        ++dropped;
      } else {
        ++e;
      }
    }
    d.factor_last[n + r2] = last;
    record(i, r2, multiplier);
    return dropped;
  }

  // The operation in the problem's own units: the rows are scaled (row k
  // of the scaled problem is row k of the original over scale[n+k]), so
  // the original row r2 gained multiplier x scale[n+r2] / scale[n+i] times
  // the original row i.
  void record(int32_t i, int32_t r2, double multiplier) {
    ++operations;
    const double* scale = d.arrays->scale;
    RowOperation op;
    op.target = r2;
    op.source = i;
    op.multiplier = multiplier * scale[n + r2] / scale[n + i];
    op.source_slack = d.lower[n + i] * scale[n + i];
    d.row_operations->operations.push_back(op);
  }

  // Row i as the pivot of every row that holds all its columns. Returns the
  // number of entries dropped.
  int32_t pivot_on(int32_t i) {
    const int32_t first = row_first(i);
    const int32_t last = row_last(i);
    if (last < first) return 0;
    const int32_t length = last - first + 1;
    int32_t fewest = 0;
    for (int32_t e = first; e <= last; ++e) {
      const int32_t k = d.row_index[e];
      mark[static_cast<size_t>(k)] = e;
      if (fewest == 0 || presolve_live_count(d, k) < presolve_live_count(d, fewest)) fewest = k;
    }
    int32_t dropped = 0;
    // The column lists are those of the start of the pass (rows lose
    // entries only in the row lists); a listed row that has lost the
    // column fails the containment test below.
    for (int32_t ce = d.factor_first[fewest]; ce <= d.factor_last[fewest]; ++ce) {
      const int32_t r2 = d.factor_index[ce];
      if (r2 == i || state[static_cast<size_t>(i)] + state[static_cast<size_t>(r2)] >= 2) continue;
      if (row_last(r2) - row_first(r2) + 1 < length) continue;
      int32_t shared = 0;
      double multiplier = 0.0;
      bool found = false;
      for (int32_t e = row_first(r2); e <= row_last(r2); ++e) {
        const int32_t at = mark[static_cast<size_t>(d.row_index[e])];
        if (at == 0) continue;
        ++shared;
        const double pivot = d.row_value[at];
        if (std::fabs(pivot) <= p.PIVATOL) continue;
        const double t = -d.row_value[e] / pivot;
        if (!found || std::fabs(t) < std::fabs(multiplier)) {
          multiplier = t;
          found = true;
        }
      }
      if (shared != length || !found || std::fabs(multiplier) * p.PIVRTOL >= 1.0) continue;
      dropped += add_row(i, r2, multiplier);
    }
    for (int32_t e = first; e <= last; ++e) mark[static_cast<size_t>(d.row_index[e])] = 0;
    return dropped;
  }

  int32_t live_row_entries() const {
    int32_t total = 0;
    for (int32_t i = 1; i <= m; ++i) {
      if (state[static_cast<size_t>(i)] != kRowRemoved) total += row_last(i) - row_first(i) + 1;
    }
    return total;
  }

  void run() {
    for (;;) {
      int32_t dropped = 0;
      for (int32_t i = 1; i <= m; ++i) {
        if (state[static_cast<size_t>(i)] == kRowRemoved || d.slack_bound_code[i] != 0) continue;
        if (row_last(i) < row_first(i)) continue;
        dropped += pivot_on(i);
        state[static_cast<size_t>(i)] = kRowSettled;
      }
      if (static_cast<double>(dropped) / (live_row_entries() + 1.0) <= kSparsifyGain) break;
    }
  }

  // The columns again from the row lists: each live column's live part in
  // row order, then its removed entries as they were (the restoration reads
  // them); a removed column keeps its whole storage. The entries that
  // cancelled are gone, so the matrix shrinks and the quadratic entries
  // behind it move down.
  void rewrite_columns() {
    std::vector<int32_t> live(static_cast<size_t>(n) + 1, 0);
    for (int32_t i = 1; i <= m; ++i) {
      if (state[static_cast<size_t>(i)] == kRowRemoved) continue;
      for (int32_t e = row_first(i); e <= row_last(i); ++e) ++live[static_cast<size_t>(d.row_index[e])];
    }
    std::vector<int32_t> start(static_cast<size_t>(n) + 2, 1);
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t kept_from = d.var_state[j] < -1 ? d.matrix_start[j] : d.factor_last[j] + 1;
      start[static_cast<size_t>(j) + 1] = start[static_cast<size_t>(j)] + live[static_cast<size_t>(j)] +
                                          (d.matrix_start[j + 1] - kept_from);
    }
    const int32_t total = start[static_cast<size_t>(n) + 1] - 1;
    std::vector<int32_t> index(static_cast<size_t>(total) + 1, 0);
    std::vector<double> value(static_cast<size_t>(total) + 1, 0.0);
    std::vector<int32_t> fill(start.begin(), start.end());
    for (int32_t i = 1; i <= m; ++i) {
      if (state[static_cast<size_t>(i)] == kRowRemoved) continue;
      for (int32_t e = row_first(i); e <= row_last(i); ++e) {
        const int32_t at = fill[static_cast<size_t>(d.row_index[e])]++;
        index[static_cast<size_t>(at)] = i;
        value[static_cast<size_t>(at)] = d.row_value[e];
      }
    }
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t kept_from = d.var_state[j] < -1 ? d.matrix_start[j] : d.factor_last[j] + 1;
      int32_t at = fill[static_cast<size_t>(j)];
      for (int32_t e = kept_from; e < d.matrix_start[j + 1]; ++e, ++at) {
        index[static_cast<size_t>(at)] = d.factor_index[e];
        value[static_cast<size_t>(at)] = d.factor_value[e];
      }
    }
    const int32_t shift = d.matrix_start[n + 1] - 1 - total;
    for (int32_t e = 1; e <= total; ++e) {
      d.factor_index[e] = index[static_cast<size_t>(e)];
      d.factor_value[e] = value[static_cast<size_t>(e)];
    }
    for (int32_t j = 1; j <= n; ++j) {
      d.matrix_start[j] = start[static_cast<size_t>(j)];
      d.factor_first[j] = start[static_cast<size_t>(j)];
      d.factor_last[j] = start[static_cast<size_t>(j)] + (d.var_state[j] < -1 ? 0 : live[static_cast<size_t>(j)]) - 1;
    }
    d.matrix_start[n + 1] = total + 1;
    // The quadratic entries follow the matrix.
    for (int32_t e = d.quad_start[1]; e < d.quad_start[n + 1]; ++e) {
      d.factor_index[e - shift] = d.factor_index[e];
      d.factor_value[e - shift] = d.factor_value[e];
    }
    for (int32_t j = 1; j <= n + 1; ++j) d.quad_start[j] -= shift;
    d.params->matrix_nz = total;
  }
};

}  // namespace

int32_t sparsify_equations(PresolveData& d, int32_t pass) {
  (void)pass;
  if (d.row_operations == nullptr || d.n == 0 || d.m == 0) return kPresolveDone;
  d.row_operations->list_position = *d.presolve_count;
  Sparsifier s(d);
  s.run();
  if (s.operations > 0) s.rewrite_columns();
  return kPresolveDone;
}

}  // namespace kl
