/*
 * Stores the nodes of the tree search that wait to be solved, as fixed-size binary records in a
 * work file plus a parallel table of ids, depths, bounds, estimates and cut lists. A node's live
 * state (header, entity bounds, basis codes) is packed into an in-memory image, and the image
 * moves to or from the record whose number is the table slot. Free slots form a linked list inside
 * the estimate array, and the table doubles through a temporary file when the list runs out. The
 * arrays and the record size must be set up before a node is stored, and a record can be unpacked
 * only under the entity types and column layout it was packed with. Separate routines save and
 * restore the recursion values in a file of their own.
 */
#include "global/node_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "factor/invert.h"
#include "factor/simplex_state.h"
#include "factor/starting_basis.h"
#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/basis_header.h"
#include "problem/factor_arrays.h"
#include "problem/matrix_storage.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/units.h"
#include "runtime/work_files.h"
#include "solve/successive_lp.h"
#include "runtime/state_registry.h"

namespace kl {

// Header of the node whose bounds and basis are live in the problem arrays; pack_node writes it
// out, while unpack_node and swap_node replace it from the image.
NodeHeader node_header;
NodeHeader kept_node_header;
// free_head starts the list of unused slots, current_slot names the record that read_node_record
// fetches, and active_count is the highest slot in use so far, not the number of waiting nodes;
// occupied_active_slots gives that.
ActiveNodeTable active_table;
int32_t direct_child_flag = 0;
int32_t two_bit_entity_count = 0;
// Called by restore_cuts_of_header once the slot's cut list has been chosen; while it is null, no
// cuts are loaded.
void (*restore_node_cuts_hook)() = nullptr;

namespace {

// problem_flags: the search's arrays are allocated.
constexpr int32_t kSearchArraysFlag = 0x800;
// Two-bit codes in one 32-bit word. Code k sits in word k / 16 at bit 2 * (k % 16), so k = 17 is
// found in word 1 at bit 2.
constexpr int32_t kStatesPerWord = 16;
constexpr int32_t kNodeDepthAttribute = 1014;
// Entries moved per transfer while the table goes through the wrk file.
constexpr int64_t kGrowChunk = 4096;

// Little-endian fields of a record.
void put_u32(unsigned char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
uint32_t get_u32(const unsigned char* p) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
  return v;
}
void put_i32(unsigned char* p, int32_t v) { put_u32(p, static_cast<uint32_t>(v)); }
int32_t get_i32(const unsigned char* p) { return static_cast<int32_t>(get_u32(p)); }
// Copies the bit pattern rather than converting the value, so infinite set windows come back
// exactly. Writing byte by byte also allows a double at an offset that is not a multiple of 8,
// which happens after an odd number of state words.
void put_f64(unsigned char* p, double x) {
  uint64_t v = 0;
  std::memcpy(&v, &x, sizeof v);
  for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
double get_f64(const unsigned char* p) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(p[k]) << (8 * k);
  double x = 0.0;
  std::memcpy(&x, &v, sizeof x);
  return x;
}

// Byte offsets of the header fields.
enum HeaderOffset : int32_t {
  H_FIRST_DIRECTION = 0,
  H_NODE_ID = 4,
  H_NODE_NUMBER = 8,
  H_BRANCH_ENTITY = 12,
  H_FRACTIONAL_COUNT = 16,
  H_RESERVED = 20,
  H_DEPTH = 24,
  H_FIRST_CUT_LIST = 28,
  H_SECOND_CUT_LIST = 32,
  // 36..39 padding so that the doubles are 8-aligned within the record
  H_BRANCH_VALUE = 40,
  H_BOUND = 48,
  H_DEGRADATION = 56,
  H_UP_ESTIMATE = 64,
  H_DOWN_ESTIMATE = 72,
  H_DOWN_LIMIT = 80,
  H_UP_LIMIT = 88,
  H_SET_SPLIT_VALUE = 96,
};
// Ties the last field to the header size: 96 + 8 = 104 bytes. The entity block begins right after
// it, so a new field needs a new offset, a larger kNodeHeaderBytes and matching lines in both
// header routines.
static_assert(H_SET_SPLIT_VALUE + 8 == kNodeHeaderBytes);

int32_t kind_of(int32_t e) { return int_array(ARR_ENTITY_TYPE)[e] & ENT_TYPE_MASK; }
bool is_two_bit(int32_t kind) { return kind == ENT_SEMICONTINUOUS || kind == ENT_BINARY; }
bool is_set(int32_t kind) { return kind == ENT_SET1 || kind == ENT_SET2; }

// Rounds up to a multiple of 8: 104 stays 104 and 105 becomes 112.
int64_t round_up_8(int64_t bytes) { return (bytes + 7) / 8 * 8; }

// Must agree byte for byte with what pack_entity_bounds writes, since the basis codes start where
// this block ends. With 20 two-bit entities, 3 columns and 1 set it gives 4 * 2 + 8 * 3 + 16 = 48
// bytes.
int64_t entity_block_bytes() {
  int64_t two_bit = 0, columns = 0, sets = 0;
  for (int32_t e = 1; e <= nglent; ++e) {
    const int32_t kind = kind_of(e);
    if (is_two_bit(kind)) ++two_bit;
    else if (is_set(kind)) ++sets;
    else ++columns;
  }
  return 4 * ((two_bit + kStatesPerWord - 1) / kStatesPerWord) + 8 * columns + 16 * sets;
}

// Rows whose basis codes travel in the record: the model rows and the cut
// rows of the root.
int32_t coded_rows() { return nrow - cut_row_count + root_cut_count; }
int64_t coded_positions() { return static_cast<int64_t>(coded_rows()) + (nseq - store.first_col + 1); }

// Size of the live node when packed, computed from the present rows and columns. It may differ
// from node_record_bytes, which is why callers size the image by the larger of the two.
int64_t packed_bytes() {
  return round_up_8(kNodeHeaderBytes + entity_block_bytes() +
                    4 * ((coded_positions() + kStatesPerWord - 1) / kStatesPerWord));
}

// Image: two records of image_stride() bytes in ARR_NODE_IMAGE (the second
// one is the scratch record of swap_node and store_active_node). The stride
// follows the block itself, so a problem slot's own image is always read at
// its size.
int64_t image_stride() { return block_words(array_cells[ARR_NODE_IMAGE]) * 4 / 2 / 8 * 8; }

// Makes each of the two records at least this long and keeps the contents of the first; the
// scratch record is not preserved. Growing moves the block, so a pointer from node_image() or
// scratch_record() must be fetched again after this call. On failure the old image is already
// gone.
bool ensure_image(int64_t bytes) {
  bytes = round_up_8(std::max<int64_t>(bytes, kNodeHeaderBytes));
  const int64_t old_stride = image_stride();
  if (array_cells[ARR_NODE_IMAGE] != nullptr && old_stride >= bytes) return true;
  std::vector<unsigned char> first;
  if (array_cells[ARR_NODE_IMAGE] != nullptr && old_stride > 0) {
    first.assign(static_cast<unsigned char*>(array_cells[ARR_NODE_IMAGE]),
                 static_cast<unsigned char*>(array_cells[ARR_NODE_IMAGE]) + old_stride);
  }
  // The registry's allocate never releases the block it replaces.
  free_array(ARR_NODE_IMAGE, array_cells[ARR_NODE_IMAGE]);
  // The size is counted in 4-byte words: two records of 120 bytes need 2 * 120 / 4 = 60 words.
  if (allocate_array(ARR_NODE_IMAGE, array_cells[ARR_NODE_IMAGE], 2 * bytes / 4) != 0) return false;
  std::memset(array_cells[ARR_NODE_IMAGE], 0, static_cast<size_t>(4 * block_words(array_cells[ARR_NODE_IMAGE])));
  if (!first.empty()) std::memcpy(array_cells[ARR_NODE_IMAGE], first.data(), first.size());
  return true;
}

unsigned char* scratch_record() { return node_image() + image_stride(); }

void report_file_error(const std::string& name) {
  begin_message(MSG_SEARCH_FILE_ERROR);
  insert_message_string(name.c_str());
  emit_message();
  error_number = MSG_SEARCH_FILE_ERROR;
  status_code = STATUS_FILE_ERROR;
}

void report_no_memory(int32_t id) {
  set_message_mode(0);
  begin_message(MSG_ARRAY_NO_MEMORY);
  insert_message_int(id);
  emit_message();
  error_number = MSG_ARRAY_NO_MEMORY;
  error_value = id;
  status_code = STATUS_REPORTED;
}

// Needs room for packed_bytes() at the destination. Header, entity block and basis codes follow
// each other without a gap, and the clearing at the start leaves zeros in the padding at the end.
void pack_current(unsigned char* destination) {
  std::memset(destination, 0, static_cast<size_t>(packed_bytes()));
  pack_node_header(node_header, destination);
  pack_entity_bounds(destination + kNodeHeaderBytes);
  pack_basis_status(destination + kNodeHeaderBytes + entity_block_bytes());
}

// The cut-list step of unpack_node: the slot's list for the child the record
// stands for, then that list's cuts into the LP.
void restore_cuts_of_header() {
  if (node_cut_lists_in_use == 0) return;
  if (active_table.current_slot >= 1 && active_table.current_slot <= icv(ic::MXANOD)) {
    // The sign of the id tells which child of the pair the record stands for: positive takes the
    // first cut list, zero or negative the second. The choice is stored before the hook runs so
    // that the hook can find it under the current slot.
    active_node_cut_list(active_table.current_slot) =
        node_header.node_id > 0 ? node_header.first_cut_list : node_header.second_cut_list;
  }
  if (restore_node_cuts_hook != nullptr) restore_node_cuts_hook();
}

// Run after the header and the cuts are in place, because the number of basis codes read depends
// on the row and column counts at that moment.
void unpack_states_and_basis(const unsigned char* record) {
  unpack_entity_bounds(record + kNodeHeaderBytes);
  unpack_basis_status(record + kNodeHeaderBytes + entity_block_bytes());
}

const std::string& glb_name() { return search_work_files.names[0]; }

}  // namespace

namespace {
// Occupied slots from 2 on; slot 1 (the root's state) is counted apart,
// since it counts only while the active count reaches it.
int32_t occupied_slots_beyond_first = 0;
}  // namespace

int32_t active_node_id(int32_t slot) { return int_array(ARR_NODE_ID)[slot]; }

// Keeps the occupied count in step with the table, so ids in use should be changed through here.
// Going from 0 to 7 adds one, 7 to -7 changes nothing as both signs mean occupied, and -7 to 0
// takes one off.
void set_active_node_id(int32_t slot, int32_t id) {
  int32_t& cell = int_array(ARR_NODE_ID)[slot];
  if (slot >= 2) occupied_slots_beyond_first += (id != 0 ? 1 : 0) - (cell != 0 ? 1 : 0);
  cell = id;
}

int32_t occupied_active_slots() {
  const bool first = active_table.active_count >= 1 && int_array(ARR_NODE_ID)[1] != 0;
  return occupied_slots_beyond_first + (first ? 1 : 0);
}

// Rebuilds the count by scanning, for use when the id array was filled by other means than
// set_active_node_id. Without an id array the count is zero.
void recount_active_nodes() {
  occupied_slots_beyond_first = 0;
  if (array_cells[ARR_NODE_ID] == nullptr) return;
  const OneBased<int32_t> id = int_array(ARR_NODE_ID);
  for (int32_t slot = 2; slot <= active_table.active_count; ++slot)
    if (id[slot] != 0) ++occupied_slots_beyond_first;
}
int32_t& active_node_depth(int32_t slot) { return int_array(ARR_NODE_DEPTH)[slot]; }
double& active_node_bound(int32_t slot) { return real_array(ARR_NODE_BOUND)[slot]; }
double& active_node_estimate(int32_t slot) { return real_array(ARR_NODE_ESTIMATE)[slot]; }
// A free slot has no estimate, so its cell in the estimate array holds the number of the next free
// slot. A double represents every int32_t exactly, so the casts lose nothing. Reading an estimate
// makes sense only for an occupied slot.
int32_t active_node_next_free(int32_t slot) { return static_cast<int32_t>(real_array(ARR_NODE_ESTIMATE)[slot]); }
void set_active_node_next_free(int32_t slot, int32_t next) { real_array(ARR_NODE_ESTIMATE)[slot] = next; }
int32_t& active_node_cut_list(int32_t slot) { return int_array(ARR_NODE_CUT_LIST)[slot]; }

// Puts the slot at the head of the list, so the slot freed last is reused first. The slot must not
// already be free, or the list would run into itself.
void free_active_slot(int32_t slot) {
  set_active_node_id(slot, 0);
  set_active_node_next_free(slot, active_table.free_head);
  active_table.free_head = slot;
}

// Empties the ids, cut lists, image and kept header but does not relink the free list;
// reset_active_table does that. It relies on active_count to know how far to clear, so that count
// must still be valid here.
void forget_node_files() {
  // Slots beyond the active count were never used.
  if (array_cells[ARR_NODE_ID] != nullptr && array_cells[ARR_NODE_CUT_LIST] != nullptr) {
    for (int32_t slot = 1; slot <= active_table.active_count; ++slot) {
      set_active_node_id(slot, 0);
      active_node_cut_list(slot) = 0;
    }
  }
  if (node_image() != nullptr)
    std::memset(node_image(), 0, static_cast<size_t>(4 * block_words(array_cells[ARR_NODE_IMAGE])));
  node_header.first_cut_list = 0;
  node_header.second_cut_list = 0;
  kept_node_header = NodeHeader{};
  node_cut_list_state = NodeCutListState{};
}

void reset_active_table() {
  const int32_t slots = icv(ic::MXANOD);
  // The table has tens of thousands of slots by default and is reset at
  // every search start: one pass over each array, not five lookups a slot.
  if (slots > 0) {
    const auto count = static_cast<size_t>(slots);
    std::fill_n(int_array(ARR_NODE_ID).data(), count, 0);
    std::fill_n(int_array(ARR_NODE_DEPTH).data(), count, 0);
    std::fill_n(real_array(ARR_NODE_BOUND).data(), count, 0.0);
    std::fill_n(int_array(ARR_NODE_CUT_LIST).data(), count, 0);
    OneBased<double> next_free = real_array(ARR_NODE_ESTIMATE);
    // Links 1 to 2, 2 to 3 and so on. The last slot points to slots + 1, a number outside the
    // table that marks the end of the list and makes store_active_node grow the table.
    for (int32_t k = 1; k <= slots; ++k) next_free[k] = k + 1;
  }
  active_table.free_head = 1;
  // Slots 1 and 2 count as used from the start although their ids are zero and both are still on
  // the free list, with slot 1 handed out first.
  active_table.current_slot = 2;
  active_table.active_count = 2;
  occupied_slots_beyond_first = 0;
}

// The windows lie in pairs in a 1-based array: entity 3 has its lower end in cell 5 and its upper
// end in cell 6. Cells of entities that are not sets are left unused.
double& set_window_lower(int32_t entity) { return real_array(ARR_SET_WINDOW)[2 * entity - 1]; }
double& set_window_upper(int32_t entity) { return real_array(ARR_SET_WINDOW)[2 * entity]; }

int32_t count_two_bit_entities() {
  int32_t count = 0;
  for (int32_t e = 1; e <= nglent; ++e) {
    if (is_two_bit(kind_of(e))) ++count;
  }
  two_bit_entity_count = count;
  return count;
}

// Uses the whole sequence less the unused spare rows, so cut rows now present are counted too.
// With 100 positions and a 48-byte entity block: 104 + 48 + 4 * 7 = 180, rounded up to 184.
int64_t node_record_size_for_problem() {
  const int64_t positions = static_cast<int64_t>(nseq) - spare_rows_left;
  return round_up_8(kNodeHeaderBytes + entity_block_bytes() +
                    4 * ((positions + kStatesPerWord - 1) / kStatesPerWord));
}

// The record size has to be known before the work files are opened, because it becomes the record
// length of the glb unit.
void set_node_record_size() {
  count_two_bit_entities();
  const int64_t bytes = node_record_size_for_problem();
  // The cap INT32_MAX - 7 is itself a multiple of 8, so the size fits the 32-bit field and
  // rounding it again in ensure_image does not change it.
  node_record_bytes = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX - 7));
  if (!ensure_image(node_record_bytes)) {
    report_no_memory(ARR_NODE_IMAGE);
    return;
  }
  open_global_work_files();
}

