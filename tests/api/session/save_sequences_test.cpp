// Generated sequences of state changes (tests/support/save_sequences.h),
// each step saved, restored in a fresh library and carried on from the
// restored state; for some seeds one step is restored in a new process,
// which carries the sequence on to its end. The restore must be accepted,
// every query must read back the same, and the end must be the end of the
// run that was never interrupted.
//
// The fixed seeds run with the other unit tests. A long round is run by
// hand:
//   KLSOL_SAVE_SEQUENCES=5000 build/bin/klsol_tests --gtest_filter=SaveSequences.LongRound
// with KLSOL_SAVE_FIRST_SEED (default 1), KLSOL_SAVE_LONGEST (the most steps
// after the load, default 7) and KLSOL_SAVE_TIMED=1 (searches stopped by
// their time limit) as further choices.
// It reports every failing seed and the figures of the round.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/save_sequences.h"
#include "support/temp_dir.h"

namespace {

using klsave::Outcome;
using klsave::Sequence;
using klsave::State;

struct Figures {
  int sequences = 0;
  int steps = 0;
  int round_trips = 0;
  int new_processes = 0;
  int failed_sequences = 0;
};

struct RoundOptions {
  int longest = 7;
  bool timed = false;
};

std::string probe_path() {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path() / "klsol_save_probe").string();
}

// What the probe wrote: its restore's status word, the state and the outcome.
struct ProbeResult {
  int32_t restored = -1;
  State state;
  Outcome outcome;
  bool finished = false;
};

ProbeResult read_probe(const std::string& path) {
  ProbeResult r;
  std::ifstream in(path, std::ios::binary);
  std::string label, value;
  while (std::getline(in, label) && std::getline(in, value)) {
    if (label == "restore") {
      r.restored = std::atoi(value.c_str());
    } else if (label == "outcome") {
      r.outcome = klsave::parse_outcome(value);
      r.finished = true;
    } else {
      r.state.emplace_back(label, value);
    }
  }
  return r;
}

// Runs sequence s with a round trip after every step (up to step
// `handover`, which a new process restores and carries on instead when it
// is set). Returns a description of every fault, empty when there is none.
std::string check_sequence(const Sequence& s, const RoundOptions& options, int handover, const std::string& dir,
                           Figures& figures) {
  std::filesystem::create_directories(dir + "/straight");
  std::filesystem::create_directories(dir + "/saved");
  const Outcome expected = klsave::uninterrupted_run(s, dir + "/straight/p");
  const std::string stem = dir + "/saved/p";
  std::string faults;
  const auto fault = [&](size_t k, const std::string& what) {
    faults += "  after step " + std::to_string(k) + " (" + klsave::op_name(s.steps[k].op) + "): " + what + "\n";
  };
  klsave::start_library();
  ++figures.sequences;
  for (size_t k = 0; k < s.steps.size(); ++k) {
    klsave::apply(s, s.steps[k], stem);
    ++figures.steps;
    // A load that failed leaves no problem to save.
    if (KLSAVE() != 0) {
      if (klsave::int_attribute(KLIA_NROW) + klsave::int_attribute(KLIA_NCOLS) > 0)
        fault(k, "the save failed\n" + klsave::output_tail());
      continue;
    }
    const State before = klsave::read_state();
    ++figures.round_trips;
    if (static_cast<int>(k) == handover) {
      ++figures.new_processes;
      klsave::stop_library();
      const std::string out = dir + "/probe.txt";
      const std::string command = "'" + probe_path() + "' " + std::to_string(s.seed) + " " +
                                  std::to_string(options.longest) + " " + (options.timed ? "1" : "0") + " " +
                                  std::to_string(k) + " '" + stem + "' '" + out + "' > /dev/null 2>&1";
      const int status = std::system(command.c_str());
      const ProbeResult r = read_probe(out);
      if (r.restored != 0) {
        fault(k, "a new process refused the file (status " + std::to_string(r.restored) + ", exit " +
                     std::to_string(status) + ")");
      } else if (r.state != before) {
        fault(k, "a new process reads back another state:\n" + klsave::state_differences(before, r.state));
      } else if (!r.finished || !klsave::same_outcome(expected, r.outcome)) {
        fault(k, "carried on in a new process it ends with " + klsave::describe(r.outcome) + ", not " +
                     klsave::describe(expected));
      }
      return faults;
    }
    klsave::stop_library();
    klsave::start_library();
    const int32_t restored = KLRESTORE(stem.c_str());
    if (restored != 0) {
      fault(k, "the restore was refused (status " + std::to_string(restored) + ")\n" + klsave::output_tail());
      klsave::stop_library();
      return faults;
    }
    const State after = klsave::read_state();
    if (after != before)
      fault(k, "the restored state reads back otherwise:\n" + klsave::state_differences(before, after));
  }
  const Outcome got = klsave::finish(s);
  klsave::stop_library();
  if (!klsave::same_outcome(expected, got))
    faults += "  carried on through the restores it ends with " + klsave::describe(got) + ", not " +
              klsave::describe(expected) + "\n";
  return faults;
}

// The step a new process takes over for sequence s, or -1: one sequence in
// `every`.
int handover_step(const Sequence& s, int every) {
  if (every <= 0 || s.seed % static_cast<uint64_t>(every) != 0) return -1;
  return static_cast<int>(s.seed / static_cast<uint64_t>(every) % s.steps.size());
}

