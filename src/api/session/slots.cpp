#include "api/session/slots.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/problem_name.h"
#include "problem/basis_header.h"
#include "problem/factor_arrays.h"
#include "factor/invert.h"
#include "factor/starting_basis.h"
#include "problem/search_state.h"
#include "problem/loader.h"
#include "problem/matrix_storage.h"
#include "problem/queries.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/names.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t array_slot_class[kMaxArrayId + 1] = {};

namespace {

// A save buffer: this header, the image of the records a slot keeps, then
// the problem name's text.
struct SlotBufferHeader {
  // The problem name: its length word and the bytes of its text (-1: the
  // name was not kept).
  int32_t name_length;
  int64_t name_bytes;
};
constexpr size_t kImageOffset = (sizeof(SlotBufferHeader) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

// Names of the global-search work files of each slot's saved problem (the
// units are in the buffer).
std::string saved_work_file_names[kSlotCount + 1][2];

}  // namespace

// Arrays that move with a slot. The solver work arrays, row lists and the
// factor are freed before a switch and rebuilt after it.
const int32_t kPersistentIds[kPersistentIdCount] = {
    ARR_ROW_TYPE, ARR_POS_STATUS, ARR_COL_START, ARR_ELEM_ROW, ARR_ELEM_VALUE, ARR_OBJECTIVE, ARR_RHS, ARR_LOWER,
    ARR_UPPER, ARR_ENTITY_TYPE, ARR_ENTITY_COLUMN, ARR_DIRECTIVE_WORD, ARR_ENTITY_ROOT_UPPER, ARR_ENTITY_ROOT_LOWER,
    ARR_PSEUDO_COST_DOWN, ARR_PSEUDO_COST_UP, ARR_SET_MEMBER_COLUMN, ARR_SET_MEMBER_REF, ARR_SET_WORD, ARR_SET_START,
    ARR_NODE_DEPTH, ARR_NODE_ID, ARR_NODE_BOUND, ARR_NODE_ESTIMATE, ARR_SET_MEMBER_UPPER, ARR_NAME_TABLE,
    ARR_PRESOLVE_REALS, ARR_PRESOLVE_INTS, ARR_POSITION_MAP, ARR_WORK_RHS, ARR_BASIS_HEADER, ARR_BASIC_UPPER,
    ARR_WORK_VECTOR, ARR_NODE_CUT_LIST, ARR_CUT_RECORD, ARR_CUT_RHS, ARR_CUT_ELEM_COLUMN, ARR_CUT_ELEM_VALUE,
    ARR_CUT_ROW_LIST, ARR_RECURSE_ENTRY, ARR_NODE_IMAGE, ARR_SET_NAME, ARR_QUAD_UPPER_START, ARR_QUAD_LOWER_START,
    ARR_QUAD_INDEX, ARR_QUAD_VALUES, ARR_SEMICONT_LIMIT, ARR_SEMICONT_UPPER, ARR_VUB_REF, ARR_WORK_UPPER, ARR_VLB_REF,
    ARR_WORK_LOWER};

namespace {

bool valid_slot(int32_t s) { return s >= 1 && s <= kSlotCount; }

size_t image_bytes() { return StateImage(kKeptBySlot).bytes(); }

int64_t buffer_words(size_t name_bytes) {
  const size_t bytes = kImageOffset + image_bytes() + name_bytes;
  return std::max<int64_t>(kSaveBufferWords, static_cast<int64_t>((bytes + 3) / 4));
}

SlotBufferHeader& header_of_slot(int32_t slot) { return *static_cast<SlotBufferHeader*>(slot_save_buffer[slot]); }
unsigned char* image_of(int32_t slot) { return static_cast<unsigned char*>(slot_save_buffer[slot]) + kImageOffset; }
char* name_text_of(int32_t slot) { return reinterpret_cast<char*>(image_of(slot) + image_bytes()); }

// The current slot's buffer holds room for the records and the name.
// False after MSG_ARRAY_NO_MEMORY (nothing changed).
bool ensure_save_buffer() {
  void*& buffer = slot_save_buffer[current_slot];
  const int64_t words = buffer_words(problem_name.text.size());
  if (block_words(buffer) >= words) return true;
  if (allocate_or_grow_array(0, buffer, words) == 0) return true;
  begin_message(MSG_ARRAY_NO_MEMORY);
  insert_message_int(0);
  emit_message();
  status_code = STATUS_REPORTED;
  return false;
}

// Every record of slot s's buffer back into the globals, the work files and
// the problem name included.
void load_problem_blocks(int32_t s) {
  StateImage image(kKeptBySlot);
  image.use_block(image_of(s));
  image.commit();
  for (int k = 0; k < 2; ++k) search_work_files.names[k] = saved_work_file_names[s][k];
  const SlotBufferHeader& header = header_of_slot(s);
  if (header.name_bytes >= 0) {
    problem_name.text.assign(name_text_of(s), static_cast<size_t>(header.name_bytes));
    problem_name.length = header.name_length;
  }
}

// The derived arrays go before a switch. The column-wise matrix is the
// master copy that moves with the slot: when only the row copy (a solver
// work array) is valid, the column copy is rebuilt from it first.
void release_derived_arrays() {
  if ((problem_flags & PF_COLUMN_COPY) == 0 && (problem_flags & PF_ROW_COPY) != 0 &&
      (problem_flags & PF_WORK_ARRAYS) != 0) {
    build_column_copy();
  }
  problem_flags &= ~PF_SOLUTION_CURRENT;
  free_factor_arrays();
  if (problem_flags & PF_ROW_LISTS) free_row_lists();
  if (problem_flags & PF_WORK_ARRAYS) free_solver_work_arrays();
}

void clear_array_cells() {
  for (void*& cell : array_cells) cell = nullptr;
}

void report_slot(int32_t n, int32_t value, const char* routine_name) { report_error(n, value, routine_name); }

void report_no_free_slot(const char* routine_name) {
  error_number = MSG_SLOT_NONE_FREE;
  error_value = kSlotCount;
  status_code = STATUS_REPORTED;
  begin_message(MSG_SLOT_NONE_FREE);
  insert_message_chars(routine_name, static_cast<int32_t>(std::strlen(routine_name)));
  insert_message_int(kSlotCount);
  emit_message();
}

// MSG_ARRAY_NO_MEMORY naming the array that could not be had.
void report_no_memory(int32_t id) {
  begin_message(MSG_ARRAY_NO_MEMORY);
  insert_message_int(id);
  emit_message();
  status_code = STATUS_REPORTED;
}

// Character attribute 3001 from the problem name, as a load sets it: the
// stem after the last directory separator, at most 8 characters.
void set_problem_name_attribute() {
  const std::string stem = get_problem_name();
  const size_t separator = stem.find_last_of("/\\");
  const std::string base = separator == std::string::npos ? stem : stem.substr(separator + 1);
  char* attribute = character_attributes[1];
  std::memset(attribute, ' ', 8);
  std::memcpy(attribute, base.data(), std::min<size_t>(base.size(), 8));
}

// The work vector is zero and its nonzero list must be rebuilt.
void clear_work_vector_state() {
  if (void* block = array_cells[ARR_WORK_VECTOR])
    std::memset(block, 0, static_cast<size_t>(block_words(block)) * sizeof(int32_t));
  factor.work_vector_count = 0;
  factor.work_vector_state = WV_CLEAR_ALL;
}

// Copies of the persistent blocks of a slot (both registry tables), made
// before anything changes so that a failed copy leaves the problem alone.
struct DuplicatedBlocks {
  void* current[kMaxArrayId + 1] = {};
  void* saved[kMaxArrayId + 1] = {};

