// Generated stop-edit-solve sequences (tests/support/stopped_edit_sequences.h)
// on Netlib LPs and a few QPs: an optimisation stopped part-way, edits of
// every kind, then the optimisation to the end, in one session, must end as
// a fresh load of the file given the same edits does.
//
// A few seeds per problem run with the other data tests. A long round is
// run by hand:
//   KLSOL_STOPPED_EDITS_DATA=100 build/bin/klsol_data_tests --gtest_filter='*StoppedEdits*LongRound*'
// runs that many seeds per problem (from KLSOL_STOPPED_EDITS_FIRST_SEED,
// default 1; KLSOL_STOPPED_EDITS_TIMED=1 adds stops by the time limit) and
// reports every failing seed and the figures of the round.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/stopped_edit_sequences.h"
#include "support/temp_dir.h"

namespace {

using klstop::Figures;
using klstop::Limit;
using klstop::Sequence;

// Small Netlib LPs whose solves take milliseconds, and QPs for the edits
// of the quadratic objective.
const std::vector<std::string>& problem_files() {
  static const std::vector<std::string> files = {
      "netlib/adlittle.mps", "netlib/afiro.mps",   "netlib/agg.mps",     "netlib/bandm.mps",
      "netlib/beaconfd.mps", "netlib/blend.mps",   "netlib/boeing2.mps", "netlib/bore3d.mps",
      "netlib/brandy.mps",   "netlib/degen2.mps",  "netlib/e226.mps",    "netlib/israel.mps",
      "netlib/kb2.mps",      "netlib/lotfi.mps",   "netlib/recipe.mps",  "netlib/sc105.mps",
      "netlib/sc205.mps",    "netlib/sc50a.mps",   "netlib/sc50b.mps",   "netlib/scagr7.mps",
      "netlib/share2b.mps",  "netlib/stocfor1.mps", "netlib/vtpbase.mps", "qp/qafiro.qps",
      "qp/qscagr7.qps",      "qp/hs118.qps"};
  return files;
}

bool quadratic_file(const std::string& file) { return file.rfind("qp/", 0) == 0; }

// Reads the file and names the problem after a file in the scratch
// directory, so that the work files go there and never beside the data.
// in_a_child: as klstop::check_sequence.
std::string check(const std::string& path, const std::string& stem, const Sequence& s, Figures& figures,
                  bool in_a_child = false) {
  return klstop::check_sequence(
      s,
      [&] {
        const int32_t status = KLINPUT(path.c_str());
        return status != 0 ? status : KLSETPROB(stem.c_str());
      },
      figures, in_a_child);
}

void run_round(const std::string& file, uint64_t first, int count, bool timed, Figures& figures,
               bool in_children = false) {
  const std::string path = kltest::data_file(file);
  ASSERT_FALSE(path.empty());
  const kltest::TempDir dir;
  for (uint64_t seed = first; seed < first + static_cast<uint64_t>(count); ++seed) {
    // The seed mixed with the problem, so that the problems see different
    // sequences.
    uint64_t mixed = seed;
    for (const char c : file) mixed = mixed * 1099511628211ULL + static_cast<unsigned char>(c);
    Sequence s = klstop::make_sequence(mixed, quadratic_file(file), timed, false);
    s.seed = seed;
    const std::string fault = check(path, dir.file("p"), s, figures, in_children);
    if (!fault.empty()) ADD_FAILURE() << file << ": " << klstop::describe(s) << "\n  " << fault;
  }
}

class StoppedEdits : public ::testing::TestWithParam<std::string> {};

// A few seeds per problem in every run of the data tests.
TEST_P(StoppedEdits, EditsAfterAStoppedSolveEndAsOnAFreshLoad) {
  KLTEST_REQUIRE_DATA(path, GetParam());
  Figures figures;
  run_round(GetParam(), 1, 3, false, figures);
  EXPECT_EQ(figures.crashes + figures.hangs + figures.mismatches, 0);
}

// The long round, when asked for by the environment.
TEST_P(StoppedEdits, LongRound) {
  const char* asked = std::getenv("KLSOL_STOPPED_EDITS_DATA");
  if (asked == nullptr) GTEST_SKIP() << "KLSOL_STOPPED_EDITS_DATA=<seeds per problem> runs the long round";
  KLTEST_REQUIRE_DATA(path, GetParam());
  const char* first = std::getenv("KLSOL_STOPPED_EDITS_FIRST_SEED");
  const char* timed = std::getenv("KLSOL_STOPPED_EDITS_TIMED");
  const uint64_t start = first != nullptr ? std::strtoull(first, nullptr, 10) : 1;
  Figures figures;
  const auto began = std::chrono::steady_clock::now();
  run_round(GetParam(), start, std::atoi(asked), timed != nullptr && std::atoi(timed) != 0, figures, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s", figures.shared_faults.c_str());
  std::printf(
      "%s: %d sequences (%d stopped, %d of them presolved), %d crashes, %d hangs, %d mismatches, %d ended optimal (%d with "
      "both vectors off the rows by rounding), %.1f s\n",
      GetParam().c_str(), figures.sequences, figures.stopped, figures.presolved, figures.crashes, figures.hangs, figures.mismatches,
      figures.optimal, figures.shared, seconds);
}

std::string file_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Data, StoppedEdits, ::testing::ValuesIn(problem_files()), file_test_name);

// The sequence the fault was first found with: e226 stopped by the dual at
// ten iterations, still presolved; column 1's lower bound raised to 0.5 and
// column 0's cost set to -1 (which freed the factor); the solve to the end
// had postsolve ask the freed factor for the duals, and the edits were made
// to the presolved form and lost at that postsolve. The edited problem has
// no feasible point; both runs must say so. In a child process: on a crash
// the test fails and the others run.
TEST(StoppedEditsE226, BoundAndCostChangedAfterAStoppedDualRun) {
  KLTEST_REQUIRE_DATA(path, "netlib/e226.mps");
  Sequence s;
  s.stop_method = "d";
  s.limit = Limit::kIterations;
  s.amount = 10;
  s.edits = {klstop::bound_edit(1, 'L', 0.5), klstop::cost_edit(0, -1.0)};
  s.final_method = "";
  const kltest::TempDir dir;
  Figures figures;
  const std::string fault = check(path, dir.file("e226"), s, figures, true);
  EXPECT_TRUE(fault.empty()) << fault;
  EXPECT_EQ(figures.presolved, 1);
  EXPECT_EQ(figures.optimal, 0);
}

}  // namespace
