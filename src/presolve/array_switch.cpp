/*
 * Exchanges the presolved and original versions of a problem by swapping their array pointers with
 * the saved registry, and sets the dimension words to match, since words of one version would
 * misread the arrays of the other. switch_problem_arrays makes a lasting switch and then refreshes
 * what is derived from the arrays. The two give-up functions free the presolved version first and
 * then switch to the original. LoadedProblemView swaps for a limited time and puts back the words
 * it kept. restore_original_problem relies on keep_original_problem_words having run before
 * presolve changed anything.
 */
#include "presolve/array_switch.h"

#include <algorithm>
#include <vector>

#include "factor/starting_basis.h"
#include "presolve/presolve_state.h"
#include "presolve/record_stack.h"
#include "problem/array_ids.h"
#include "problem/basis_header.h"
#include "problem/cut_store.h"
#include "problem/factor_arrays.h"
#include "problem/matrix_storage.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"

namespace kl {

ModelCutRoom model_cut_room;

namespace {

// The original basis header: compaction renumbers the header in place, and
// presolve may give up after that.
std::vector<int32_t> original_basis_header;
// The entities of type 2 or 3, which compaction recounts inside the search.
int32_t original_binary_entity_count = 0;

// The original problem's dimension words, with its arrays current.
void install_original_words() {
  nglent = original_problem.presolve_nglent;
  nsets = original_problem.presolve_nsets;
  nsosm = original_problem.presolve_nsosm;
  store.objective_row = original_problem.objective_row;
  dcv(kObjectiveConstantSlot) = original_problem.objective_constant;
  // Mirrors the addition in switch_dimensions_to_presolved. Installing twice without the way back
  // would take the reserve off twice.
  store.elem_space -= presolve_state.fill_reserve;
  spare_elems_left = presolve_state.orig_spare_elems_left;
  nqelem = presolve_state.orig_nqelem;
  nseq = original_problem.nseq;
  nrow = original_problem.nrow;
  store.first_col = original_problem.first_col;
}

// Saves the presolved words before the original ones overwrite them. Rows, positions, first column
// and objective row are not saved here, because the way back reads them from presolve_state.
void switch_dimensions_to_original() {
  presolve_state.presolved_spare_elems_left = spare_elems_left;
  presolve_state.presolved_nqelem = nqelem;
  presolve_state.presolved_objective_constant = dcv(kObjectiveConstantSlot);
  presolve_state.presolved_nglent = nglent;
  presolve_state.presolved_nsets = nsets;
  presolve_state.presolved_nsosm = nsosm;
  install_original_words();
}

// The words that follow from the dimensions and the column starts.
void derive_spare_rows_and_elements() {
  // Rows fill positions 1..nrow and columns start at first_col, so the gap is the room for new
  // rows: with first_col 11 and nrow 7, positions 8..10 are free and the result is 3. Both lines
  // need the arrays and words of the same version in place.
  spare_rows_left = store.first_col - nrow - 1;
  if (OneBased<int32_t> col_start = int_array(ARR_COL_START)) nelem = col_start[nseq + 1] - 1;
}

void switch_dimensions_to_presolved() {
  store.elem_space += presolve_state.fill_reserve;
  spare_elems_left = presolve_state.presolved_spare_elems_left;
  nqelem = presolve_state.presolved_nqelem;
  nglent = presolve_state.presolved_nglent;
  nsets = presolve_state.presolved_nsets;
  nsosm = presolve_state.presolved_nsosm;
  store.objective_row = presolve_state.presolved_objective_row;
  dcv(kObjectiveConstantSlot) = presolve_state.presolved_objective_constant;
  nrow = presolve_state.counts.rows;
  nseq = presolve_state.counts.last_position;
  store.first_col = presolve_state.presolved_first_col;
  // Postsolve parked the presolved basis header in the column starts of
  // the rows, which no column uses.
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  // These must be the presolved column starts, and nrow the presolved row count, so the arrays are
  // swapped before this function runs.
  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  if (header && col_start)
    for (int32_t i = 1; i <= nrow; ++i) header[i] = col_start[i];
}

}  // namespace

// The same swap serves both directions, so calls must alternate: repeating a direction would bring
// back the other version's arrays under this version's words. Any nonzero direction means the
// original.
void switch_problem_arrays(int32_t direction) {
  if (direction == 0) {
    for (const int32_t id : kVersionedArrays) swap_saved_array(id, array_cells[id]);
    switch_dimensions_to_presolved();
    presolve_state.original_current = 0;
  } else {
    for (const int32_t id : kVersionedArrays) swap_saved_array(id, array_cells[id]);
    switch_dimensions_to_original();
    presolve_state.original_current = 1;
  }
  // The working right-hand sides and the row copy are not versioned arrays, so they still describe
  // the version just left and are rebuilt from the arrays now current.
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<double> work_rhs = real_array(ARR_WORK_RHS);
  if (rhs && work_rhs)
    for (int32_t i = 1; i <= nrow; ++i) work_rhs[i] = rhs[i];
  derive_spare_rows_and_elements();
  build_row_copy();
}

// Frees whatever blocks are current, so the presolved problem must be current when this is called;
// otherwise the original's arrays would be lost.
void free_presolve_arrays() {
  free_factor_arrays();
  // The primal's row lists index the presolved problem's positions.
  if ((problem_flags & PF_ROW_LISTS) != 0) free_row_lists();
  for (const int32_t id : kVersionedArrays) {
    if (array_cells[id] != nullptr) free_array(id, array_cells[id]);
  }
  for (const int32_t id : {ARR_POSITION_MAP, ARR_PRESOLVE_REALS, ARR_PRESOLVE_INTS}) {
    if (array_cells[id] != nullptr) free_array(id, array_cells[id]);
  }
  clear_presolve_stack();
  // With no reduced problem left, the presolved dimensions are set equal to the original's.
  presolve_state.presolved_first_col = original_problem.first_col;
  presolve_state.counts.rows = original_problem.nrow;
  presolve_state.counts.last_position = original_problem.nseq;
  presolve_state.presolved_objective_row = original_problem.objective_row;
  problem_flags &= ~PF_PRESOLVED_GLOBAL;
}

void release_saved_copy(int32_t id) {
  // A reference to the registry entry, so that clearing it below takes effect there before the
  // block is freed. If the entry is the current block, freeing it would pull the array from under
  // the problem.
  void*& saved = saved_array_registry[id][current_slot];
  if (saved == nullptr || saved == array_cells[id]) return;
  void* stale = saved;
  saved = nullptr;
  free_array(0, stale);
}

void keep_original_problem_words() {
  model_cut_room = ModelCutRoom{};
  // Emptied first, so that a missing header leaves no entries from an earlier presolve for the
  // size test in restore_original_problem to accept.
  original_basis_header.clear();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  if (header) original_basis_header.assign(header.data(), header.data() + nrow);
  original_binary_entity_count = search_record.binary_entity_count;
  presolve_state.original_fixed_constant = dcv(kSecondObjectiveConstantSlot);
  presolve_state.orig_nqelem = nqelem;
  presolve_state.orig_spare_elems_left = spare_elems_left;
  presolve_state.orig_typed_entries = recurse_entry_count;
}

void restore_original_problem() {
  free_presolve_arrays();
  switch_problem_arrays(1);
  // The switch has just set this to 1, which marks the original as current beside a presolved
  // version; that version is gone.
  presolve_state.original_current = 0;
  problem_flags &= ~(PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL);
  dcv(kSecondObjectiveConstantSlot) = presolve_state.original_fixed_constant;
  recurse_entry_count = presolve_state.orig_typed_entries;
  search_record.binary_entity_count = original_binary_entity_count;
  // Read after the switch, so nrow is the original count the kept header must match. Header entry
  // i sits at index i - 1 of the vector.
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  if (header && static_cast<int32_t>(original_basis_header.size()) == nrow)
    for (int32_t i = 1; i <= nrow; ++i) header[i] = original_basis_header[static_cast<size_t>(i - 1)];
  original_basis_header.clear();
  original_basis_header.shrink_to_fit();
  // The model cuts are found in the pool itself, whatever was stored or
  // restored since; the room controls never go below what the caller had.
  drop_presolve_model_cuts();
  // A control at 50 with 20 added returns to 30; one at 10 with 20 added stops at 0. A negative
  // added amount counts as 0.
  icv(ic::NRXTRA) = std::max(icv(ic::NRXTRA) - std::max(model_cut_room.nrxtra_added, 0), 0);
  icv(ic::NMXTRA) = std::max(icv(ic::NMXTRA) - std::max(model_cut_room.nmxtra_added, 0), 0);
  model_cut_room = ModelCutRoom{};
}

// Unlike restore_original_problem, this drops the kept header and leaves the second objective
// constant, the entity counts and the room controls as they stand. The header is rebuilt after the
// switch, when the original's status words are current.
void discard_presolved_problem() {
  free_presolve_arrays();
  switch_problem_arrays(1);
  presolve_state.original_current = 0;
  problem_flags &= ~(PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL);
  original_basis_header.clear();
  set_basis_header();
  drop_presolve_model_cuts();
}

namespace {

bool original_parked() {
  // The slot range is tested first because the slot indexes the registry in the last condition.
  return current_slot >= 1 && current_slot <= kSlotCount && presolve_state.original_current == 0 &&
         saved_array_registry[ARR_COL_START][current_slot] != nullptr;
}

}  // namespace

bool loaded_problem_waits() { return (problem_flags & PF_PRESOLVED_LP) != 0 && original_parked(); }

bool loaded_problem_readable() {
  return (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0 && original_parked();
}

// Constructor and destructor both walk this list, so its order ties each kept value to its word.
// An integer word that the view newly changes must be added here and counted in kWordCount;
// elem_space and the objective constant have other types and are kept separately.
std::array<int32_t*, LoadedProblemView::kWordCount> LoadedProblemView::words() {
  return {&nrow,   &nseq,  &store.first_col, &nelem, &nglent, &nsets, &nsosm, &nqelem, &spare_rows_left,
          &spare_elems_left, &store.objective_row, &problem_flags, &presolve_state.original_current};
}

LoadedProblemView::LoadedProblemView(RowCopy row_copy) {
  if (!loaded_problem_readable()) return;
  active_ = true;
  const auto kept = words();
  for (size_t k = 0; k < kWordCount; ++k) kept_words_[k] = *kept[k];
  kept_elem_space_ = store.elem_space;
  kept_objective_constant_ = dcv(kObjectiveConstantSlot);
  // Swaps directly instead of calling switch_problem_arrays, which would overwrite the presolved
  // problem's working right-hand sides and row copy.
  for (const int32_t id : kVersionedArrays) swap_saved_array(id, array_cells[id]);
  install_original_words();
  derive_spare_rows_and_elements();
  // Also makes loaded_problem_readable false, so a view opened inside this one does nothing
  // instead of swapping the arrays back.
  presolve_state.original_current = 1;
  // The original's column-wise matrix is what presolve parked, whole; the
  // row copy in place is the presolved problem's.
  problem_flags = (problem_flags & ~(PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL | PF_ROW_COPY)) | PF_COLUMN_COPY;
  if (row_copy == kOwnRowCopy) make_own_row_copy();
}

void LoadedProblemView::make_own_row_copy() {
  // Set before any allocation, so the destructor puts the presolved pointers back even when memory
  // runs out halfway.
  own_row_copy_ = true;
  // The reader takes the row copy for one of the solver's work arrays, which
  // it must not allocate for a view.
  problem_flags |= PF_WORK_ARRAYS;
  for (size_t k = 0; k < std::size(kRowCopyIds); ++k) {
    kept_row_copy_[k] = array_cells[kRowCopyIds[k]];
    array_cells[kRowCopyIds[k]] = nullptr;
  }
  // nrow and nelem are already the original's here. The row count is widened before 2 is added, so
  // the sum cannot overflow 32 bits.
  const int64_t sizes[] = {words_for_ints(int64_t{nrow} + 2), words_for_ints(nelem), words_for_reals(nelem)};
  for (size_t k = 0; k < std::size(kRowCopyIds); ++k) {
    // Without the memory the reader finds no row copy and says so.
    if (allocate_array(0, array_cells[kRowCopyIds[k]], sizes[k]) != 0) return;
  }
  restore_row_copy();
}

LoadedProblemView::~LoadedProblemView() {
  if (!active_) return;
  // The view's own blocks go before the kept pointers return to the same cells; the other order
  // would free the presolved row copy.
  if (own_row_copy_) {
    for (size_t k = 0; k < std::size(kRowCopyIds); ++k) {
      free_array(0, array_cells[kRowCopyIds[k]]);
      array_cells[kRowCopyIds[k]] = kept_row_copy_[k];
    }
  }
  for (const int32_t id : kVersionedArrays) swap_saved_array(id, array_cells[id]);
  const auto kept = words();
  for (size_t k = 0; k < kWordCount; ++k) *kept[k] = kept_words_[k];
  // Put back by value, so the fill reserve needs no separate addition.
  store.elem_space = kept_elem_space_;
  dcv(kObjectiveConstantSlot) = kept_objective_constant_;
}

}  // namespace kl
