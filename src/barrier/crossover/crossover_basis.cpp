/*
 * Builds a starting basis by covering rows one after another, each with a candidate column or its
 * slack, in passes of growing cost. A row-wise index and the row and column classes come first;
 * singleton, triangular and fill passes then add pivot columns as far as the level allows, and
 * leftover rows get kept columns or slacks. The order of the passes is fixed because they hand
 * results on through reused storage: one array is in turn a queue, bucket heads and a sorted
 * column list, another holds column counts and then the pivots, and a third column states and then
 * sort keys.
 */
#include "barrier/crossover/crossover_basis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "barrier/ordering/heapsort.h"

namespace kl {

namespace {

// Column states.
constexpr int32_t kOpen = 0;
constexpr int32_t kEliminated = 1;
// Also set for a column with nothing to cover and for a refused singleton, so no later pass tries
// either again.
constexpr int32_t kDone = 2;
// Lives only while one row looks for its pivot; the elimination step for that row turns it into
// kEliminated.
constexpr int32_t kRejected = -1;

// A pivot entry must reach a tenth of its column's largest entry, and never
// less than this.
constexpr double kRelativePivot = 0.1;
constexpr double kAbsolutePivot = 1e-4;

// Works on the caller's arrays, all counted from 1. For a column in pivots[1..pivot_count], the
// pivot entry sits at u_start, and the entries after it are what elimination subtracts.
struct Basis {
  barrier_params& params;
  int32_t m, n, nz;
  int32_t limit;
  int32_t* start;
  int32_t* end;
  int32_t* rl_start;
  int32_t* rl_end;
  int32_t* u_start;
  int32_t* u_count;
  int32_t* row_count;
  int32_t* row;
  int32_t* rl_col;
  double* value;
  int32_t* col_code;
  int32_t* row_code;
  int32_t* covered;
  int32_t* col_list;
  double* dense;
  int32_t* next;
  int32_t* prev;
  int32_t* pivots;
  int32_t* state;
  int32_t level;
  CrossoverBasisCounts c;
  int32_t pivot_count = 0;
  int32_t kept_count = 0;

  // Measured over the whole column, covered rows included, so a column dominated by a covered row
  // is held to that larger entry. A largest entry of 2.0 asks for 0.2; one of 0.0005 asks for
  // 1e-4, because a tenth of it is smaller; an empty column gives 1e-4.
  double pivot_tolerance(int32_t j) const {
    double largest = 0.0;
    for (int32_t k = start[j]; k <= end[j]; ++k) largest = std::max(largest, std::fabs(value[k]));
    return std::max(kRelativePivot * largest, kAbsolutePivot);
  }

  void swap_entries(int32_t a, int32_t b) {
    std::swap(row[a], row[b]);
    std::swap(value[a], value[b]);
  }

  // Entries of rows still to cover first among first..first+length-1;
  // returns how many.
  int32_t uncovered_to_front(int32_t first, int32_t length) {
    int32_t k = first;
    int32_t last = first + length - 1;
    while (k <= last) {
      // k stays put after a swap because the entry brought in from the back has not been tested
      // yet. With rows 4, 7, 9 and only 4 covered, the order becomes 9, 7, 4 and the result is 2.
      // The order within each part is not kept.
      if (covered[row[k]] != 0) {
        swap_entries(k, last);
        --last;
      } else {
        ++k;
      }
    }
    return k - first;
  }

  // Counts, then places: row counts of 2, 0 and 3 give starts 1, 3, 3 and ends 0, 2, 2, and
  // filling moves the ends to 2, 2, 5. Code -1 is tested as well because classify_columns has not
  // yet turned it into 1. row_count is left at zero for that method to count in.
  void candidate_lists() {
    for (int32_t i = 1; i <= m; ++i) row_count[i] = 0;
    for (int32_t j = 1; j <= n; ++j) {
      if (col_code[j] != 1 && col_code[j] != -1) continue;
      for (int32_t k = start[j]; k <= end[j]; ++k) ++row_count[row[k]];
    }
    int32_t at = 1;
    for (int32_t i = 1; i <= m; ++i) {
      rl_start[i] = at;
      rl_end[i] = at - 1;
      at += row_count[i];
      row_count[i] = 0;
    }
    for (int32_t j = 1; j <= n; ++j) {
      if (col_code[j] != 1 && col_code[j] != -1) continue;
      for (int32_t k = start[j]; k <= end[j]; ++k) rl_col[++rl_end[row[k]]] = j;
    }
  }

