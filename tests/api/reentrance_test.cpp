// Exports called back from inside the user entries. The ones that would
// load, free, edit, optimise or save under the running operation are refused
// with message 986 and status 32; the value queries and the search's own cut
// and node exports keep working; and the running operation finishes with
// the answer it gives without the call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/export_frame.h"
#include "klsol32.h"
#include "problem/array_problem.h"
#include "support/library_session.h"
#include "support/mps_text.h"
#include "support/output_capture.h"

namespace {

using kltest::ArrayProblem;
using kltest::knapsack;

// The user entry the inner call is made from.
enum class Entry { Node, CutManager, Log, Output };

const char* entry_name(Entry e) {
  switch (e) {
    case Entry::Node: return "node";
    case Entry::CutManager: return "cut manager";
    case Entry::Log: return "log";
    case Entry::Output: return "output";
  }
  return "";
}

// The call made from inside the entry, once.
std::function<int32_t()> inner_call;
bool inner_made = false;
int32_t inner_result = -1;
int32_t inner_error = -1;

void make_inner_call() {
  if (inner_made || !inner_call) return;
  inner_made = true;
  inner_result = inner_call();
  inner_error = kl::error_number;
}

void node_entry(int32_t*) { make_inner_call(); }
int32_t cut_manager_entry() {
  make_inner_call();
  return 0;
}
int32_t log_entry() {
  make_inner_call();
  return 0;
}
void output_entry(const char* text, int32_t length, int32_t kind) {
  kltest::capture_plain(text, length, kind);
  make_inner_call();
}

double objective() {
  double v = 0.0;
  KLGETDPV(KLDA_OBJVAL, &v);
  return v;
}

struct Case {
  Entry entry;
  const char* call;
  bool refused;
};

class Reentrance : public kltest::LibrarySessionInDirOf<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override {
    LibrarySessionInDirOf::SetUp();
    // A second problem on disk, for a load from inside the entry.
    std::ofstream out("other.mps");
    out << "NAME          OTHER\nROWS\n N  COST\n L  LIM\nCOLUMNS\n"
        << kltest::mps_line({"", "X", "COST", "-1", "LIM", "1"}) << "RHS\n"
        << kltest::mps_line({"", "RHS", "LIM", "4"}) << "ENDATA\n";
    inner_call = nullptr;
    inner_made = false;
    inner_result = -1;
    inner_error = -1;
  }
  void TearDown() override {
    KLDEFINEUSNENTRY(nullptr);
    KLDEFINECMENTRY(nullptr);
    KLDEFINEILENTRY(nullptr);
    inner_call = nullptr;
    LibrarySessionInDirOf::TearDown();
  }

  // Loads the problem the entry is reached from and optimises it; returns
  // the status of the optimisation.
  static int32_t load(Entry e) {
    const ArrayProblem p = knapsack(12);
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_ITRLOG, 1);
    return e == Entry::Node || e == Entry::CutManager ? p.load_global("outer") : p.load("outer");
  }
  static int32_t optimise(Entry e) { return KLMINIM(e == Entry::Node || e == Entry::CutManager ? "g" : ""); }
  static void register_entry(Entry e) {
    switch (e) {
      case Entry::Node: KLDEFINEUSNENTRY(node_entry); break;
      case Entry::CutManager: KLDEFINECMENTRY(cut_manager_entry); break;
      case Entry::Log: KLDEFINEILENTRY(log_entry); break;
      case Entry::Output: KLDEFINEUOPENTRY(output_entry); break;
    }
  }
};

std::function<int32_t()> call_named(const std::string& name) {
  static std::vector<double> x(64), slack(64), values(64);
  static int32_t slot = 0, count = 0, value = 0;
  static const int32_t column = 0;
  static const double cost = -100.0;
  static const int32_t cut_type = 1, cut_start[2] = {0, 1}, cut_column = 0;
  static const double cut_rhs = 1.0, cut_value = 1.0;
  if (name == "KLINPUT") return [] { return KLINPUT("other"); };
  if (name == "KLFREEXO") return [] { return KLFREEXO(); };
  if (name == "KLSAVMAT") return [] { return KLSAVMAT(&slot); };
  if (name == "KLMINIM") return [] { return KLMINIM(""); };
  if (name == "KLSETICV") return [] { return KLSETICV(KLIC_ITRLOG, 7); };
  if (name == "KLSETDEFAULT") return [] { return KLSETDEFAULT(); };
  if (name == "KLCHGOBJ") return [] { return KLCHGOBJ(1, &column, &cost); };
  if (name == "KLADDCUTS")
    return [] { return KLADDCUTS(1, &cut_type, "L", &cut_rhs, cut_start, &cut_column, &cut_value); };
  if (name == "KLGETIPV") return [] { return KLGETIPV(KLIA_NROW, &value); };
  if (name == "KLSOLUTION") return [] { return KLSOLUTION(x.data(), slack.data(), nullptr, nullptr); };
  if (name == "KLGETBDL") return [] { return KLGETBDL(values.data(), 0, 2); };
  if (name == "KLGETCNLIST") return [] { return KLGETCNLIST(-1, 0, &count, 0, nullptr); };
  return nullptr;
}

