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
constinit StateRecord records[kMaxRecords] = {};
constinit int record_count = 0;
constinit StateHook hooks[kMaxHooks] = {};
constinit int hook_count = 0;
// A registration beyond the tables or a record registered twice: the
// layout cannot be trusted.
constinit bool registry_fault = false;

StateEvent event_of(StateStep step) {
  if (step < StateStep::kStartedProblemState) return StateEvent::kStartup;
  if (step == StateStep::kStartedProblemState) return StateEvent::kStarted;
  return StateEvent::kShutdown;
}

size_t aligned(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

}  // namespace

StateRegistration::StateRegistration(std::initializer_list<StateRecord> new_records,
                                     std::initializer_list<StateHook> new_hooks) {
  for (const StateRecord& record : new_records) {
    const bool known = std::any_of(records, records + record_count, [&](const StateRecord& r) { return r.id == record.id; });
    if (known || record_count == kMaxRecords || record.alignment > alignof(std::max_align_t)) {
      registry_fault = true;
      continue;
    }
    // Kept sorted by id: the walks follow the file's record order.
    StateRecord* at = std::upper_bound(records, records + record_count, record,
                                       [](const StateRecord& a, const StateRecord& b) { return a.id < b.id; });
    std::move_backward(at, records + record_count, records + record_count + 1);
    *at = record;
    ++record_count;
  }
  for (const StateHook& hook : new_hooks) {
    if (hook_count == kMaxHooks) {
      registry_fault = true;
      continue;
    }
    StateHook* at = std::upper_bound(hooks, hooks + hook_count, hook,
                                     [](const StateHook& a, const StateHook& b) { return a.step < b.step; });
    std::move_backward(at, hooks + hook_count, hooks + hook_count + 1);
    *at = hook;
    ++hook_count;
  }
}

void run_state_event(StateEvent event) {
  for (int k = 0; k < hook_count; ++k)
    if (event_of(hooks[k].step) == event) hooks[k].run();
}

bool state_registry_complete() {
  if (registry_fault || record_count != kStateRecordCount) return false;
  for (int k = 0; k < record_count; ++k)
    if (static_cast<int32_t>(records[k].id) != k + 1) return false;
  return true;
}

StateImage::StateImage(uint32_t keeper) : keeper_(keeper) {
  for (int k = 0; k < record_count; ++k) {
    if ((records[k].keepers & keeper_) == 0) continue;
    bytes_ = aligned(bytes_, records[k].alignment) + records[k].bytes;
  }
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
  size_t offset = 0;
  for (int k = 0; k < record_count; ++k) {
    const StateRecord& r = records[k];
    if ((r.keepers & keeper_) == 0) continue;
    offset = aligned(offset, r.alignment);
    std::memcpy(block_ + offset, r.live, r.bytes);
    offset += r.bytes;
  }
}

void StateImage::commit() const {
  size_t offset = 0;
  for (int k = 0; k < record_count; ++k) {
    const StateRecord& r = records[k];
    if ((r.keepers & keeper_) == 0) continue;
    offset = aligned(offset, r.alignment);
    std::memcpy(r.live, block_ + offset, r.bytes);
    offset += r.bytes;
  }
}

void StateImage::walk(FieldVisitor& visitor) {
  size_t offset = 0;
  for (int k = 0; k < record_count; ++k) {
    const StateRecord& r = records[k];
    if ((r.keepers & keeper_) == 0) continue;
    offset = aligned(offset, r.alignment);
    r.walk(visitor, block_ + offset);
    offset += r.bytes;
  }
}

void* StateImage::copy_of(const void* live, size_t bytes) {
  size_t offset = 0;
  for (int k = 0; k < record_count; ++k) {
    const StateRecord& r = records[k];
    if ((r.keepers & keeper_) == 0) continue;
    offset = aligned(offset, r.alignment);
    if (r.live == live && r.bytes == bytes) return block_ + offset;
    offset += r.bytes;
  }
  // Asking for a record the image does not keep is a fault of the caller.
  std::abort();
}

}  // namespace kl