  // Must run before classify_columns, which reads covered to split each column.
  void classify_rows() {
    for (int32_t i = 1; i <= m; ++i) {
      switch (row_code[i]) {
        case 0:
          covered[i] = 0;
          ++c.to_cover;
          break;
        case -1:
          covered[i] = 1;
          row_code[i] = 2;
          ++c.degenerate;
          ++c.interior;
          break;
        case 1:
          covered[i] = 1;
          row_code[i] = 3;
          ++c.interior;
          break;
        default:
          covered[i] = 1;
          break;
      }
    }
  }

  void classify_columns() {
    for (int32_t j = 1; j <= n; ++j) {
      u_start[j] = start[j];
      u_count[j] = 0;
      if (col_code[j] == -1) col_code[j] = 1;
      if (col_code[j] == 1) {
        ++c.candidates;
        // From here the first u_count entries from u_start are the column's rows still to cover;
        // row_count collects the same entries by row.
        u_count[j] = uncovered_to_front(start[j], end[j] - start[j] + 1);
        for (int32_t k = start[j]; k < start[j] + u_count[j]; ++k) ++row_count[row[k]];
      }
      state[j] = u_count[j] == 0 ? kDone : kOpen;
    }
  }

  void singleton_pass() {
    int32_t queued = 0;
    for (int32_t j = 1; j <= n; ++j) {
      if (u_count[j] == 1) col_list[++queued] = j;
      // The singleton pass lowers u_count without moving entries, so the old length is needed to
      // find the one uncovered row left in a column.
      pivots[j] = u_count[j];  // the copy of the counts
    }
    for (int32_t h = 1; h <= queued; ++h) {
      const int32_t j = col_list[h];
      // Another singleton may have taken the row since this column was queued. If columns 3 and 8
      // both have only row 5 left, taking 3 drops the count of 8 to 0.
      if (u_count[j] != 1) continue;
      int32_t entry = 0;
      for (int32_t k = u_start[j]; k < u_start[j] + pivots[j]; ++k) {
        if (covered[row[k]] == 0) {
          entry = k;
          break;
        }
      }
      state[j] = kDone;
      // A refused column leaves its row uncovered, so a later pass can still cover it with a
      // different column.
      if (entry == 0 || std::fabs(value[entry]) < pivot_tolerance(j)) continue;
      col_code[j] = 3;
      const int32_t r = row[entry];
      covered[r] = 1;
      --c.to_cover;
      ++c.singletons;
      for (int32_t k = rl_start[r]; k <= rl_end[r]; ++k) {
        const int32_t other = rl_col[k];
        // Counts only fall, so a column reaches 1 at most once and the queue never needs more than
        // n places.
        if (--u_count[other] == 1) col_list[++queued] = other;
      }
    }
  }

  // Bucket lists of the rows by candidate count; a row is in a bucket while
  // it is uncovered with a positive count.
  void unlink(int32_t r) {
    if (prev[r] != 0)
      next[prev[r]] = next[r];
    else
      col_list[row_count[r]] = next[r];
    if (next[r] != 0) prev[next[r]] = prev[r];
  }
  void link(int32_t r) {
    const int32_t b = row_count[r];
    prev[r] = 0;
    next[r] = col_list[b];
    if (next[r] != 0) prev[next[r]] = r;
    col_list[b] = r;
  }
  bool in_bucket(int32_t r) const { return covered[r] == 0 && row_count[r] > 0; }

