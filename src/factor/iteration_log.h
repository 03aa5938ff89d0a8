// The iteration log of the simplex engines. It sits with the factor, below
// the engines, because postsolve ends a final run with the same line. The
// stop test the engines poll is the run's, in problem/run_clock.h.
#ifndef KLSOL_FACTOR_ITERATION_LOG_H
#define KLSOL_FACTOR_ITERATION_LOG_H

#include <cstdint>

#include "problem/run_clock.h"

namespace kl {

// ITRLOG values that print no periodic line, only the forced ones.
inline constexpr int32_t kQuietIterationLog = 6318472;

// Lines printed since the last header; the LP driver sets it to 0 at the
// start of every call.
extern int32_t log_line_counter;

// A header line (message header_message) before the first log line and
// after every ITRHDG lines; counts the line about to be printed.
void count_log_line(int32_t header_message);

// The pivot as a log line shows it: the entering position negative when it
// enters falling, the leaving one negative when it leaves at its upper bound.
struct LoggedPivot {
  int32_t entering;
  int32_t leaving;
};
LoggedPivot logged_pivot();

// Prints the log line of the current iteration when force is 1 or itcnt is
// a multiple of |ITRLOG| (with a header before the first line and after
// every ITRHDG lines) and hands it to the iteration-log callback. Returns
// the callback's stop request (0 none).
int32_t iteration_log(int32_t force);

}  // namespace kl

#endif
