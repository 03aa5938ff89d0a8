// The frame's reports: the error report, a call that failed, and the
// end-of-call step. They print through the message system and the sink,
// which read the frame's words, so they are kept apart from those words.
#include "runtime/frame.h"

#include <cstring>

#include "runtime/messages.h"
#include "runtime/platform.h"
#include "runtime/sink.h"

namespace kl {

void report_error(int32_t n, int32_t value, const char* routine_name) {
  error_number = n;
  error_value = value;
  status_code = STATUS_REPORTED;
  begin_message(n);
  insert_message_chars(routine_name, static_cast<int32_t>(std::strlen(routine_name)));
  insert_message_int(value);
  emit_message();
}

void report_plain_error(int32_t n) {
  begin_message(n);
  emit_message();
  status_code = STATUS_REPORTED;
}

void report_call_failure(int32_t n, const char* export_name, const char* reason) noexcept {
  error_number = n;
  error_value = 0;
  status_code = STATUS_REPORTED;
  try {
    // The body may have stopped in the middle of a message of its own.
    discard_message_line();
    begin_message(n);
    insert_message_string(export_name);
    if (reason != nullptr) insert_message_string(reason);
    emit_message();
    end_of_call();
  } catch (...) {
    // With no memory left even for the message, the status word still says it.
  }
  error_number = n;
  status_code = STATUS_REPORTED;
}

void end_of_call() {
  write_to_sink(nullptr, 0, SINK_END_OF_CALL);
  clear_fpu_flags();
}

}  // namespace kl
