// The call frame's words. This file calls nothing: the message system, the
// sink and the user-entry calls read and set the words, and the reports,
// which print through the message system, are in frame_reports.cpp.
#include "runtime/frame.h"

namespace kl {

int32_t status_code = 0;
int32_t error_number = 0;
int32_t error_value = 0;
bool library_initialised = false;

void begin_body() {
  status_code = STATUS_OK;
  error_number = 0;
}

}  // namespace kl
