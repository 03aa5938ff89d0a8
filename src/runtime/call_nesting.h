// Calls that reach the library again from inside itself. The library calls
// the host's user entries in the middle of an operation, and a user entry
// may call the exports back. The frame counts the exports under way and
// knows which kind of user entry is running, so that it can refuse the calls
// that would change or free the state under the operation that is running.
#ifndef KLSOL_RUNTIME_CALL_NESTING_H
#define KLSOL_RUNTIME_CALL_NESTING_H

#include <cstdint>

namespace kl {

// The kind of user entry that is running.
enum UserEntryKind : int32_t {
  // No user function is running.
  USER_ENTRY_NONE = 0,
  // The output and console-input entries: called from anywhere, in the
  // middle of any step, so they may read controls and attributes only.
  USER_ENTRY_OUTPUT = 1,
  // The simplex, barrier and search log entries: called between
  // iterations, so they may also query the problem and its solution.
  USER_ENTRY_LOG = 2,
  // The global search's node and cut-manager entries: they may also work on
  // the search's cuts, bounds and nodes.
  USER_ENTRY_SEARCH = 3,
};

struct CallNesting {
  // Exports under way: 0 between the host's calls, 1 inside one, more while
  // a user entry has called back in.
  int32_t depth = 0;
  // Name of the export the host called, while depth > 0.
  const char* outer_export = nullptr;
  // The innermost user entry running (USER_ENTRY_NONE outside any).
  UserEntryKind entry = USER_ENTRY_NONE;
};
extern CallNesting call_nesting;

// Held by the frame for the duration of one export.
class ExportUnderWay {
 public:
  explicit ExportUnderWay(const char* export_name) noexcept;
  ~ExportUnderWay();
  ExportUnderWay(const ExportUnderWay&) = delete;
  ExportUnderWay& operator=(const ExportUnderWay&) = delete;
};

// Held around each call of a user function. Marks its kind, and keeps the
// status words and option letters of the operation that called it: the
// exports the function calls set their own, and the operation goes on with
// its own afterwards.
class UserEntryCall {
 public:
  explicit UserEntryCall(UserEntryKind kind) noexcept;
  ~UserEntryCall();
  UserEntryCall(const UserEntryCall&) = delete;
  UserEntryCall& operator=(const UserEntryCall&) = delete;

 private:
  UserEntryKind kept_entry_;
  int32_t kept_status_;
  int32_t kept_error_number_;
  int32_t kept_error_value_;
  uint8_t kept_options_[26];
};

}  // namespace kl

#endif