  void release() {
    for (int id = 0; id <= kMaxArrayId; ++id) {
      if (saved[id] != nullptr && saved[id] != current[id]) free_array(0, saved[id]);
      free_array(0, current[id]);
      saved[id] = nullptr;
    }
  }
};

void* duplicate_block(const void* block, int32_t& failed, int32_t id) {
  if (block == nullptr || failed != 0) return nullptr;
  void* copy = nullptr;
  const int64_t words = block_words(block);
  if (allocate_array_keep_old(0, copy, words) != 0) {
    failed = id;
    return nullptr;
  }
  std::memcpy(copy, block, static_cast<size_t>(words) * sizeof(int32_t));
  return copy;
}

// Returns 0 or the id of the block that could not be copied (the copies
// made are freed again).
int32_t duplicate_blocks(int32_t source, DuplicatedBlocks& out) {
  int32_t failed = 0;
  for (const int32_t id : kPersistentIds) {
    const void* block = array_registry[id][source];
    const void* kept = saved_array_registry[id][source];
    out.current[id] = duplicate_block(block, failed, id);
    // A block registered in both tables is copied once and shared again.
    out.saved[id] = kept == block ? out.current[id] : duplicate_block(kept, failed, id);
  }
  if (failed != 0) out.release();
  return failed;
}

// Registers the copies for the current slot and points the cells at them.
void install_blocks(DuplicatedBlocks& blocks) {
  for (int id = 1; id <= kMaxArrayId; ++id) {
    if (blocks.current[id] == nullptr && blocks.saved[id] == nullptr) continue;
    array_registry[id][current_slot] = blocks.current[id];
    saved_array_registry[id][current_slot] = blocks.saved[id];
    array_cells[id] = blocks.current[id];
    blocks.current[id] = nullptr;
    blocks.saved[id] = nullptr;
  }
}

// The current problem goes into its slot's buffer (allocated beforehand)
// and the first free slot becomes current with an empty problem. Returns
// the slot holding the problem.
int32_t put_current_problem_aside(int32_t target) {
  release_derived_arrays();
  save_problem_blocks(1);
  const int32_t holder = current_slot;
  clear_array_cells();
  problem_state = PROBLEM_NONE;
  problem_flags = 0;
  current_slot = target;
  // The slot taken holds nothing yet: an empty problem with the counts
  // cleared and the controls as they were.
  abandon_load();
  return holder;
}

// After a problem became current in a new slot: the solver work arrays and
// the row-wise copy. False after MSG_ARRAY_NO_MEMORY.
bool rebuild_work_arrays() {
  if (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) problem_flags &= ~PF_ROW_COPY;
  if (const int32_t failed = alloc_solver_work_arrays()) {
    report_no_memory(failed);
    return false;
  }
  build_row_copy();
  problem_flags &= ~(PF_ROW_LISTS | PF_FACTOR_VALID);
  clear_work_vector_state();
  return true;
}

// Shutdown: every slot's save buffer and arrays, the current slot's first.
void free_problem_slots() {
  if (current_slot >= 1 && current_slot <= kSlotCount) {
    if (slot_save_buffer[current_slot] != nullptr) free_array(0, slot_save_buffer[current_slot]);
    free_problem_registry(current_slot);
  }
  for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
    if (slot_save_buffer[slot] == nullptr) continue;
    current_slot = slot;
    free_array(0, slot_save_buffer[slot]);
    free_problem_registry(slot);
  }
  current_slot = 0;
}

const StateRegistration kSlotHooks{
    {}, {{StateStep::kStartSlots, &reset_problem_slots}, {StateStep::kStopSlots, &free_problem_slots}}};

}  // namespace

