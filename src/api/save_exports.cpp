// The save file: saving and restoring the whole state of the problem.
#include "api/export_frame.h"
#include "api/session/save_file.h"
#include "klsol32.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/problem_name.h"

namespace {

constexpr const char* kRestoreRoutine = "restore ";

}  // namespace

extern "C" {

KLAPI int32_t KLSAVE(void) {
  return kl::run_export(__func__, [] { kl::save_state(); });
}

// A name restores that problem's save file; a null or empty name keeps the
// current problem name. A refused restore keeps the name it found.
KLAPI int32_t KLRESTORE(const char* name) {
  return kl::run_export(__func__, [&] {
    const kl::ProblemName before = kl::problem_name;
    if (name != nullptr && name[0] != '\0' && !kl::set_problem_name(name)) {
      kl::report_error(kl::MSG_NAME_TOO_LONG, kl::kProblemNameMax, kRestoreRoutine);
      return;
    }
    kl::restore_state();
    if (kl::status_code != 0) kl::problem_name = before;
  });
}

}  // extern "C"