// Closes units left from an earlier call before making new ones, so it can be called again. The
// files start without the earlier records, hence nodes stored before this call can no longer be
// read.
void open_global_work_files() {
  const char* extensions[2] = {"glb", "ctp"};
  const int64_t lengths[2] = {node_record_bytes, 4};
  for (int k = 0; k < 2; ++k) {
    if (search_work_files.units[k] >= 0) {
      int32_t ignored = 0;
      close_unit(search_work_files.units[k], ignored);
      search_work_files.units[k] = -1;
    }
    // Another search on a problem of the same name (in this process or
    // another) may hold the name: this search's files are its own.
    const std::string name = make_work_file_name(extensions[k]);
    std::string taken;
    int32_t unit = -1, error = 0;
    create_private_unit(name.c_str(), unit, lengths[k], taken, error);
    if (error != 0) {
      report_file_error(name);
      return;
    }
    search_work_files.units[k] = unit;
    // The name actually obtained may differ from the one asked for, so it is kept for later error
    // messages.
    search_work_files.names[k] = taken;
  }
}

// Failures come back as the id of the array that could not be allocated, and no message is issued
// here. The table is reset last, when its arrays exist.
void alloc_global_arrays(int32_t& error) {
  error = 0;
  problem_flags |= kSearchArraysFlag;
  // reset_active_table sets the current slot and the active count to 2, so the table needs at
  // least two slots.
  if (icv(ic::MXANOD) < 2) icv(ic::MXANOD) = 2;
  const int64_t slots = static_cast<int64_t>(icv(ic::MXANOD)) + 1;
  // Dropping the old image first makes ensure_image build a fresh, zeroed one instead of carrying
  // over a record of an earlier problem.
  free_array(ARR_NODE_IMAGE, array_cells[ARR_NODE_IMAGE]);
  if (!ensure_image(std::max<int64_t>(node_record_size_for_problem(), packed_bytes()))) {
    error = ARR_NODE_IMAGE;
    return;
  }
  const struct {
    int32_t id;
    int64_t words;
  } arrays[] = {{ARR_NODE_DEPTH, words_for_ints(slots)},   {ARR_NODE_ID, words_for_ints(slots)},
                {ARR_NODE_BOUND, words_for_reals(slots)},  {ARR_NODE_ESTIMATE, words_for_reals(slots)},
                {ARR_NODE_CUT_LIST, words_for_ints(slots)}, {ARR_SET_WINDOW, words_for_reals(2 * (nglent + 1))}};
  for (const auto& a : arrays) {
    free_array(a.id, array_cells[a.id]);
    if (allocate_array(a.id, array_cells[a.id], a.words) != 0) {
      error = a.id;
      return;
    }
  }
  // Sets start with the root's window (infinite unless the caller narrowed it).
  for (int32_t e = 1; e <= nglent; ++e) {
    if (!is_set(kind_of(e))) continue;
    // For sets, the root bound cells hold floats, while for the other entities the same arrays are
    // read as integers; hence the kind test before this line. Values at or beyond kInfiniteBound
    // become true infinities in the window.
    const double lower = float_array(ARR_ENTITY_ROOT_LOWER)[e];
    const double upper = float_array(ARR_ENTITY_ROOT_UPPER)[e];
    set_window_lower(e) = lower <= -kInfiniteBound ? -kInfinity : lower;
    set_window_upper(e) = upper >= kInfiniteBound ? kInfinity : upper;
  }
  count_two_bit_entities();
  reset_active_table();
}

