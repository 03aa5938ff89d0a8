// The save file on real problems: Netlib LPs saved solved and saved
// presolved part-way, and MIPLIB searches saved after a few nodes, restored
// after another problem took their place, reach the optimum of a straight
// run (an LP restored solved without an iteration). Through the console
// program, every state a caller reaches is saved, restored in a new process
// and carried on to the end of the run that was never interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/store.h"
#include "support/data_dir.h"
#include "support/klsol_program.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

double double_attribute(int32_t n) {
  double v = 0.0;
  KLGETDPV(n, &v);
  return v;
}

bool close(double a, double b, double tolerance = 1e-9) {
  return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}
// The known integer optima are given to a few decimals.
constexpr double kKnownObjectiveTolerance = 1e-6;

class SaveFileData : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  kltest::TempDir dir_;
};

TEST_P(SaveFileData, NetlibLpRestoresSolvedAndPresolved) {
  KLTEST_REQUIRE_DATA(file, "netlib/" + GetParam() + ".mps");
  KLTEST_REQUIRE_DATA(other, "netlib/afiro.mps");
  const std::string stem = dir_.file(GetParam());
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
  const double optimum = double_attribute(KLDA_OBJVAL);
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(KLINPUT(other.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_ITCNT), 0);
  EXPECT_TRUE(close(double_attribute(KLDA_OBJVAL), optimum)) << double_attribute(KLDA_OBJVAL) << " " << optimum;

  // Stopped after a few iterations, still presolved.
  KLSETICV(KLIC_IFPRES, 1);
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  KLSETICV(KLIC_ITRLIM, 3);
  ASSERT_EQ(KLMINIM(""), 0);
  if ((kltest::int_attribute_value(1026) & kl::PF_PRESOLVED_LP) == 0) return;  // solved at once
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(KLINPUT(other.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  EXPECT_NE(kltest::int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  KLSETICV(KLIC_ITRLIM, 1000000);
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 1);
  EXPECT_TRUE(close(double_attribute(KLDA_OBJVAL), optimum)) << double_attribute(KLDA_OBJVAL) << " " << optimum;
}

INSTANTIATE_TEST_SUITE_P(Netlib, SaveFileData, ::testing::Values("adlittle", "sc205", "stocfor1", "israel", "degen2"),
                         kltest::problem_test_name);

class SaveFileSearch : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  kltest::TempDir dir_;
};

// Stops the search after 20 nodes, saves it, loads another problem,
// restores and continues: the known optimum. With presolve and cuts on, the
// file holds the original problem behind the presolved one with cut rows.
void continue_after_restore(const std::string& problem, const std::string& stem, bool presolve_and_cuts) {
  KLTEST_REQUIRE_DATA(file, "miplib3/" + problem + ".mps");
  KLTEST_REQUIRE_DATA(other, "netlib/afiro.mps");
  const std::map<std::string, double> known = kltest::known_objectives();
  ASSERT_EQ(known.count(problem), 1u);
  if (!presolve_and_cuts) {
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_CUTSTRAT, 0);
  }
  KLSETICV(KLIC_GPRINT, 0);
  KLSETICV(KLIC_MAXNOD, 20);
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  const int32_t stopped = kltest::int_attribute_value(KLIA_GLSTATUS);
  ASSERT_TRUE(stopped == 3 || stopped == 4) << stopped;
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(KLINPUT(other.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), stopped);
  KLSETICV(KLIC_MAXNOD, 100000000);
  ASSERT_EQ(KLGLOBAL(), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 6);
  EXPECT_TRUE(close(double_attribute(KLDA_DINTSL), known.at(problem), kKnownObjectiveTolerance))
      << double_attribute(KLDA_DINTSL) << " " << known.at(problem);
}

TEST_P(SaveFileSearch, StoppedSearchContinuesAfterRestore) {
  continue_after_restore(GetParam(), dir_.file(GetParam()), false);
}

// p0033 ends within 20 nodes once presolved and cut.
class SaveFilePresolvedSearch : public SaveFileSearch {};

TEST_P(SaveFilePresolvedSearch, StoppedSearchWithCutsContinuesAfterRestore) {
  continue_after_restore(GetParam(), dir_.file(GetParam()), true);
}

