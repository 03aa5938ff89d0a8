#include "runtime/state_registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kl {

namespace {

// Constant-initialised: a registration running before this file's own
// initialisation still finds the tables empty and ready.
constexpr int kMaxRecords = 64;
constexpr int kMaxHooks = 32;
constexpr int kMaxResets = 128;
constinit StateRecord records[kMaxRecords] = {};
constinit int record_count = 0;
constinit StateHook hooks[kMaxHooks] = {};
constinit int hook_count = 0;
constinit StateReset resets[kMaxResets] = {};
constinit int reset_count = 0;
// The registration objects themselves, so that they count as known.
constexpr int kMaxRegistrations = 96;
constinit const StateRegistration* registrations[kMaxRegistrations] = {};
constinit int registration_count = 0;
// A registration beyond the tables, a record registered twice, or a reset
// without a record or a routine: the layout, or the solver reset, cannot
// be trusted.
constinit bool registry_fault = false;

StateEvent event_of(StateStep step) {
  if (step < StateStep::kStartedProblemState) return StateEvent::kStartup;
  if (step == StateStep::kStartedProblemState) return StateEvent::kStarted;
  if (step == StateStep::kReplaceSolver) return StateEvent::kProblemReplaced;
  if (step < StateStep::kStopSearchFiles) return StateEvent::kProblemSetUp;
  return StateEvent::kShutdown;
}

size_t aligned(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

// Inserts value after every entry of the same key, keeping the table sorted.
template <class T, class Key> void insert_sorted(T* table, int& count, int capacity, const T& value, Key key) {
  if (count == capacity) {
    registry_fault = true;
    return;
  }
  T* at = std::upper_bound(table, table + count, value, [&](const T& a, const T& b) { return key(a) < key(b); });
  std::move_backward(at, table + count, table + count + 1);
  *at = value;
  ++count;
}

}  // namespace

StateRegistration::StateRegistration(std::initializer_list<StateRecord> new_records,
                                     std::initializer_list<StateHook> new_hooks,
                                     std::initializer_list<StateReset> new_resets) {
  if (registration_count == kMaxRegistrations) {
    registry_fault = true;
  } else {
    registrations[registration_count++] = this;
  }
  for (const StateRecord& record : new_records) {
    const bool known = std::any_of(records, records + record_count, [&](const StateRecord& r) { return r.id == record.id; });
    if (known || record.alignment > alignof(std::max_align_t)) {
      registry_fault = true;
      continue;
    }
    // Sorted by id: the walks follow the file's record order.
    insert_sorted(records, record_count, kMaxRecords, record, [](const StateRecord& r) { return r.id; });
  }
  for (const StateHook& hook : new_hooks) insert_sorted(hooks, hook_count, kMaxHooks, hook, [](const StateHook& h) { return h.step; });
  for (StateReset reset : new_resets) {
    // A reset of nothing, or by nothing, leaves its record as the last
    // problem had it; it stays in the table, never run, for the check to
    // name.
    if (reset.live == nullptr || reset.run == nullptr) registry_fault = true;
    // A routine shared by several records belongs to one stage and runs
    // at the first of them.
    const StateReset* earlier = std::find_if(resets, resets + reset_count, [&](const StateReset& r) {
      return reset.run != nullptr && r.run == reset.run;
    });
    if (earlier != resets + reset_count) {
      if (earlier->stage != reset.stage) registry_fault = true;
      reset.runs_earlier = true;
    }
    // Within a stage in the order registered.
    insert_sorted(resets, reset_count, kMaxResets, reset, [](const StateReset& r) { return r.stage; });
  }
}

void run_state_event(StateEvent event) {
  for (int k = 0; k < hook_count; ++k)
    if (event_of(hooks[k].step) == event) hooks[k].run();
}

void run_state_resets() {
  for (int k = 0; k < reset_count; ++k)
    if (resets[k].run != nullptr && !resets[k].runs_earlier) resets[k].run();
}

void each_state_reset(void (*f)(const StateReset& reset, void* context), void* context) {
  for (int k = 0; k < reset_count; ++k) f(resets[k], context);
}

void each_registered_global(void (*f)(const void* live, size_t bytes, void* context), void* context) {
  for (int k = 0; k < record_count; ++k) f(records[k].live, records[k].bytes, context);
  for (int k = 0; k < reset_count; ++k)
    if (resets[k].live != nullptr) f(resets[k].live, resets[k].bytes, context);
  for (int k = 0; k < registration_count; ++k) f(registrations[k], sizeof(StateRegistration), context);
}

bool state_registry_complete() {
  if (registry_fault || record_count != kStateRecordCount) return false;
  for (int k = 0; k < record_count; ++k)
    if (static_cast<int32_t>(records[k].id) != k + 1) return false;
  return true;
}

template <class F> void StateImage::each_kept(F f) const {
  size_t offset = 0;
  for (int k = 0; k < record_count; ++k) {
    const StateRecord& r = records[k];
    if ((r.keepers & keeper_) == 0) continue;
    offset = aligned(offset, r.alignment);
    if (!f(r, offset)) return;
    offset += r.bytes;
  }
}

StateImage::StateImage(uint32_t keeper) : keeper_(keeper) {
  each_kept([&](const StateRecord& r, size_t offset) {
    bytes_ = offset + r.bytes;
    return true;
  });
}

StateImage::~StateImage() { ::operator delete(owned_, std::align_val_t{alignof(std::max_align_t)}); }

void StateImage::own_block() {
  if (owned_ == nullptr) {
    owned_ = static_cast<unsigned char*>(
        ::operator new(std::max<size_t>(bytes_, 1), std::align_val_t{alignof(std::max_align_t)}));
    // The padding between records is copied too; it starts as zeros.
    std::memset(owned_, 0, bytes_);
  }
  block_ = owned_;
}

void StateImage::capture() {
  each_kept([&](const StateRecord& r, size_t offset) {
    std::memcpy(block_ + offset, r.live, r.bytes);
    return true;
  });
}

void StateImage::commit() const {
  each_kept([&](const StateRecord& r, size_t offset) {
    std::memcpy(r.live, block_ + offset, r.bytes);
    return true;
  });
}

void StateImage::walk(FieldVisitor& visitor) {
  each_kept([&](const StateRecord& r, size_t offset) {
    r.walk(visitor, block_ + offset);
    return true;
  });
}

void* StateImage::copy_of(const void* live, size_t bytes) {
  void* copy = nullptr;
  each_kept([&](const StateRecord& r, size_t offset) {
    if (r.live == live && r.bytes == bytes) copy = block_ + offset;
    return copy == nullptr;
  });
  // Asking for a record the image does not keep is a fault of the caller.
  if (copy == nullptr) std::abort();
  return copy;
}

}  // namespace kl
