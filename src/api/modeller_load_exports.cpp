// The modeller's binary problem load export.
#include "api/export_frame.h"
#include "console/vornin_command.h"
#include "klsol32.h"
#include "runtime/frame.h"
#include "runtime/problem_name.h"

extern "C" {

KLAPI int32_t KLVORNIN(const char* name) {
  return kl::run_export(__func__, [&] {
    kl::begin_body();
    // A null or empty name skips set_problem_name and keeps the name already held; only a refused
    // non-empty name returns early, before vornin_command has run.
    if (name != nullptr && name[0] != '\0' && !kl::set_problem_name(name)) {
      kl::report_error(kl::MSG_NAME_TOO_LONG, kl::kProblemNameMax, kl::routine::kSetprob);
      return;
    }
    kl::vornin_command();
  });
}

}  // extern "C"
