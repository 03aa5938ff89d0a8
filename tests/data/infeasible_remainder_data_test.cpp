// Feasible remainders of the infeasible LPs: for each problem of the infeas
// folder the rows of the infeasible sets that KLIIS names are deleted, round
// after round, until the simplex finds the rest feasible. That remainder,
// written out and read again, is solved by the barrier (option b) with and
// without presolve (IFPRES) and crossover (CROSS): every run must end
// optimal at the primal simplex's objective (relative 1e-6), with the
// returned point within its rows and bounds. A feasible subset of the rows
// of an infeasible problem is the kind of problem on which the barrier once
// gave a false infeasible verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "simplex/caller_solution_check.h"
#include "solve/iis.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr int32_t kInfeasible = 2;
constexpr int32_t kUnbounded = 5;
constexpr double kObjectiveTolerance = 1e-6;  // relative to max(1, |objective|)
constexpr double kFeasibility = 1e-6;         // relative to max(1, |limit|), ZTOLZE's default
// Deleting the rows of every set found is enough in a round or two; the
// limit only guards against a search that names no row.
constexpr int kMostRounds = 10;

int32_t lp_status() { return kltest::int_attribute_value(KLIA_LPSTATUS); }

// Largest violation of a column bound or of a row limit by Ax, relative to
// max(1, |limit|), from KLSOLUTION's x.
double largest_violation() {
  kltest::CallerProblem p;
  p.read();
  kltest::CallerSolution s(p.nrows, p.ncols);
  if (s.fetch() != 0) return HUGE_VAL;
  return kltest::largest_violation(p, s.x);
}

class InfeasibleRemainder : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  kltest::TempDir dir_;

  void read(const std::string& file, const std::string& name) {
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
    // Solution files go beside the problem name, never into the data.
    ASSERT_EQ(KLSETPROB(dir_.file(name).c_str()), 0);
  }

  // Deletes the rows of the sets KLIIS names until the simplex finds the
  // problem feasible; the number of rows deleted, or -1 when a round names
  // no row (a set of bounds alone).
  int32_t delete_infeasible_sets() {
    int32_t deleted = 0;
    for (int round = 0; round < kMostRounds; ++round) {
      EXPECT_EQ(KLMINIM(""), 0);
      if (lp_status() != kInfeasible) return deleted;
      EXPECT_EQ(KLIIS(""), 0);
      int32_t nrow = 0;
      KLGETIPV(KLIA_NROW, &nrow);
      const int32_t base = kl::icv(kl::ic::IFDBG);
      std::set<int32_t> rows;
      for (const std::vector<int32_t>& set : kl::iis_sets_found)
        for (const int32_t position : set)
          if (position <= nrow) rows.insert(position - base);
      if (rows.empty()) return -1;
      const std::vector<int32_t> list(rows.begin(), rows.end());
      EXPECT_EQ(KLDELROWS(static_cast<int32_t>(list.size()), list.data()), 0);
      deleted += static_cast<int32_t>(list.size());
    }
    return -1;
  }
};

TEST_P(InfeasibleRemainder, OptionBEndsOptimalAtThePrimalObjective) {
  const std::string name = GetParam();
  KLTEST_REQUIRE_DATA(file, "infeas/" + name + ".mps");
  read(file, name);
  const int32_t deleted = delete_infeasible_sets();
  ASSERT_GE(deleted, 0) << "the infeasible-set search names no row to delete";
  // Rows that bounded the objective may have gone with the sets: an
  // unbounded remainder keeps its rows under a zero objective, which asks
  // the feasibility question alone.
  bool zero_objective = false;
  EXPECT_EQ(KLMINIM("p"), 0);
  if (lp_status() == kUnbounded) {
    int32_t ncols = 0;
    KLGETIPV(KLIA_NCOLS, &ncols);
    std::vector<int32_t> columns(static_cast<size_t>(ncols));
    for (int32_t j = 0; j < ncols; ++j) columns[static_cast<size_t>(j)] = j;
    const std::vector<double> zeros(static_cast<size_t>(ncols), 0.0);
    ASSERT_EQ(KLCHGOBJ(ncols, columns.data(), zeros.data()), 0);
    zero_objective = true;
  }
  // The remainder, kept as a file so that every run starts from it as
  // loaded.
  const std::string remainder = dir_.file(name + "_rest");
  ASSERT_EQ(KLOUTPUT(remainder.c_str(), ""), 0);

  read(remainder + ".mat", name + "_rest");
  ASSERT_EQ(KLMINIM("p"), 0);
  ASSERT_EQ(lp_status(), kOptimal) << "the remainder after deleting " << deleted << " rows";
  const double primal = kltest::objective_value();

  for (const int32_t presolve : {1, 0}) {
    for (const int32_t cross : {1, 0}) {
      SCOPED_TRACE(std::string(presolve != 0 ? "presolve" : "no presolve") +
                   (cross != 0 ? ", crossover" : ", no crossover"));
      read(remainder + ".mat", name + "_rest");
      KLSETICV(KLIC_IFPRES, presolve);
      KLSETICV(KLIC_CROSS, cross);
      EXPECT_EQ(KLMINIM("b"), 0);
      const int32_t status = lp_status();
      const double objective = kltest::objective_value();
      const double violation = largest_violation();
      std::printf("[ rest     ] %-9s %3d rows deleted%s, IFPRES %d CROSS %d: lp %d objective %.10g (primal %.10g) "
                  "violation %.1e\n",
                  name.c_str(), deleted, zero_objective ? ", zero objective" : "", presolve, cross, status, objective,
                  primal, violation);
      EXPECT_EQ(status, kOptimal);
      EXPECT_LE(std::fabs(objective - primal) / std::max(1.0, std::fabs(primal)), kObjectiveTolerance)
          << "barrier " << objective << ", primal " << primal;
      EXPECT_LE(violation, kFeasibility);
    }
  }
}

// cplex2 is infeasible only with its objective (feasible with it ignored):
// the search isolates no set, so there is no remainder to build.
std::vector<std::string> problems_with_a_remainder() {
  std::vector<std::string> names = kltest::mps_problems("infeas");
  std::erase(names, std::string("cplex2"));
  return names;
}

INSTANTIATE_TEST_SUITE_P(Infeas, InfeasibleRemainder, ::testing::ValuesIn(problems_with_a_remainder()),
                         kltest::problem_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InfeasibleRemainder);

}  // namespace