TEST_P(Reentrance, RefusedOrAnsweredAndTheOuterCallFinishes) {
  const Case c = GetParam();
  SCOPED_TRACE(std::string(entry_name(c.entry)) + " entry calls " + c.call);
  // The answer without the inner call.
  ASSERT_EQ(load(c.entry), 0);
  ASSERT_EQ(optimise(c.entry), 0);
  const double expected_objective = objective();

  ASSERT_EQ(load(c.entry), 0);
  inner_call = call_named(c.call);
  ASSERT_TRUE(inner_call);
  register_entry(c.entry);
  kltest::captured_lines().clear();
  EXPECT_EQ(optimise(c.entry), 0);
  KLDEFINEUOPENTRY(kltest::capture_plain);
  ASSERT_TRUE(inner_made);
  if (c.refused) {
    EXPECT_EQ(inner_result, KL_STATUS_REPORTED);
    EXPECT_EQ(inner_error, kl::MSG_CALL_WHILE_UNDER_WAY);
  } else {
    // It runs, and answers as it does at that point (the solution may not
    // be current in the middle of the simplex).
    EXPECT_NE(inner_error, kl::MSG_CALL_WHILE_UNDER_WAY);
  }
  // A refusal is reported, but not to the output entry that made the call:
  // that would call it again from inside itself.
  if (c.refused && c.entry != Entry::Output) {
    EXPECT_TRUE(kltest::any_line_contains(std::string("Error in ") + c.call)) << "no refusal message";
  }
  EXPECT_NEAR(objective(), expected_objective, 1e-9);
  int32_t columns = 0;
  EXPECT_EQ(KLGETIPV(KLIA_NCOLS, &columns), 0);
  EXPECT_EQ(columns, 12);
  char name[64] = {};
  EXPECT_EQ(KLGETPROB(name), 0);
  EXPECT_EQ(std::string(name).substr(0, 5), "outer");
}

constexpr bool kRuns = false;
constexpr bool kRefused = true;

INSTANTIATE_TEST_SUITE_P(
    UserEntries, Reentrance,
    ::testing::Values(
        // Calls that replace, free, save or change the problem under the
        // running operation, from every kind of entry.
        Case{Entry::Node, "KLINPUT", kRefused}, Case{Entry::Node, "KLFREEXO", kRefused},
        Case{Entry::Node, "KLSAVMAT", kRefused}, Case{Entry::Node, "KLMINIM", kRefused},
        Case{Entry::Node, "KLCHGOBJ", kRefused}, Case{Entry::Node, "KLSETICV", kRefused},
        Case{Entry::CutManager, "KLINPUT", kRefused}, Case{Entry::CutManager, "KLFREEXO", kRefused},
        Case{Entry::CutManager, "KLMINIM", kRefused}, Case{Entry::CutManager, "KLSETDEFAULT", kRefused},
        Case{Entry::Log, "KLINPUT", kRefused}, Case{Entry::Log, "KLFREEXO", kRefused},
        Case{Entry::Log, "KLMINIM", kRefused}, Case{Entry::Log, "KLCHGOBJ", kRefused},
        Case{Entry::Output, "KLMINIM", kRefused}, Case{Entry::Output, "KLINPUT", kRefused},
        Case{Entry::Output, "KLFREEXO", kRefused}, Case{Entry::Output, "KLSAVMAT", kRefused},
        // The search's cut exports belong to its own entries.
        Case{Entry::Log, "KLADDCUTS", kRefused}, Case{Entry::Output, "KLADDCUTS", kRefused},
        // The solution is read between iterations, not from the middle of a
        // step where an output line may come from.
        Case{Entry::Output, "KLSOLUTION", kRefused},
        // What the entries may ask.
        Case{Entry::Node, "KLGETIPV", kRuns}, Case{Entry::Node, "KLSOLUTION", kRuns},
        Case{Entry::Node, "KLGETBDL", kRuns}, Case{Entry::CutManager, "KLGETCNLIST", kRuns},
        Case{Entry::CutManager, "KLSOLUTION", kRuns}, Case{Entry::Log, "KLGETIPV", kRuns},
        Case{Entry::Log, "KLSOLUTION", kRuns}, Case{Entry::Output, "KLGETIPV", kRuns}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string entry = entry_name(info.param.entry);
      if (entry == "cut manager") entry = "cut_manager";
      return entry + "_" + info.param.call;
    });

// An output entry that calls the library for every line it is given: the
// refusal's own message is not handed back to it, so this ends.
int32_t calls_from_output = 0;
void output_entry_calling_always(const char* text, int32_t length, int32_t kind) {
  kltest::capture_plain(text, length, kind);
  ++calls_from_output;
  EXPECT_EQ(KLMINIM(""), KL_STATUS_REPORTED);
}

class ReentranceFromOutput : public kltest::LibrarySession {};

TEST_F(ReentranceFromOutput, AnEntryCallingForEveryLineEnds) {
  const ArrayProblem p = knapsack(12);
  ASSERT_EQ(p.load("outer"), 0);
  KLDEFINEUOPENTRY(output_entry_calling_always);
  EXPECT_EQ(KLMINIM(""), 0);
  KLDEFINEUOPENTRY(kltest::capture_plain);
  EXPECT_GT(calls_from_output, 0);
  int32_t lp_status = 0;
  KLGETIPV(KLIA_LPSTATUS, &lp_status);
  EXPECT_EQ(lp_status, 1);
}

TEST(ExportNestingTable, IsInNameOrder) { EXPECT_TRUE(kl::nested_export_table_sorted()); }

}  // namespace