void pack_node_header(const NodeHeader& h, unsigned char* d) {
  put_i32(d + H_FIRST_DIRECTION, h.first_direction);
  put_i32(d + H_NODE_ID, h.node_id);
  put_i32(d + H_NODE_NUMBER, h.node_number);
  put_i32(d + H_BRANCH_ENTITY, h.branch_entity);
  put_i32(d + H_FRACTIONAL_COUNT, h.fractional_count);
  put_i32(d + H_RESERVED, h.reserved);
  put_i32(d + H_DEPTH, h.depth);
  put_i32(d + H_FIRST_CUT_LIST, h.first_cut_list);
  put_i32(d + H_SECOND_CUT_LIST, h.second_cut_list);
  // Clears bytes 36 to 39, so the same header gives the same bytes whatever the buffer held
  // before.
  put_i32(d + H_SECOND_CUT_LIST + 4, 0);
  put_f64(d + H_BRANCH_VALUE, h.branch_value);
  put_f64(d + H_BOUND, h.bound);
  put_f64(d + H_DEGRADATION, h.degradation);
  put_f64(d + H_UP_ESTIMATE, h.up_estimate);
  put_f64(d + H_DOWN_ESTIMATE, h.down_estimate);
  put_f64(d + H_DOWN_LIMIT, h.down_limit);
  put_f64(d + H_UP_LIMIT, h.up_limit);
  put_f64(d + H_SET_SPLIT_VALUE, h.set_split_value);
}

