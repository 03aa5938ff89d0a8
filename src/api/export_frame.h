// The frame every export runs its body in.
#ifndef KLSOL_API_EXPORT_FRAME_H
#define KLSOL_API_EXPORT_FRAME_H

#include <cstdint>
#include <exception>
#include <new>

#include "runtime/options.h"
#include "klsol/message_ids.h"
#include "runtime/call_nesting.h"
#include "runtime/frame.h"

namespace kl {

// Exports that need the library started return 8 before KLINITLZ (and after
// KLFREEXO) instead of running on zeroed state.
inline bool refused_before_start() {
  if (library_initialised) return false;
  status_code = STATUS_FATAL;
  return true;
}

// A null name or name buffer given to the problem-name exports: no body
// runs, and the call is refused with error number MSG_BAD_FILE_MODE, as
// callers test it, after a message that names the null argument.
inline void refuse_null_name(const char* routine_name) {
  report_error(MSG_NULL_ARGUMENT, 1, routine_name);
  error_number = MSG_BAD_FILE_MODE;
  error_value = 0;
}

// A body that threw: the report, and the option letters of the call are
// cleared as its normal end would have.
inline void abandon_call(int32_t n, const char* export_name, const char* reason) noexcept {
  report_call_failure(n, export_name, reason);
  clear_option_letters();
}

// A call made by a user function while the library is inside another
// export: false when none is under way or when that kind of user entry may
// make the call; otherwise MSG_CALL_WHILE_UNDER_WAY naming both exports,
// STATUS_REPORTED, and true (the call is refused and changes nothing).
bool refused_while_under_way(const char* export_name) noexcept;
// True when the table of exports a user function may call is in name order.
bool nested_export_table_sorted();

// Runs body (which returns the export's result) so that nothing it throws
// crosses the C boundary: an allocation failure is MSG_CALL_NO_MEMORY,
// anything else MSG_CALL_FAILED, both naming the export; the export then
// returns 32. A call refused by refused_while_under_way runs no body and
// returns 32.
template <class Body>
int32_t guard_export(const char* export_name, Body&& body) noexcept {
  if (refused_while_under_way(export_name)) return status_code;
  const ExportUnderWay under_way(export_name);
  try {
    return body();
  } catch (const std::bad_alloc&) {
    abandon_call(MSG_CALL_NO_MEMORY, export_name, nullptr);
  } catch (const std::exception& e) {
    abandon_call(MSG_CALL_FAILED, export_name, e.what());
  } catch (...) {
    abandon_call(MSG_CALL_FAILED, export_name, "unknown exception");
  }
  return status_code;
}

// The plain export: refused before start-up, else the body (which leaves its
// outcome in status_code) under guard_export; returns status_code.
template <class Body>
int32_t run_export(const char* export_name, Body&& body) noexcept {
  if (refused_before_start()) return status_code;
  return guard_export(export_name, [&]() -> int32_t {
    body();
    return status_code;
  });
}

// The same for exports whose body returns the export's result itself.
template <class Body>
int32_t run_export_returning(const char* export_name, Body&& body) noexcept {
  if (refused_before_start()) return status_code;
  return guard_export(export_name, body);
}

}  // namespace kl

#endif