  // Takes the row with the fewest remaining candidates, gives it a pivot column and withdraws
  // every other open column that has an entry in that row. Later pivots therefore have no entry in
  // earlier pivot rows, which keeps the chosen columns triangular.
  void triangular_pass() {
    // The copy of the counts is still in the pivot list's storage: read it
    // before the pivot list is written.
    for (int32_t j = 1; j <= n; ++j) {
      // Rows covered by singletons move behind the first u_count entries, so the loops below can
      // stop at u_count.
      if (state[j] == kOpen && u_count[j] != pivots[j]) uncovered_to_front(u_start[j], pivots[j]);
    }
    for (int32_t b = 1; b <= n; ++b) col_list[b] = 0;
    for (int32_t i = 1; i <= m; ++i) {
      if (in_bucket(i)) link(i);
    }
    int32_t b = 1;
    while (b <= n) {
      const int32_t r = col_list[b];
      if (r == 0) {
        ++b;
        continue;
      }
      int32_t chosen = 0;
      for (;;) {
        int32_t best = 0;
        for (int32_t k = rl_start[r]; k <= rl_end[r]; ++k) {
          const int32_t j = rl_col[k];
          if (state[j] != kOpen) continue;
          // u_count is not lowered during this pass: it stays at the count the singleton pass
          // left, and ties keep the column listed first.
          if (best == 0 || u_count[j] < u_count[best]) best = j;
        }
        if (best == 0) break;
        int32_t entry = 0;
        for (int32_t k = u_start[best]; k < u_start[best] + u_count[best]; ++k) {
          if (row[k] == r) {
            entry = k;
            break;
          }
        }
        if (entry != 0 && std::fabs(value[entry]) >= pivot_tolerance(best)) {
          // The fill pass reads the pivot row and value from this first position.
          swap_entries(entry, u_start[best]);
          chosen = best;
          break;
        }
        state[best] = kRejected;
      }
      for (int32_t k = rl_start[r]; k <= rl_end[r]; ++k) {
        const int32_t j = rl_col[k];
        // Rejected columns are withdrawn too, since they also have an entry in this row.
        if (state[j] != kOpen && state[j] != kRejected) continue;
        state[j] = kEliminated;
        for (int32_t e = u_start[j]; e < u_start[j] + u_count[j]; ++e) {
          const int32_t r2 = row[e];
          if (r2 == r || !in_bucket(r2)) continue;
          // Unlinking comes before the count changes, because row_count names the bucket whose
          // head may have to be replaced.
          unlink(r2);
          if (row_count[r2] > 1) {
            --row_count[r2];
            link(r2);
          } else {
            row_count[r2] = 0;
          }
        }
      }
      unlink(r);
      row_count[r] = 0;
      // Without a pivot the row stays uncovered but leaves the buckets for good, so each round
      // removes a row and the loop ends.
      if (chosen != 0) {
        covered[r] = 1;
        state[chosen] = kDone;
        col_code[chosen] = 3;
        pivots[++pivot_count] = chosen;
        ++c.triangular;
      }
      // Withdrawing columns may have moved rows into lower buckets, so the search for the smallest
      // count starts over.
      b = 1;
    }
  }