NodeHeader unpack_node_header(const unsigned char* s) {
  NodeHeader h;
  h.first_direction = get_i32(s + H_FIRST_DIRECTION);
  h.node_id = get_i32(s + H_NODE_ID);
  h.node_number = get_i32(s + H_NODE_NUMBER);
  h.branch_entity = get_i32(s + H_BRANCH_ENTITY);
  h.fractional_count = get_i32(s + H_FRACTIONAL_COUNT);
  h.reserved = get_i32(s + H_RESERVED);
  h.depth = get_i32(s + H_DEPTH);
  h.first_cut_list = get_i32(s + H_FIRST_CUT_LIST);
  h.second_cut_list = get_i32(s + H_SECOND_CUT_LIST);
  h.branch_value = get_f64(s + H_BRANCH_VALUE);
  h.bound = get_f64(s + H_BOUND);
  h.degradation = get_f64(s + H_DEGRADATION);
  h.up_estimate = get_f64(s + H_UP_ESTIMATE);
  h.down_estimate = get_f64(s + H_DOWN_ESTIMATE);
  h.down_limit = get_f64(s + H_DOWN_LIMIT);
  h.up_limit = get_f64(s + H_UP_LIMIT);
  h.set_split_value = get_f64(s + H_SET_SPLIT_VALUE);
  return h;
}

