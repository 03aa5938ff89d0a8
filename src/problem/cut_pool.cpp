/*
 * Creates and resets the arrays of the cut pool and holds a few small services used around a load.
 * The allocation sizes the arrays from the controls and then runs the same reset that can later be
 * run on existing arrays. The reset threads the free records into a list through their flags
 * fields and rewrites the counts in search_record, so records and counts must change together.
 */
#include "problem/cut_pool.h"

#include <algorithm>
#include <vector>

#include "problem/cut_store.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"

namespace kl {

namespace {

// The old block, if any, is released first so that a second pool for the
// same problem does not strand the first.
int32_t fresh_array(int32_t id, int64_t words) {
  if (array_cells[id] != nullptr) free_array(id, array_cells[id]);
  return allocate_array(id, array_cells[id], words);
}

void reset_cut_pool(bool keep_model_cuts) {
  const int64_t records = icv(ic::MXCPOL) > 0 ? icv(ic::MXCPOL) : 0;
  OneBased<int32_t> record_words = int_array(ARR_CUT_RECORD);
  OneBased<double> rhs = real_array(ARR_CUT_RHS);
  // Read from the records themselves, not from a list kept aside: a
  // restored save file or another slot brings its own pool.
  std::vector<bool> kept(static_cast<size_t>(records) + 1, false);
  // This scan must come before saved_bound_count is cleared below, because is_presolve_model_cut
  // takes its upper limit from that count.
  for (int32_t r = 1; keep_model_cuts && record_words && r <= records; ++r)
    if (is_presolve_model_cut(r)) kept[static_cast<size_t>(r)] = true;
  int32_t stored = 0;
  int32_t elements = 0;
  // link points at the cell that receives the next free index: first the list head, then the flags
  // field of the last free record. With three records and record 2 kept, the head becomes 1,
  // record 1 links to 3 and record 3 to 4.
  int32_t* link = &search_record.pool_free_head;
  for (int64_t i = 1; record_words && i <= records; ++i) {
    const int64_t base = (i - 1) * kCutRecordWords;
    if (kept[static_cast<size_t>(i)]) {
      // No cut row and no node cut list refers to it any more.
      record_words[base + CUT_FIELD_REFERENCES] = 0;
      record_words[base + CUT_FIELD_FLAGS] &= ~(CUT_NEW_IN_ROUND | CUT_SELECTED | CUT_IN_LP);
      ++stored;
      // Kept elements do not move, so the used mark is their highest end: a cut starting at 11
      // with length 4 gives 14, and gaps below it remain.
      elements = std::max(elements, record_words[base + CUT_FIELD_FIRST] + record_words[base + CUT_FIELD_LENGTH] - 1);
      continue;
    }
    for (int32_t f = 1; f <= kCutRecordWords; ++f) record_words[base + f] = 0;
    record_words[base + CUT_FIELD_FIRST] = -1;
    if (rhs) rhs[i] = 0.0;
    *link = static_cast<int32_t>(i);
    link = &record_words[base + CUT_FIELD_FLAGS];
  }
  // The last free record points past the table.
  *link = static_cast<int32_t>(records + 1);
  search_record.stored_cut_count = stored;
  search_record.pool_elements_used = std::max(elements, 0);
  search_record.saved_bound_count = 0;
  search_record.branch_bound_count = 0;
  cut_row_count = 0;
}

}  // namespace

int32_t alloc_cut_pool() {
  const int64_t records = icv(ic::MXCPOL) > 0 ? icv(ic::MXCPOL) : 0;
  const int64_t elements = icv(ic::MXCPEL) > 0 ? icv(ic::MXCPEL) : 0;
  const int64_t positions = static_cast<int64_t>(nseq) + icv(ic::NCXTRA);
  const struct {
    int32_t id;
    int64_t words;
  } blocks[] = {
      {ARR_CUT_RECORD, kCutRecordWords * records},
      {ARR_CUT_RHS, words_for_reals(records)},
      {ARR_CUT_ELEM_COLUMN, words_for_ints(elements)},
      {ARR_CUT_ELEM_VALUE, words_for_reals(elements)},
      {ARR_CUT_ROW_LIST, words_for_ints(positions > 0 ? positions : 0)},
  };
  for (const auto& block : blocks) {
    if (int32_t failure = fresh_array(block.id, block.words); failure != 0) return failure;
  }
  reset_cut_pool_free_list();
  return 0;
}

void reset_cut_pool_free_list() { reset_cut_pool(false); }

void reset_cut_pool_keeping_model_cuts() { reset_cut_pool(true); }

void count_binary_entities() {
  int32_t count = 0;
  if (OneBased<int32_t> types = int_array(ARR_ENTITY_TYPE)) {
    for (int32_t e = 1; e <= nglent; ++e) {
      const int32_t type = types[e] & ENT_TYPE_MASK;
      if (type == ENT_SEMICONTINUOUS || type == ENT_BINARY) ++count;
    }
  }
  search_record.binary_entity_count = count;
}

void copy_work_to_rhs() {
  OneBased<double> work = real_array(ARR_WORK_VECTOR);
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<double> work_rhs = real_array(ARR_WORK_RHS);
  if (!work || !rhs || !work_rhs) return;
  for (int32_t i = 1; i <= nrow; ++i) {
    rhs[i] = work[i];
    work_rhs[i] = work[i];
  }
}

void no_op_hook(int32_t) {}

// With MXCPOL 100 and 3 saved bounds the limit is 97.
int32_t stored_record_limit() { return std::max(0, icv(ic::MXCPOL) - search_record.saved_bound_count); }

}  // namespace kl