// check_sequence in a child process, so that a sequence that crashes the
// library is reported with its seed and the round goes on.
std::string check_in_a_child(const Sequence& s, const RoundOptions& options, int handover, const std::string& dir,
                             Figures& figures) {
  const kltest::ChildReport child = kltest::run_in_child([&] {
    Figures mine;
    const std::string faults = check_sequence(s, options, handover, dir, mine);
    return std::to_string(mine.steps) + " " + std::to_string(mine.round_trips) + " " +
           std::to_string(mine.new_processes) + "\n" + faults;
  });
  if (!child.started) return "  no child process\n";
  const std::string& report = child.text;
  ++figures.sequences;
  int steps = 0, round_trips = 0, new_processes = 0;
  if (std::sscanf(report.c_str(), "%d %d %d", &steps, &round_trips, &new_processes) == 3) {
    figures.steps += steps;
    figures.round_trips += round_trips;
    figures.new_processes += new_processes;
  }
  if (child.crashed) return "  the run ended by signal " + std::to_string(child.signal) + "\n";
  // A child that ran the sequence always sends its figures' line.
  const size_t line_end = report.find('\n');
  return line_end == std::string::npos ? "  the child process reported nothing\n" : report.substr(line_end + 1);
}

// Runs the sequences of seeds first..first+count-1; fails the test with the
// description of every sequence that showed a fault.
void run_round(uint64_t first, int count, const RoundOptions& options, int new_process_every, bool in_children,
               Figures& figures) {
  for (uint64_t seed = first; seed < first + static_cast<uint64_t>(count); ++seed) {
    const Sequence s = klsave::make_sequence(seed, options.longest, options.timed);
    kltest::TempDir dir;
    const int handover = handover_step(s, new_process_every);
    const std::string faults = in_children ? check_in_a_child(s, options, handover, dir.path(), figures)
                                           : check_sequence(s, options, handover, dir.path(), figures);
    if (!faults.empty()) {
      ++figures.failed_sequences;
      ADD_FAILURE() << klsave::describe(s) << "\n" << faults;
    }
  }
}

class SaveSequences : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(probe_path())) << "the probe program is not built: " << probe_path();
  }
};

// The fixed seeds of every run, the sanitizer build's included: a few
// hundred round trips, four of them in a new process.
TEST_F(SaveSequences, EveryStepRestoresAndCarriesOnToTheSameEnd) {
  Figures figures;
  run_round(1, 40, RoundOptions{}, 10, false, figures);
  EXPECT_EQ(figures.failed_sequences, 0);
  EXPECT_EQ(figures.new_processes, 4);
}

// Sequences of the long rounds that found a fault, with the length they
// were made with:
// - 102311 ends a search (KLINIGLOBAL) after an LP stopped by its
//   iteration limit had presolved the problem anew: the search's node
//   bounds were applied through the entity arrays of that presolve, which
//   hold the original's column numbers, past the ends of the presolved
//   arrays (a write past a block, which ended the run).
// - 200466 solves the LP after a search had added cut rows to the problem
//   as loaded: presolve took the cut rows for model rows and left a form of
//   two rows with a cut-row count of three, which the restore refused and
//   from which KLINIGLOBAL took away more rows than there were.
TEST_F(SaveSequences, SequencesThatFoundFaults) {
  struct Case {
    uint64_t seed;
    int longest;
  };
  for (const Case c : {Case{102311, 12}, Case{200466, 12}}) {
    Figures figures;
    RoundOptions options;
    options.longest = c.longest;
    run_round(c.seed, 1, options, 0, false, figures);
    EXPECT_EQ(figures.failed_sequences, 0) << "seed " << c.seed;
  }
}

// More fixed seeds, longer sequences, for the Release build only (listed
// with the slow tests).
TEST_F(SaveSequences, MoreSeedsRestoreAndCarryOnToTheSameEnd) {
  Figures figures;
  RoundOptions options;
  options.longest = 10;
  run_round(1001, 120, options, 15, false, figures);
  EXPECT_EQ(figures.failed_sequences, 0);
  // One handover in fifteen seeds, where the step left a problem to save.
  EXPECT_GE(figures.new_processes, 6);
}

// The long round, when asked for by the environment; with nothing asked it
// runs the one sequence of the fixed seeds with a timed search.
TEST_F(SaveSequences, LongRound) {
  const char* asked = std::getenv("KLSOL_SAVE_SEQUENCES");
  const char* first = std::getenv("KLSOL_SAVE_FIRST_SEED");
  const char* timed = std::getenv("KLSOL_SAVE_TIMED");
  const char* longest = std::getenv("KLSOL_SAVE_LONGEST");
  RoundOptions options;
  if (longest != nullptr && std::atoi(longest) >= 2) options.longest = std::atoi(longest);
  options.timed = asked == nullptr || (timed != nullptr && std::atoi(timed) != 0);
  const int count = asked != nullptr ? std::atoi(asked) : 1;
  const uint64_t start = first != nullptr ? std::strtoull(first, nullptr, 10) : asked != nullptr ? 1 : 250;
  Figures figures;
  run_round(start, count, options, 25, asked != nullptr, figures);
  std::printf("save sequences: %d sequences, %d steps, %d round trips (%d in a new process), %d failed\n",
              figures.sequences, figures.steps, figures.round_trips, figures.new_processes, figures.failed_sequences);
  EXPECT_EQ(figures.failed_sequences, 0);
}

}  // namespace