// Writes the state words first and then one run of 8-byte and 16-byte entries in entity order.
// Nothing in the record says which kind an entry has, so unpacking must see the same nglent and
// entity types.
void pack_entity_bounds(unsigned char* d) {
  OneBased<int32_t> upper = int_array(ARR_ENTITY_ROOT_UPPER);
  OneBased<int32_t> lower = int_array(ARR_ENTITY_ROOT_LOWER);
  int32_t two_bit = 0;
  for (int32_t e = 1; e <= nglent; ++e) two_bit += is_two_bit(kind_of(e)) ? 1 : 0;
  const int64_t state_words = (two_bit + kStatesPerWord - 1) / kStatesPerWord;
  std::memset(d, 0, static_cast<size_t>(4 * state_words));
  unsigned char* other = d + 4 * state_words;
  int32_t k = 0;
  for (int32_t e = 1; e <= nglent; ++e) {
    const int32_t kind = kind_of(e);
    if (is_two_bit(kind)) {
      // Bit 0 is the upper bound and bit 1 the lower, so the range 0 to 1 gives 1, fixed at 1
      // gives 3 and fixed at 0 gives 0. Only the lowest bit of each bound survives, so these
      // bounds must be 0 or 1.
      const uint32_t state = static_cast<uint32_t>((upper[e] & 1) + 2 * (lower[e] & 1));
      unsigned char* word = d + 4 * (k / kStatesPerWord);
      put_u32(word, get_u32(word) | state << (2 * (k % kStatesPerWord)));
      ++k;
    } else if (is_set(kind)) {
      put_f64(other, set_window_lower(e));
      put_f64(other + 8, set_window_upper(e));
      other += 16;
    } else {
      put_i32(other, lower[e]);
      put_i32(other + 4, upper[e]);
      other += 8;
    }
  }
}

void unpack_entity_bounds(const unsigned char* s) {
  OneBased<int32_t> upper = int_array(ARR_ENTITY_ROOT_UPPER);
  OneBased<int32_t> lower = int_array(ARR_ENTITY_ROOT_LOWER);
  int32_t two_bit = 0;
  for (int32_t e = 1; e <= nglent; ++e) two_bit += is_two_bit(kind_of(e)) ? 1 : 0;
  // Starts past the state words, which takes the same count of two-bit entities as in
  // pack_entity_bounds.
  const unsigned char* other = s + 4 * ((two_bit + kStatesPerWord - 1) / kStatesPerWord);
  int32_t k = 0;
  for (int32_t e = 1; e <= nglent; ++e) {
    const int32_t kind = kind_of(e);
    if (is_two_bit(kind)) {
      // The shifted word still carries the codes of later entities in its higher bits; the masks
      // in the next two lines cut them off.
      const uint32_t state = get_u32(s + 4 * (k / kStatesPerWord)) >> (2 * (k % kStatesPerWord));
      upper[e] = static_cast<int32_t>(state & 1);
      lower[e] = static_cast<int32_t>((state >> 1) & 1);
      ++k;
    } else if (is_set(kind)) {
      set_window_lower(e) = get_f64(other);
      set_window_upper(e) = get_f64(other + 8);
      other += 16;
    } else {
      lower[e] = get_i32(other);
      upper[e] = get_i32(other + 4);
      other += 8;
    }
  }
}

// Codes the rows first and then the positions from store.first_col to nseq, two bits each. The cut
// rows beyond coded_rows() are skipped, so their status is not part of the record.
void pack_basis_status(unsigned char* d) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const int32_t rows = coded_rows();
  const int64_t positions = coded_positions();
  std::memset(d, 0, static_cast<size_t>(4 * ((positions + kStatesPerWord - 1) / kStatesPerWord)));
  int64_t k = 0;
  auto put = [&](uint32_t code) {
    unsigned char* word = d + 4 * (k / kStatesPerWord);
    put_u32(word, get_u32(word) | code << (2 * (k % kStatesPerWord)));
    ++k;
  };
  // A coded row beyond nrow has no status to read, so a zero takes its place and the codes of the
  // columns keep their positions.
  for (int32_t r = 1; r <= rows; ++r) put(r <= nrow ? (static_cast<uint32_t>(status[r]) >> 1) & 3 : 0);
  for (int32_t p = store.first_col; p <= nseq; ++p) put((static_cast<uint32_t>(status[p]) >> 1) & 3);
}

// Replaces just the two basis bits of each status word and leaves its other bits alone. For
// example, code 2 is shifted back to the value 4 and merged into what remains.
void unpack_basis_status(const unsigned char* s) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  const int32_t rows = coded_rows();
  int64_t k = 0;
  auto take = [&](int32_t p) {
    const uint32_t code = (get_u32(s + 4 * (k / kStatesPerWord)) >> (2 * (k % kStatesPerWord))) & 3;
    // Advances before the test for a placeholder row, so a row that is not loaded still uses up
    // its code.
    ++k;
    if (p == 0) return;
    status[p] = static_cast<int32_t>((static_cast<uint32_t>(status[p]) & ~uint32_t{PS_BASIC | PS_AT_UPPER}) |
                                     code << 1);
  };
  for (int32_t r = 1; r <= rows; ++r) take(r <= nrow ? r : 0);
  for (int32_t p = store.first_col; p <= nseq; ++p) take(p);
}

