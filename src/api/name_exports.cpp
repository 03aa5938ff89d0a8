// The problem name.
#include <cstring>

#include "api/export_frame.h"
#include "runtime/problem_name.h"
#include "klsol32.h"
#include "runtime/messages.h"

extern "C" {

KLAPI int32_t KLSETPROB(const char* name) {
  return kl::run_export(__func__, [&] {
    if (name == nullptr) {
      kl::refuse_null_name(kl::routine::kSetprob);
      return;
    }
    kl::begin_body();
    // An empty string does reach set_problem_name here, whereas KLVORNIN treats it as no name
    // given.
    if (!kl::set_problem_name(name)) kl::report_error(kl::MSG_NAME_TOO_LONG, kl::kProblemNameMax, kl::routine::kSetprob);
  });
}

KLAPI int32_t KLGETPROB(char* name) {
  return kl::run_export(__func__, [&] {
    if (name == nullptr) {
      kl::refuse_null_name(kl::routine::kGetprob);
      return;
    }
    kl::begin_body();
    const std::string stem = kl::get_problem_name();
    // The copy includes the terminating null, so the caller's buffer must hold stem.size() + 1
    // bytes: a stem of 8 characters writes 9.
    std::memcpy(name, stem.c_str(), stem.size() + 1);
  });
}

}  // extern "C"
