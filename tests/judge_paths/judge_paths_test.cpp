// The outcome judge's paths over real data, in a program of its own so that
// the sanitizer build, which leaves the data tests out, runs them: the
// public MIPs searched by `g` to a node limit (the judge at the search's
// nodes, with cut rows coming and going), and the infeasible LPs by every
// method with presolve on and off (its certificates and their repairs).
// What is held here is what a short run can claim; the data tests hold the
// full answers. Under the sanitizers any read past a vector fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "klsol32.h"
#include "solve/infeasibility_certificate.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

// Nodes a search may take: enough that the searches meet infeasible nodes
// whose certificates need repairs (enigma's first repair through the basis
// comes after some 500 nodes), few enough that the sanitizer build runs
// them all within a minute or two.
constexpr int32_t kNodeLimit = 1000;

const std::vector<std::string>& mips() {
  static const std::vector<std::string> names = {"bell5",  "dcmulti", "egout", "enigma", "flugpl",
                                                 "lseu",   "misc03",  "mod008", "p0033", "p0201",
                                                 "p0282",  "p0548",   "stein27", "vpm1", "vpm2"};
  return names;
}

class MipNodes : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  kltest::TempDir dir_;
};

// Every public MIP is one of the cases: a file added to the folder is run too.
TEST(JudgePaths, EveryPublicMipIsSearched) {
  const std::vector<std::string> found = kltest::mps_files_in("miplib3");
  if (found.empty()) GTEST_SKIP() << "problem data not found: " << kltest::data_dir() << "/miplib3 (set KLSOL_DATA)";
  EXPECT_EQ(found, mips());
}

TEST_P(MipNodes, SearchToANodeLimitClaimsNothingBeyondTheOptimum) {
  const std::string name = GetParam();
  KLTEST_REQUIRE_DATA(file, "miplib3/" + name + ".mps");
  const auto known = kltest::known_objectives();
  ASSERT_EQ(known.count(name), 1u) << "no published optimum";
  const double optimum = known.at(name);
  KLSETICV(KLIC_MAXNOD, kNodeLimit);
  KLSETICV(KLIC_GPRINT, -1000);
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(dir_.file(name).c_str()), 0);
  kl::infeasibility_certificate_stats = kl::InfeasibilityCertificateStats{};
  ASSERT_EQ(KLMINIM("g"), 0);
  const kl::InfeasibilityCertificateStats judged = kl::infeasibility_certificate_stats;
  const int32_t status = kltest::int_attribute_value(KLIA_GLSTATUS);
  const int32_t nodes = kltest::int_attribute_value(KLIA_NODES);
  const int32_t solutions = kltest::int_attribute_value(KLIA_NSOLS);
  const double incumbent = kltest::double_attribute_value(KLDA_DINTSL);
  const double bound = kltest::double_attribute_value(KLDA_BESTBOUND);
  std::printf("%-8s mip_status %d nodes %d solutions %d incumbent %.10g bound %.10g certificate checks %lld\n",
              name.c_str(), status, nodes, solutions, incumbent, bound, static_cast<long long>(judged.checks));
  EXPECT_EQ(judged.numbering_faults, 0);
  const double tolerance = 1e-6 * std::max(1.0, std::fabs(optimum));
  EXPECT_LE(bound, optimum + tolerance);
  if (solutions > 0) {
    EXPECT_GE(incumbent, optimum - tolerance);
  }
  if (status == 6) {
    EXPECT_NEAR(incumbent, optimum, tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib3, MipNodes, ::testing::ValuesIn(mips()), kltest::problem_test_name);

class InfeasibleLps : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  kltest::TempDir dir_;
};

// Every method, presolve off and on: infeasible (cplex2, infeasible only
// within the tolerance, may end unfinished), never optimal or unbounded.
TEST_P(InfeasibleLps, EveryMethodEndsInfeasible) {
  constexpr int32_t kInfeasible = 2;
  constexpr int32_t kUnfinished = 4;
  KLTEST_REQUIRE_DATA(file, "infeas/" + GetParam() + ".mps");
  for (const char* options : {"", "d", "p", "b"})
    for (const int32_t presolve : {0, 1}) {
      SCOPED_TRACE(std::string("options \"") + options + "\", IFPRES " + std::to_string(presolve));
      ASSERT_EQ(KLINPUT(file.c_str()), 0);
      ASSERT_EQ(KLSETPROB(dir_.file(GetParam()).c_str()), 0);
      KLSETICV(KLIC_IFPRES, presolve);
      kl::infeasibility_certificate_stats = kl::InfeasibilityCertificateStats{};
      ASSERT_EQ(KLMINIM(options), 0);
      EXPECT_EQ(kl::infeasibility_certificate_stats.numbering_faults, 0);
      const int32_t status = kltest::int_attribute_value(KLIA_LPSTATUS);
      if (GetParam() == "cplex2") {
        EXPECT_TRUE(status == kInfeasible || status == kUnfinished) << status;
      } else {
        EXPECT_EQ(status, kInfeasible);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Infeas, InfeasibleLps, ::testing::ValuesIn(kltest::mps_problems("infeas")),
                         kltest::problem_test_name);

}  // namespace