unsigned char* node_image() { return static_cast<unsigned char*>(array_cells[ARR_NODE_IMAGE]); }

// Gives a default header when there is no image, so callers need no null test.
NodeHeader read_image_header() {
  if (node_image() == nullptr) return NodeHeader{};
  return unpack_node_header(node_image());
}

// Changes the first 104 bytes of the image and leaves its bounds and basis codes as they were.
void write_image_header(const NodeHeader& header) {
  if (!ensure_image(std::max<int64_t>(packed_bytes(), node_record_bytes))) return;
  pack_node_header(header, node_image());
}

void pack_node() {
  if (!ensure_image(std::max<int64_t>(packed_bytes(), node_record_bytes))) {
    report_no_memory(ARR_NODE_IMAGE);
    return;
  }
  pack_current(node_image());
}

// The header comes first because the cut step reads node_header. If loading the cuts sets
// status_code, the bounds and basis are left as they are.
void unpack_node() {
  if (node_image() == nullptr) return;
  node_header = unpack_node_header(node_image());
  restore_cuts_of_header();
  if (status_code != 0) return;
  unpack_states_and_basis(node_image());
}

// Exchanges the live node with the one in the image. The live node is packed into the scratch
// record before any cuts are changed, as its layout depends on the present rows, and it replaces
// the image only after the image has been read.
void swap_node() {
  if (!ensure_image(std::max<int64_t>(packed_bytes(), node_record_bytes))) return;
  unsigned char* scratch = scratch_record();
  pack_current(scratch);
  node_header = unpack_node_header(node_image());
  restore_cuts_of_header();
  if (status_code == 0) unpack_states_and_basis(node_image());
  std::memcpy(node_image(), scratch, static_cast<size_t>(image_stride()));
}

void keep_node_header() { kept_node_header = node_header; }

// With mode 1 the live node is stored; otherwise the node already packed in the image. Either way
// the slot taken becomes the current slot and also serves as the record number in the file.
void store_active_node(int32_t mode) {
  const int32_t slot = active_table.free_head;
  active_table.free_head = active_node_next_free(slot);
  // Growth happens when the last free slot is taken, so the slot itself is still inside the table.
  // With MXANOD = 2, taking slot 2 leaves head 3; the table grows to 4 and head 3 is then a real
  // slot.
  if (active_table.free_head > icv(ic::MXANOD)) {
    const int32_t gprint = icv(ic::GPRINT);
    if (gprint < 0 || gprint == 3) {
      begin_message(MSG_NODE_TABLE_GROWS);
      insert_message_int(icv(ic::MXANOD));
      emit_message();
    }
    int32_t error = 0;
    grow_active_table(error);
    if (error != 0) {
      // Keep the slot taken off the list so the table stays consistent.
      set_active_node_next_free(slot, active_table.free_head);
      active_table.free_head = slot;
      status_code = STATUS_REPORTED;
      return;
    }
  }
  active_table.active_count = std::max(active_table.active_count, slot);
  active_table.current_slot = slot;
  const NodeHeader header = mode == 1 ? node_header : read_image_header();
  set_active_node_id(slot, header.node_id);
  active_node_bound(slot) = header.bound;
  // The degradation is applied in the direction given by sense_factor: a bound of 100 and a
  // degradation of 5 give 105 for a factor of 1 and 95 for -1.
  active_node_estimate(slot) = header.bound + sense_factor * header.degradation;
  active_node_depth(slot) = header.depth;
  if (mode == 1) {
    if (!ensure_image(std::max<int64_t>(packed_bytes(), node_record_bytes))) {
      status_code = STATUS_REPORTED;
      return;
    }
    // Packing into the scratch record leaves the node in the image untouched, so a pending node
    // there survives the storing of the live one.
    pack_current(scratch_record());
    write_node_record(slot, scratch_record());
  } else {
    write_node_record(slot, node_image());
  }
}

// Brings the current slot's node into the image; the live state changes only when unpack_node or
// swap_node is called afterwards. The id is cleared, but the slot does not go back on the free
// list here.
void take_active_node() {
  read_node_record();
  if (status_code != 0) return;
  const int32_t slot = active_table.current_slot;
  NodeHeader header = read_image_header();
  // A pair whose first child KLDELNODE dropped comes back as the other child.
  if (header.node_id > 0 && active_node_id(slot) < 0) {
    header.node_id = -header.node_id;
    write_image_header(header);
  }
  set_active_node_id(slot, 0);
  int_attribute(kNodeDepthAttribute) = header.depth;
}

void write_node_record(int64_t record, const unsigned char* buffer) {
  const int32_t unit = search_work_files.units[0];
  int32_t error = unit < 0 ? 1 : 0;
  if (error == 0) seek_unit_record(unit, record, error);
  if (error == 0) write_unit_record(unit, buffer, error);
  if (error != 0) report_file_error(glb_name());
}

// The image is enlarged before the read because a whole record of the unit is transferred into it.
// A unit that is not open is reported in the same way as a failed read.
void read_node_record() {
  const int32_t unit = search_work_files.units[0];
  int32_t error = unit < 0 || !ensure_image(std::max<int64_t>(packed_bytes(), node_record_bytes)) ? 1 : 0;
  if (error == 0) seek_unit_record(unit, active_table.current_slot, error);
  if (error == 0) read_unit_record(unit, node_image(), error);
  if (error != 0) report_file_error(glb_name());
}

