/*
 * Scope objects that keep the shared nesting record and the status words: each constructor changes
 * the state and its destructor undoes that, so they must end in the reverse order of their start.
 */
#include "runtime/call_nesting.h"

#include <cstring>

#include "runtime/frame.h"
#include "runtime/options.h"

namespace kl {

CallNesting call_nesting;

ExportUnderWay::ExportUnderWay(const char* export_name) noexcept {
  // The depth is tested before it is raised, so a nested export leaves the outer name standing.
  if (call_nesting.depth++ == 0) call_nesting.outer_export = export_name;
}

ExportUnderWay::~ExportUnderWay() {
  if (--call_nesting.depth == 0) call_nesting.outer_export = nullptr;
}

UserEntryCall::UserEntryCall(UserEntryKind kind) noexcept
    : kept_entry_(call_nesting.entry),
      kept_status_(status_code),
      kept_error_number_(error_number),
      kept_error_value_(error_value) {
  std::memcpy(kept_options_, option_flags, sizeof kept_options_);
  call_nesting.entry = kind;
}

UserEntryCall::~UserEntryCall() {
  call_nesting.entry = kept_entry_;
  status_code = kept_status_;
  error_number = kept_error_number_;
  error_value = kept_error_value_;
  std::memcpy(option_flags, kept_options_, sizeof kept_options_);
}

}  // namespace kl
