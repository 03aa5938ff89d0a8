// A MIPLIB search stopped inside the tree and carried on must search the
// rest of it: it ends complete (global status 6) at the known optimum,
// whether it goes on in the same library or is saved, the library shut
// down and started again, and the search restored. It stops at node limits
// from the first node on, at an iteration limit that interrupts the root's
// cut rounds or a node's LP, and at the first integer solution. Each case
// then lifts the limit and continues with KLMINIM("g") until the search
// completes; a stop that leaves the search unable to go on, or a
// completion away from the optimum, fails.
//
// The problems whose searches take under a second run in every label; the
// sweep over the others, and the denser node limits, is the full round.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/data_dir.h"
#include "support/klsol_program.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kDefaultMaxnod = 100000000;
constexpr int32_t kDefaultItrlim = 2147483645;
// The known optima are given to a few decimals.
constexpr double kKnownObjectiveTolerance = 1e-6;
// Rounds of stopping and carrying on before the limit is lifted for good.
constexpr int kMostStops = 12;

enum class StopKind { kNodes, kIterations, kSolutions };
enum class CarryOn { kSameLibrary, kRestoredInFreshLibrary };

struct ResumeCase {
  std::string problem;
  StopKind kind;
  int32_t limit;
  CarryOn carry_on;
  // The node limit is raised by itself at each stop, so the search stops
  // again and again (up to kMostStops) before it runs to its end.
  bool repeated = false;
};

std::string case_name(const ::testing::TestParamInfo<ResumeCase>& info) {
  const ResumeCase& c = info.param;
  const char* kind = c.kind == StopKind::kNodes ? "maxnod" : c.kind == StopKind::kIterations ? "itrlim" : "maxsol";
  return c.problem + "_" + kind + std::to_string(c.limit) + (c.repeated ? "_every" : "") +
         (c.carry_on == CarryOn::kSameLibrary ? "_same" : "_restored");
}

void PrintTo(const ResumeCase& c, std::ostream* out) {
  ::testing::TestParamInfo<ResumeCase> info(c, 0);
  *out << case_name(info);
}

void set_limit(StopKind kind, int32_t limit) {
  switch (kind) {
    case StopKind::kNodes: KLSETICV(KLIC_MAXNOD, limit); break;
    case StopKind::kIterations: KLSETICV(KLIC_ITRLIM, limit); break;
    case StopKind::kSolutions: KLSETICV(KLIC_MAXSOL, limit); break;
  }
}

void lift_limit(StopKind kind) {
  switch (kind) {
    case StopKind::kNodes: KLSETICV(KLIC_MAXNOD, kDefaultMaxnod); break;
    case StopKind::kIterations: KLSETICV(KLIC_ITRLIM, kDefaultItrlim); break;
    case StopKind::kSolutions: KLSETICV(KLIC_MAXSOL, 0); break;
  }
}

class MipResume : public kltest::LibrarySessionOf<::testing::TestWithParam<ResumeCase>> {
 protected:
  kltest::TempDir dir_;
};

TEST_P(MipResume, StoppedSearchCarriedOnEndsAtTheOptimum) {
  const ResumeCase& c = GetParam();
  KLTEST_REQUIRE_DATA(file, "miplib3/" + c.problem + ".mps");
  const std::map<std::string, double> known = kltest::known_objectives();
  ASSERT_EQ(known.count(c.problem), 1u);
  const std::string stem = dir_.file(c.problem);
  KLSETICV(KLIC_GPRINT, 0);
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  set_limit(c.kind, c.limit);
  ASSERT_EQ(KLMINIM("g"), 0);

  // The stops seen, as global status and node count, for the report.
  std::string trail;
  int32_t limit = c.limit;
  for (int stops = 0;; ++stops) {
    const int32_t status = kltest::int_attribute_value(KLIA_GLSTATUS);
    trail += " " + std::to_string(status) + "@" + std::to_string(kltest::int_attribute_value(KLIA_NODES));
    // 1: the relaxation itself stopped at the iteration limit; 3 and 4: the
    // search stopped without and with a solution.
    if (status != 1 && status != 3 && status != 4) break;
    ASSERT_LT(stops, kMostStops + 2) << "the search does not end:" << trail;
    if (c.carry_on == CarryOn::kRestoredInFreshLibrary) {
      ASSERT_EQ(KLSAVE(), 0) << trail;
      KLFREEXO();
      ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
      KLDEFINEUOPENTRY(kltest::capture_plain);
      ASSERT_EQ(KLRESTORE(stem.c_str()), 0) << trail;
      EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), status);
    }
    if (c.repeated && stops + 1 < kMostStops) {
      limit += c.limit;
      set_limit(c.kind, limit);
    } else {
      lift_limit(c.kind);
    }
    ASSERT_EQ(KLMINIM("g"), 0) << trail;
  }
  EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 6) << trail;
  double best = 0.0;
  KLGETDPV(KLDA_DINTSL, &best);
  const double optimum = known.at(c.problem);
  EXPECT_LE(std::fabs(best - optimum), kKnownObjectiveTolerance * std::max(1.0, std::fabs(optimum)))
      << best << " against " << optimum << "; stops:" << trail;
}

// Every stop, carried on both ways.
std::vector<ResumeCase> cases(const std::vector<std::string>& problems, const std::vector<int32_t>& node_limits,
                              const std::vector<int32_t>& iteration_limits, bool repeated_node_limits) {
  std::vector<ResumeCase> all;
  for (const std::string& p : problems) {
    for (const CarryOn carry_on : {CarryOn::kSameLibrary, CarryOn::kRestoredInFreshLibrary}) {
      for (const int32_t n : node_limits) all.push_back({p, StopKind::kNodes, n, carry_on});
      if (repeated_node_limits) all.push_back({p, StopKind::kNodes, 5, carry_on, true});
      for (const int32_t n : iteration_limits) all.push_back({p, StopKind::kIterations, n, carry_on});
      all.push_back({p, StopKind::kSolutions, 1, carry_on});
    }
  }
  return all;
}