namespace {

// The table's arrays in their order in the wrk file, with the bytes of one
// entry.
struct TableArray {
  int32_t id;
  int32_t bytes;
};
constexpr TableArray kTableArrays[] = {
    {ARR_NODE_DEPTH, 4}, {ARR_NODE_ID, 4}, {ARR_NODE_BOUND, 8}, {ARR_NODE_ESTIMATE, 8}};

// Moves the slots in blocks of kGrowChunk entries, so little extra memory is needed: 10000 slots
// go as 4096, 4096 and 1808.
bool write_table_array(int32_t unit, const TableArray& a, int64_t slots) {
  std::vector<unsigned char> chunk(static_cast<size_t>(kGrowChunk * a.bytes));
  for (int64_t first = 1; first <= slots; first += kGrowChunk) {
    const int64_t count = std::min(kGrowChunk, slots - first + 1);
    for (int64_t i = 0; i < count; ++i) {
      const int32_t slot = static_cast<int32_t>(first + i);
      if (a.bytes == 4) put_i32(&chunk[static_cast<size_t>(4 * i)], array_of<int32_t>(a.id)[slot]);
      else put_f64(&chunk[static_cast<size_t>(8 * i)], array_of<double>(a.id)[slot]);
    }
    int32_t error = 0;
    write_unit_bytes(unit, chunk.data(), count * a.bytes, error);
    if (error != 0) return false;
  }
  return true;
}

// Mirror of write_table_array; it must be called with the same array order and slot count, as the
// file has no markers between arrays.
bool read_table_array(int32_t unit, const TableArray& a, int64_t slots) {
  std::vector<unsigned char> chunk(static_cast<size_t>(kGrowChunk * a.bytes));
  for (int64_t first = 1; first <= slots; first += kGrowChunk) {
    const int64_t count = std::min(kGrowChunk, slots - first + 1);
    int32_t error = 0;
    read_unit_bytes(unit, chunk.data(), count * a.bytes, error);
    if (error != 0) return false;
    for (int64_t i = 0; i < count; ++i) {
      const int32_t slot = static_cast<int32_t>(first + i);
      if (a.bytes == 4) array_of<int32_t>(a.id)[slot] = get_i32(&chunk[static_cast<size_t>(4 * i)]);
      else array_of<double>(a.id)[slot] = get_f64(&chunk[static_cast<size_t>(8 * i)]);
    }
  }
  return true;
}

}  // namespace

// Doubles the table by writing it to a file, freeing the old arrays and reading them back into
// larger ones, so that old and new copies need not be in memory together. Pointers into the table
// or the image are invalid afterwards.
void grow_active_table(int32_t& error) {
  error = 0;
  const int32_t old_slots = icv(ic::MXANOD);
  // Refuses a size for which twice the slots, plus one for the end marker of the free list, would
  // not fit in int32_t.
  if (old_slots > INT32_MAX / 2 - 1) {
    error = 1;
    return;
  }
  // Gives up the row lists and the factors to make room for the new arrays; the inversion at the
  // end rebuilds the factors.
  free_row_lists();
  free_factor_arrays();

  // Another search on a problem of the same name (in this process or
  // another) may be growing its table through the same name.
  const std::string wanted = make_work_file_name("wrk");
  std::string name;
  int32_t unit = -1, open_error = 0;
  create_private_unit_bytes(wanted.c_str(), unit, name, open_error);
  if (open_error != 0) {
    report_file_error(wanted);
    error = 1;
    return;
  }
  // The file goes while the unit still holds it, so that it never removes
  // a file another search has taken under the name since.
  auto fail = [&] {
    int32_t ignored = 0;
    remove_file_parts(name.c_str());
    close_unit(unit, ignored);
    error = 1;
    status_code = STATUS_REPORTED;
  };

  const TableArray cut_lists{ARR_NODE_CUT_LIST, 4};
  // Just the first record travels through the file. The stride is taken now, while the old image
  // still exists, and the same length is used for the new image and for the read.
  const int64_t image_bytes = image_stride();
  bool written = true;
  // File order is depths, ids, bounds, estimates, image, cut lists, and the reading below follows
  // it. The free list travels along inside the estimates.
  for (const TableArray& a : kTableArrays) written = written && write_table_array(unit, a, old_slots);
  int32_t transfer_error = 0;
  if (written) write_unit_bytes(unit, node_image(), image_bytes, transfer_error);
  written = written && transfer_error == 0 && write_table_array(unit, cut_lists, old_slots);
  if (!written) {
    report_file_error(name);
    fail();
    return;
  }

  free_array(ARR_NODE_CUT_LIST, array_cells[ARR_NODE_CUT_LIST]);
  free_array(ARR_NODE_IMAGE, array_cells[ARR_NODE_IMAGE]);
  for (int k = 3; k >= 0; --k) free_array(kTableArrays[k].id, array_cells[kTableArrays[k].id]);
  const int32_t new_slots = 2 * old_slots;
  icv(ic::MXANOD) = new_slots;
  const int64_t entries = static_cast<int64_t>(new_slots) + 1;
  bool allocated = ensure_image(image_bytes);
  for (const TableArray& a : kTableArrays) {
    allocated = allocated && allocate_array(a.id, array_cells[a.id], a.bytes == 4 ? words_for_ints(entries)
                                                                                  : words_for_reals(entries)) == 0;
  }
  allocated = allocated && allocate_array(ARR_NODE_CUT_LIST, array_cells[ARR_NODE_CUT_LIST], words_for_ints(entries)) == 0;
  if (!allocated) {
    fail();
    return;
  }

  rewind_unit(unit, transfer_error);
  bool read = transfer_error == 0;
  for (const TableArray& a : kTableArrays) read = read && read_table_array(unit, a, old_slots);
  if (read) read_unit_bytes(unit, node_image(), image_bytes, transfer_error);
  read = read && transfer_error == 0 && read_table_array(unit, cut_lists, old_slots);
  int32_t ignored = 0;
  remove_file_parts(name.c_str());
  close_unit(unit, ignored);
  if (!read) {
    report_file_error(name);
    error = 1;
    status_code = STATUS_REPORTED;
    return;
  }

  // The old end marker, old_slots + 1, now names the first new slot, so the list continues by
  // itself: from 4 to 8 slots it runs 5, 6, 7, 8 and ends at 9.
  for (int32_t k = old_slots + 1; k <= new_slots; ++k) {
    active_node_depth(k) = 0;
    // Written directly, since set_active_node_id would adjust the occupied count by whatever the
    // cell held before. The ids copied from the old table are unchanged, so that count still
    // holds.
    int_array(ARR_NODE_ID)[k] = 0;
    active_node_bound(k) = 0.0;
    set_active_node_next_free(k, k + 1);
    active_node_cut_list(k) = 0;
  }

  if (nrow > 0 && array_cells[ARR_BASIS_HEADER] != nullptr) {
    set_basis_header();
    invert_basis();
  }
}

