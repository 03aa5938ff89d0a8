// Generated stop-edit-solve sequences (tests/support/stopped_edit_sequences.h)
// on small generated problems: an optimisation stopped part-way, edits of
// every kind, then the optimisation to the end, in one session, must end as
// a fresh load given the same edits does.
//
// The fixed seeds run with the other unit tests. A long round is run by
// hand:
//   KLSOL_STOPPED_EDITS=5000 build/bin/klsol_tests --gtest_filter=StoppedEditSequences.LongRound
// with KLSOL_STOPPED_EDITS_FIRST_SEED (default 1) and
// KLSOL_STOPPED_EDITS_TIMED=1 (stops by the time limit too, a second each)
// as further choices. It reports every failing seed and the figures of the
// round.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/stopped_edit_sequences.h"
#include "support/temp_dir.h"

namespace {

using klstop::EditKind;
using klstop::Figures;
using klstop::Limit;
using klstop::Sequence;

// The problem of a seed: mostly LPs, some with their coefficients spread
// over many magnitudes, and QPs.
kldiff::Instance problem_of(uint64_t seed) {
  kldiff::Random g(seed * 0x2f1b7a3dULL + 11);
  const int pick = g.between(0, 9);
  const kldiff::Kind kind = pick < 6 ? kldiff::Kind::lp : pick < 8 ? kldiff::Kind::qp : kldiff::Kind::scaled_lp;
  return kldiff::generate(kind, seed, kldiff::Size{8, 10});
}

// in_a_child: the sequence runs in a child process (the long round), so
// that a crash is counted and the round goes on.
std::string check(const kldiff::Instance& p, Sequence s, Figures& figures, bool in_a_child = false) {
  s.maximise = p.maximise;
  const kltest::TempDir dir;
  const std::string stem = dir.file("p");
  return klstop::check_sequence(s, [&] { return kldiff::load(p, stem.c_str()); }, figures, in_a_child);
}

void run_round(uint64_t first, int count, bool timed, Figures& figures, bool in_children = false) {
  for (uint64_t seed = first; seed < first + static_cast<uint64_t>(count); ++seed) {
    const kldiff::Instance p = problem_of(seed);
    const Sequence s = klstop::make_sequence(seed, !p.quadratic.empty(), timed, true);
    const std::string fault = check(p, s, figures, in_children);
    if (!fault.empty()) ADD_FAILURE() << klstop::describe(s) << "\n  " << kldiff::describe(p) << "  " << fault;
  }
}

// The fixed seeds of every run, the sanitizer build's included.
TEST(StoppedEditSequences, EditsAfterAStoppedSolveEndAsOnAFreshLoad) {
  Figures figures;
  run_round(1, 80, false, figures);
  EXPECT_EQ(figures.crashes, 0);
  EXPECT_EQ(figures.mismatches, 0);
  // The seeds leave problems presolved for the edits, and reach optima to
  // compare, not only verdicts.
  EXPECT_GE(figures.presolved, 20);
  EXPECT_GE(figures.optimal, 20);
}

// A problem whose LP presolve reduces but does not solve: two columns fixed
// by their bounds leave two rows and three columns to the dual.
kldiff::Instance presolvable_lp() {
  kldiff::Instance p;
  p.row_types = "LLG";
  p.rhs = {10, 8, 2};
  p.ranges = {0, 0, 0};
  p.columns = {{{0, 1}, {1, 2}, {2, 1}}, {{0, 3}, {1, 1}}, {{0, 1}, {2, 1}}, {{1, 1}, {2, 2}}, {{0, 2}, {1, 1}}};
  p.cost = {-3, -2, -4, 1, -1};
  p.lower = {0, 0, 0, 1, 0};
  p.upper = {4, 5, 6, 1, 0};
  return p;
}

// Each kind of edit after a dual run stopped at its first iteration, with
// the problem still presolved: an edit made to the presolved form was lost
// at the final postsolve, and one that crossed a column's bounds beside a
// change of cost (which frees the factor) had postsolve ask the freed
// factor for the duals. A value read and written back changed the problem
// while the reads answered in presolve's numbering.
TEST(StoppedEditSequences, EveryKindOfEditAfterAStopHoldsInTheNextSolve) {
  const kldiff::Instance p = presolvable_lp();
  constexpr EditKind kKinds[] = {
      EditKind::kBounds,      EditKind::kObjective,    EditKind::kRhs,        EditKind::kRange,
      EditKind::kRowType,     EditKind::kColumnType,   EditKind::kCoefficient, EditKind::kCoefficients,
      EditKind::kAddRows,     EditKind::kAddColumns, EditKind::kDeleteRow,
      EditKind::kDeleteColumn, EditKind::kNames,       EditKind::kProtect,    EditKind::kRewrite};
  Figures figures;
  for (const EditKind kind : kKinds)
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      Sequence s;
      s.seed = seed;
      s.stop_method = "dl";
      s.limit = Limit::kIterations;
      s.amount = 1;
      s.edits = {{kind, seed}, {EditKind::kObjective, seed + 100}};
      s.final_method = "l";
      const std::string fault = check(p, s, figures);
      EXPECT_TRUE(fault.empty()) << klstop::describe(s) << "\n  " << fault;
    }
  // The first fault's sequence: column 1's lower bound raised above its
  // upper, and a new cost.
  Sequence crossed;
  crossed.stop_method = "dl";
  crossed.amount = 1;
  crossed.final_method = "l";
  crossed.edits = {klstop::bound_edit(1, 'L', 5.5), klstop::cost_edit(0, -1.0)};
  // In a child process: on a crash the test fails and the others run.
  const std::string fault = check(p, crossed, figures, true);
  EXPECT_TRUE(fault.empty()) << klstop::describe(crossed) << "\n  " << fault;
  EXPECT_EQ(figures.crashes, 0);
  // Every edit met the presolved form.
  EXPECT_EQ(figures.presolved, figures.sequences);
}