// The searches that end within a second.
INSTANTIATE_TEST_SUITE_P(Quick, MipResume,
                         ::testing::ValuesIn(cases({"p0033", "p0201", "p0282", "p0548", "egout", "vpm1", "lseu"},
                                                   {1, 5, 20}, {50}, true)),
                         case_name);

// The full round: the longer searches at every limit, and the quick ones
// at the node limits and the iteration limit left out above.
std::vector<ResumeCase> long_cases() {
  std::vector<ResumeCase> all = cases({"mod008", "stein27", "enigma", "misc03", "flugpl", "vpm2", "dcmulti"},
                                      {1, 2, 5, 20, 100}, {50, 500}, true);
  const std::vector<ResumeCase> quick =
      cases({"p0033", "p0201", "p0282", "p0548", "egout", "vpm1", "lseu"}, {2, 100}, {500}, false);
  for (const ResumeCase& c : quick)
    if (c.kind != StopKind::kSolutions) all.push_back(c);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Long, MipResume, ::testing::ValuesIn(long_cases()), case_name);

// p0201 read from file under the name stem, its search stopped after 5
// nodes.
void stop_p0201_search(const std::string& file, const std::string& stem) {
  KLSETICV(KLIC_GPRINT, 0);
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(stem.c_str()), 0);
  KLSETICV(KLIC_MAXNOD, 5);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 3);
}

// The stopped search carried on without a limit: complete, at the optimum.
void expect_p0201_search_carried_on(double optimum) {
  KLSETICV(KLIC_MAXNOD, kDefaultMaxnod);
  ASSERT_EQ(KLMINIM("g"), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 6);
  double best = 0.0;
  KLGETDPV(KLDA_DINTSL, &best);
  EXPECT_LE(std::fabs(best - optimum), kKnownObjectiveTolerance * optimum) << best;
}

// A search's node and cut files are its own. Another process that searches
// a problem of the same name in the same directory while this search is
// stopped must neither empty them nor write its nodes into them: the
// stopped search, carried on, still ends at the optimum. (The files were
// named after the problem alone, and the other search's new files were the
// same files emptied: p0201 carried on read that search's nodes and ended
// "complete" after 104 nodes at 7795; run side by side, such searches
// ended at 7665, 7805 or an input or output error.)
class MipResumeBesideAnotherSearch : public kltest::KlsolProgram {
 protected:
  void SetUp() override {
    kltest::KlsolProgram::SetUp();
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
    KLDEFINEUOPENTRY(kltest::capture_plain);
  }
  void TearDown() override {
    KLFREEXO();
    KLDEFINEUOPENTRY(nullptr);
  }
};

TEST_F(MipResumeBesideAnotherSearch, StoppedSearchKeepsItsNodes) {
  KLTEST_REQUIRE_DATA(file, "miplib3/p0201.mps");
  const std::map<std::string, double> known = kltest::known_objectives();
  ASSERT_EQ(known.count("p0201"), 1u);
  std::filesystem::copy_file(file, dir_.file("p0201.mps"));
  ASSERT_NO_FATAL_FAILURE(stop_p0201_search(file, dir_.file("p0201")));

  const kltest::Outcome other = run("INPUT p0201\nMINIM -g\nSTOP\n");
  ASSERT_NE(other.output.find("Global search complete"), std::string::npos) << other.output;

  expect_p0201_search_carried_on(known.at("p0201"));
}

// A stopped search put aside in a problem slot keeps its table of active
// nodes and the rest of its search state while other problems are loaded,
// solved and searched; made current again it carries on to the optimum.
// (The slot kept the search's counts and files but not its node table: a
// load in between emptied it, and p0201 carried on ended at once, after its
// 5 nodes, "finished" without an integer solution.)
class MipResumeFromSlot : public kltest::LibrarySession {
 protected:
  kltest::TempDir dir_;
};

TEST_F(MipResumeFromSlot, StoppedSearchPutAsideCarriesOn) {
  KLTEST_REQUIRE_DATA(file, "miplib3/p0201.mps");
  KLTEST_REQUIRE_DATA(lp, "netlib/afiro.mps");
  KLTEST_REQUIRE_DATA(mip, "miplib3/p0033.mps");
  const std::map<std::string, double> known = kltest::known_objectives();
  ASSERT_EQ(known.count("p0201"), 1u);
  ASSERT_NO_FATAL_FAILURE(stop_p0201_search(file, dir_.file("p0201")));
  int32_t slot = 0;
  ASSERT_EQ(KLSAVMAT(&slot), 0);

  // An LP, and a search stopped and one finished on another problem.
  ASSERT_EQ(KLINPUT(lp.c_str()), 0);
  ASSERT_EQ(KLSETPROB(dir_.file("afiro").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  int32_t lp_slot = 0;
  ASSERT_EQ(KLSAVMAT(&lp_slot), 0);
  ASSERT_EQ(KLINPUT(mip.c_str()), 0);
  ASSERT_EQ(KLSETPROB(dir_.file("p0033").c_str()), 0);
  KLSETICV(KLIC_MAXNOD, 2);
  ASSERT_EQ(KLMINIM("g"), 0);
  KLSETICV(KLIC_MAXNOD, kDefaultMaxnod);
  ASSERT_EQ(KLGLOBAL(), 0);
  ASSERT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 6);

  ASSERT_EQ(KLRESMAT(slot), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 3);
  expect_p0201_search_carried_on(known.at("p0201"));
}

}  // namespace