namespace {
// The name of the file write_rec_file made, until delete_rec_file.
std::string rec_file_written;
}  // namespace

// Saves the recursion values as doubles in the same byte order as the node records. With no values
// the file is still created, but stays empty.
void write_rec_file() {
  std::vector<double> values;
  save_recurse_values(values);
  const std::string name = make_work_file_name("rec");
  int32_t unit = -1, error = 0;
  create_unit_words(name.c_str(), unit, error);
  // Noted as soon as the file exists, so delete_rec_file removes it even if the writing below
  // fails.
  if (error == 0) rec_file_written = name;
  if (error == 0 && !values.empty()) {
    std::vector<unsigned char> bytes(values.size() * 8);
    for (size_t i = 0; i < values.size(); ++i) put_f64(&bytes[8 * i], values[i]);
    // The length is in 2-byte words, four to a value: 10 values are 80 bytes, or 40 words.
    write_unit_words(unit, bytes.data(), static_cast<int64_t>(bytes.size() / 2), error);
  }
  int32_t close_error = 0;
  if (unit >= 0) close_unit(unit, close_error);
  if (error != 0 || close_error != 0) report_file_error(name);
}

// Reads as many values as the present problem asks for, so the file must come from a problem with
// the same count. The values are applied only after restore_recurse_values has accepted them; a
// refusal is reported as a file error.
void read_rec_file() {
  std::vector<double> values(static_cast<size_t>(std::max(count_recurse_values(), 0)));
  const std::string name = make_work_file_name("rec");
  int32_t unit = -1, error = 0;
  open_unit_read_words(name.c_str(), unit, error);
  if (error == 0 && !values.empty()) {
    std::vector<unsigned char> bytes(values.size() * 8);
    read_unit_words(unit, bytes.data(), static_cast<int64_t>(bytes.size() / 2), error);
    for (size_t i = 0; error == 0 && i < values.size(); ++i) values[i] = get_f64(&bytes[8 * i]);
  }
  if (error == 0 && !restore_recurse_values(values)) error = 1;
  if (error == 0) apply_recurse_values();
  int32_t close_error = 0;
  if (unit >= 0) close_unit(unit, close_error);
  if (error != 0 || close_error != 0) report_file_error(name);
}

// Does nothing unless write_rec_file has made a file since the last deletion, so calling it twice
// does no harm.
void delete_rec_file() {
  if (rec_file_written.empty()) return;
  remove_file_parts(rec_file_written.c_str());
  rec_file_written.clear();
}

void each_field(FieldWalk& f, ActiveNodeTable& s) { f(s.free_head), f(s.current_slot), f(s.active_count); }
// The walk has its own order, with the cut lists after the limits, and is independent of the byte
// offsets in the packed record. A new header field has to be added in both places.
void each_field(FieldWalk& f, NodeHeader& s) {
  f(s.first_direction), f(s.node_id), f(s.node_number), f(s.branch_entity), f(s.fractional_count), f(s.reserved);
  f(s.depth), f(s.branch_value), f(s.bound), f(s.degradation), f(s.up_estimate), f(s.down_estimate);
  f(s.down_limit), f(s.up_limit), f(s.first_cut_list), f(s.second_cut_list), f(s.set_split_value);
}

namespace {

// A loaded problem has never been searched: the node table, the headers
// and the cut-list bookkeeping of a search on the problem before it (which
// a slot does not keep) would otherwise count its cut rows and name records
// of work files that are gone, in the save file too.
void forget_earlier_search() {
  // Has to come before active_table is reset, because it clears the slots up to active_count.
  forget_node_files();
  active_table = ActiveNodeTable{};
  node_header = NodeHeader{};
  direct_child_flag = 0;
  node_cut_lists_in_use = 0;
  root_cut_count = 0;
}

// Built during static initialisation, which hands these variables to the state registry and ties
// forget_earlier_search to the step that sets up a search.
const StateRegistration kNodeStoreRecords{
    {
        state_record(StateRecordId::kActiveNodeTable, kKeptByBoth, active_table),
        state_record(StateRecordId::kNodeHeader, kKeptByBoth, node_header),
        state_record(StateRecordId::kKeptNodeHeader, kKeptByBoth, kept_node_header),
        state_record(StateRecordId::kDirectChildFlag, kKeptByBoth, direct_child_flag),
        state_record(StateRecordId::kTwoBitEntityCount, kKeptByBoth, two_bit_entity_count),
    },
    {{StateStep::kSetUpSearch, &forget_earlier_search}}};

}  // namespace

}  // namespace kl