// The barrier stopped at its iteration limit without the crossover, with
// presolve on and off, the problem read there and a value rewritten, then
// each method to the end. The crossover's start the barrier kept in the
// presolved problem's positions was copied over the problem as loaded once
// postsolve had put it back: its status words then gave the reads and the
// next solve other scale factors and row types, another problem.
TEST(StoppedEditSequences, BarrierStoppedWithoutItsCrossover) {
  std::vector<kldiff::Instance> problems = {presolvable_lp()};
  for (uint64_t seed = 1; seed <= 4; ++seed)
    problems.push_back(kldiff::generate(kldiff::Kind::scaled_lp, seed, kldiff::Size{8, 10}));
  Figures figures;
  for (const kldiff::Instance& p : problems)
    for (const bool presolve : {true, false})
      for (int32_t amount = 1; amount <= 3; ++amount)
        for (const char* final_method : {"l", "dl", "pl", "bl"}) {
          Sequence s;
          s.seed = static_cast<uint64_t>(amount);
          s.presolve = presolve;
          s.stop_method = "bl";
          s.limit = Limit::kBarrierIterations;
          s.amount = amount;
          s.crossover = false;
          s.query_after_stop = true;
          s.edits = {{EditKind::kRewrite, s.seed}};
          s.final_method = final_method;
          const std::string fault = check(p, s, figures);
          EXPECT_TRUE(fault.empty()) << klstop::describe(s) << "\n  " << kldiff::describe(p) << "  " << fault;
        }
  EXPECT_EQ(figures.crashes, 0);
}

// A stop by the time limit, which waits a second in the log entry (the
// interrupts of the generated sequences stop at the same tests; the long
// round times every method).
TEST(StoppedEditSequences, EditsAfterATimedStop) {
  Figures figures;
  Sequence s;
  s.seed = 1;
  s.stop_method = "dl";
  s.limit = Limit::kTime;
  s.amount = 1;
  s.edits = {{EditKind::kObjective, 3}, {EditKind::kBounds, 5}};
  s.final_method = "l";
  const std::string fault = check(presolvable_lp(), s, figures);
  EXPECT_TRUE(fault.empty()) << klstop::describe(s) << "\n  " << fault;
  EXPECT_EQ(figures.presolved, 1);
}

// The long round, when asked for by the environment.
TEST(StoppedEditSequences, LongRound) {
  const char* asked = std::getenv("KLSOL_STOPPED_EDITS");
  if (asked == nullptr) GTEST_SKIP() << "KLSOL_STOPPED_EDITS=<sequences> runs the long round";
  const char* first = std::getenv("KLSOL_STOPPED_EDITS_FIRST_SEED");
  const char* timed = std::getenv("KLSOL_STOPPED_EDITS_TIMED");
  const uint64_t start = first != nullptr ? std::strtoull(first, nullptr, 10) : 1;
  Figures figures;
  const auto began = std::chrono::steady_clock::now();
  run_round(start, std::atoi(asked), timed != nullptr && std::atoi(timed) != 0, figures, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s", figures.shared_faults.c_str());
  std::printf(
      "stopped edit sequences: %d sequences (%d stopped, %d of them presolved), %d crashes, %d hangs, %d mismatches, "
      "%d ended optimal (%d with both vectors off the rows by rounding), %.1f s\n",
      figures.sequences, figures.stopped, figures.presolved, figures.crashes, figures.hangs, figures.mismatches, figures.optimal,
      figures.shared, seconds);
  EXPECT_EQ(figures.crashes + figures.hangs + figures.mismatches, 0);
}

}  // namespace
