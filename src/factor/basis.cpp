/*
 * Holds the factor's shared records and manages the memory behind them. Allocation sizes the
 * per-row arrays from the row count and the slot arrays from a control; growth enlarges the slot
 * arrays alone and writes the new size back to that control, so a later allocation starts from it.
 * One reset function clears the records and the simplex counters together, and static
 * registrations hand that function and the load-time set-up to the state registry.
 */
#include "factor/basis.h"

#include <algorithm>

#include "problem/factor_arrays.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/state_registry.h"

namespace kl {

EtaFile eta_file;
FactorState factor;
RepairRecord repair_record;
FactorStats factor_stats;

namespace {

// Per-row arrays of the LU factor and their lengths in ints.
struct PerRowArray {
  int id;
  int32_t extra;
};
// Allocation and freeing both walk these tables, so an array added here is handled by both. Arrays
// listed by slot also take part in growth.
constexpr PerRowArray kPerRowArrays[] = {
    {ARR_INVERT_CHAINS, 0}, {ARR_COLUMN_COUNTS, kColumnCountExtra}, {ARR_ROW_ETA_CHAINS, 0},
    {ARR_ROW_ETA_HEADS, 0}, {ARR_U_HIGHEST_SLOT, 0},                {ARR_U_CHAINS, 0},
};
constexpr int kSlotIntArrays[] = {ARR_U_ROW, ARR_ETA_ROW, ARR_ETA_NEXT};

void report_capacity(int32_t capacity) {
  if (icv(ic::IFMSG) <= 9) return;
  begin_message(MSG_ETA_FILE_CAPACITY);
  insert_message_value12(capacity);
  emit_message();
}

void free_lu_blocks() {
  for (const PerRowArray& a : kPerRowArrays) free_array(a.id, array_cells[a.id]);
  for (int id : kSlotIntArrays) free_array(id, array_cells[id]);
  free_array(ARR_ETA_VALUE, array_cells[ARR_ETA_VALUE]);
}

}  // namespace

// There is no default case, so a compiler can warn when a new reason has no text; a value outside
// the enum falls through to the last return.
const char* invert_reason_text(InvertReason reason) {
  switch (reason) {
    case InvertReason::kFactorInvalid: return "no valid factor";
    case InvertReason::kNewBasis: return "new basis";
    case InvertReason::kUpdateLimit: return "update limit";
    case InvertReason::kEtaFileFull: return "eta file full";
    case InvertReason::kUnstableUpdate: return "unstable update";
    case InvertReason::kAccuracy: return "accuracy check";
    case InvertReason::kUserSolve: return "user solve";
    case InvertReason::kRecompute: return "final recompute";
  }
  return "unknown";
}

const char* attempt_restart_text(AttemptRestart restart) {
  switch (restart) {
    case AttemptRestart::kNone: return "none";
    case AttemptRestart::kEtaFileGrown: return "eta file grown";
    case AttemptRestart::kSingularRepaired: return "singular basis repaired";
    case AttemptRestart::kThresholdRaised: return "pivot threshold raised";
  }
  return "unknown";
}

int32_t alloc_lu_arrays() {
  free_lu_blocks();
  // At least one row is assumed, so an empty problem still asks for arrays of positive length.
  const int32_t rows = std::max(nrow, 1);
  int32_t failed = 0;
  for (const PerRowArray& a : kPerRowArrays) {
    if (failed == 0) failed = allocate_array(a.id, array_cells[a.id], words_for_ints(rows + a.extra));
  }
  // Rounds down to a whole step after applying the minimum: 1015 becomes 1000, and 5 becomes 20.
  const int32_t capacity = std::max(icv(ic::M_E_), kMinEtaCapacity) / kEtaCapacityStep * kEtaCapacityStep;
  if (failed == 0) report_capacity(capacity);
  // The eta file is written before it is read, slot by slot, from both ends
  // (its records from the bottom, the invert's counts and the U file's top
  // from the top), so its arrays are taken uncleared: every solve takes them
  // again, often twice, and clearing them cost a search for the pages the
  // last solve wrote, a system call that outweighed a small solve.
  for (int id : kSlotIntArrays) {
    if (failed == 0) failed = allocate_scratch_array(id, array_cells[id], words_for_ints(capacity));
  }
  if (failed == 0) failed = allocate_scratch_array(ARR_ETA_VALUE, array_cells[ARR_ETA_VALUE], words_for_reals(capacity));
  if (failed != 0) {
    // A failure part way through drops the arrays already taken and zeroes the recorded sizes, so
    // no caller sees a capacity without its arrays.
    free_lu_blocks();
    problem_flags &= ~(PF_LU_ARRAYS | PF_FACTOR_VALID);
    eta_file.eta_capacity = 0;
    eta_file.lu_rows = 0;
    begin_message(MSG_ARRAY_NO_MEMORY);
    insert_message_int(failed);
    emit_message();
    status_code = STATUS_NO_FACTOR_MEMORY;
    return failed;
  }
  eta_file.eta_capacity = capacity;
  eta_file.lu_rows = nrow;
  problem_flags |= PF_LU_ARRAYS;
  return 0;
}

// With capacity 1000, request 50 and 40 rows the increment is 250 + 50 + 160 = 460, above the
// floor of 400, and the new capacity is 1480.
void grow_lu_arrays(int32_t& failure, int32_t request) {
  failure = 0;
  const int32_t capacity = eta_file.eta_capacity;
  int64_t increment = capacity / 4 + static_cast<int64_t>(request) + 4 * static_cast<int64_t>(nrow);
  increment = std::max<int64_t>(increment, 10 * static_cast<int64_t>(nrow));
  // Keeps many rows from forcing a huge jump. With capacity 1000, request 50 and 400 rows the
  // increment would be 4000; it becomes 1050, and the rounded capacity is 2060.
  if (increment > capacity) increment = static_cast<int64_t>(request) + capacity;
  const int64_t grown = (capacity + increment + kEtaCapacityStep) / kEtaCapacityStep * kEtaCapacityStep;
  // The sum was formed in 64 bits, so this test sees the true size, and it refuses before any
  // array has been touched.
  if (grown > INT32_MAX / 2) {
    failure = 1;
    return;
  }
  const int32_t new_capacity = static_cast<int32_t>(grown);
  report_capacity(new_capacity);
  for (int id : kSlotIntArrays) {
    if (allocate_or_grow_array(id, array_cells[id], words_for_ints(new_capacity)) != 0) failure = 1;
  }
  if (allocate_or_grow_array(ARR_ETA_VALUE, array_cells[ARR_ETA_VALUE], words_for_reals(new_capacity)) != 0)
    failure = 1;
  // The new capacity is recorded only once all four arrays have grown.
  if (failure != 0) return;
  eta_file.eta_capacity = new_capacity;
  icv(ic::M_E_) = new_capacity;
  ++factor_stats.eta_file_growths;
}

void release_lu_arrays() {
  free_factor_arrays();
  eta_file.eta_capacity = 0;
  eta_file.lu_rows = 0;
}

// Clears the factor records and the counters kept with them in one go, which is why every entry of
// the reset table below names this function.
void reset_factor_state() {
  eta_file = EtaFile{};
  factor = FactorState{};
  repair_record.repair_count = 0;
  std::fill(std::begin(repair_record.removed_variables), std::end(repair_record.removed_variables), 0);
  std::fill(std::begin(repair_record.slack_rows), std::end(repair_record.slack_rows), 0);
  factor_stats = FactorStats{};
  update_count = 0;
  marks_exist = 0;
  shift_count = 0;
  perturbation_phase = PERTURBATION_NONE;
  factor_accurate = 1;
  bigm_mode = 0;
  inequality_row_count = 0;
  low_value_count = 0;
  previous_ninf = 0;
}

namespace {

// A loaded problem starts phase 1 with the costs and the BIGM penalties; its
// rows other than E rows are counted for the pricing.
void set_up_factor_state() {
  bigm_mode = 1;
  OneBased<int32_t> row_type = int_array(ARR_ROW_TYPE);
  inequality_row_count = 0;
  for (int32_t i = 1; i <= nrow; ++i) {
    if ((row_type[i] & ROW_E) == 0) ++inequality_row_count;
  }
}

}  // namespace

void each_field(FieldWalk& f, RepairRecord& s) { f(s.repair_count), f(s.removed_variables), f(s.slack_rows); }

namespace {

// The set-up function is local to this file and is reached only through the pointer in this table.
const StateRegistration kBasisRecords{{state_record(StateRecordId::kRepairRecord, kKeptByBoth, repair_record)},
                                      {{StateStep::kSetUpFactor, &set_up_factor_state}}};

// The factor's records and the simplex counters it keeps go with the factor.
const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kFactor, eta_file, &reset_factor_state),
        state_reset(ResetStage::kFactor, factor, &reset_factor_state),
        state_reset(ResetStage::kFactor, repair_record, &reset_factor_state),
        state_reset(ResetStage::kFactor, factor_stats, &reset_factor_state),
        state_reset(ResetStage::kFactor, update_count, &reset_factor_state),
        state_reset(ResetStage::kFactor, marks_exist, &reset_factor_state),
        state_reset(ResetStage::kFactor, shift_count, &reset_factor_state),
        state_reset(ResetStage::kFactor, perturbation_phase, &reset_factor_state),
        state_reset(ResetStage::kFactor, factor_accurate, &reset_factor_state),
        state_reset(ResetStage::kFactor, bigm_mode, &reset_factor_state),
        state_reset(ResetStage::kFactor, inequality_row_count, &reset_factor_state),
        state_reset(ResetStage::kFactor, low_value_count, &reset_factor_state),
        state_reset(ResetStage::kFactor, previous_ninf, &reset_factor_state),
    }};

}  // namespace

}  // namespace kl
