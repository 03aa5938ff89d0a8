#include "problem/search_state.h"

#include <cstdio>

#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/units.h"
#include "runtime/state_registry.h"

namespace kl {

namespace {
// Attributes 1013 to 1017: nodes, node depth, active nodes, last solution
// node, integer solutions; 1024: the fractional entities of the last node.
constexpr int32_t kFirstSearchAttribute = 1013;
constexpr int32_t kLastSearchAttribute = 1017;
constexpr int32_t kFractionalEntitiesAttribute = 1024;
}  // namespace

SearchWorkFiles search_work_files;
CutManagerEntries cut_manager_entries;
int32_t memory_marks[4] = {};
int32_t global_search_started = 0;
int32_t model_cut_count = 0;
SearchRecord search_record;
int32_t node_factor_reusable = 0;
int32_t node_cut_lists_in_use = 0;
int32_t root_cut_count = 0;
NodeCutListState node_cut_list_state;

void delete_global_work_files() {
  if ((problem_flags & PF_KEEP_SEARCH_FILES) != 0) return;
  // With a save buffer the files belong to the problem put aside in the slot.
  if (current_slot >= 1 && current_slot <= kSlotCount && slot_save_buffer[current_slot] != nullptr) return;
  for (int k = 0; k < 2; ++k) {
    if (search_work_files.units[k] < 0) continue;
    int32_t error = 0;
    close_unit(search_work_files.units[k], error);
    remove_file_parts(search_work_files.names[k].c_str());
    search_work_files.units[k] = -1;
    search_work_files.names[k].clear();
  }
}

void clear_search_attributes() {
  for (int32_t n = kFirstSearchAttribute; n <= kLastSearchAttribute; ++n) int_attribute(n) = 0;
  int_attribute(kFractionalEntitiesAttribute) = 0;
  dcv(dc::DINTSL) = 0.0;
  dcv(dslot::kBestBound) = 0.0;
}

void reset_memory_marks(int32_t& flag) {
  flag = 1;
  for (int32_t& mark : memory_marks) mark = 0;
}

void reset_user_callbacks() {
  cut_manager_entries = CutManagerEntries{};
  icv(ic::IFCUTP) = 0;
}

void each_field(FieldWalk& f, SearchRecord& s) {
  f(s.stored_cut_count), f(s.pool_elements_used), f(s.pool_free_head), f(s.saved_bound_count);
  f(s.branch_bound_count), f(s.cut_rows_added), f(s.cut_rows_deleted), f(s.cut_rows_loaded), f(s.binary_count);
  f(s.binary_entity_count), f(s.node_record_bytes), f(s.node_records_per_entity_block), f(s.reserved);
}
void each_field(FieldWalk& f, NodeCutListState& s) { f(s.current_cut_list), f(s.cut_file_next), f(s.cut_rows_changed); }

namespace {

// The node and cut-list files are kept by name with a slot and by content
// in the save file; a slot also keeps their units.
const StateRegistration kSearchStateRecords{
    {
        state_record(StateRecordId::kSearchRecord, kKeptByBoth, search_record),
        state_record(StateRecordId::kGlobalSearchStarted, kKeptByBoth, global_search_started),
        state_record(StateRecordId::kNodeFactorReusable, kKeptByBoth, node_factor_reusable),
        state_record(StateRecordId::kNodeCutListsInUse, kKeptByBoth, node_cut_lists_in_use),
        state_record(StateRecordId::kRootCutCount, kKeptByBoth, root_cut_count),
        state_record(StateRecordId::kNodeCutListState, kKeptByBoth, node_cut_list_state),
        state_record(StateRecordId::kModelCutCount, kKeptByBoth, model_cut_count),
        state_record(StateRecordId::kSearchWorkFileUnits, kKeptBySlot, search_work_files.units),
    },
    {
        {StateStep::kStartSearchState,
         [] {
           reset_user_callbacks();
           int32_t memory_flag = 0;
           reset_memory_marks(memory_flag);
         }},
        {StateStep::kStopSearchFiles, &delete_global_work_files},
    }};

// A node factor kept by the global search belongs to the problem too.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, node_factor_reusable, [] { node_factor_reusable = 0; }),
        state_reset_span(ResetStage::kAnalysis, int_attribute(kFirstSearchAttribute),
                         int_attribute(kLastSearchAttribute), &clear_search_attributes),
        state_reset(ResetStage::kAnalysis, int_attribute(kFractionalEntitiesAttribute), &clear_search_attributes),
        state_reset_span(ResetStage::kAnalysis, dcv(dc::DINTSL), dcv(dslot::kBestBound), &clear_search_attributes),
    }};

}  // namespace

}  // namespace kl