INSTANTIATE_TEST_SUITE_P(Miplib, SaveFileSearch, ::testing::Values("p0033", "flugpl", "egout"),
                         kltest::problem_test_name);
INSTANTIATE_TEST_SUITE_P(Miplib, SaveFilePresolvedSearch, ::testing::Values("flugpl", "egout", "lseu"),
                         kltest::problem_test_name);

// ---------------------------------------------------------------------------
// Across processes: a state reached by console commands is saved, a new
// klsol restores it and carries it on (solves again, or goes on with the
// search), and it ends as the run that never stopped: the same STOP code
// and the same values shown by ASSERT (an LP's objective and iteration
// count, a search's best integer solution).

// A problem of the data set. The searches of the long ones stop at
// node_limit; with 0 every search runs to its end.
struct RoundTripProblem {
  std::string file;
  bool integer = false;
  int32_t node_limit = 0;
};

// The listing of the tests shows the file (not the object's bytes, which
// hold addresses and would differ between two listings).
void PrintTo(const RoundTripProblem& p, std::ostream* out) { *out << p.file; }

struct ReachedState {
  std::string name;
  std::vector<std::string> commands;
  bool search_stopped = false;
  // The solve that carries an LP on.
  std::vector<std::string> lp_solve = {"MINIM"};
};

std::vector<ReachedState> reached_states(const RoundTripProblem& p) {
  std::vector<ReachedState> states = {
      {"loaded", {}},
      {"solved", {"MINIM"}},
      {"solved_dual", {"MINIM -d"}},
      {"solved_primal", {"MINIM -p"}},
      {"solved_barrier", {"MINIM -b"}},
      {"ranged", {"MINIM", "RANGE"}},
  };
  if (!p.integer) {
    // Part-way through the primal's phase 1, which the restored problem
    // must price as the saved one did.
    states.push_back({"stopped_primal", {"IFPRES=0", "ITRLIM=20", "MINIM -p"}, false, {"ITRLIM=1000000", "MINIM -p"}});
    return states;
  }
  states.push_back({"relaxation_solved", {"MINIM -l"}});
  if (p.node_limit == 0) {
    states.push_back({"searched", {"MINIM -g"}});
    // The relaxation solved again once a search has run (the search's
    // arrays were sized for its presolved problem).
    states.push_back({"relaxation_after_search", {"MINIM -g", "MINIM -l"}});
  }
  states.push_back({"relaxation_after_stopped_search", {"MAXNOD=3", "MINIM -g", "MINIM -l"}});
  for (const int nodes : {1, 3, 20})
    states.push_back({"stopped_" + std::to_string(nodes), {"MAXNOD=" + std::to_string(nodes), "MINIM -g"}, true});
  return states;
}

// The commands that carry a state on and show what is compared.
std::vector<std::string> carry_on(const RoundTripProblem& p, const ReachedState& s) {
  if (!p.integer) {
    std::vector<std::string> on = s.lp_solve;
    on.insert(on.end(), {"ASSERT objval", "ASSERT itcnt", "STOP"});
    return on;
  }
  const int32_t limit = p.node_limit > 0 ? p.node_limit : 100000000;
  return {"MAXNOD=" + std::to_string(limit), s.search_stopped ? "GLOBAL" : "MINIM -g", "ASSERT dintsl", "STOP"};
}

std::string script(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The values ASSERT showed: the lines that hold a number and nothing else.
std::vector<double> shown_values(const std::string& output) {
  std::vector<double> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const char* begin = line.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end != begin && std::all_of(static_cast<const char*>(end), begin + line.size(),
                                    [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }))
      values.push_back(v);
  }
  return values;
}

