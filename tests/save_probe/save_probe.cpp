// Restores a save file of a generated sequence in a process of its own and
// carries the sequence on: the new process has none of the state of the
// one that saved. Writes what the query exports show after the restore and
// the outcome of the finishing solve, for the test to compare: "restore",
// its status word, then label and value lines, then "outcome" and its line.
//
//   klsol_save_probe SEED LONGEST TIMED STEP STEM OUT
//
// SEED, LONGEST and TIMED make the sequence; STEM.svf was saved after its
// step STEP. Exit code 0 when the restore was accepted, 1 when it was
// refused, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/save_sequences.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s SEED LONGEST TIMED STEP STEM OUT\n", argv[0]);
    return 2;
  }
  const klsave::Sequence s = klsave::make_sequence(std::strtoull(argv[1], nullptr, 10), std::atoi(argv[2]),
                                                   std::atoi(argv[3]) != 0);
  const size_t step = std::strtoul(argv[4], nullptr, 10);
  const std::string stem = argv[5];
  std::ofstream out(argv[6], std::ios::binary);
  if (!klsave::start_library()) return 2;
  const int32_t restored = KLRESTORE(stem.c_str());
  out << "restore\n" << restored << "\n";
  if (restored != 0) return 1;
  for (const auto& [label, value] : klsave::read_state()) out << label << "\n" << value << "\n";
  for (size_t k = step + 1; k < s.steps.size(); ++k) klsave::apply(s, s.steps[k], stem);
  out << "outcome\n" << klsave::outcome_line(klsave::finish(s)) << "\n";
  klsave::stop_library();
  return 0;
}
