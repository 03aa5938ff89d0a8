// Bodies of the cut generation exports.
#include "global/cut_generation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "global/clique_cuts.h"
#include "global/cut_rounds.h"
#include "global/cut_rows.h"
#include "global/gomory_cuts.h"
#include "global/knapsack_cuts.h"
#include "global/node_cut_lists.h"
#include "global/node_loop.h"
#include "klsol/message_ids.h"
#include "problem/add_rows_cols.h"
#include "problem/array_ids.h"
#include "problem/cut_store.h"
#include "problem/factor_arrays.h"
#include "problem/matrix_storage.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "factor/simplex_state.h"
#include "solve/lp_driver.h"

namespace kl {
namespace {

// These names go into the argument checks and count reports of the routines below, next to an
// argument's 1-based position in that routine's parameter list.
constexpr const char* kGenKnapsackName = "KLGENKNPCUT";
constexpr const char* kGenGomoryName = "KLGENGOMCUT";
constexpr const char* kGenCliqueName = "KLGENCLQCUT";
constexpr const char* kLoadBestName = "KLLOADBESTCUT";
constexpr const char* kSepCutName = "KLSEPCUT";
constexpr const char* kGomoryName = "KLGOMORY";
constexpr const char* kLiftCoversName = "KLLIFTCOVERS";
// Length report_bad_record passes with the routine name: KLLOADBESTCUT has 13 characters, so 10
// selects KLLOADBEST.
constexpr int32_t kRoutineChars = 10;
// Rows KLLIFTCOVERS lets the aggregated-row separator combine in one pass,
// as many as the node cut round allows.
constexpr int32_t kSingleModeAggregation = 6;

// The generators read the LP solution, the basis and the search's bound
// copies: a problem with a current optimal solution is needed. The bound
// copies of the columns equal the bounds whenever a search keeps them;
// outside a search they are made so here.
bool ready_for_generation() {
  if (!require_problem()) return false;
  // Four conditions have to hold together; a solution marked current is not enough unless its
  // status is optimal and both arrays exist.
  if ((problem_flags & PF_SOLUTION_CURRENT) == 0 || lp_status != LP_OPTIMAL || !real_array(ARR_X) ||
      !int_array(ARR_BASIS_HEADER)) {
    report_plain_error(MSG_SOLUTION_NOT_CURRENT);
    error_number = MSG_SOLUTION_NOT_CURRENT;
    return false;
  }
  // The separators read these copies, not the LP's own bound arrays, so absent copies end the call
  // under the same message as a stale solution.
  OneBased<double> work_lower = real_array(ARR_WORK_LOWER);
  OneBased<double> work_upper = real_array(ARR_WORK_UPPER);
  if (!work_lower || !work_upper) {
    report_plain_error(MSG_SOLUTION_NOT_CURRENT);
    error_number = MSG_SOLUTION_NOT_CURRENT;
    return false;
  }
  // During a search the copies are left as they are, because copying over them here would replace
  // the bounds the search keeps. Only positions first_col to nseq are refreshed.
  if ((problem_flags & PF_SEARCH_RUNNING) == 0) {
    OneBased<double> lower = real_array(ARR_LOWER);
    OneBased<double> upper = real_array(ARR_UPPER);
    for (int32_t p = store.first_col; p <= nseq; ++p) {
      work_lower[p] = lower[p];
      work_upper[p] = upper[p];
    }
  }
  // Comes last, once the bound copies hold the values the generators will see.
  set_nonbasic_values();
  return true;
}

// The caller's list arguments: a count cell always, a list when it has
// room for anything.
bool list_arguments_valid(int32_t capacity, const int32_t* count, const int32_t* list, int32_t capacity_argument,
                          const char* name) {
  // The argument numbers follow from the capacity's own: capacity is argument 4 of the knapsack
  // call, so count is 5 and list 6; for the Gomory and clique calls they are 2, 3 and 4.
  if (!require_argument(count, capacity_argument + 1, name)) return false;
  if (capacity < 0) {
    report_count_error(capacity_argument, 0, capacity, name);
    return false;
  }
  // A capacity of 0 with a null list is a valid request; the list pointer is only demanded when
  // something could be written to it.
  if (capacity > 0 && !require_argument(list, capacity_argument + 2, name)) return false;
  return true;
}

// Runs a single-mode generator with IFDBG 0 (internal record numbers) and
// the status word cleared of the pool's growth failures, which leave the
// cut unlisted.
template <class Generator>
void run_single(int32_t* count, Generator generator) {
  // Holds for the scope of this call, so the numbers a generator lists are pool records counted
  // from 1 whatever base the caller uses.
  const ScopedIntControl internal_indices(ic::IFDBG, 0);
  *count = 0;
  // Each caller's lambda hands this same count to the generator as list_count, so it has to be
  // zero before the generator starts.
  generator();
}

// Entry is the 1-based place in the caller's list, value the number found there; only the value is
// kept in error_value.
void report_bad_record(int32_t entry, int32_t value) {
  error_number = MSG_CUT_RECORD_INVALID;
  error_value = value;
  status_code = STATUS_REPORTED;
  begin_message(MSG_CUT_RECORD_INVALID);
  insert_message_chars(kLoadBestName, kRoutineChars);
  insert_message_int(entry);
  insert_message_int(value);
  emit_message();
}

bool is_stored_cut(int32_t record) {
  // The range and the array are tested before the record is read. A free record carries a negative
  // first element, so zero or more means the record is in use.
  if (record < 1 || record > icv(ic::MXCPOL) || array_cells[ARR_CUT_RECORD] == nullptr) return false;
  return cut_record_field(record, CUT_FIELD_FIRST) >= 0;
}

// Re-solves when the LP has no current solution; false when it is not
// optimal afterwards.
bool resolve_if_needed() {
  // A current solution is accepted at once, without another LP run.
  if ((problem_flags & PF_SOLUTION_CURRENT) != 0) return true;
  // Loading or deleting cut rows can leave the column copy stale, so it is rebuilt before the LP
  // is optimised.
  if ((problem_flags & PF_COLUMN_COPY) == 0) build_column_copy();
  optimise_lp(OPT_REOPTIMISE);
  if (lp_status != LP_OPTIMAL) {
    // With no optimal LP, the node's current cut list is reset to -1 before failure is returned.
    node_cut_list_state.current_cut_list = -1;
    return false;
  }
  return true;
}

// The caller hears of a delcut failure through the status word, so unlike
// the cut rounds this keeps it.
int32_t delete_nonbinding_rows() {
  // The number removed is the fall in cut_row_count across the call: 12 rows before and 9 after
  // give 3.
  const int32_t before = cut_row_count;
  delcut(1, 0, -1, 0.0, -1, nullptr);
  return before - cut_row_count;
}

// Outside a search the re-solves after loading cuts compare against no
// cutoff: the search's cutoff (0 unless a search set it) would report an
// optimal LP as "not better than the cutoff".
struct NoCutoffOutsideSearch {
  // Decided once at construction, so the destructor restores exactly when the constructor changed
  // something, whatever happens to the search flag in between.
  bool active = (problem_flags & PF_SEARCH_RUNNING) == 0;
  double saved = lp_driver.search_cutoff;
  NoCutoffOutsideSearch() {
    // The sign follows sense_factor: a negative factor gives -1e300, any other +1e300, so the
    // cutoff lies far out on the side where it cannot reject a solution.
    if (active) lp_driver.search_cutoff = (sense_factor < 0.0 ? -1.0 : 1.0) * 1e300;
  }
  ~NoCutoffOutsideSearch() {
    // Restoring in the destructor covers the early returns of the routines that hold this object.
    if (active) lp_driver.search_cutoff = saved;
  }
};

}  // namespace

// Arguments are checked before the problem's state, and either failure returns with the caller's
// count untouched, since run_single is what zeroes it.
void generate_knapsack_cut(int32_t selection, int32_t max_aggregation, int32_t type, int32_t capacity,
                           int32_t* count, int32_t* list) {
  begin_body();
  if (!list_arguments_valid(capacity, count, list, 4, kGenKnapsackName) || !ready_for_generation()) return;
  run_single(count, [&] {
    // A fresh object per call: selection goes in, the other settings keep their defaults, and the
    // tallies are dropped because the caller's list holds the result.
    CutRounds rounds;
    rounds.selection = selection;
    generate_lifted_cover_cuts(max_aggregation,
                               CutListTarget{.single_call = 1,
                                             .caller_cut_type = type,
                                             .list_capacity = capacity,
                                             .list_count = count,
                                             .cut_list = list},
                               rounds);
  });
  // Overwrites the status the generator left, so a pool that could not grow shows up as a shorter
  // list and not as an error.
  status_code = STATUS_OK;
}

void generate_gomory_cut(int32_t type, int32_t capacity, int32_t* count, int32_t* list) {
  begin_body();
  if (!list_arguments_valid(capacity, count, list, 2, kGenGomoryName) || !ready_for_generation()) return;
  run_single(count, [&] {
    // Unlike the knapsack call, no setting is changed here; the generator works from the defaults.
    CutRounds rounds;
    generate_gomory_cuts(CutListTarget{.single_call = 1,
                                       .caller_cut_type = type,
                                       .list_capacity = capacity,
                                       .list_count = count,
                                       .cut_list = list},
                         rounds);
  });
  status_code = STATUS_OK;
}

void generate_clique_cut(int32_t type, int32_t capacity, int32_t* count, int32_t* list) {
  begin_body();
  if (!list_arguments_valid(capacity, count, list, 2, kGenCliqueName) || !ready_for_generation()) return;
  run_single(count, [&] {
    // The generator wants a counter by reference; its value is not used, as the caller's count is
    // filled through list_count.
    int32_t found = 0;
    generate_clique_cuts(found, CutListTarget{.single_call = 1,
                                              .caller_cut_type = type,
                                              .list_capacity = capacity,
                                              .list_count = count,
                                              .cut_list = list});
  });
  status_code = STATUS_OK;
}

// Works in the order delete, select, load, re-solve, delete again. Each step judges the rows or
// values left by the one before, so the order cannot be changed freely.
void load_best_cuts(int32_t mode, int32_t delete_level, int32_t count, const int32_t* list, int32_t* violated,
                    int32_t* loaded, int32_t* deleted) {
  begin_body();
  if (!require_problem()) return;
  if (!require_argument(violated, 5, kLoadBestName) || !require_argument(loaded, 6, kLoadBestName) ||
      !require_argument(deleted, 7, kLoadBestName))
    return;
  if (count < 0) {
    report_count_error(3, 0, count, kLoadBestName);
    return;
  }
  // An empty list may be null; what is then selected depends on mode alone.
  if (count > 0 && !require_argument(list, 4, kLoadBestName)) return;
  *violated = 0;
  *loaded = 0;
  *deleted = 0;
  // Only the presence of the arrays is tested, not whether the solution is current or optimal,
  // which is looser than ready_for_generation.
  if (!real_array(ARR_X) || !int_array(ARR_BASIS_HEADER)) {
    report_plain_error(MSG_SOLUTION_NOT_CURRENT);
    error_number = MSG_SOLUTION_NOT_CURRENT;
    return;
  }
  // Every listed number must name a stored cut: a stale number would load
  // whatever the record holds now.
  for (int32_t n = 0; n < count; ++n)
    if (!is_stored_cut(list[n])) {
      // The whole list is checked before the LP is touched, so a bad entry changes no rows. Index
      // 0 is reported as entry 1.
      report_bad_record(n + 1, list[n]);
      return;
    }
  // Declared ahead of both re-solves, so each of them runs without the cutoff and every return
  // below restores it.
  NoCutoffOutsideSearch no_cutoff;
  const ScopedIntControl internal_indices(ic::IFDBG, 0);
  // The node loop learns from this mark that the LP's cut rows no longer
  // match the node's cut list, also when the rows were re-solved here.
  struct MarkChangedRows {
    // Pointers, not copies: the destructor reads the totals as they stand at whichever return is
    // taken.
    int32_t* loaded;
    int32_t* deleted;
    ~MarkChangedRows() {
      if (*loaded + *deleted > 0) node_cut_list_state.cut_rows_changed = 1;
    }
  } mark_changed_rows{loaded, deleted};

  // Dropping first frees rows before new ones arrive. A failed deletion ends the call with its
  // status kept and *deleted still 0.
  if (delete_level >= 1) {
    const int32_t removed = delete_nonbinding_rows();
    if (status_code != STATUS_OK) return;
    *deleted = removed;
    // Removed rows are gone from the matrix, so the column copy is rebuilt before the selection
    // step.
    if (removed > 0) build_column_copy();
  }
  int32_t selected = 0;
  select_active_cuts(mode, count, list, 0.0, *violated, selected);
  if (*violated > 0) {
    const int32_t before = cut_row_count;
    loadcut(0, CUT_RULE_COMMON_BIT, -1, nullptr, LOAD_SELECTED);
    *loaded = cut_row_count - before;
  }
  // Clears what loading left, so the status test after the second deletion only sees what happened
  // from here on.
  status_code = STATUS_OK;
  if (!resolve_if_needed()) return;
  // Level 2 needs the re-solved LP, because which rows bind depends on the new solution. With 3
  // rows dropped earlier and 2 now, *deleted ends at 5.
  if (delete_level >= 2) {
    const int32_t removed = delete_nonbinding_rows();
    if (status_code != STATUS_OK) return;
    *deleted += removed;
    // A second deletion may leave the solution stale, and one more re-solve gives the caller a
    // current one.
    if (removed > 0 && !resolve_if_needed()) return;
  }
}

// Works purely on the caller's arrays and asks for no loaded problem. The outcome is told through
// result, while missing pointers and a negative n are reported as errors.
void separate_user_knapsack(int32_t type, const KnapsackRow& knapsack, int32_t* result, double* coefs, double* rhs,
                            double* continuous) {
  const int32_t n = knapsack.n;
  begin_body();
  if (!require_argument(result, 8, kSepCutName)) return;
  if (n < 0) {
    report_count_error(2, 0, n, kSepCutName);
    return;
  }
  // Exactly 30000 items are accepted and 30001 give -1, set as a result code without an error
  // report.
  if (n > kUserKnapsackItems) {
    *result = -1;
    return;
  }
  if (n > 0 && (!require_argument(knapsack.a, 3, kSepCutName) || !require_argument(knapsack.u, 4, kSepCutName) ||
                !require_argument(knapsack.x, 5, kSepCutName) || !require_argument(coefs, 9, kSepCutName)))
    return;
  if (!require_argument(rhs, 10, kSepCutName) || !require_argument(continuous, 11, kSepCutName)) return;
  for (int32_t j = 0; j < n; ++j)
    if (knapsack.a[j] < 0.0) {
      *result = -2;
      return;
    }
  *result = 0;
  // An empty knapsack returns 0 before the copies are made, which is why the array pointers were
  // not required for n of 0.
  if (n == 0) return;
  // The separators work on copies: they change weights and values while
  // they run.
  std::vector<double> weights(knapsack.a, knapsack.a + n), ranges(knapsack.u, knapsack.u + n),
      values(knapsack.x, knapsack.x + n);
  // Zero filled, so an item the separator does not write keeps coefficient 0 in the cut handed
  // back.
  std::vector<double> cut(static_cast<size_t>(n), 0.0), keys(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> work1(static_cast<size_t>(n), 0), work2(static_cast<size_t>(n), 0);
  // The coefs pointer aims into the cut vector, which therefore has to stay alive and unresized
  // until the copy at the end.
  KnapsackCut found{.result = 0, .rhs = 0.0, .coefs = cut.data(), .continuous = 0.0, .efficacy = 0.0};
  if (type == 1) {
    MirKnapsack copy{.n = n,
                     .has_continuous = 1,
                     .b = knapsack.b,
                     .a = weights.data(),
                     .x = values.data(),
                     .u = ranges.data(),
                     .s = knapsack.s};
    separate_mir_cut(copy, found,
                     MirWork{.candidates = work1.data(), .complement_marks = work2.data(), .keys = keys.data()});
    // Any other outcome of the separator is folded into 0, keeping the caller's codes to 1, 0, -1
    // and -2.
    found.result = found.result == 1 ? 1 : 0;
  } else {
    std::vector<int32_t> columns(static_cast<size_t>(n), 0);
    // The items have no LP columns here, so they are numbered by place: three items become 1, 2,
    // 3.
    for (int32_t j = 0; j < n; ++j) columns[static_cast<size_t>(j)] = j + 1;
    // One entry beyond the table size, so the index kKnapsackTableSize itself is valid.
    std::vector<double> table(static_cast<size_t>(kKnapsackTableSize) + 1, 0.0);
    const KnapsackRow copy{.n = n,
                           .b = knapsack.b,
                           .a = weights.data(),
                           .x = values.data(),
                           .u = ranges.data(),
                           .s = knapsack.s};
    separate_general_cover(
        copy, columns.data(), found,
        CoverWork{.order = work1.data(), .table = table.data(), .keys = keys.data(), .item_class = work2.data()}, 1);
    found.result = found.result == KNAPSACK_CUT_FOUND ? 1 : 0;
  }
  *result = found.result;
  // Without a cut, coefs, rhs and continuous keep what the caller had in them.
  if (found.result != 1) return;
  std::copy(cut.begin(), cut.end(), coefs);
  *rhs = found.rhs;
  *continuous = found.continuous;
}

void run_gomory_export(int32_t mode, int32_t type, int32_t* count) {
  begin_body();
  if (!require_argument(count, 3, kGomoryName) || !ready_for_generation()) return;
  NoCutoffOutsideSearch no_cutoff;
  // A node count of 0 or 1 picks the top-node controls, so a call before any branching counts as
  // the top node.
  const bool top = search_node_count <= 1;
  int32_t listed = 0;
  CutRounds rounds;
  // Taken before the pass because mode 1 reports the pool's growth: 40 stored cuts before and 43
  // after give 3. The list has capacity 0, so listed is only a required cell.
  const int32_t before = search_record.stored_cut_count;
  if (mode == 1) {
    rounds.max_rounds = 1;
    generate_gomory_cuts(
        CutListTarget{
            .single_call = 1, .caller_cut_type = type, .list_capacity = 0, .list_count = &listed, .cut_list = nullptr},
        rounds);
    *count = search_record.stored_cut_count - before;
  } else {
    // Selection and pass limit are both switched by top; mode 1 leaves selection at its default.
    rounds.selection = top ? icv(ic::ICSLCT) : icv(ic::ITSLCT);
    rounds.max_rounds = top ? icv(ic::NITGOM) : icv(ic::NTRGOM);
    generate_gomory_cuts(
        CutListTarget{
            .single_call = 0, .caller_cut_type = 0, .list_capacity = 0, .list_count = &listed, .cut_list = nullptr},
        rounds);
    *count = rounds.cuts_found;
    // The mark is set only when rows really came or went, so a round without effect leaves the
    // node loop's view of the LP alone.
    if (rounds.rows_added + rounds.rows_removed > 0) node_cut_list_state.cut_rows_changed = 1;
  }
  status_code = STATUS_OK;
}

void run_lift_covers_export(int32_t mode, int32_t type, int32_t* count) {
  begin_body();
  if (!require_argument(count, 3, kLiftCoversName) || !ready_for_generation()) return;
  NoCutoffOutsideSearch no_cutoff;
  const bool top = search_node_count <= 1;
  int32_t listed = 0;
  CutRounds rounds;
  // Set ahead of the branch, so selection applies to both modes here, unlike in run_gomory_export.
  rounds.selection = top ? icv(ic::ICSLCT) : icv(ic::ITSLCT);
  const int32_t before = search_record.stored_cut_count;
  if (mode == 1) {
    rounds.max_rounds = 1;
    generate_lifted_cover_cuts(
        kSingleModeAggregation,
        CutListTarget{
            .single_call = 1, .caller_cut_type = type, .list_capacity = 0, .list_count = &listed, .cut_list = nullptr},
        rounds);
    *count = search_record.stored_cut_count - before;
  } else {
    // The count of this round adds two separate tallies: 4 cover cuts and 2 in vub_cuts_found are
    // returned as 6.
    rounds.max_rounds = top ? icv(ic::NITCOV) : icv(ic::NTRCOV);
    generate_lifted_cover_cuts(
        0,
        CutListTarget{
            .single_call = 0, .caller_cut_type = 0, .list_capacity = 0, .list_count = &listed, .cut_list = nullptr},
        rounds);
    *count = rounds.cuts_found + rounds.vub_cuts_found;
    if (rounds.rows_added + rounds.rows_removed > 0) node_cut_list_state.cut_rows_changed = 1;
  }
  status_code = STATUS_OK;
}

}  // namespace kl