  // Tries the withdrawn columns in order of their key. Each is reduced by the pivots so far,
  // stored behind the matrix, and given a pivot row if a large enough entry remains.
  void fill_pass(const int32_t* key) {
    for (int32_t i = 1; i <= m; ++i) row_count[i] = rl_end[i] - rl_start[i] + 1;
    // The scan relies on the sort putting zero keys, the columns with nothing to offer, at the
    // front.
    int32_t first = 1;
    while (first <= n && key[col_list[first]] == 0) ++first;
    int32_t next_free = nz + 1;
    kept_count = 0;
    int32_t walk = first;
    for (; walk <= n; ++walk) {
      if (c.to_cover <= c.triangular + c.fill + c.given_up) break;
      const int32_t col = col_list[walk];
      int32_t found = 0;
      for (int32_t k = u_start[col]; k < u_start[col] + u_count[col]; ++k) {
        if (covered[row[k]] == 0) {
          found = row[k];
          break;
        }
      }
      if (found == 0) {
        // kept_count stays below walk, so packing the kept columns into the front of the same list
        // overwrites no unread entry.
        col_list[++kept_count] = col;
        continue;
      }
      // The column in the dense vector, its rows marked (prev) and listed
      // (next: the list of touched rows).
      int32_t listed = 0;
      // Rows covered by singletons can be left out: a singleton column has no entry in a row still
      // to cover, so eliminating it would not change the rest.
      for (int32_t k = u_start[col]; k < u_start[col] + u_count[col]; ++k) {
        const int32_t r = row[k];
        if (prev[r] == 0) {
          prev[r] = 1;
          next[++listed] = r;
          dense[r] = 0.0;
        }
        dense[r] += value[k];
        --row_count[r];
      }
      // One pass in pivot order is enough, because a pivot column has no entry in the pivot rows
      // before it and so cannot refill a row already eliminated.
      for (int32_t q = 1; q <= pivot_count; ++q) {
        const int32_t p = pivots[q];
        const int32_t pivot_row = row[u_start[p]];
        if (prev[pivot_row] == 0) continue;
        const double ratio = dense[pivot_row] / value[u_start[p]];
        if (ratio == 0.0) continue;
        for (int32_t k = u_start[p] + 1; k < u_start[p] + u_count[p]; ++k) {
          const int32_t r = row[k];
          if (prev[r] == 0) {
            prev[r] = 1;
            next[++listed] = r;
            dense[r] = -ratio * value[k];
          } else {
            dense[r] -= ratio * value[k];
          }
        }
      }
      // A reduced column can take up to m places, so the room is checked before storing. Leaving
      // by break does not advance walk, and the loop at the end keeps this column with the rest.
      if (limit < next_free + m) {
        for (int32_t t = 1; t <= listed; ++t) {
          prev[next[t]] = 0;
          dense[next[t]] = 0.0;
        }
        break;
      }
      const int32_t stored_from = next_free;
      double largest = 0.0;
      for (int32_t t = 1; t <= listed; ++t) {
        const int32_t r = next[t];
        if (covered[r] != 1 && std::fabs(dense[r]) > params.TZER) {
          row[next_free] = r;
          value[next_free] = dense[r];
          largest = std::max(largest, std::fabs(dense[r]));
          ++next_free;
        }
        // Mark and value are cleared for touched rows only, so the next column starts clean
        // without a sweep over all m rows.
        prev[r] = 0;
        dense[r] = 0.0;
      }
      u_start[col] = stored_from;
      u_count[col] = next_free - stored_from;
      int32_t chosen = 0;
      if (largest > params.PIVXTOL) {
        const double tolerance = std::max(kRelativePivot * largest, kAbsolutePivot);
        for (int32_t k = stored_from; k < next_free; ++k) {
          if (!(std::fabs(value[k]) > tolerance)) continue;
          // Among entries above the tolerance, the row with the fewest candidate entries not yet
          // loaded wins, and the larger entry breaks ties; scarce rows are served while they still
          // can be.
          if (chosen == 0 || row_count[row[k]] < row_count[row[chosen]] ||
              (row_count[row[k]] == row_count[row[chosen]] && std::fabs(value[k]) > std::fabs(value[chosen])))
            chosen = k;
        }
      }
      if (chosen == 0) {
        // The value -1 stops later columns from being tried for this row, while the completion
        // still treats it as uncovered. The stored entries are dropped by moving next_free back.
        covered[found] = -1;
        ++c.given_up;
        next_free = stored_from;
        continue;
      }
      covered[row[chosen]] = 1;
      col_code[col] = 3;
      swap_entries(chosen, stored_from);
      pivots[++pivot_count] = col;
      ++c.fill;
    }
    for (; walk <= n; ++walk) col_list[++kept_count] = col_list[walk];
  }

  // to_cover no longer includes singleton rows, so they are added back. With 10 singletons, 30
  // rows then to cover, 20 triangular and 4 fill pivots, the second line shows 34 pivots and 6
  // left.
  void statistics() {
    const long left_columns = c.candidates - c.singletons - c.triangular - c.fill;
    std::snprintf(params.message_buffer, sizeof params.message_buffer, "%s%7ld%s%7ld%s%7ld%s%7ld%s%7ld", "Interm:",
                  static_cast<long>(c.candidates), "  Single:", static_cast<long>(c.singletons), "  Triang:",
                  static_cast<long>(c.triangular), "  Other:", static_cast<long>(c.fill), "  Left:", left_columns);
    log_barrier_detail(params);
    std::snprintf(params.message_buffer, sizeof params.message_buffer, "%s%7ld%s%7ld%s%7ld%s%7ld%s%7ld", "Total :",
                  static_cast<long>(c.singletons + c.interior + c.to_cover), "  Interm:", static_cast<long>(c.interior),
                  "  Pivot :", static_cast<long>(c.singletons + c.triangular + c.fill), "  Degen:",
                  static_cast<long>(c.degenerate), "  Left:", static_cast<long>(c.to_cover - c.triangular - c.fill));
    log_barrier_detail(params);
  }

