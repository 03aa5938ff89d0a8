// Netlib LPs whose barrier is stopped at its iteration limit MAXITER (1 to
// 3) without the crossover (CROSS 0), with presolve on and off: the stopped
// call ends without calling the feasible problem infeasible, the problem
// read back after it is the problem as loaded (rows, right-hand sides,
// ranges, costs, bounds, column types and the matrix, through the query
// exports), and a solve by every method then ends as it does on a fresh
// load. MAXITER is set back before that solve; CROSS stays 0 for both runs,
// as a caller who set it once would leave it.
//
// A few problems run with the other data tests; every Netlib LP runs in the
// full round (ctest -L full). Each problem runs in a child process under a
// watchdog, so that a stopped call that never ends fails its own case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/child_process.h"
#include "support/data_dir.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"

namespace {

using kldiff::Instance;

const char* const kMethods[] = {"", "d", "p", "b"};
constexpr int32_t kStops[] = {1, 2, 3};

struct Finish {
  int32_t status = -1;
  int32_t lp_status = -1;
  double objective = 0.0;
};

std::string describe(const Finish& f) {
  char text[96];
  std::snprintf(text, sizeof text, "status %d, LP status %d, objective %.10g", f.status, f.lp_status, f.objective);
  return text;
}

bool same(const Finish& a, const Finish& b) {
  return a.status == b.status && a.lp_status == b.lp_status &&
         std::fabs(a.objective - b.objective) <= 1e-6 * std::max({1.0, std::fabs(a.objective), std::fabs(b.objective)});
}

std::string column_types() {
  const int32_t cols = kldiff::problem_attribute(KLIA_NCOLS);
  std::string types(static_cast<size_t>(std::max(cols, 0)) + 1, ' ');
  if (cols > 0) KLGETCOLTYPE(types.data(), 0, cols - 1);
  types.resize(static_cast<size_t>(std::max(cols, 0)));
  return types;
}

// What differs between two readings of a problem, named; empty when nothing.
std::string differences(const Instance& loaded, const std::string& loaded_types, const Instance& read,
                        const std::string& read_types) {
  std::string text;
  const auto note = [&](bool differ, const char* what) {
    if (differ) text += std::string(text.empty() ? "" : ", ") + what;
  };
  note(loaded.row_types != read.row_types, "row types");
  note(loaded.rhs != read.rhs, "right-hand sides");
  note(loaded.ranges != read.ranges, "ranges");
  note(loaded.cost != read.cost, "costs");
  note(loaded.lower != read.lower, "lower bounds");
  note(loaded.upper != read.upper, "upper bounds");
  note(loaded.columns != read.columns, "matrix");
  note(loaded_types != read_types, "column types");
  return text;
}

// One session: the file loaded, presolve on or off and CROSS 0; the barrier
// stopped at `stop_at` iterations first when it is positive (a fault of the
// stop goes to `fault`), then the solve by `method`.
Finish session(const std::string& path, const std::string& stem, bool presolve, const char* method, int32_t stop_at,
               std::string& fault) {
  Finish f;
  KLFREEXO();
  if (KLINITLZ(nullptr, nullptr) != 0) return f;
  KLDEFINEUOPENTRY(kldiff::quiet_output);
  if (KLINPUT(path.c_str()) != 0 || KLSETPROB(stem.c_str()) != 0) {
    KLFREEXO();
    return f;
  }
  KLSETICV(KLIC_IFPRES, presolve ? 1 : 0);
  KLSETICV(KLIC_CROSS, 0);
  if (stop_at > 0) {
    const Instance loaded = kldiff::read_problem();
    const std::string loaded_types = column_types();
    int32_t limit = 0;
    KLGETICV(KLIC_MAXITER, &limit);
    KLSETICV(KLIC_MAXITER, stop_at);
    const int32_t status = KLMINIM("b");
    const int32_t lp_status = kldiff::problem_attribute(KLIA_LPSTATUS);
    KLSETICV(KLIC_MAXITER, limit);
    if (status != 0) fault += "; the stopped call returned " + std::to_string(status);
    if (lp_status == 2) fault += "; the stopped call says infeasible";
    const std::string read = differences(loaded, loaded_types, kldiff::read_problem(), column_types());
    if (!read.empty()) fault += "; read after the stop, other " + read;
  }
  f.status = KLMINIM(method);
  f.lp_status = kldiff::problem_attribute(KLIA_LPSTATUS);
  KLGETDPV(KLDA_OBJVAL, &f.objective);
  KLFREEXO();
  KLDEFINEUOPENTRY(nullptr);
  return f;
}

// Every stop of the table on one problem, compared with fresh loads: a line
// per fault, none when the problem passes.
std::string faults_of(const std::string& path, const std::string& stem) {
  std::string faults;
  for (const bool presolve : {true, false})
    for (const char* method : kMethods) {
      std::string unused;
      const Finish fresh = session(path, stem, presolve, method, 0, unused);
      for (const int32_t stop_at : kStops) {
        std::string fault;
        const Finish after = session(path, stem, presolve, method, stop_at, fault);
        if (!same(after, fresh)) fault += "; then " + describe(after) + ", fresh " + describe(fresh);
        if (fault.empty()) continue;
        faults += std::string("MAXITER ") + std::to_string(stop_at) + (presolve ? "" : ", IFPRES 0") + ", then '" +
                  method + "'" + fault + "\n";
      }
    }
  return faults;
}

// The whole table for one problem in a child process. A stopped call that
// loops spins on the processor: the watchdog measures processor time.
void check_problem(const std::string& name, double cpu_seconds) {
  KLTEST_REQUIRE_DATA(path, "netlib/" + name + ".mps");
  const kltest::TempDir dir;
  const std::string stem = dir.file(name);
  const kltest::ChildReport child =
      kltest::run_in_child([&] { return faults_of(path, stem); }, kltest::Watchdog{cpu_seconds, 0});
  ASSERT_TRUE(child.started);
  ASSERT_FALSE(child.timed_out) << name << ": the runs took more than " << cpu_seconds << " s of processor time";
  ASSERT_FALSE(child.crashed) << name << ": the runs ended by signal " << child.signal;
  EXPECT_TRUE(child.text.empty()) << name << ":\n" << child.text;
}

class StoppedBarrier : public ::testing::TestWithParam<std::string> {};

// Problems whose stopped barrier left another problem behind: e226's reads
// gave 20 other right-hand sides and 6 other costs, and its next solve
// ended unfinished; capri and scsd1 were then called infeasible.
TEST_P(StoppedBarrier, LeavesTheProblemAsLoaded) { check_problem(GetParam(), 120.0); }

INSTANTIATE_TEST_SUITE_P(Netlib, StoppedBarrier,
                         ::testing::Values("afiro", "e226", "capri", "scsd1", "finnis", "standata"),
                         kltest::problem_test_name);

// Every Netlib LP, in the full round.
class StoppedBarrierEveryLp : public ::testing::TestWithParam<std::string> {};

TEST_P(StoppedBarrierEveryLp, LeavesTheProblemAsLoaded) { check_problem(GetParam(), 1800.0); }

INSTANTIATE_TEST_SUITE_P(Netlib, StoppedBarrierEveryLp, ::testing::ValuesIn(kltest::mps_problems("netlib")),
                         kltest::problem_test_name);

}  // namespace