void release_slot_derived_arrays() { release_derived_arrays(); }
bool rebuild_slot_work_arrays() { return rebuild_work_arrays(); }

void reset_problem_slots() {
  for (void*& buffer : slot_save_buffer) buffer = nullptr;
  for (auto& names : saved_work_file_names)
    for (std::string& name : names) name.clear();
  for (int id = 0; id <= kMaxArrayId; ++id) array_slot_class[id] = 1;
  for (int id = ARR_ROW_TYPE; id <= ARR_UPPER; ++id) array_slot_class[id] = 2;
  for (int id : {ARR_NODE_DEPTH, ARR_NODE_ID, ARR_SET_WINDOW, ARR_NODE_BOUND, ARR_NODE_ESTIMATE, ARR_NODE_CUT_LIST,
                 ARR_NODE_IMAGE})
    array_slot_class[id] = 3;
  for (int id : {ARR_PRESOLVE_REALS, ARR_PRESOLVE_INTS, ARR_POSITION_MAP}) array_slot_class[id] = -2;
  current_slot = 1;
}

int32_t first_free_slot() {
  for (int32_t s = 1; s <= kSlotCount; ++s)
    if (s != current_slot && slot_save_buffer[s] == nullptr) return s;
  return 0;
}

int32_t save_problem_blocks(int32_t name_flag) {
  if (!valid_slot(current_slot) || !ensure_save_buffer()) return -1;
  if (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) original_problem.presolved_nrow = nrow;
  StateImage image(kKeptBySlot);
  image.use_block(image_of(current_slot));
  image.capture();
  SlotBufferHeader& header = header_of_slot(current_slot);
  header.name_length = problem_name.length;
  header.name_bytes = -1;
  if (name_flag == 1) {
    header.name_bytes = static_cast<int64_t>(problem_name.text.size());
    std::memcpy(name_text_of(current_slot), problem_name.text.data(), problem_name.text.size());
  }
  // The work files stay with the problem put aside.
  for (int k = 0; k < 2; ++k) {
    saved_work_file_names[current_slot][k] = search_work_files.names[k];
    search_work_files.names[k].clear();
    search_work_files.units[k] = -1;
  }
  return 0;
}

int32_t copy_slot_arrays(int32_t source_slot) {
  if (!valid_slot(source_slot) || !valid_slot(current_slot)) return -1;
  DuplicatedBlocks blocks;
  if (const int32_t failed = duplicate_blocks(source_slot, blocks)) return failed;
  install_blocks(blocks);
  return 0;
}

void free_current_problem_arrays() { free_problem_registry(current_slot); }

void reload_array_cells() {
  if (!valid_slot(current_slot)) return;
  for (int id = 1; id <= kMaxArrayId; ++id) array_cells[id] = array_registry[id][current_slot];
}

