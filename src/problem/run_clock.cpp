#include "problem/run_clock.h"

#include <cstdlib>

#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/platform.h"

namespace kl {

int32_t clock_start = 0;

int32_t check_stop_request() {
  int32_t stop = poll_interrupt();
  const int32_t limit = icv(ic::MAXTIM);
  // A negative limit stops in any case; a positive one only once the
  // search has an integer solution to report.
  if (stop == 0 && limit != 0) {
    if (elapsed_seconds() >= std::abs(limit) && (limit < 0 || integer_solution_count > 0)) stop = 1;
  }
  return stop;
}

void start_clock() { clock_start = clock_hundredths(); }

int32_t elapsed_seconds() { return (clock_hundredths() - clock_start) / 100; }

}  // namespace kl