std::string round_trip_name(const ::testing::TestParamInfo<RoundTripProblem>& info) {
  const std::filesystem::path file(info.param.file);
  std::string name = file.parent_path().string() + "_" + file.stem().string() + (file.extension() == ".lp" ? "_lp" : "");
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class SaveFileRoundTrip : public kltest::KlsolProgram, public ::testing::WithParamInterface<RoundTripProblem> {};

TEST_P(SaveFileRoundTrip, EveryStateGoesOnAsIfNeverSaved) {
  const RoundTripProblem& p = GetParam();
  KLTEST_REQUIRE_DATA(path, p.file);
  const std::filesystem::path source(path);
  const std::string stem = source.stem().string();
  const std::string input = source.extension() == ".lp" ? "INPUT -l" : "INPUT";
  const std::map<std::string, double> known = kltest::known_objectives();
  for (const ReachedState& state : reached_states(p)) {
    SCOPED_TRACE(state.name);
    const std::string dir = dir_.file(state.name);
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(source, dir + "/" + source.filename().string());
    std::vector<std::string> reach = {"PROBLEM " + stem, input};
    reach.insert(reach.end(), state.commands.begin(), state.commands.end());
    std::vector<std::string> uninterrupted = reach;
    const std::vector<std::string> on = carry_on(p, state);
    uninterrupted.insert(uninterrupted.end(), on.begin(), on.end());
    std::vector<std::string> saving = reach;
    saving.insert(saving.end(), {"SAVE", "QUIT"});
    std::vector<std::string> restoring = {"PROBLEM " + stem, "RESTORE"};
    restoring.insert(restoring.end(), on.begin(), on.end());

    const kltest::Outcome straight = run_in(dir, script(uninterrupted));
    const std::vector<double> expected = shown_values(straight.output);
    // An optimal LP, a search finished with a solution or stopped.
    ASSERT_TRUE(straight.exit_code == 64 || (straight.exit_code >= 67 && straight.exit_code <= 69))
        << straight.exit_code << "\n" << straight.output;
    ASSERT_EQ(expected.size(), p.integer ? 1u : 2u) << straight.output;
    if (straight.exit_code == 67 && known.count(stem) != 0) {
      EXPECT_NEAR(expected[0], known.at(stem), 1e-6 * std::max(1.0, std::fabs(known.at(stem))));
    }
    const kltest::Outcome saved = run_in(dir, script(saving));
    ASSERT_EQ(saved.exit_code, 0) << saved.output;
    ASSERT_TRUE(std::filesystem::exists(dir + "/" + stem + ".svf")) << saved.output;
    const kltest::Outcome restored = run_in(dir, script(restoring));
    EXPECT_EQ(restored.exit_code, straight.exit_code) << restored.output;
    EXPECT_EQ(shown_values(restored.output), expected) << restored.output;
  }
}

class SaveFileSessions : public kltest::KlsolProgram {};

// Saves made after other saves, searches and restores. A plain LP saved in
// a process that had stopped and saved a search (it was saved with that
// search's root cut count and refused); the search restored, continued a
// little with MAXNOD set again (its set flag then counts 2) and saved once
// more; that file restored and carried to the end: the optimum, as the run
// that went through the same limits in one process.
TEST_F(SaveFileSessions, SavesAfterEarlierSavesAndSearchesComeBack) {
  KLTEST_REQUIRE_DATA(mip, "miplib3/p0282.mps");
  KLTEST_REQUIRE_DATA(lp, "netlib/afiro.mps");
  std::filesystem::copy_file(mip, dir_.file("p0282.mps"));
  std::filesystem::copy_file(lp, dir_.file("afiro.mps"));
  const std::map<std::string, double> known = kltest::known_objectives();
  ASSERT_EQ(known.count("afiro"), 1u);

  const kltest::Outcome first = run(script({"PROBLEM p0282", "INPUT", "MAXNOD=3", "MINIM -g", "SAVE", "PROBLEM afiro",
                                            "INPUT", "MINIM", "SAVE", "QUIT"}));
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const kltest::Outcome lp_back = run(script({"PROBLEM afiro", "RESTORE", "MINIM", "ASSERT objval", "ASSERT itcnt", "STOP"}));
  EXPECT_EQ(lp_back.exit_code, 64) << lp_back.output;
  const std::vector<double> lp_values = shown_values(lp_back.output);
  ASSERT_EQ(lp_values.size(), 2u) << lp_back.output;
  EXPECT_NEAR(lp_values[0], known.at("afiro"), 1e-6 * std::fabs(known.at("afiro")));
  EXPECT_EQ(lp_values[1], 0.0);

  const kltest::Outcome again = run(script({"PROBLEM p0282", "RESTORE", "MAXNOD=10", "GLOBAL", "SAVE", "QUIT"}));
  ASSERT_EQ(again.exit_code, 0) << again.output;
  const std::vector<std::string> end = {"MAXNOD=100000000", "GLOBAL", "ASSERT dintsl", "STOP"};
  std::vector<std::string> resumed = {"PROBLEM p0282", "RESTORE"};
  resumed.insert(resumed.end(), end.begin(), end.end());
  std::vector<std::string> straight = {"PROBLEM p0282", "INPUT", "MAXNOD=3", "MINIM -g", "MAXNOD=10", "GLOBAL"};
  straight.insert(straight.end(), end.begin(), end.end());
  const kltest::Outcome search_back = run(script(resumed));
  const kltest::Outcome uninterrupted = run(script(straight));
  EXPECT_EQ(search_back.exit_code, 67) << search_back.output;
  EXPECT_EQ(uninterrupted.exit_code, 67) << uninterrupted.output;
  EXPECT_EQ(shown_values(search_back.output), shown_values(uninterrupted.output)) << search_back.output;
  ASSERT_EQ(shown_values(search_back.output).size(), 1u) << search_back.output;
  EXPECT_NEAR(shown_values(search_back.output)[0], known.at("p0282"), 1e-6 * known.at("p0282"));
}

// Every problem of sample/ but spec_sections (its cone sections are no
// problem the library takes), Netlib LPs of every kind: small ones, ranged
// rows, objective constants, and bounds of every type the set holds (UP,
// LO, FX, FR, PL), and a set read after an integer of the BOUNDS section.
INSTANTIATE_TEST_SUITE_P(
    Short, SaveFileRoundTrip,
    ::testing::Values(RoundTripProblem{"sample/afiro.mps"}, RoundTripProblem{"sample/exmip1.mps", true},
                      RoundTripProblem{"sample/exmip1.lp", true}, RoundTripProblem{"sample/hello.mps"},
                      RoundTripProblem{"sample/p0033.mps", true}, RoundTripProblem{"sample/share2qp.mps"},
                      RoundTripProblem{"sample/tp3.mps", true}, RoundTripProblem{"netlib/sc50b.mps"},
                      RoundTripProblem{"netlib/kb2.mps"}, RoundTripProblem{"netlib/adlittle.mps"},
                      RoundTripProblem{"netlib/recipe.mps"}, RoundTripProblem{"netlib/boeing2.mps"},
                      RoundTripProblem{"netlib/forplan.mps"}, RoundTripProblem{"netlib/seba.mps"},
                      RoundTripProblem{"netlib/vtpbase.mps"}, RoundTripProblem{"netlib/capri.mps"},
                      RoundTripProblem{"netlib/stair.mps"}, RoundTripProblem{"netlib/pilot4.mps"},
                      RoundTripProblem{"netlib/bore3d.mps"}, RoundTripProblem{"netlib/e226.mps"},
                      RoundTripProblem{"miplib3/p0033.mps", true}, RoundTripProblem{"miplib3/p0282.mps", true},
                      RoundTripProblem{"miplib3/p0548.mps", true}, RoundTripProblem{"miplib3/egout.mps", true},
                      RoundTripProblem{"miplib3/vpm1.mps", true}, RoundTripProblem{"miplib3/lseu.mps", true},
                      RoundTripProblem{"miplib3/misc03.mps", true}, RoundTripProblem{"miplib3/stein27.mps", true},
                      RoundTripProblem{"regress/sosmix.mps", true}),
    round_trip_name);

// The rest of MIPLIB, whose searches take up to a second each; bell5's
// does not end within minutes, and every one of its searches stops at 1000
// nodes, well past the states saved.
INSTANTIATE_TEST_SUITE_P(
    Long, SaveFileRoundTrip,
    ::testing::Values(RoundTripProblem{"miplib3/bell5.mps", true, 1000}, RoundTripProblem{"miplib3/dcmulti.mps", true},
                      RoundTripProblem{"miplib3/enigma.mps", true}, RoundTripProblem{"miplib3/flugpl.mps", true},
                      RoundTripProblem{"miplib3/mod008.mps", true}, RoundTripProblem{"miplib3/p0201.mps", true},
                      RoundTripProblem{"miplib3/vpm2.mps", true}),
    round_trip_name);

}  // namespace
