// Runs one solve of the table in tests/support/solve_orders.h in a process
// of its own, which has solved nothing before, and writes what a caller
// reads after the start-up and after the solve, for the test to compare
// with the same solve made after others in one process.
//
//   klsol_order_probe JOB PATH OUT
//
// JOB is the index of the solve in the table, PATH the copy of its problem
// file to load, OUT the file the outcome goes to. Exit code 0 when it was
// written, 2 on bad arguments or a library that does not start.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/solve_orders.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s JOB PATH OUT\n", argv[0]);
    return 2;
  }
  const int job = std::atoi(argv[1]);
  if (job < 0 || job >= static_cast<int>(klorder::jobs().size()) || !klorder::start_library()) return 2;
  const std::string start = klorder::started();
  const std::string outcome = start + klorder::solve(klorder::jobs()[static_cast<size_t>(job)], argv[2]);
  KLFREEXO();
  std::ofstream(argv[3], std::ios::binary) << outcome;
  return 0;
}