  // Gives each row still uncovered exactly one basic variable, so the number of basic variables
  // comes out right. Below level 4, or once the kept columns run out, that is the row's slack.
  void complete(const int32_t* key) {
    if (c.to_cover <= c.triangular + c.fill) return;
    int32_t take = 1;
    for (int32_t i = 1; i <= m; ++i) {
      if (covered[i] != 0 && covered[i] != -1) continue;
      if (level >= 4) {
        while (take <= kept_count && key[col_list[take]] == 0) ++take;
        if (take <= kept_count) {
          col_code[col_list[take++]] = 2;
          continue;
        }
      }
      row_code[i] = 2;
    }
  }
};

}  // namespace

// At level 0 or below no column is chosen, and every row to cover gets its slack. counts may be
// null.
void build_crossover_basis(barrier_params& params, const CrossoverMatrix& matrix, const CrossoverCodes& codes,
                           const CrossoverBasisWork& work, int32_t level, CrossoverBasisCounts* counts) {
  Basis b{.params = params,
          .m = matrix.m,
          .n = matrix.n,
          .nz = matrix.nz,
          .limit = matrix.element_limit,
          .start = matrix.col_start,
          .end = matrix.col_end,
          .rl_start = work.row_list_start,
          .rl_end = work.row_list_end,
          .u_start = work.uncovered_start,
          .u_count = work.uncovered_count,
          .row_count = work.row_candidates,
          .row = matrix.elem_row,
          .rl_col = work.row_list_cols,
          .value = matrix.elem_value,
          .col_code = codes.col_code,
          .row_code = codes.row_code,
          .covered = work.covered,
          .col_list = work.col_list,
          .dense = work.dense,
          .next = work.row_next,
          .prev = work.row_prev,
          .pivots = work.pivot_list,
          .state = work.col_state,
          .level = level,
          .c = {}};
  double* cleared = work.cleared;
  double* dense = work.dense;
  int32_t* col_state = work.col_state;
  int32_t* col_list = work.col_list;
  int32_t* row_prev = work.row_prev;
  int32_t* row_next = work.row_next;
  const int32_t* covered = work.covered;
  int32_t* row_code = codes.row_code;
  for (int32_t i = 1; i <= b.m; ++i) {
    cleared[i] = 0.0;
    dense[i] = 0.0;
  }
  b.candidate_lists();
  b.classify_rows();
  // The sort keys of the fill pass and the completion take the storage of
  // the column states, which nothing reads once the keys are made.
  int32_t* key = nullptr;
  if (b.level > 0) {
    b.classify_columns();
    b.singleton_pass();
    if (b.level != 1 && b.c.to_cover > 0) b.triangular_pass();
    if (b.level >= 3 && b.c.to_cover > b.c.triangular) {
      key = col_state;
      // key and col_state are the same array, so each state is read just before its key replaces
      // it, and no state can be used after this loop.
      for (int32_t j = 1; j <= b.n; ++j) key[j] = col_state[j] == kDone ? 0 : std::max(b.u_count[j], 0);
      for (int32_t j = 1; j <= b.n; ++j) col_list[j] = j;
      sort_index_by_key(b.n, col_list, key);
      if (b.level >= 5) {
        // The whole sorted list counts as kept here; the completion skips the columns with key 0.
        b.kept_count = b.n;
      } else {
        // These arrays still hold bucket links from the triangular pass, and the fill pass needs
        // row_prev at zero because it uses it as its mark.
        for (int32_t i = 1; i <= b.m; ++i) {
          row_prev[i] = 0;
          row_next[i] = 0;
        }
        b.fill_pass(key);
      }
    }
  }
  b.statistics();
  if (key != nullptr) {
    b.complete(key);
  } else if (b.c.to_cover > b.c.triangular + b.c.fill) {
    // No keys were made, so there are no sorted columns to draw on and the remaining rows all take
    // their slacks.
    for (int32_t i = 1; i <= b.m; ++i)
      if (covered[i] == 0 || covered[i] == -1) row_code[i] = 2;
  }
  if (counts != nullptr) *counts = b.c;
}

}  // namespace kl