void save_matrix_slot(int32_t* slot) {
  begin_body();
  int32_t holder = 0;
  if (!require_problem()) {
    if (slot != nullptr) *slot = 0;
    return;
  }
  // A free slot is found before anything changes: with none, the problem
  // stays current and reachable.
  const int32_t target = first_free_slot();
  if (target == 0) {
    report_no_free_slot(routine::kSavmat);
  } else if (ensure_save_buffer()) {
    holder = put_current_problem_aside(target);
  }
  if (slot != nullptr) *slot = holder;
}

void restore_matrix_slot(int32_t s) {
  begin_body();
  if (!valid_slot(s) || slot_save_buffer[s] == nullptr) {
    report_slot(MSG_SLOT_INVALID, s, routine::kResmat);
    return;
  }
  if (s == current_slot) return;
  const bool keep_current = slot_save_buffer[current_slot] != nullptr;
  if (keep_current && !ensure_save_buffer()) return;

  release_derived_arrays();
  if (keep_current) {
    save_problem_blocks(1);
  } else {
    // A problem whose slot was never put aside is discarded.
    delete_global_work_files();
    free_current_problem_arrays();
  }
  clear_array_cells();
  current_slot = s;
  run_state_event(StateEvent::kProblemReplaced);
  load_problem_blocks(s);
  reload_array_cells();
  if (problem_state >= PROBLEM_LOADED) rebuild_work_arrays();
  set_problem_name_attribute();
  begin_message(MSG_SLOT_RESTORED);
  insert_message_string(get_problem_name().c_str());
  emit_message();
}

void copy_matrix_slot(int32_t* slot) {
  begin_body();
  if (slot != nullptr) *slot = 0;
  if (!require_problem()) return;
  const int32_t target = first_free_slot();
  if (target == 0) {
    report_no_free_slot(routine::kCpymat);
    return;
  }
  if (!ensure_save_buffer()) return;
  // The persistent arrays of the slot are the problem once the column copy
  // is the master again.
  if ((problem_flags & PF_COLUMN_COPY) == 0 && (problem_flags & PF_ROW_COPY) != 0 &&
      (problem_flags & PF_WORK_ARRAYS) != 0) {
    build_column_copy();
  }
  DuplicatedBlocks blocks;
  if (const int32_t failed = duplicate_blocks(current_slot, blocks)) {
    report_no_memory(failed);
    return;
  }

  const int32_t kept_state = problem_state;
  const int32_t kept_flags = problem_flags;
  const bool factor_was_valid = (kept_flags & PF_FACTOR_VALID) != 0;
  const int32_t original = put_current_problem_aside(target);
  load_problem_blocks(original);
  // The work files stay with the original.
  for (int k = 0; k < 2; ++k) {
    search_work_files.units[k] = -1;
    search_work_files.names[k].clear();
  }
  problem_state = kept_state;
  problem_flags = kept_flags & ~(PF_ROW_LISTS | PF_LU_ARRAYS | PF_WORK_ARRAYS | PF_FACTOR_VALID |
                                 PF_SOLUTION_CURRENT);
  install_blocks(blocks);
  if (slot != nullptr) *slot = original;
  global_search_started = 0;
  if (!rebuild_work_arrays()) return;

  row_classes_available = 0;
  icv(ic::IFCUTP) = 0;
  OneBased<double> working_costs = real_array(ARR_WORKING_COSTS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  for (int32_t p = 1; p <= nseq; ++p) working_costs[p] = p >= store.first_col ? cost[p] : 0.0;
  if (!factor_was_valid) return;
  // The original's basis was factorised: the copy starts from the same
  // basis with a factor of its own.
  OneBased<double> weights = real_array(ARR_ROW_WEIGHTS);
  for (int32_t i = 1; i <= nrow; ++i) weights[i] = 1.0;
  set_basis_header();
  invert_basis(InvertReason::kNewBasis);
  if ((problem_flags & PF_FACTOR_VALID) == 0) return;
  problem_flags |= PF_SOLUTION_CURRENT;
  icv(ic::IFMEM) = (icv(ic::IFMEM) & ~3) + 1;
}

void delete_matrix_slot(int32_t s) {
  begin_body();
  // The current slot's arrays are in use: freeing them would leave the
  // current problem pointing at released storage.
  if (s < 0 || s > kSlotCount || s == current_slot) {
    report_slot(MSG_SLOT_INVALID, s, routine::kDelmat);
    return;
  }
  if (s == 0 || slot_save_buffer[s] == nullptr) return;
  free_factor_arrays();
  free_array(0, slot_save_buffer[s]);
  free_problem_registry(s);
  for (std::string& name : saved_work_file_names[s]) name.clear();
}

void switch_matrix_slot(int32_t* slot, int32_t mode) {
  if (mode == SLOT_RESTORE) {
    restore_matrix_slot(slot != nullptr ? *slot : 0);
  } else {
    save_matrix_slot(slot);
  }
}

}  // namespace kl
