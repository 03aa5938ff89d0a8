// The frame of one reduction round: entry, fixed columns, the order of the
// families and their passes, progress lines and the clean-up. The work data
// and the conflict exits the families share are in round_work.cpp.
#include "presolve/reduce_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "factor/basis.h"
#include "presolve/activity.h"
#include "presolve/entity_reductions.h"
#include "presolve/presolve_bits.h"
#include "presolve/presolve_state.h"
#include "presolve/round_work.h"
#include "presolve/rounding_check.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/messages.h"
#include "runtime/sink.h"

namespace kl {

namespace {

void emit_progress(int32_t pass) {
  const PresolveCounts& counts = presolve_state.counts;
  const RoundWork& w = round_work;
  print_presolve_progress(pass, counts.rows - w.rows_removed,
                          counts.last_position - store.first_col + 1 - w.columns_removed,
                          counts.elements - w.elements_removed, counts.entities - w.entities_removed, counts.sets,
                          counts.set_members - w.set_members_removed);
}

// Dual bounds of every row from its type, and the row flags of the round.
void initialise_rows() {
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const OneBased<double> slack_upper = real_array(ARR_UPPER);
  RoundWork& w = round_work;
  for (int32_t i = 1; i <= nrow; ++i) {
    int32_t flags = kRowExamine;
    double lo = -kInfinity;
    double up = kInfinity;
    switch (row_type[i] & ROW_TYPE_MASK) {
      case ROW_E:
        flags |= kRowEquality | kRowDualUpperInfinite | kRowDualLowerInfinite;
        break;
      case ROW_G:
        lo = 0.0;
        flags |= kRowDualUpperInfinite;
        break;
      case ROW_L:
        if (slack_upper[i] >= kInfinity) {
          up = 0.0;
          flags |= kRowDualLowerInfinite;
        } else {
          flags |= kRowDualUpperInfinite | kRowDualLowerInfinite;
        }
        break;
      case ROW_N:
        break;
      default:  // R
        flags |= kRowDualUpperInfinite | kRowDualLowerInfinite;
        break;
    }
    row_type[i] = (row_type[i] & ~(kRowEquality | kRowDualUpperInfinite | kRowDualLowerInfinite)) | flags;
    w.dual_lower[i] = lo;
    w.dual_upper[i] = up;
  }
}

// Step of the fixed columns: a column whose bounds meet leaves the problem
// with its value moved into the right-hand sides; the others are checked for
// being column singletons.
void remove_fixed_columns() {
  const RoundingWatch watch("fixed columns of a round");
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const OneBased<int32_t> col_start = int_array(ARR_COL_START);
  const OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  const OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const OneBased<double> lower = real_array(ARR_LOWER);
  const OneBased<double> upper = real_array(ARR_UPPER);
  const OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const OneBased<double> rhs = work_vector();
  RoundWork& w = round_work;
  PresolveRecord record;
  for (int32_t j = store.first_col; j <= nseq && !w.stop; ++j) {
    if ((status[j] & PS_FIXED) != 0) continue;
    const bool fixed = std::fabs(upper[j] - lower[j]) < dcv(dc::ZTOLDA);
    if (fixed && (status[j] & PS_PROTECTED) == 0 && (status[j] & PS_BASIC) == 0) {
      add_fixed_quadratic_terms(j, upper[j]);
      const double v = lower[j];
      dcv(kObjectiveConstantSlot) += v * cost[j];
      record.clear();
      int32_t k = 0;
      const double error = fixed_value_error(j);
      for (int32_t e = col_start[j]; e < col_start[j + 1]; ++e) {
        const int32_t i = elem_row[e];
        if (i < 1 || i > nrow || (status[i] & kRowRemoved) != 0) continue;
        fold_fixed_column(rhs, i, elem_value[e], v, error);
        ++k;
      }
      if (w.later) append_column_list(record, j, 0, true);
      record.ints.push_back(w.later ? -j : j);
      record.ints.push_back(REC_FIXED_COLUMN);
      record.reals.push_back(v);
      if (!push_round_record(record)) return;
      status[j] |= PS_FIXED;
      ++w.columns_removed;
      w.elements_removed += k;
      continue;
    }
    if (fixed && (status[j] & PS_PROTECTED) == 0) continue;
    int32_t live = 0;
    for (int32_t e = col_start[j]; e < col_start[j + 1] && live < 2; ++e) {
      const int32_t i = elem_row[e];
      if (i >= 1 && i <= nrow && (status[i] & kRowRemoved) == 0) ++live;
    }
    if (live == 1) status[j] |= kSingletonMark;
  }
}

// Whether the round that ran last left the problem as it found it
// (presolve_round_left_problem_unchanged).
bool last_round_unchanged = false;

// The marks a round clears on every column at its end (substitute_free_columns)
// and reads while it runs: a column that carries one when a round begins
// is read otherwise by it than by the round after it.
bool column_marks_clear() {
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  constexpr int32_t kMarks = kDualLowerSetter | kDualUpperSetter | kSingletonMark;
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if ((status[j] & kMarks) != 0) return false;
  return true;
}

bool pass_removed_something(const RoundWork& before, const RoundWork& after) {
  return after.rows_removed != before.rows_removed || after.columns_removed != before.columns_removed ||
         after.entities_removed != before.entities_removed || after.set_members_removed != before.set_members_removed;
}

// End of the round: removed rows become N rows, the round's flags go, the
// work vector goes back into the working right-hand side and the counts
// shrink.
void finish_rows_and_counts() {
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  RoundWork& w = round_work;
  for (int32_t i = 1; i <= nrow; ++i) {
    if ((status[i] & kRowRemoved) != 0) {
      row_type[i] = (row_type[i] & ~(ROW_E | ROW_G | ROW_L | ROW_N)) | ROW_N;
    } else if ((row_type[i] & kRowEquality) != 0 && live_entries(i) <= 2) {
      ++w.short_equalities;
    }
    row_type[i] &= ~(kRowElimination | kRowEquality | kRowDualUpperInfinite | kRowDualLowerInfinite);
  }
  dcv(kObjectiveConstantSlot) += 0.0;
  copy_rhs(real_array(ARR_WORK_RHS), work_vector());
  PresolveCounts& counts = presolve_state.counts;
  counts.rows -= w.rows_removed;
  counts.last_position -= w.columns_removed;
  counts.elements -= w.elements_removed;
  counts.entities -= w.entities_removed;
  counts.set_members -= w.set_members_removed;
  nelem -= w.elements_removed;
}

// What changes the reduced-cost test's inputs between two tests.
struct DualTestMark {
  int32_t rows_removed = 0;
  int32_t columns_removed = 0;
  int32_t row_changes = 0;
  int32_t records = 0;
  bool operator==(const DualTestMark&) const = default;
};

DualTestMark dual_test_mark(const RoundWork& w) {
  return {.rows_removed = w.rows_removed,
          .columns_removed = w.columns_removed,
          .row_changes = w.row_changes,
          .records = presolve_int_top};
}

void run_families() {
  RoundWork& w = round_work;
  const int32_t passes = std::max(icv(ic::NPPASS), icv(ic::NDPASS));
  if (w.singletons) remove_column_singletons();
  for (int32_t p = 1; p <= passes && !w.stop; ++p) {
    const int32_t rows_before = w.rows_removed;
    if (p <= icv(ic::NPPASS) && w.forcing) apply_forcing_rows();
    if (!w.stop && p <= icv(ic::NDPASS) && w.dual) fix_locked_zero_cost_columns();
    if (w.rows_removed == rows_before) break;
  }
  // The reduced-cost test reads the columns' and rows' status words, the
  // rows' dual bounds, their flags and setters, the costs and the matrix.
  // When one test changed none of them (no dual bound moved, no column
  // fixed, no verdict) and since then no row or column has left, no row's
  // status word changed and no record was pushed (the row examination
  // writes those inputs only so; the bound tightening writes working bounds
  // and flags the test does not read; the entity sweep is not run), the next
  // test would take the same steps and find nothing again.
  bool dual_test_idle = false;
  DualTestMark idle_mark;
  for (int32_t p = 1; p <= passes && !w.stop; ++p) {
    w.last_pass = p;
    const RoundWork before = w;
    w.entity_changed = false;
    w.redundancy_tol = p == 1 ? -dcv(dc::ZTOLDA) : dcv(dc::ZTOLZE);
    if (p <= icv(ic::NPPASS)) {
      examine_rows();
      if (!w.stop) tighten_implied_bounds();
    }
    if (!w.stop && p <= icv(ic::NDPASS) && w.dual && !(dual_test_idle && dual_test_mark(w) == idle_mark)) {
      const int32_t bound_changes = w.dual_bound_changes;
      const int32_t columns_removed = w.columns_removed;
      test_reduced_costs();
      dual_test_idle = !w.stop && w.dual_bound_changes == bound_changes && w.columns_removed == columns_removed &&
                       !(w.entity_sweeps && nglent > 0);
      idle_mark = dual_test_mark(w);
    }
    if (!w.stop && w.entity_sweeps) sweep_global_entities();
    if (w.stop) break;
    if (icv(ic::IFMSG) != 0) emit_progress(p);
    if (p >= 2 && !pass_removed_something(before, w) && !w.entity_changed &&
        !(w.entity_round && w.tightenings != before.tightenings))
      break;
  }
}

}  // namespace

void presolve_reduce_pass(int32_t round, int32_t& change, int32_t& conflict, int32_t& outcome,
                          bool activity_current) {
  const RoundingWatch watch("reduction round");
  conflict = 0;
  last_round_unchanged = false;
  const int32_t select = icv(ic::IPSLCT);
  if ((select & 0xff) == 0 && round > 0) {
    outcome = PRESOLVE_DONE;
    return;
  }
  RoundWork& w = round_work;
  w = RoundWork{};
  forget_row_terms();
  w.round = round;
  w.later = round != 1;
  const bool quadratic = nqelem > 0;
  w.singletons = (select & kSelectColumnSingletons) != 0;
  w.singleton_rows = (select & kSelectSingletonRows) != 0;
  w.forcing = (select & kSelectForcingRows) != 0;
  w.dual = (select & kSelectDual) != 0 && !quadratic;
  w.empty_rows = (select & kSelectEmptyRows) != 0;
  w.zero_reduced_cost = (select & kSelectZeroReducedCost) != 0 && !quadratic;
  w.entity_sweeps = (select & kSelectNoEntitySweeps) == 0;
  w.entity_round = (select & kSelectEntityRound) != 0;
  w.verbose = icv(ic::IFMSG) >= 20;
  w.maximise = dcv(dc::SENSE_FACTOR) < 0.0;
  if (w.entity_sweeps) presolve_state.counts.set_members = nsosm;
  const int32_t int_top = presolve_int_top;
  const int32_t real_top = presolve_real_top;
  const int32_t rounded_bounds = presolve_state.rounded_bounds;
  const bool marks_clear = column_marks_clear();

  copy_rhs(work_vector(), real_array(ARR_WORK_RHS));

  const size_t rows = static_cast<size_t>(nrow) + 1;
  const size_t positions = static_cast<size_t>(nseq) + 1;
  w.tracing = icv(ic::ITRACE) != 0;
  try {
    w.dual_lower.assign(rows, 0.0);
    w.dual_upper.assign(rows, 0.0);
    w.upper_setter.assign(rows, 0);
    w.lower_setter.assign(rows, 0);
    if (w.tracing) {
      w.trace_lower.assign(positions, 0);
      w.trace_upper.assign(positions, 0);
      w.queue.reserve(2 * positions);
    }
  } catch (const std::bad_alloc&) {
    w = RoundWork{};
    outcome = PRESOLVE_NO_MEMORY;
    return;
  }
  initialise_rows();

  remove_fixed_columns();
  if (!w.capacity) {
    // The sweep reads the status words (removed rows and columns), the
    // bounds and the matrix. Unless it fixed a column, the round has written
    // none of them so far: its row-type flags, dual bounds and work vector
    // are not read, and the singleton marks are bits the sweep keeps. A
    // sweep just made would come out the same to the bit.
    if (!activity_current || w.columns_removed != 0) compute_row_activity_bounds();
    build_presolve_row_copy_after_sweep();
    if (!w.stop) run_families();
  }
  if (w.capacity) {
    outcome = PRESOLVE_STACK_CAPACITY;
    return;
  }
  if (w.outcome == PRESOLVE_DONE) substitute_free_columns();
  if (w.capacity) {
    outcome = PRESOLVE_STACK_CAPACITY;
    return;
  }
  if (icv(ic::IFMSG) != 0) emit_progress(w.last_pass);
  finish_rows_and_counts();
  if (icv(ic::IFMSG) != 0) {
    begin_message(MSG_PRESOLVE_ROUND_SUMMARY);
    insert_message_value12(w.tightenings);
    insert_message_value12(w.short_equalities);
    emit_message();
  }
  w.dual_lower = {};
  w.dual_upper = {};
  w.trace_lower = {};
  w.trace_upper = {};
  w.queue = {};
  change = w.change;
  conflict = w.conflict;
  outcome = w.outcome;
  // Every change a round makes to the problem outside its own working data
  // pushes a record, counts a removal, rounds a bound, clears a row's limit
  // bit or is made by the entity sweep.
  const bool finished = w.outcome == PRESOLVE_DONE && w.conflict == 0 && !w.stop && presolve_state.conflict_stop == 0;
  const bool removed = pass_removed_something(RoundWork{}, w) || w.elements_removed != 0;
  const bool entities = w.entity_changed || (w.entity_sweeps && nglent > 0);
  const bool recorded = presolve_int_top != int_top || presolve_real_top != real_top;
  last_round_unchanged = marks_clear && finished && w.change == 0 && !removed && w.row_changes == 0 && !entities &&
                         !recorded && presolve_state.rounded_bounds == rounded_bounds;
}

bool presolve_round_left_problem_unchanged() { return last_round_unchanged; }

}  // namespace kl
