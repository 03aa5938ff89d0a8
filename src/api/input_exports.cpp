// Problem input from a file.
#include "api/export_frame.h"
#include "runtime/problem_name.h"
#include "files/problem_input.h"
#include "klsol32.h"
#include "runtime/messages.h"

namespace {

// Reads the named problem, reporting a name that input_problem_named refuses as too long.
constexpr const char* kInputRoutine = "input   ";

}  // namespace

extern "C" {

KLAPI int32_t KLINPUT(const char* name) {
  return kl::run_export(__func__, [&] {
    // A null name must be turned away before input_problem_named sees it; refuse_null_name sets
    // the error number callers test.
    if (name == nullptr) {
      kl::refuse_null_name(kInputRoutine);
      return;
    }
    kl::begin_body();
    if (!kl::input_problem_named(name)) kl::report_error(kl::MSG_NAME_TOO_LONG, kl::kProblemNameMax, kInputRoutine);
  });
}

}  // extern "C"
