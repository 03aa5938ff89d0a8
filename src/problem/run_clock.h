// The clock of the current run and the stop test every engine polls: the
// simplex engines, the barrier, the crossover and the loops above them stop
// on the same interrupt and the same time limit.
#ifndef KLSOL_PROBLEM_RUN_CLOCK_H
#define KLSOL_PROBLEM_RUN_CLOCK_H

#include <cstdint>

namespace kl {

// Start of the timed period that MAXTIM and the log's seconds count from,
// in hundredths of a second of the platform clock (start_clock sets it).
extern int32_t clock_start;

// 1 when the run must stop: a pending interrupt (read and cleared), or the
// time limit MAXTIM has passed; else 0.
int32_t check_stop_request();

// Records the start of the timed period (option r of the LP driver marks
// it with problem flag 0x2000; this routine leaves the flags alone).
void start_clock();
// Whole seconds since start_clock.
int32_t elapsed_seconds();

}  // namespace kl

#endif
