// The save file through KLSAVE and KLRESTORE: an LP, a presolved LP left
// unfinished and an integer program stopped in mid-search come back with
// the same state and go on to the same optimum; files that are short,
// damaged or not save files are refused with the problem left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/array_problem.h"
#include "factor/basis.h"
#include "factor/simplex_state.h"
#include "global/driver_state.h"
#include "global/node_bounds.h"
#include "global/node_store.h"
#include "presolve/presolve_state.h"
#include "presolve/record_stack.h"
#include "problem/matrix_storage.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/names.h"
#include "runtime/state_registry.h"
#include "support/child_process.h"
#include "support/library_session.h"
#include "support/pool_model_cuts.h"
#include "support/problem_snapshot.h"
#include "support/mps_text.h"
#include "support/output_capture.h"
#include "support/scripted_console.h"
#include "support/small_qp.h"
#include "support/temp_dir.h"

namespace {

using kltest::ArrayProblem;
using kltest::knapsack;
using kltest::int_attribute_value;

double double_attribute(int32_t n) {
  double v = 0.0;
  KLGETDPV(n, &v);
  return v;
}

// A transport problem: supplies s, demands d, costs varied.
ArrayProblem transport(int s, int d) {
  ArrayProblem p;
  for (int i = 0; i < s; ++i) p.row('L', 10.0 + 3 * i);
  for (int j = 0; j < d; ++j) p.row('G', 4.0 + j);
  for (int i = 0; i < s; ++i)
    for (int j = 0; j < d; ++j) p.column(1.0 + (i * 7 + j * 3) % 5, 0.0, 1e20, {{i, 1.0}, {s + j, 1.0}});
  return p;
}

// What a caller sees of a problem: counts, data, a control and the
// objective value.
struct Visible {
  std::vector<int32_t> counts;
  std::vector<double> cost, lower, upper, rhs;
  int32_t itrlim = 0;
  double objective = 0.0;

  static Visible take() {
    Visible v;
    for (int32_t n : std::initializer_list<int32_t>{KLIA_NROW, KLIA_NSEQ, KLIA_NGLENT, KLIA_NELEM, KLIA_LPSTATUS, KLIA_GLSTATUS, KLIA_NODES,
                      KLIA_ACTIVENODES, 1026})
      v.counts.push_back(int_attribute_value(n));
    // A restored problem has no factorisation yet: its basis is refactorised
    // at the next use.
    v.counts.back() &= ~(kl::PF_LU_ARRAYS | kl::PF_FACTOR_VALID | kl::PF_SOLUTION_CURRENT | kl::PF_ROW_LISTS);
    const int32_t cols = int_attribute_value(1018);
    const int32_t rows = int_attribute_value(KLIA_NROW);
    v.cost.resize(static_cast<size_t>(cols));
    v.lower.resize(static_cast<size_t>(cols));
    v.upper.resize(static_cast<size_t>(cols));
    v.rhs.resize(static_cast<size_t>(rows));
    if (cols > 0) {
      KLGETOBJ(v.cost.data(), 0, cols - 1);
      KLGETBDL(v.lower.data(), 0, cols - 1);
      KLGETBDU(v.upper.data(), 0, cols - 1);
    }
    if (rows > 0) KLGETRHS(v.rhs.data(), 0, rows - 1);
    KLGETICV(KLIC_ITRLIM, &v.itrlim);
    v.objective = double_attribute(KLDA_OBJVAL);
    return v;
  }
};

void expect_same(const Visible& a, const Visible& b) {
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.cost, b.cost);
  EXPECT_EQ(a.lower, b.lower);
  EXPECT_EQ(a.upper, b.upper);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.itrlim, b.itrlim);
  EXPECT_EQ(a.objective, b.objective);
}

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t crc32(const char* data, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t k = 0; k < n; ++k) {
    c ^= static_cast<uint8_t>(data[k]);
    for (int b = 0; b < 8; ++b) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A save file cut to its first payload_bytes of payload, with a header that
// agrees (size and checksum): only the reader's own bounds can refuse it.
std::vector<char> consistent_prefix(const std::vector<char>& file, size_t payload_bytes) {
  std::vector<char> out(file.begin(), file.begin() + 32 + static_cast<std::ptrdiff_t>(payload_bytes));
  for (int k = 0; k < 8; ++k) out[16 + k] = static_cast<char>(static_cast<uint64_t>(payload_bytes) >> (8 * k));
  const uint32_t crc = crc32(out.data() + 32, payload_bytes);
  for (int k = 0; k < 4; ++k) out[24 + k] = static_cast<char>(crc >> (8 * k));
  return out;
}

// The rule that message 1022 names for the refused file stem.svf, or ""
// when no line of the message is there.
std::string refusal_rule(const std::string& path) {
  const std::string lead = "Save file truncated or damaged (";
  const std::string tail = "); problem unchanged: " + path;
  for (const kltest::CapturedLine& line : kltest::captured_lines()) {
    if (line.text.rfind(lead, 0) != 0 || line.text.size() < lead.size() + tail.size() ||
        line.text.compare(line.text.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    return line.text.substr(lead.size(), line.text.size() - lead.size() - tail.size());
  }
  return "";
}

class SaveFile : public kltest::LibrarySession {
 protected:
  kltest::TempDir dir;
  std::string name(const std::string& stem) const { return dir.file(stem); }

  // The damaged file "bad" restored over a solved problem: refused with
  // message 1022 naming the rule it breaks, and the problem loaded before
  // is as it was and solves.
  void expect_refused_over_a_solved_problem(const std::string& rule) {
    ASSERT_EQ(transport(2, 3).load(name("kept").c_str()), 0);
    ASSERT_EQ(KLMINIM(""), 0);
    const Visible current = Visible::take();
    kltest::captured_lines().clear();
    ASSERT_EQ(KLRESTORE(name("bad").c_str()), 32);
    EXPECT_EQ(int_attribute_value(1023), 1022);
    const std::string named = refusal_rule(name("bad.svf"));
    EXPECT_NE(named.find(rule), std::string::npos) << "the message names: " << named;
    expect_same(current, Visible::take());
    ASSERT_EQ(KLMINIM(""), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  }

  // The search saved as "mip", restored over another problem and continued
  // to its end, reaches the optimum of a straight run of p.
  void expect_restored_search_reaches_a_straight_runs_optimum(const ArrayProblem& p) {
    ASSERT_EQ(transport(2, 3).load(name("kept").c_str()), 0);
    ASSERT_EQ(KLRESTORE(name("mip").c_str()), 0);
    KLSETICV(KLIC_MAXNOD, 100000000);
    ASSERT_EQ(KLGLOBAL(), 0);
    expect_finished_at_a_straight_runs_optimum(p);
  }

  // The search just ended finished, at the optimum of a straight run of p.
  void expect_finished_at_a_straight_runs_optimum(const ArrayProblem& p) {
    EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
    const double continued = double_attribute(KLDA_DINTSL);

    ASSERT_EQ(p.load_global(name("ref").c_str()), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
    EXPECT_NEAR(continued, double_attribute(KLDA_DINTSL), 1e-9);
  }
};

// An optimal LP: save, change bounds, a control and even the whole problem,
// restore: the same data, counts and objective, and a re-solve from the
// restored basis takes no iteration.
TEST_F(SaveFile, LpRestoresItsStateAndOptimum) {
  const ArrayProblem p = transport(3, 4);
  ASSERT_EQ(p.load(name("lp").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  const Visible before = Visible::take();
  ASSERT_EQ(KLSAVE(), 0);
  EXPECT_TRUE(std::filesystem::exists(name("lp.svf")));

  const int32_t col = 0;
  const char letter = 'U';
  const double bound = 0.5;
  ASSERT_EQ(KLCHGBDS(1, &col, &letter, &bound), 0);
  KLSETICV(KLIC_ITRLIM, 17);
  ASSERT_EQ(KLMINIM(""), 0);

  ASSERT_EQ(KLRESTORE(""), 0);
  expect_same(before, Visible::take());
  KLSETICV(KLIC_ITRLIM, before.itrlim);
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  EXPECT_EQ(int_attribute_value(KLIA_ITCNT), 0);
  EXPECT_NEAR(double_attribute(KLDA_OBJVAL), before.objective, 1e-9);

  // Another problem loaded under the same name is replaced whole.
  ASSERT_EQ(transport(2, 2).load(name("lp").c_str()), 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  expect_same(before, Visible::take());
}

// An LP stopped by the iteration limit is left presolved: it restores
// presolved with its original problem behind it, so that the next solve
// goes on and postsolves to the optimum of the problem as loaded.
TEST_F(SaveFile, PresolvedLpRestoresPresolvedAndPostsolves) {
  const ArrayProblem p = transport(4, 5);
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(p.load(name("ref").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const double optimum = double_attribute(KLDA_OBJVAL);

  KLSETICV(KLIC_IFPRES, 1);
  ASSERT_EQ(p.load(name("pre").c_str()), 0);
  KLSETICV(KLIC_ITRLIM, 1);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  const Visible before = Visible::take();
  ASSERT_EQ(KLSAVE(), 0);

  // The solve goes on and gives the presolved form up; the restore brings it back.
  KLSETICV(KLIC_ITRLIM, 100000);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  EXPECT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  expect_same(before, Visible::take());

  KLSETICV(KLIC_ITRLIM, 100000);
  kltest::captured_lines().clear();
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_FALSE(kltest::any_line_contains("Presolved problem"));
  EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  EXPECT_EQ(int_attribute_value(1026) & (kl::PF_PRESOLVED_LP | kl::PF_PRESOLVED_GLOBAL), 0);
  EXPECT_NEAR(double_attribute(KLDA_OBJVAL), optimum, 1e-9);
}

// A search stopped by MAXNOD, saved, continued to its end, restored: the
// restored search continues from the saved nodes to the same optimum.
TEST_F(SaveFile, StoppedSearchContinuesAfterRestore) {
  const ArrayProblem p = knapsack(25);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_MAXNOD, 15);
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  const int32_t stopped = int_attribute_value(KLIA_GLSTATUS);
  ASSERT_TRUE(stopped == 3 || stopped == 4) << stopped;
  const Visible before = Visible::take();
  const double bound = double_attribute(KLDA_BESTBOUND);
  const double incumbent = double_attribute(KLDA_DINTSL);
  ASSERT_EQ(KLSAVE(), 0);

  KLSETICV(KLIC_MAXNOD, 100000000);
  ASSERT_EQ(KLGLOBAL(), 0);
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  const double optimum = double_attribute(KLDA_DINTSL);
  const int32_t nodes = int_attribute_value(KLIA_NODES);

  ASSERT_EQ(KLRESTORE(""), 0);
  Visible after = Visible::take();
  after.itrlim = before.itrlim;
  expect_same(before, after);
  EXPECT_EQ(double_attribute(KLDA_BESTBOUND), bound);
  EXPECT_EQ(double_attribute(KLDA_DINTSL), incumbent);
  int32_t maxnod = 0;
  KLGETICV(KLIC_MAXNOD, &maxnod);
  EXPECT_EQ(maxnod, 15);

  KLSETICV(KLIC_MAXNOD, 100000000);
  ASSERT_EQ(KLGLOBAL(), 0);
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  EXPECT_NEAR(double_attribute(KLDA_DINTSL), optimum, 1e-9);
  EXPECT_EQ(int_attribute_value(KLIA_NODES), nodes);
}

// A presolved search with a model cut, stopped, saved, and restored after
// other presolved searches: whatever those left behind, the restored
// search's end keeps exactly its own model cut in the pool, and a search
// run again on the presolved problem still honours it (it lost the cut
// when the library went by a list of records kept outside the pool).
TEST_F(SaveFile, RestoredPresolvedSearchKeepsItsOwnModelCuts) {
  const ArrayProblem p = kltest::knapsack_with_item_limits(25, {11.0});
  const int32_t model_row = 1;
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(p.load_global(name("ref").c_str()), 0);
  ASSERT_EQ(KLMODELCUTS(1, &model_row), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  const double reference = double_attribute(KLDA_DINTSL);

  KLSETICV(KLIC_IFPRES, 1);
  // Without cuts the root leaves a search to stop.
  KLSETICV(KLIC_CUTSTRAT, 0);
  KLSETICV(KLIC_MAXNOD, 2);
  ASSERT_EQ(p.load_global(name("mc").c_str()), 0);
  ASSERT_EQ(KLMODELCUTS(1, &model_row), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  const int32_t stopped = int_attribute_value(KLIA_GLSTATUS);
  ASSERT_TRUE(stopped == 3 || stopped == 4) << stopped << " nodes " << int_attribute_value(KLIA_NODES);
  ASSERT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_GLOBAL, 0);
  ASSERT_EQ(KLSAVE(), 0);

  const std::vector<std::vector<double>> others = {{}, {10.0, 11.0, 12.0}};
  for (const std::vector<double>& limits : others) {
    SCOPED_TRACE(std::to_string(limits.size()) + " model cuts in the search before the restore");
    KLSETICV(KLIC_MAXNOD, 100000000);
    ASSERT_EQ(kltest::knapsack_with_item_limits(25, limits).load_global(name("other").c_str()), 0);
    std::vector<int32_t> rows;
    for (size_t i = 0; i < limits.size(); ++i) rows.push_back(static_cast<int32_t>(i + 1));
    if (!rows.empty()) {
      ASSERT_EQ(KLMODELCUTS(static_cast<int32_t>(rows.size()), rows.data()), 0);
    }
    ASSERT_EQ(KLMINIM("g"), 0);

    ASSERT_EQ(KLRESTORE(name("mc").c_str()), 0);
    KLSETICV(KLIC_MAXNOD, 100000000);
    ASSERT_EQ(KLGLOBAL(), 0);
    ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
    EXPECT_NEAR(double_attribute(KLDA_DINTSL), reference, 1e-9);
    EXPECT_EQ(kltest::pool_model_cuts(), 1);
    EXPECT_EQ(kl::search_record.stored_cut_count, 1);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
    EXPECT_NEAR(double_attribute(KLDA_DINTSL), reference, 1e-9);
  }
}

// A file whose double controls are all 0 (ZTOLRI among them), found by
// fuzzing: the dual's first update after every invert was singular, and the
// pivot threshold it raised stayed 0, so the dual inverted for ever without
// an iteration. The raises now start from a threshold that grows, and the
// run ends by itself, well within the time limit set as a guard.
TEST_F(SaveFile, ZeroPivotThresholdStillEndsTheDual) {
  const std::filesystem::path fixture =
      std::filesystem::path(KLSOL_SOURCE_DIR) / "tests" / "api" / "session" / "fixtures" / "zero_double_controls.svf";
  std::filesystem::copy_file(fixture, name("zero.svf"));
  ASSERT_EQ(KLRESTORE(name("zero").c_str()), 0);
  double ztolri = -1.0;
  ASSERT_EQ(KLGETDCV(KLDC_ZTOLRI, &ztolri), 0);
  ASSERT_EQ(ztolri, 0.0);
  KLSETICV(KLIC_ITRLIM, 500);
  KLSETICV(KLIC_MAXTIM, -20);
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_NE(int_attribute_value(KLIA_LPSTATUS), 4) << "stopped by the time limit";
  EXPECT_LE(int_attribute_value(KLIA_ITCNT), 500);
}

// Short, damaged and foreign files: message and status 32, and the problem
// loaded before is untouched and still solves. A damaged file's message
// names the rule it breaks.
TEST_F(SaveFile, BadFilesLeaveTheProblemIntact) {
  ASSERT_EQ(transport(3, 4).load(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(KLSAVE(), 0);
  const std::vector<char> good = file_bytes(name("bad.svf"));
  ASSERT_GT(good.size(), 64u);

  ASSERT_EQ(transport(2, 3).load(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const Visible current = Visible::take();

  struct Case {
    const char* what;
    std::vector<char> bytes;
    int32_t message;
    std::string rule;  // what message 1022 names ("" for 1021)
  };
  const std::string payload = std::to_string(good.size() - 32);
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 1021, ""});
  cases.push_back({"header only", std::vector<char>(good.begin(), good.begin() + 20), 1022,
                   "the file ends at byte 20 of its 32-byte header"});
  cases.push_back({"truncated", std::vector<char>(good.begin(), good.end() - 9), 1022,
                   "payload of " + std::to_string(good.size() - 32 - 9) + " bytes, the header gives " + payload});
  std::vector<char> flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  cases.push_back({"a byte changed", flipped, 1022, "payload checksum "});
  std::vector<char> longer = good;
  longer.push_back('x');
  cases.push_back({"bytes after the end", longer, 1022, "bytes after the payload of " + payload + " bytes"});
  std::vector<char> version = good;
  version[8] = 9;
  cases.push_back({"another version", version, 1021, ""});
  ASSERT_EQ(consistent_prefix(good, good.size() - 32), good) << "the test's checksum is the file's";
  cases.push_back({"payload cut short, header agreeing", consistent_prefix(good, (good.size() - 32) / 2), 1022,
                   "payload"});
  cases.push_back({"last bytes missing, header agreeing", consistent_prefix(good, good.size() - 32 - 3), 1022,
                   "cut file records at payload byte"});
  cases.push_back({"records only, header agreeing", consistent_prefix(good, 200), 1022,
                   "the scalar records run past the payload of 200 bytes"});
  const std::string text = "NAME          OTHER\nROWS\n N  COST\nENDATA\n";
  cases.push_back({"an MPS file", std::vector<char>(text.begin(), text.end()), 1021, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_file(name("bad.svf"), c.bytes);
    kltest::captured_lines().clear();
    EXPECT_EQ(KLRESTORE(""), 32);
    EXPECT_EQ(int_attribute_value(1023), c.message);
    if (c.message == 1022) {
      const std::string named = refusal_rule(name("bad.svf"));
      EXPECT_NE(named.find(c.rule), std::string::npos) << "the message names: " << named;
    }
    expect_same(current, Visible::take());
  }
  std::filesystem::remove(name("bad.svf"));
  EXPECT_EQ(KLRESTORE(""), 32);
  EXPECT_EQ(int_attribute_value(1023), 5);
  expect_same(current, Visible::take());
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  EXPECT_NEAR(double_attribute(KLDA_OBJVAL), current.objective, 1e-9);

  // The good file still restores.
  put_file(name("bad.svf"), good);
  ASSERT_EQ(KLRESTORE(""), 0);
  EXPECT_EQ(int_attribute_value(KLIA_NROW), 7);
}

// A knapsack of binaries with an integer, a semi-continuous and a partial
// integer column in a set of the second kind: every kind of entity record.
ArrayProblem mixed_entities() {
  ArrayProblem p = knapsack(12);
  p.row('G', 2.0);
  p.column(-3.0, 0.0, 9.0, {{0, 4.0}, {1, 1.0}});
  p.column(-2.0, 0.0, 8.0, {{0, 3.0}, {1, 1.0}});
  p.column(-1.5, 0.0, 6.0, {{0, 2.5}, {1, 1.0}});
  p.entity('I', 12);
  p.entity('S', 13, 2.0);
  p.entity('P', 14, 3.0);
  p.set('2', {{12, 1.0}, {13, 2.0}, {14, 3.0}});
  return p;
}

// A search over a set stopped in mid-search: the set windows of its nodes
// travel in the file, and the restored search branches on the set and ends
// at the optimum of a straight run.
TEST_F(SaveFile, SearchOverASetContinuesAfterRestore) {
  const ArrayProblem p = mixed_entities();
  ASSERT_EQ(p.load_global(name("sets").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  const double optimum = double_attribute(KLDA_DINTSL);

  KLSETICV(KLIC_MAXNOD, 3);
  ASSERT_EQ(p.load_global(name("sets").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_GT(int_attribute_value(KLIA_ACTIVENODES), 0);
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(transport(2, 2).load(name("sets").c_str()), 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  KLSETICV(KLIC_MAXNOD, 100000000);
  ASSERT_EQ(KLGLOBAL(), 0);
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  EXPECT_NEAR(double_attribute(KLDA_DINTSL), optimum, 1e-9);
}

// Saves the current problem and restores the file in a fresh library, as a
// later session of the same program would: the restore's status word.
int32_t save_and_restore_in_a_fresh_library(const std::string& stem) {
  if (KLSAVE() != 0) return -1;
  KLFREEXO();
  if (KLINITLZ(nullptr, nullptr) != 0) return -1;
  KLDEFINEUOPENTRY(kltest::capture_plain);
  return KLRESTORE(stem.c_str());
}

// A 2x2 LP loaded without spare room takes a row: the add moves the
// columns to new room beyond the name table the load sized. The file of
// the solved problem restores, with the names in their places, and the
// restored basis is optimal at once.
TEST_F(SaveFile, RowAddedWithoutSpareRoomRestores) {
  ArrayProblem p;
  p.row('G', 2.0);
  p.row('L', 1.0);
  p.column(1.0, 0.0, 1e20, {{0, 1.0}, {1, 1.0}});
  p.column(2.0, 0.0, 1e20, {{0, 1.0}, {1, -1.0}});
  ASSERT_EQ(p.load(name("lp").c_str()), 0);
  const char type = 'G';
  const double rhs = 3.0, range = 0.0;
  const int32_t start[] = {0, 2};
  const int32_t columns[] = {0, 1};
  const double values[] = {1.0, 2.0};
  ASSERT_EQ(KLADDROWS(1, 2, &type, &rhs, &range, start, columns, values), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  const double optimum = double_attribute(KLDA_OBJVAL);
  const kltest::ProblemSnapshot before = kltest::take_snapshot();

  ASSERT_EQ(save_and_restore_in_a_fresh_library(name("lp")), 0);
  const kltest::ProblemSnapshot after = kltest::take_snapshot();
  EXPECT_EQ(after.row_names, before.row_names);
  EXPECT_EQ(after.column_names, before.column_names);
  EXPECT_EQ(after.element, before.element);
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  EXPECT_EQ(int_attribute_value(KLIA_ITCNT), 0);
  EXPECT_EQ(double_attribute(KLDA_OBJVAL), optimum);
}

// Goal programming adds its deviation columns to the problem as loaded,
// without spare room: the state it leaves, pre-emptive or weighted,
// restores and solves on to what the run that was not saved solves to.
TEST_F(SaveFile, GoalProgrammingStatesRestore) {
  const char problem[] =
      "NAME CONS\nROWS\n N COST\n L CAP\n G PROFIT\n L LABOUR\nCOLUMNS\n"
      " X COST 1 CAP 1\n X PROFIT 3 LABOUR 1\n Y COST 1 CAP 1\n Y PROFIT 2 LABOUR 2\n"
      "RHS\n RHS CAP 10 PROFIT 30\n RHS LABOUR 8\nENDATA\n";
  std::ofstream(name("cons.mps")) << problem;
  std::ofstream(name("plain.mps")) << problem;
  for (const char* answers : {"P\nC\nPROFIT\nLABOUR\n\n", "a\nc\nPROFIT\n-2\nLABOUR\n1\n\n"}) {
    SCOPED_TRACE(answers);
    std::ofstream(name("cons.gol")) << answers;
    std::ofstream(name("plain.gol")) << answers;
    ASSERT_EQ(KLINPUT(name("plain").c_str()), 0);
    ASSERT_EQ(KLGOAL(nullptr, nullptr), 0);
    ASSERT_EQ(KLMINIM(""), 0);
    const double straight = double_attribute(KLDA_OBJVAL);
    const int32_t columns = int_attribute_value(KLIA_NCOLS);

    ASSERT_EQ(KLINPUT(name("cons").c_str()), 0);
    ASSERT_EQ(KLGOAL(nullptr, nullptr), 0);
    ASSERT_GT(int_attribute_value(KLIA_NCOLS), 2);
    ASSERT_EQ(save_and_restore_in_a_fresh_library(name("cons")), 0);
    EXPECT_EQ(int_attribute_value(KLIA_NCOLS), columns);
    ASSERT_EQ(KLMINIM(""), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
    EXPECT_NEAR(double_attribute(KLDA_OBJVAL), straight, 1e-9);
  }
}

// The LP relaxation solved after a search, finished or stopped by MAXNOD, of
// a knapsack whose presolve drops an entity (a fixed binary): the search's
// set windows were sized for the presolved entities and the relaxation
// leaves the presolved form. The file restores, and a search from it ends
// at the optimum of the run that was not saved.
TEST_F(SaveFile, RelaxationAfterASearchRestoresAndSearchesOn) {
  ArrayProblem p = knapsack(16);
  p.column(-2.0, 1.0, 1.0, {{0, 5.0}});
  p.entity('B', 16);
  for (const int32_t nodes : {100000000, 2}) {
    SCOPED_TRACE(nodes);
    KLSETICV(KLIC_MAXNOD, nodes);
    ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_NE(int_attribute_value(KLIA_NODES), 0);
    ASSERT_EQ(KLMINIM("l"), 0);
    ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
    KLSETICV(KLIC_MAXNOD, 100000000);
    ASSERT_EQ(save_and_restore_in_a_fresh_library(name("mip")), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    expect_finished_at_a_straight_runs_optimum(p);
  }
}

// Three columns: X1, X2 in 0..3 in a set of the first kind and X3 a UI
// integer in 0..5, one row X1 + X2 + 2 X3 <= 4; optimum -7 at X2 = 2, X3 =
// 1. The MPS reader makes the integer of the BOUNDS section the first
// entity and the set the second.
const char kSetAfterIntegerMps[] =
    "NAME          SETMIX\n"
    "ROWS\n"
    " N  COST\n"
    " L  CAP\n"
    "COLUMNS\n"
    "    X1        COST        -1.0   CAP          1.0\n"
    "    X2        COST        -2.0   CAP          1.0\n"
    "    X3        COST        -3.0   CAP          2.0\n"
    "RHS\n"
    "    RHS       CAP          4.0\n"
    "BOUNDS\n"
    " UP BND       X1           3.0\n"
    " UP BND       X2           3.0\n"
    " UI BND       X3           5.0\n"
    "SETS\n"
    " S1 SOS1\n"
    "    SET1      X1           1.0   X2           2.0\n"
    "ENDATA\n";

// That problem, read from its MPS file, saved just loaded, with its
// relaxation solved and searched: each file restores and a search from it
// ends at -7.
TEST_F(SaveFile, SetAfterAnEntityOfTheBoundsRestoresInEveryState) {
  std::ofstream(name("setmix.mps")) << kSetAfterIntegerMps;
  for (const char* options : {"", "l", "g"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(KLINPUT(name("setmix").c_str()), 0);
    int32_t entities = 0, sets = 0;
    ASSERT_EQ(KLGETGLOBAL(&entities, &sets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(entities, 1);
    ASSERT_EQ(sets, 1);
    if (*options != '\0') {
      ASSERT_EQ(KLMINIM(options), 0);
    }
    ASSERT_EQ(save_and_restore_in_a_fresh_library(name("setmix")), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
    EXPECT_NEAR(double_attribute(KLDA_DINTSL), -7.0, 1e-9);
  }
}

// A problem that presolve reduces with records of many kinds: a row
// singleton, a fixed column, a free slack column, a forcing row, a column
// without rows and two parallel columns.
ArrayProblem reducible() {
  ArrayProblem p = transport(3, 4);
  const int32_t base = p.nrows();
  p.row('E', 3.0);  // base: a row singleton
  p.row('G', 2.0);  // base + 1: with a fixed column
  p.row('L', 0.0);  // base + 2: forcing
  p.row('L', 8.0);  // base + 3: parallel columns and a free slack
  p.column(1.0, 0.0, 10.0, {{base, 1.0}, {0, 1.0}});
  p.column(2.0, 1.0, 1.0, {{base + 1, 1.0}, {1, 1.0}});
  p.column(1.0, 0.0, 9.0, {{base + 1, 1.0}, {2, 1.0}});
  p.column(1.0, 0.0, 5.0, {{base + 2, 1.0}, {3, 1.0}});
  p.column(1.0, 0.0, 5.0, {{base + 2, 2.0}, {4, 1.0}});
  p.column(-1.0, 0.0, 4.0, {{base + 3, 1.0}, {5, 1.0}});
  p.column(-1.0, 0.0, 4.0, {{base + 3, 1.0}, {5, 1.0}});
  p.column(0.0, 0.0, 1e20, {{base + 3, 1.0}});
  p.column(3.0, 0.0, 2.0);
  return p;
}

// An integer program whose coefficient of one row follows a column's value
// (a typed entry), searched by successive LP.
std::string typed_entry_model() {
  std::string t = "NAME          SLPINT\nROWS\n N  COST\n L  R1\n L  R2\n L  R3\nCOLUMNS\n";
  t += kltest::mps_line({"", "X", "COST", "-2.0", "R1", "1.0"});
  t += kltest::mps_line({"", "X", "R2", "2.0", "R3", "1.0"});
  t += kltest::mps_line({"", "Z", "COST", "-1.5", "R3", "1.0"});
  t += kltest::mps_line({"", "Y", "COST", "-1.0", "R1", "1.0"});
  t += "RHS\n" + kltest::mps_line({"", "RHS", "R1", "10.0", "R2", "7.0"}) + kltest::mps_line({"", "RHS", "R3", "6.5"});
  t += "BOUNDS\n" + kltest::mps_line({"UI", "BND", "X", "5.0"}) + kltest::mps_line({"UI", "BND", "Z", "4.0"});
  t += kltest::mps_line({"UP", "BND", "Y", "8.0"});
  t += "RECURSE\n" + kltest::mps_line({"CL", "X", "R1", "0.1", "Y"}) + kltest::mps_line({"CV", "Y", "", "0.0001"});
  return t + "ENDATA\n";
}

// Where an array block lies in a save file just written, searched from
// offset from on: its word count and its words as they are in memory.
size_t block_offset_of(const std::vector<char>& file, const void* block, size_t from = 0) {
  if (block == nullptr || from >= file.size()) return 0;
  const int64_t words = kl::block_words(block);
  std::vector<char> pattern(8 + 4 * static_cast<size_t>(words));
  for (int k = 0; k < 8; ++k) pattern[static_cast<size_t>(k)] = static_cast<char>(static_cast<uint64_t>(words) >> (8 * k));
  std::memcpy(pattern.data() + 8, block, 4 * static_cast<size_t>(words));
  const auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), pattern.begin(), pattern.end());
  return at == file.end() ? 0 : static_cast<size_t>(at - file.begin()) + 8;
}

// The same of the current problem's block of an array.
size_t block_offset(const std::vector<char>& file, int32_t id) { return block_offset_of(file, kl::array_cells[id]); }

uint64_t u64_at(const std::vector<char>& file, size_t at) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(static_cast<uint8_t>(file[at + static_cast<size_t>(k)])) << (8 * k);
  return v;
}

// The node file's records at the end of a save file: (record length, record
// bytes) and then the cut file's (4, bytes). Returns the offset of the first
// node record and sets count, or 0.
size_t node_records(const std::vector<char>& file, uint64_t record_bytes, size_t& count) {
  count = 0;
  if (record_bytes == 0) return 0;
  for (size_t q = 32; q + 16 <= file.size(); ++q) {
    if (u64_at(file, q) != 4 || q + 16 + u64_at(file, q + 8) != file.size()) continue;
    for (size_t p = 32; p + 16 <= q; ++p) {
      if (u64_at(file, p) != record_bytes || p + 16 + u64_at(file, p + 8) != q) continue;
      count = static_cast<size_t>(u64_at(file, p + 8) / record_bytes);
      return p + 16;
    }
  }
  return 0;
}

// The states both damage loops below start from: the transport problem
// solved, or the mixed entities' search stopped after four nodes (presolved
// and with nodes filed), under the problem name stem.
void load_state(bool search, const std::string& stem) {
  if (search) {
    KLSETICV(KLIC_MAXNOD, 4);
    ASSERT_EQ(mixed_entities().load_global(stem.c_str()), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
  } else {
    ASSERT_EQ(transport(3, 4).load(stem.c_str()), 0);
    ASSERT_EQ(KLMINIM(""), 0);
  }
}

// The problem a refused file must leave in place, solved.
void load_kept(const std::string& stem) {
  ASSERT_EQ(transport(2, 3).load(stem.c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
}

// Save files in several states, each with one field after another changed
// (the checksum made to agree): a restore either refuses the file with
// message 1022, leaving the problem loaded before as it was and able to
// solve, or gives a problem that the solvers and the search then work on
// without a fault. The fields are sampled across the whole payload, scalar
// records and arrays alike, each given values that break counts, indices
// and offsets; then inside the records that arrays hold: the presolve
// records, status words (each flag in turn), typed entries, set entities
// and the node records' entity states and basis codes.
TEST_F(SaveFile, CorruptedFieldsAreRefusedOrRestoreSound) {
  // A 4-byte field of a state's file: its payload offset.
  struct Field {
    size_t at;
    std::vector<uint32_t> values;
  };
  struct State {
    const char* what;
    bool global;
    std::vector<char> bytes;
    std::vector<Field> inner;
  };
  std::vector<State> states;
  const ArrayProblem lp = transport(3, 4);
  KLSETICV(KLIC_MXANOD, 64);
  const uint32_t values[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1u, 0x00010000u};
  auto word_at = [](const std::vector<char>& b, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + static_cast<size_t>(k)])) << (8 * k);
    return v;
  };
  // Up to `most` words of [from, from + words) evenly, each given values
  // that break counts, indices and codes.
  auto sample = [&](State& s, size_t from, size_t words, size_t most) {
    if (from == 0) return;
    for (size_t k = 0; k < std::min(words, most); ++k) {
      const size_t at = from + 4 * (k * words / std::min(words, most));
      const uint32_t old = word_at(s.bytes, at);
      s.inner.push_back({at, {old + 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}});
    }
  };
  // Each of the low twelve flags, in turn.
  auto flags = [&](State& s, size_t from, size_t words, size_t most) {
    if (from == 0) return;
    for (size_t k = 0; k < std::min(words, most); ++k) {
      const size_t at = from + 4 * (k * words / std::min(words, most));
      Field f{at, {}};
      for (int b = 0; b < 12; ++b) f.values.push_back(word_at(s.bytes, at) ^ (1u << b));
      s.inner.push_back(f);
    }
  };
  // NaN and infinity in the high word of doubles.
  auto not_numbers = [&](State& s, size_t from, size_t doubles, size_t most) {
    if (from == 0) return;
    for (size_t k = 0; k < std::min(doubles, most); ++k)
      s.inner.push_back({from + 8 * (k * doubles / std::min(doubles, most)) + 4, {0x7FF80000u, 0xFFF00000u}});
  };
  auto keep = [&](const char* what, bool global) {
    ASSERT_EQ(KLSAVE(), 0) << what;
    State s{what, global, file_bytes(name("state.svf")), {}};
    flags(s, block_offset(s.bytes, kl::ARR_POS_STATUS), static_cast<size_t>(kl::nseq), 2);
    sample(s, block_offset(s.bytes, kl::ARR_PRESOLVE_INTS), static_cast<size_t>(kl::presolve_int_top), 12);
    not_numbers(s, block_offset(s.bytes, kl::ARR_PRESOLVE_REALS), static_cast<size_t>(kl::presolve_real_top), 4);
    sample(s, block_offset(s.bytes, kl::ARR_RECURSE_ENTRY), 10 * static_cast<size_t>(kl::recurse_entry_count), 10);
    sample(s, block_offset(s.bytes, kl::ARR_ENTITY_COLUMN), static_cast<size_t>(kl::nsets), 2);
    size_t nodes = 0;
    const auto record = static_cast<uint64_t>(kl::search_record.node_record_bytes);
    const size_t first = node_records(s.bytes, record, nodes);
    if (first != 0) {
      // Past the header: entity states, column entities' words, set windows, basis codes.
      const size_t body = (record - kl::kNodeHeaderBytes) / 4;
      sample(s, first + kl::kNodeHeaderBytes, body, 8);
    }
    for (Field& f : s.inner) f.at -= 32;
    states.push_back(std::move(s));
  };
  load_state(false, name("state"));
  keep("solved LP", false);
  KLSETICV(KLIC_ITRLIM, 1);
  ASSERT_EQ(lp.load(name("state").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  keep("presolved LP stopped", false);
  ASSERT_EQ(reducible().load(name("state").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  ASSERT_GT(kl::presolve_int_top, 20);
  keep("presolved LP with records stopped", false);
  KLSETICV(KLIC_ITRLIM, 100000);
  ASSERT_EQ(lp.load(name("state").c_str()), 0);
  ASSERT_EQ(KLMAXIM("b"), 0);
  keep("LP after the barrier", false);
  load_state(true, name("state"));
  keep("presolved search stopped", true);
  std::ofstream(name("slpint.mps")) << typed_entry_model();
  KLSETICV(KLIC_MAXNOD, 2);
  ASSERT_EQ(KLINPUT(name("slpint").c_str()), 0);
  ASSERT_EQ(KLSETPROB(name("state").c_str()), 0);
  ASSERT_EQ(KLMINIM("rg"), 0);
  ASSERT_GT(kl::recurse_entry_count, 0);
  keep("typed entries, search stopped", true);

  Visible current;
  auto load_kept_and_look = [&] {
    KLSETICV(KLIC_ITRLIM, 100000);
    load_kept(name("state"));
    current = Visible::take();
  };
  load_kept_and_look();

  int refused = 0, restored = 0;
  auto try_restore = [&](const State& state, const std::vector<char>& bytes, size_t k) {
    put_file(name("state.svf"), consistent_prefix(bytes, state.bytes.size() - 32));
    kltest::captured_lines().clear();
    const int32_t status = KLRESTORE("");
    if (status != 0) {
      ++refused;
      ASSERT_EQ(status, 32);
      ASSERT_EQ(int_attribute_value(1023), 1022);
      EXPECT_NE(refusal_rule(name("state.svf")), "") << "a refusal that names no rule";
      expect_same(current, Visible::take());
      ASSERT_EQ(KLMINIM(""), 0);
      ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
      return;
    }
    ++restored;
    KLSETICV(KLIC_ITRLIM, 500);
    KLSETICV(KLIC_MAXNOD, 20);
    KLSETICV(KLIC_MAXTIM, 5);
    KLSETICV(KLIC_MAXITER, 60);
    if (state.global) {
      KLGLOBAL();
    } else if (k % 2 == 0) {
      KLMINIM("");
    } else {
      KLMAXIM("b");
    }
    // Queries that postsolve a presolved problem for their answer.
    std::vector<double> x(4096), slack(4096);
    if (int_attribute_value(1018) <= 4096 && int_attribute_value(KLIA_NROW) <= 4096)
      KLSOLUTION(x.data(), slack.data(), nullptr, nullptr);
    load_kept_and_look();
  };

  constexpr size_t kFieldsPerState = 48;
  // The scalar records take about the first 12 KB of a payload.
  constexpr size_t kRecordBytes = 12000;
  for (const State& state : states) {
    const size_t payload = state.bytes.size() - 32;
    for (size_t k = 0; k < kFieldsPerState; ++k) {
      // Half across the scalar records, half across the arrays after them.
      const size_t half = kFieldsPerState / 2;
      const size_t records = std::min(payload, kRecordBytes);
      const size_t at = 32 + 4 * (k < half ? (k * records / half) / 4
                                           : (records + (k - half) * (payload - records) / half) / 4);
      if (at + 4 > state.bytes.size()) break;
      std::vector<char> bytes = state.bytes;
      const uint32_t value = values[k % std::size(values)] + (k % std::size(values) == 4 ? static_cast<uint8_t>(bytes[at]) : 0);
      for (int b = 0; b < 4; ++b) bytes[at + static_cast<size_t>(b)] = static_cast<char>(value >> (8 * b));
      if (bytes == state.bytes) continue;
      SCOPED_TRACE(std::string(state.what) + ", payload byte " + std::to_string(at - 32));
      try_restore(state, bytes, k);
      if (HasFatalFailure()) return;
    }
    for (const Field& f : state.inner) {
      for (size_t v = 0; v < f.values.size(); ++v) {
        std::vector<char> bytes = state.bytes;
        const size_t at = f.at + 32;
        for (int b = 0; b < 4; ++b) bytes[at + static_cast<size_t>(b)] = static_cast<char>(f.values[v] >> (8 * b));
        if (bytes == state.bytes) continue;
        SCOPED_TRACE(std::string(state.what) + ", inner field at payload byte " + std::to_string(f.at) + " = " +
                     std::to_string(f.values[v]));
        try_restore(state, bytes, v);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Both outcomes occur: the sample reaches fields that matter and fields
  // that do not.
  EXPECT_GT(refused, 0);
  EXPECT_GT(restored, 0);
}

// A NaN, an infinity or a huge value put into any array of reals a save
// file holds, the checksum made to agree: the restore refuses it, or the
// problem it gives solves to a number and saves a file that restores. (A
// NaN in the working right-hand sides once restored, the next solve ended
// with status 6 and a NaN objective, and the library refused its own next
// save; an infinite right-hand side or bound did the same, and a cost of
// 1e300 left NaNs that the next save carried.)
TEST_F(SaveFile, ANonFiniteOrHugeRealInAnyArrayIsRefusedOrHarmless) {
  const int32_t arrays[] = {kl::ARR_ELEM_VALUE,   kl::ARR_OBJECTIVE,         kl::ARR_RHS,
                            kl::ARR_LOWER,        kl::ARR_UPPER,             kl::ARR_SET_MEMBER_REF,
                            kl::ARR_SET_MEMBER_UPPER, kl::ARR_PRESOLVE_REALS, kl::ARR_WORK_RHS,
                            kl::ARR_BASIC_UPPER,  kl::ARR_WORK_VECTOR,       kl::ARR_CUT_RHS,
                            kl::ARR_CUT_ELEM_VALUE, kl::ARR_QUAD_VALUES,     kl::ARR_SEMICONT_LIMIT,
                            kl::ARR_SEMICONT_UPPER, kl::ARR_WORK_UPPER,      kl::ARR_WORK_LOWER,
                            kl::ARR_NODE_BOUND,   kl::ARR_NODE_ESTIMATE};
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, 1e300};
  int damaged = 0, refused = 0;
  for (const bool search : {false, true}) {
    for (const int32_t id : arrays) {
      for (const int where : {0, 1}) {
        for (const double value : values) {
          SCOPED_TRACE(std::string(search ? "stopped search" : "solved LP") + ", array " + std::to_string(id) +
                       (where == 0 ? ", first entry = " : ", middle entry = ") + std::to_string(value));
          load_state(search, name("bad"));
          ASSERT_EQ(KLSAVE(), 0);
          std::vector<char> bytes = file_bytes(name("bad.svf"));
          const size_t at = block_offset(bytes, id);
          if (at == 0 || kl::array_cells[id] == nullptr) continue;
          const size_t reals = static_cast<size_t>(kl::block_words(kl::array_cells[id]) / 2);
          if (reals == 0) continue;
          std::memcpy(bytes.data() + at + 8 * (where == 0 ? 0 : reals / 2), &value, 8);
          put_file(name("bad.svf"), consistent_prefix(bytes, bytes.size() - 32));
          ++damaged;
          load_kept(name("kept"));
          kltest::captured_lines().clear();
          if (KLRESTORE(name("bad").c_str()) != 0) {
            ++refused;
            EXPECT_EQ(int_attribute_value(1023), 1022);
            continue;
          }
          KLSETICV(KLIC_MAXNOD, 20);
          if (search) {
            KLGLOBAL();
          } else {
            // A huge right-hand side or bound is one a caller may load too:
            // the dual may end the run cut off, but at a number.
            ASSERT_EQ(KLMINIM(""), 0);
            if (!std::isfinite(value)) {
              EXPECT_NE(int_attribute_value(KLIA_LPSTATUS), 6);
            }
            EXPECT_TRUE(std::isfinite(double_attribute(KLDA_OBJVAL)));
          }
          ASSERT_EQ(KLSAVE(), 0);
          EXPECT_EQ(KLRESTORE(name("bad").c_str()), 0) << "the library's own save is refused";
        }
      }
    }
  }
  EXPECT_GT(damaged, 60);
  EXPECT_GT(refused, 0);
}

// Payload offsets at which a double may lie in a save file just written:
// every double of the scalar records (written field after field, so a
// double need not sit on an 8-byte boundary), every 8-byte step of every
// array block and of the node and cut file records, and every 8-byte-aligned
// offset of the payload besides.
std::vector<size_t> double_slots(const std::vector<char>& file) {
  struct Offsets : kl::FieldVisitor {
    size_t at = 0;
    std::vector<size_t> doubles;
    void field(char&) override { at += 1; }
    void field(int32_t&) override { at += 4; }
    void field(int64_t&) override { at += 8; }
    void field(double&) override {
      doubles.push_back(at);
      at += 8;
    }
  } offsets;
  kl::StateImage image(kl::kKeptBySaveFile);
  image.own_block();
  image.capture();
  image.walk(offsets);
  std::vector<size_t> slots = offsets.doubles;
  const size_t payload = file.size() - 32;
  size_t at = offsets.at;
  const auto next = [&](size_t n) {
    uint64_t v = 0;
    for (size_t k = 0; k < n && at + k < payload; ++k)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(file[32 + at + k])) << (8 * k);
    at += n;
    return v;
  };
  const auto steps = [&](uint64_t bytes) {
    for (uint64_t k = 0; 8 * k + 8 <= bytes; ++k) slots.push_back(at + 8 * k);
    at += bytes;
  };
  next(4);
  at += next(8);  // the problem name
  const uint64_t arrays = next(4);
  for (uint64_t k = 0; k < arrays && at < payload; ++k) {
    next(4);
    const uint64_t flags = next(4);
    if ((flags & 1) != 0) steps(4 * next(8));
    if ((flags & 2) != 0) steps(4 * next(8));
  }
  for (int k = 0; k < 2 && at < payload; ++k) {
    next(8);
    steps(next(8));
  }
  for (size_t a = 0; a + 8 <= payload; a += 8) slots.push_back(a);
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  while (!slots.empty() && slots.back() + 8 > payload) slots.pop_back();
  return slots;
}

// An LP as an MPS file, for the problem a damaged restore must leave in
// place and for the ordinary load after a refusal.
std::string kept_model() {
  std::string t = "NAME          KEPT\nROWS\n N  COST\n L  S1\n G  D1\n G  D2\nCOLUMNS\n";
  t += kltest::mps_line({"", "X1", "COST", "1.0", "S1", "1.0"}) + kltest::mps_line({"", "X1", "D1", "1.0"});
  t += kltest::mps_line({"", "X2", "COST", "2.0", "S1", "1.0"}) + kltest::mps_line({"", "X2", "D2", "1.0"});
  t += "RHS\n" + kltest::mps_line({"", "RHS", "S1", "10.0", "D1", "3.0"}) + kltest::mps_line({"", "RHS", "D2", "4.0"});
  return t + "ENDATA\n";
}

// A saved state and the payload offsets to damage in it.
struct DamageState {
  std::string what;
  bool search = false;
  std::vector<char> file;
  std::vector<size_t> slots;
};

// Cases run one after another in watched children (a child goes on to the
// next case until one crashes or hangs), each in a session of its own, so
// that nothing a damaged file restored reaches the case after it.
std::vector<kltest::ChildReport> in_fresh_sessions(size_t count, const std::function<std::string(size_t)>& body) {
  return kltest::run_steps_in_children(
      static_cast<int>(count),
      [&](int step) {
        KLFREEXO();
        if (KLINITLZ(nullptr, nullptr) != 0) return std::string("KLINITLZ failed");
        KLDEFINEUOPENTRY(kltest::capture_plain);
        return body(static_cast<size_t>(step));
      },
      kltest::Watchdog{3, 10});
}

// One damaged copy of a state restored, in the current directory, over
// the problem kept.mps loaded by KLINPUT: "" when the restore refuses the
// file with message 1022, leaves the kept problem as it was and an
// ordinary load still succeeds, or when it restores a problem whose next
// solve ends without a NaN objective and whose next save restores; else
// what went wrong.
std::string damaged_restore_fault(const DamageState& s, const std::vector<char>& bytes) {
  if (const int32_t loaded = KLINPUT("kept"); loaded != 0)
    return "loading the kept problem returned " + std::to_string(loaded);
  if (KLMINIM("") != 0) return "the kept problem does not solve";
  const Visible before = Visible::take();
  put_file("state.svf", consistent_prefix(bytes, bytes.size() - 32));
  kltest::captured_lines().clear();
  const int32_t status = KLRESTORE("state");
  if (status != 0) {
    if (status != 32 || int_attribute_value(1023) != 1022)
      return "refused with status " + std::to_string(status) + " and message " +
             std::to_string(int_attribute_value(1023));
    const Visible after = Visible::take();
    if (after.counts != before.counts || after.cost != before.cost || after.lower != before.lower ||
        after.upper != before.upper || after.rhs != before.rhs || after.objective != before.objective)
      return "refused, but the kept problem changed";
    if (KLMINIM("") != 0 || int_attribute_value(KLIA_LPSTATUS) != 1)
      return "refused, and the kept problem no longer solves";
    if (const int32_t loaded = KLINPUT("kept"); loaded != 0)
      return "refused, and the next load returned " + std::to_string(loaded);
    if (KLMINIM("") != 0 || int_attribute_value(KLIA_LPSTATUS) != 1)
      return "refused, and the problem loaded next does not solve";
    return "";
  }
  KLSETICV(KLIC_ITRLIM, 500);
  KLSETICV(KLIC_MAXNOD, 20);
  KLSETICV(KLIC_MAXTIM, 5);
  if (s.search) KLGLOBAL();
  const int32_t solved = KLMINIM(s.search ? "g" : "");
  const int32_t lp_status = int_attribute_value(KLIA_LPSTATUS);
  if (std::isnan(double_attribute(KLDA_OBJVAL)))
    return "restored; the solve returned " + std::to_string(solved) + " with LP status " +
           std::to_string(lp_status) + " and a NaN objective";
  // Whatever the solve made of the problem, it ends with a status of the
  // library's own.
  const int32_t global_status = int_attribute_value(KLIA_GLSTATUS);
  if (lp_status < kl::LP_NO_PROBLEM || lp_status > kl::LP_CUT_OFF || global_status < -1 ||
      global_status > kl::MIP_FINISHED_WITH_SOLUTION)
    return "restored; the solve returned " + std::to_string(solved) + " with LP status " +
           std::to_string(lp_status) + " and global status " + std::to_string(global_status);
  if (KLSAVE() != 0) return "restored and solved; the next save failed with message " + std::to_string(int_attribute_value(1023));
  kltest::captured_lines().clear();
  if (KLRESTORE("") != 0)
    return "restored and solved; the library's own next save is refused: " + refusal_rule("state.svf");
  return "";
}

// Save files of several states, each damaged in one double at a time (a
// NaN, an infinity, a huge value) at the offsets where a double may lie,
// the checksum restamped: every restore refuses the file with message 1022
// and leaves the problem loaded before as it was, or gives a problem whose
// next solve ends without a NaN objective and whose next save restores. (A
// right-hand side or a bound made infinite once restored, and the next
// solve ended with LP status 6 or 2 and a NaN objective.) Each case runs in
// a process of its own, under a watchdog, forked from a worker that has
// loaded nothing since: a restored file's controls stay with the session
// and would reach the cases after it. Every stride-th case runs.
void expect_every_double_damaged_refused_or_sound(const std::string& dir, size_t stride) {
  const std::filesystem::path kept_directory = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::vector<DamageState> states;
  KLSETICV(KLIC_MXANOD, 64);
  const auto keep = [&](const char* what, bool search) {
    ASSERT_EQ(KLSAVE(), 0) << what;
    DamageState s{what, search, file_bytes("state.svf"), {}};
    s.slots = double_slots(s.file);
    states.push_back(std::move(s));
  };
  ASSERT_EQ(transport(3, 4).load("state"), 0);
  keep("LP just loaded", false);
  ASSERT_EQ(KLMINIM(""), 0);
  keep("LP solved", false);
  KLSETICV(KLIC_MAXNOD, 4);
  ASSERT_EQ(mixed_entities().load_global("state"), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  keep("search stopped at its node limit", true);
  KLSETICV(KLIC_MAXNOD, 100000000);
  ASSERT_EQ(kltest::load_small_qp("state"), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  keep("QP solved", false);

  struct Case {
    size_t state, at, value;
  };
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, 1e300};
  const char* value_names[] = {"NaN", "+inf", "1e300"};
  std::vector<Case> cases;
  size_t n = 0;
  for (size_t k = 0; k < states.size(); ++k)
    for (const size_t at : states[k].slots)
      for (size_t v = 0; v < std::size(values); ++v)
        if (n++ % stride == 0) cases.push_back({k, at, v});

  constexpr int kWorkers = 4;
  const auto reports = kltest::run_in_children(kWorkers, [&](int worker) {
    const std::string own = "w" + std::to_string(worker);
    std::filesystem::create_directory(own);
    std::filesystem::current_path(own);
    std::ofstream("kept.mps") << kept_model();
    std::vector<size_t> mine;
    for (size_t c = static_cast<size_t>(worker); c < cases.size(); c += kWorkers) mine.push_back(c);
    const std::vector<kltest::ChildReport> ends = in_fresh_sessions(mine.size(), [&](size_t s) {
      const Case& k = cases[mine[s]];
      std::vector<char> bytes = states[k.state].file;
      std::memcpy(bytes.data() + 32 + k.at, &values[k.value], 8);
      return damaged_restore_fault(states[k.state], bytes);
    });
    std::string faults;
    for (size_t s = 0; s < mine.size(); ++s) {
      const Case& k = cases[mine[s]];
      const kltest::ChildReport& r = ends[s];
      if (!r.crashed && r.text.empty()) continue;
      faults += states[k.state].what + ", payload byte " + std::to_string(k.at) + " = " + value_names[k.value] +
                ": " + (r.timed_out ? "a hang" : r.crashed ? "a crash (signal " + std::to_string(r.signal) + ")" : r.text) +
                "\n";
    }
    return faults;
  });
  std::filesystem::current_path(kept_directory);
  for (const kltest::ChildReport& r : reports) {
    EXPECT_TRUE(r.started && !r.crashed);
    EXPECT_EQ(r.text, "");
  }
  EXPECT_GT(cases.size(), 100u);
}

TEST_F(SaveFile, EveryDoubleDamagedIsRefusedOrRestoresSound) { expect_every_double_damaged_refused_or_sound(dir.path(), 23); }

// Where a field of a kept record lies in a save file written now: its
// payload offset.
template <class Record, class Field>
size_t payload_offset_of(Record& record, Field& field) {
  kl::StateImage image(kl::kKeptBySaveFile);
  image.own_block();
  image.capture();
  struct Finder : kl::FieldVisitor {
    const char* target = nullptr;
    size_t at = 0;
    size_t found = 0;
    bool seen = false;
    void field(char& v) override { step(&v, 1); }
    void field(int32_t& v) override { step(&v, 4); }
    void field(int64_t& v) override { step(&v, 8); }
    void field(double& v) override { step(&v, 8); }
    void step(const void* p, size_t n) {
      if (p == target) {
        found = at;
        seen = true;
      }
      at += n;
    }
  } finder;
  finder.target = reinterpret_cast<const char*>(&image.of(record)) +
                  (reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record));
  image.walk(finder);
  EXPECT_TRUE(finder.seen) << "no such field in the scalar records";
  return finder.found;
}

// Payload offset of the problem name's length, after the scalar records.
size_t name_length_offset(const std::vector<char>&) {
  struct Bytes : kl::FieldVisitor {
    size_t at = 0;
    void field(char&) override { at += 1; }
    void field(int32_t&) override { at += 4; }
    void field(int64_t&) override { at += 8; }
    void field(double&) override { at += 8; }
  } bytes;
  kl::StateImage image(kl::kKeptBySaveFile);
  image.own_block();
  image.capture();
  image.walk(bytes);
  return bytes.at;
}

// Payload offset of the array count, after the problem name.
size_t array_count_offset(const std::vector<char>& file) {
  const size_t at = name_length_offset(file);
  return at + 12 + static_cast<size_t>(u64_at(file, 32 + at + 4));
}

// The integer words of a save file just written: every 32- and 64-bit field
// of the scalar records but the integer controls (each value the restore
// takes is one a caller may set, at a caller's cost); the file's own counts
// (the problem name's length and bytes, the array count, each array's id,
// flags and length, the node and cut files' record lengths and sizes);
// every word of the arrays of integers; and the integer fields of the node
// file's records (header and body) and the cut file's records. Each is its
// payload offset and width in bytes.
struct IntegerSlot {
  size_t at;
  int bytes;
};

bool is_integer_array(uint64_t id) {
  static const std::vector<uint64_t> ids = {
      kl::ARR_ROW_TYPE,         kl::ARR_POS_STATUS,        kl::ARR_COL_START,         kl::ARR_ELEM_ROW,
      kl::ARR_ENTITY_TYPE,      kl::ARR_ENTITY_COLUMN,     kl::ARR_DIRECTIVE_WORD,    kl::ARR_ENTITY_ROOT_UPPER,
      kl::ARR_ENTITY_ROOT_LOWER, kl::ARR_SET_MEMBER_COLUMN, kl::ARR_SET_WORD,          kl::ARR_SET_START,
      kl::ARR_NODE_DEPTH,       kl::ARR_NODE_ID,           kl::ARR_PRESOLVE_INTS,     kl::ARR_POSITION_MAP,
      kl::ARR_BASIS_HEADER,     kl::ARR_NODE_CUT_LIST,     kl::ARR_CUT_RECORD,        kl::ARR_CUT_ELEM_COLUMN,
      kl::ARR_CUT_ROW_LIST,     kl::ARR_QUAD_UPPER_START,  kl::ARR_QUAD_LOWER_START,  kl::ARR_QUAD_INDEX,
      kl::ARR_VUB_REF,          kl::ARR_VLB_REF};
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<IntegerSlot> integer_slots(const std::vector<char>& file) {
  struct Offsets : kl::FieldVisitor {
    size_t at = 0;
    size_t controls_from = 0, controls_to = 0;
    std::vector<IntegerSlot> words;
    void field(char&) override { at += 1; }
    void field(int32_t&) override { take(4); }
    void field(int64_t&) override { take(8); }
    void field(double&) override { at += 8; }
    void take(int bytes) {
      if (at < controls_from || at >= controls_to) words.push_back({at, bytes});
      at += static_cast<size_t>(bytes);
    }
  } offsets;
  offsets.controls_from = payload_offset_of(kl::integer_controls, kl::integer_controls[0]);
  offsets.controls_to = offsets.controls_from + sizeof kl::integer_controls;
  kl::StateImage image(kl::kKeptBySaveFile);
  image.own_block();
  image.capture();
  image.walk(offsets);
  std::vector<IntegerSlot> slots = offsets.words;
  const size_t payload = file.size() - 32;
  size_t at = offsets.at;
  const auto next = [&](int n) {
    slots.push_back({at, n});
    uint64_t v = 0;
    for (size_t k = 0; k < static_cast<size_t>(n) && at + k < payload; ++k)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(file[32 + at + k])) << (8 * k);
    at += static_cast<size_t>(n);
    return v;
  };
  // The 4-byte words of `bytes` bytes that are integers: every one, or
  // those of node records of `record` bytes outside the header's reals.
  const auto words = [&](uint64_t bytes, bool integers, uint64_t record = 0) {
    for (uint64_t k = 0; integers && 4 * k + 4 <= bytes; ++k) {
      const uint64_t within = record == 0 ? 0 : 4 * k % record;
      if (within < 40 || within >= static_cast<uint64_t>(kl::kNodeHeaderBytes)) slots.push_back({at + 4 * k, 4});
    }
    at += bytes;
  };
  next(4);
  at += next(8);  // the problem name
  const uint64_t arrays = next(4);
  for (uint64_t k = 0; k < arrays && at < payload; ++k) {
    const uint64_t id = next(4);
    const uint64_t flags = next(4);
    if ((flags & 1) != 0) words(4 * next(8), is_integer_array(id));
    if ((flags & 2) != 0) words(4 * next(8), is_integer_array(id));
  }
  for (int k = 0; k < 2 && at < payload; ++k) {
    const uint64_t record = next(8);
    words(next(8), true, k == 0 ? record : 0);
  }
  std::erase_if(slots, [&](const IntegerSlot& s) { return s.at + static_cast<size_t>(s.bytes) > payload; });
  return slots;
}

// Save files of several states, each damaged in one integer word at a time
// (a count, size, index, offset, flag word or status word made 0, -1, the
// ends of the int range, about 2e9, one more or less than it was, its
// negation or any value), the checksum restamped: every restore refuses
// the file with message 1022 and leaves the problem loaded before as it
// was, or gives a problem whose next solve ends without a crash, a hang, a
// NaN objective or a status outside the library's own, and whose next save
// restores. `count` cases drawn from `seed`, each in a process of its own
// under a watchdog (as the doubles above).
void expect_integer_words_damaged_refused_or_sound(const std::string& dir, size_t count, uint64_t seed) {
  const std::filesystem::path kept_directory = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  struct IntegerState {
    DamageState state;
    std::vector<IntegerSlot> slots;
  };
  std::vector<IntegerState> states;
  KLSETICV(KLIC_MXANOD, 64);
  const auto keep = [&](const char* what, bool search) {
    ASSERT_EQ(KLSAVE(), 0) << what;
    IntegerState s{{what, search, file_bytes("state.svf"), {}}, {}};
    s.slots = integer_slots(s.state.file);
    states.push_back(std::move(s));
  };
  ASSERT_EQ(transport(3, 4).load("state"), 0);
  keep("LP just loaded", false);
  ASSERT_EQ(KLMINIM(""), 0);
  keep("LP solved", false);
  KLSETICV(KLIC_ITRLIM, 1);
  ASSERT_EQ(reducible().load("state"), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
  keep("presolved LP with records stopped", false);
  KLSETICV(KLIC_ITRLIM, 100000);
  KLSETICV(KLIC_MAXNOD, 4);
  ASSERT_EQ(mixed_entities().load_global("state"), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  keep("presolved search stopped at its node limit", true);
  KLSETICV(KLIC_IFPRES, 0);
  ASSERT_EQ(knapsack(25).load_global("state"), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
  keep("search stopped at its node limit", true);
  KLSETICV(KLIC_IFPRES, 1);
  KLSETICV(KLIC_MAXNOD, 100000000);
  ASSERT_EQ(kltest::load_small_qp("state"), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  keep("QP solved", false);

  struct Case {
    size_t state;
    IntegerSlot slot;
    int64_t value;
  };
  std::mt19937_64 random(seed);
  const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<Case> cases;
  while (cases.size() < count) {
    const size_t k = below(states.size());
    const IntegerSlot slot = states[k].slots[below(states[k].slots.size())];
    int64_t old = 0;
    std::memcpy(&old, states[k].state.file.data() + 32 + slot.at, static_cast<size_t>(slot.bytes));
    if (slot.bytes == 4) old = static_cast<int32_t>(old);
    const int64_t values[] = {0,         1,         -1,      INT32_MIN, INT32_MAX,  2000000000,
                              old + 1,   old - 1,   -old,    2 * old,   old + 1000, static_cast<int32_t>(random())};
    const int64_t value = values[below(std::size(values))];
    if (value != old) cases.push_back({k, slot, value});
  }

  constexpr int kWorkers = 4;
  const auto reports = kltest::run_in_children(kWorkers, [&](int worker) {
    const std::string own = "w" + std::to_string(worker);
    std::filesystem::create_directory(own);
    std::filesystem::current_path(own);
    std::ofstream("kept.mps") << kept_model();
    std::vector<size_t> mine;
    for (size_t c = static_cast<size_t>(worker); c < cases.size(); c += kWorkers) mine.push_back(c);
    const std::vector<kltest::ChildReport> ends = in_fresh_sessions(mine.size(), [&](size_t step) {
      const Case& k = cases[mine[step]];
      const DamageState& s = states[k.state].state;
      std::vector<char> bytes = s.file;
      std::memcpy(bytes.data() + 32 + k.slot.at, &k.value, static_cast<size_t>(k.slot.bytes));
      return damaged_restore_fault(s, bytes);
    });
    std::string faults;
    for (size_t step = 0; step < mine.size(); ++step) {
      const Case& k = cases[mine[step]];
      const DamageState& s = states[k.state].state;
      const kltest::ChildReport& r = ends[step];
      if (!r.crashed && r.text.empty()) continue;
      faults += s.what + ", payload byte " + std::to_string(k.slot.at) + " (" + std::to_string(k.slot.bytes) +
                " bytes) = " + std::to_string(k.value) + ": " +
                (r.timed_out ? "a hang" : r.crashed ? "a crash (signal " + std::to_string(r.signal) + ")" : r.text) +
                "\n";
    }
    return faults;
  });
  std::filesystem::current_path(kept_directory);
  for (const kltest::ChildReport& r : reports) {
    EXPECT_TRUE(r.started && !r.crashed);
    EXPECT_EQ(r.text, "");
  }
}

// The round above; KLSOL_INTEGER_DAMAGE_CASES and KLSOL_INTEGER_DAMAGE_SEED
// run more cases or others.
TEST_F(SaveFile, EveryIntegerWordDamagedIsRefusedOrRestoresSound) {
  const char* asked = std::getenv("KLSOL_INTEGER_DAMAGE_CASES");
  const char* seed = std::getenv("KLSOL_INTEGER_DAMAGE_SEED");
  expect_integer_words_damaged_refused_or_sound(dir.path(), asked != nullptr ? std::stoul(asked) : 1500,
                                                seed != nullptr ? std::stoull(seed) : 20261216);
}

// Chosen integer words of a save file, each damaged in the file with the
// checksum restamped: counts near 2e9 or below 0, counts that disagree with
// each other or with the arrays and bytes the file holds, indices out of
// range in index arrays, status words outside their set, the file's own
// array count and lengths. Each is refused with message 1022 naming the
// rule it breaks, and the problem loaded before stays as it was and solves.
TEST_F(SaveFile, IntegerWordsOutOfTheirRangeAreRefused) {
  constexpr int64_t kNear2e9 = 2000000000;
  // Where the word lies (payload offset) in a state just saved, and its width.
  using Where = std::function<size_t(const std::vector<char>&)>;
  const auto scalar = [](auto& record, auto& field) -> Where {
    return [&record, &field](const std::vector<char>&) { return payload_offset_of(record, field); };
  };
  // Word k (from 0) of the current problem's block of an array.
  const auto array_word = [](int32_t id, auto k) -> Where {
    return [id, k](const std::vector<char>& file) {
      const size_t at = block_offset(file, id);
      EXPECT_NE(at, 0u) << "array " << id << " not in the file";
      return at - 32 + 4 * static_cast<size_t>(k());
    };
  };
  // The state saved: the transport problem solved (0), the mixed entities'
  // search stopped (1), or a presolved LP stopped with its records (2).
  struct Case {
    const char* what;
    int state;
    Where where;
    int bytes;
    int64_t value;
    std::string rule;
  };
  const Case cases[] = {
      {"row count near 2e9", false, scalar(kl::integer_attributes, kl::nrow), 4, kNear2e9, "is not rows 2000000000"},
      {"negative row count", false, scalar(kl::integer_attributes, kl::nrow), 4, -1, "row count -1 below 0"},
      {"element count near 2e9", false, scalar(kl::integer_attributes, kl::nelem), 4, kNear2e9,
       "2000000000 elements and"},
      {"negative element count", false, scalar(kl::integer_attributes, kl::nelem), 4, -1, "element count -1 below 0"},
      {"last position beyond the arrays", false, scalar(kl::integer_attributes, kl::nseq), 4, kNear2e9,
       "of the current problem holds"},
      {"spare elements near 2e9", false, scalar(kl::integer_attributes, kl::spare_elems_left), 4, kNear2e9,
       "2000000000 spare beyond"},
      {"element space near 2e9", false, scalar(kl::store, kl::store.elem_space), 8, kNear2e9,
       "element space 2000000000 beyond"},
      {"fill capacity near 2e9", false, scalar(kl::fill_capacity, kl::fill_capacity), 4, kNear2e9,
       "fill capacity 2000000000 outside"},
      {"no name words", false, scalar(kl::integer_attributes, kl::name_words), 4, 0, "name words 0 outside 1..64"},
      {"name hash size near 2e9", false, scalar(kl::name_hash_size, kl::name_hash_size), 4, kNear2e9,
       "name hash size 2000000000 outside"},
      {"problem state outside its set", false, scalar(kl::problem_state, kl::problem_state), 4, 99,
       "problem state 99 outside"},
      {"LP status outside its set", false, scalar(kl::integer_attributes, kl::lp_status), 4, 99,
       "LP status 99 outside"},
      {"global status outside its set", true, scalar(kl::integer_attributes, kl::global_status), 4, -7,
       "global status -7 outside"},
      {"the last column's end near 2e9", false, array_word(kl::ARR_COL_START, [] { return kl::nseq; }), 4, kNear2e9,
       "columns end at element 1999999999"},
      {"an element's row near 2e9", false, array_word(kl::ARR_ELEM_ROW, [] { return 0; }), 4, kNear2e9,
       "in row 2000000000 outside"},
      {"a basic position near 2e9", false, array_word(kl::ARR_BASIS_HEADER, [] { return 0; }), 4, kNear2e9,
       "basis position 1 holds 2000000000"},
      {"entity count near 2e9", true, scalar(kl::integer_attributes, kl::nglent), 4, kNear2e9,
       "2000000000 needed"},
      {"an entity's column beyond the columns", true, array_word(kl::ARR_ENTITY_COLUMN, [] { return kl::nglent - 1; }),
       4, kNear2e9, "2000000000 outside"},
      {"active node count near 2e9", true, scalar(kl::active_table, kl::active_table.active_count), 4, kNear2e9,
       "active node count 2000000000 outside"},
      {"node table size near 2e9", true, scalar(kl::integer_controls, kl::integer_controls[KLIC_MXANOD]), 4,
       kNear2e9, "MXANOD asks for 2000000001"},
      {"node record length near 2e9", true,
       scalar(kl::search_record, kl::search_record.node_record_bytes), 4, kNear2e9,
       "the search's are 2000000000"},
      {"next cut file record near 2e9", true,
       scalar(kl::node_cut_list_state, kl::node_cut_list_state.cut_file_next), 4, kNear2e9,
       "next cut file record 2000000000 outside"},
      {"problem name's length beyond its text", false, name_length_offset, 4, kNear2e9,
       ": length 2000000000 of a text of"},
      {"problem name without its length", false, name_length_offset, 4, 0, ": length 0 of a text of"},
      {"quadratic elements behind a presolved LP without their arrays", 2,
       scalar(kl::presolve_state, kl::presolve_state.orig_nqelem), 4, 1000,
       "1000 quadratic elements of the original problem without their arrays"},
      {"array count near 2e9", false, array_count_offset, 4, kNear2e9, "array count at payload byte"},
      {"an array's length near 2e9 words", false,
       [](const std::vector<char>& file) { return array_count_offset(file) + 12; }, 8, kNear2e9,
       "2000000000 words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.state == 2) {
      KLSETICV(KLIC_ITRLIM, 1);
      ASSERT_EQ(reducible().load(name("bad").c_str()), 0);
      ASSERT_EQ(KLMINIM(""), 0);
      KLSETICV(KLIC_ITRLIM, 100000);
      ASSERT_NE(int_attribute_value(1026) & kl::PF_PRESOLVED_LP, 0);
    } else {
      load_state(c.state == 1, name("bad"));
    }
    ASSERT_EQ(KLSAVE(), 0);
    std::vector<char> bytes = file_bytes(name("bad.svf"));
    const size_t at = 32 + c.where(bytes);
    ASSERT_LE(at + static_cast<size_t>(c.bytes), bytes.size());
    int64_t old = 0;
    std::memcpy(&old, bytes.data() + at, static_cast<size_t>(c.bytes));
    ASSERT_NE(old, c.value) << "the word already holds the value";
    std::memcpy(bytes.data() + at, &c.value, static_cast<size_t>(c.bytes));
    put_file(name("bad.svf"), consistent_prefix(bytes, bytes.size() - 32));

    expect_refused_over_a_solved_problem(c.rule);
    if (HasFatalFailure()) return;
  }
}

// Matrices whose elements the work arrays cannot hold, each with the
// checksum made to agree: the column starts shifted one element along (the
// last column's elements run one past the element count while no column
// grows), and an element in a spare row (the row copy drops it, and the
// element count it leaves falls short of the column starts; found by
// fuzzing). The per-element work arrays are sized by that count: a search
// restored from the second wrote past them on its first node.
TEST_F(SaveFile, ElementsBeyondTheRowsOrTheCountAreRefused) {
  // A word of the file (not necessarily aligned) made value(word).
  auto change = [](std::vector<char>& bytes, size_t at, auto value) {
    int32_t w = 0;
    std::memcpy(&w, bytes.data() + at, 4);
    w = value(w);
    std::memcpy(bytes.data() + at, &w, 4);
  };
  enum Fault { kSpareRow, kShiftedStarts, kRepeatedRow, kFirstStartBeyondOne };
  const char* const fault_names[] = {", element in a spare row", ", starts shifted", ", a row twice in a column",
                                     ", the first column starting at its second element"};
  const char* const rules[] = {"of the current problem (column", "columns own", "twice",
                               "first column starts at element 2"};
  for (const bool global : {false, true}) {
    for (const Fault fault : {kSpareRow, kShiftedStarts, kRepeatedRow, kFirstStartBeyondOne}) {
      SCOPED_TRACE(std::string(global ? "stopped search" : "solved LP") + fault_names[fault]);
      KLSETICV(KLIC_MAXNOD, 4);
      KLSETICV(KLIC_NRXTRA, 5);
      if (global) {
        ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
        ASSERT_EQ(KLMINIM("g"), 0);
      } else {
        ASSERT_EQ(transport(3, 4).load(name("bad").c_str()), 0);
        ASSERT_EQ(KLMINIM(""), 0);
      }
      ASSERT_EQ(KLSAVE(), 0);
      std::vector<char> bytes = file_bytes(name("bad.svf"));
      if (fault == kSpareRow) {
        ASSERT_GT(kl::store.first_col - 1, kl::nrow) << "no spare row to put an element in";
        const size_t rows = block_offset(bytes, kl::ARR_ELEM_ROW);
        ASSERT_NE(rows, 0u);
        const int32_t spare = kl::store.first_col - 1;
        change(bytes, rows + 4 * static_cast<size_t>(kl::nelem - 1), [&](int32_t) { return spare; });
      } else if (fault == kRepeatedRow) {
        // The invert loops for ever on a column that holds a row twice.
        const kl::OneBased<int32_t> start = kl::int_array(kl::ARR_COL_START);
        int32_t p = kl::nseq;
        while (p >= kl::store.first_col && start[p + 1] - start[p] < 2) --p;
        ASSERT_GE(p, kl::store.first_col) << "no column with two elements";
        const size_t rows = block_offset(bytes, kl::ARR_ELEM_ROW);
        ASSERT_NE(rows, 0u);
        const int32_t first_row = kl::int_array(kl::ARR_ELEM_ROW)[start[p]];
        change(bytes, rows + 4 * static_cast<size_t>(start[p]), [&](int32_t) { return first_row; });
      } else if (fault == kFirstStartBeyondOne) {
        // The row copy counted only the elements the columns own, and the
        // row lists sized by that count were overrun.
        const size_t starts = block_offset(bytes, kl::ARR_COL_START);
        ASSERT_NE(starts, 0u);
        const kl::OneBased<int32_t> start = kl::int_array(kl::ARR_COL_START);
        ASSERT_GE(start[kl::store.first_col + 1], 2);
        change(bytes, starts + 4 * static_cast<size_t>(kl::store.first_col - 1), [](int32_t) { return 2; });
      } else {
        const size_t starts = block_offset(bytes, kl::ARR_COL_START);
        ASSERT_NE(starts, 0u);
        for (int32_t p = kl::store.first_col; p <= kl::nseq + 1; ++p)
          change(bytes, starts + 4 * static_cast<size_t>(p - 1), [](int32_t w) { return w + 1; });
      }
      put_file(name("bad.svf"), consistent_prefix(bytes, bytes.size() - 32));

      expect_refused_over_a_solved_problem(rules[fault]);
      if (HasFatalFailure()) return;
    }
  }
}

// Spare elements are room the element arrays have: a file that claims more
// made the next presolve ask for gigabytes. Both the current problem's and,
// behind a presolved search, the original's count are held to the arrays.
TEST_F(SaveFile, SpareElementsBeyondTheElementArraysAreRefused) {
  for (const bool original : {false, true}) {
    SCOPED_TRACE(original ? "the original's behind a presolved search" : "the current problem's");
    KLSETICV(KLIC_MAXNOD, 3);
    if (original) {
      ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
      ASSERT_EQ(KLMINIM("g"), 0);
      ASSERT_NE(kl::problem_flags & kl::PF_PRESOLVED_GLOBAL, 0);
      kl::presolve_state.orig_spare_elems_left = 1 << 29;
    } else {
      ASSERT_EQ(transport(3, 4).load(name("bad").c_str()), 0);
      ASSERT_EQ(KLMINIM(""), 0);
      kl::spare_elems_left = 1 << 29;
    }
    ASSERT_EQ(KLSAVE(), 0);

    expect_refused_over_a_solved_problem(original ? "original spare elements 536870912" : "536870912 spare beyond");
    if (HasFatalFailure()) return;
  }
}

// A set flag below 0 locks its control: a file that brought one made a
// control such as MEMMAX unsettable for the rest of the session.
TEST_F(SaveFile, ASetFlagThatWouldLockAControlIsRefused) {
  ASSERT_EQ(transport(3, 4).load(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  kl::integer_set_flags[KLIC_MEMMAX] = -1;
  const int32_t saved = KLSAVE();
  kl::integer_set_flags[KLIC_MEMMAX] = 0;
  ASSERT_EQ(saved, 0);
  expect_refused_over_a_solved_problem("set flag -1 of integer control 144");
  EXPECT_EQ(KLSETICV(KLIC_MEMMAX, 64), 0);
}

// The count of singular-basis repairs indexes the repair lists from the next
// repair on: a negative one wrote before them.
TEST_F(SaveFile, ANegativeRepairCountIsRefused) {
  ASSERT_EQ(transport(3, 4).load(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  kl::repair_record.repair_count = -16777216;
  const int32_t saved = KLSAVE();
  kl::repair_record.repair_count = 0;
  ASSERT_EQ(saved, 0);
  expect_refused_over_a_solved_problem("repair count -16777216 below 0");
}

// A search that has started keeps its root in the node table: a file that
// says so without the table sent the next KLGLOBAL into the missing arrays.
TEST_F(SaveFile, AStartedSearchWithoutItsNodeTableIsRefused) {
  ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(kl::array_cells[kl::ARR_NODE_ID], nullptr);
  kl::global_search_started = 1;
  const int32_t saved = KLSAVE();
  kl::global_search_started = 0;
  ASSERT_EQ(saved, 0);
  expect_refused_over_a_solved_problem("a search that has started without its node table");
}

// Every node record starts with the header that the restore's check reads
// in each record of the node file and the search unpacks. A file whose
// records had a length of 0 sent the check round them for ever; one just
// short of the header, every record's header sound, restored, and the search
// would have unpacked each node from bytes its record does not hold.
TEST_F(SaveFile, NodeRecordsShorterThanTheirHeaderAreRefused) {
  for (const int32_t length : {0, kl::kNodeHeaderBytes - 8}) {
    SCOPED_TRACE(length);
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_MAXNOD, 3);
    ASSERT_EQ(knapsack(25).load_global(name("bad").c_str()), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
    // The save reads the node file at the search's record length.
    const int32_t kept = kl::search_record.node_record_bytes;
    kl::search_record.node_record_bytes = length;
    const int32_t saved = KLSAVE();
    kl::search_record.node_record_bytes = kept;
    ASSERT_EQ(saved, 0);
    if (length > 0) {
      // The file's records all begin as its first does, with a whole
      // header: only their length is wrong.
      std::vector<char> bytes = file_bytes(name("bad.svf"));
      size_t count = 0;
      const size_t at = node_records(bytes, static_cast<uint64_t>(length), count);
      ASSERT_NE(at, 0u);
      ASSERT_GT(count, 1u);
      for (size_t k = 1; k < count; ++k)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), length,
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + k * static_cast<size_t>(length)));
      put_file(name("bad.svf"), consistent_prefix(bytes, bytes.size() - 32));
    }
    expect_refused_over_a_solved_problem("node record length " + std::to_string(length) + " shorter than its " +
                                         std::to_string(kl::kNodeHeaderBytes) + "-byte header");
    if (HasFatalFailure()) return;
  }
}

// A semi-continuous entity's number stands where a column's variable-bound
// partner goes, told apart by the column's mark: with the mark gone, the next
// search read the entity number as a row of the row copy.
TEST_F(SaveFile, ASemiContinuousEntityWhoseColumnLacksItsMarkIsRefused) {
  ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  int32_t column = 0;
  for (int32_t e = 1; e <= kl::nglent; ++e)
    if ((kl::int_array(kl::ARR_ENTITY_TYPE)[e] & kl::ENT_TYPE_MASK) == kl::ENT_SEMICONTINUOUS)
      column = kl::int_array(kl::ARR_ENTITY_COLUMN)[e];
  ASSERT_NE(column, 0);
  int32_t& word = kl::int_array(kl::ARR_POS_STATUS)[column];
  word &= ~static_cast<int32_t>(kl::PS_SEMICONTINUOUS);
  const int32_t saved = KLSAVE();
  word |= kl::PS_SEMICONTINUOUS;
  ASSERT_EQ(saved, 0);
  expect_refused_over_a_solved_problem("column " + std::to_string(column) + " lacks its mark");
}

// Words behind a presolved search at the ends of their range: refused, and
// checked without overflowing. The check itself subtracted from the
// original's dimensions in 32 bits; a reserve of presolve's below 0 made the
// switch to the original problem ask for an element space of gigabytes.
TEST_F(SaveFile, PresolvedSearchWordsOutOfTheirRangeAreRefused) {
  struct Case {
    const char* what;
    int32_t* word;
    int32_t value;
    const char* rule;
  };
  const Case cases[] = {
      {"original first column", &kl::original_problem.first_col, INT32_MIN,
       "the original problem's counts disagree: rows"},
      {"original last position", &kl::original_problem.nseq, INT32_MIN,
       "original last position -2147483648 below 0"},
      {"presolve's element reserve", &kl::presolve_state.fill_reserve, INT32_MIN,
       "presolve's element reserve -2147483648 outside 0.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KLSETICV(KLIC_MAXNOD, 3);
    ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_NE(kl::problem_flags & kl::PF_PRESOLVED_GLOBAL, 0);
    const int32_t kept = *c.word;
    *c.word = c.value;
    const int32_t saved = KLSAVE();
    *c.word = kept;
    ASSERT_EQ(saved, 0);
    expect_refused_over_a_solved_problem(c.rule);
    if (HasFatalFailure()) return;
  }
}

// The count of node selections over the search's life travels in the file
// and is counted on when the search continues: at its largest it overflowed.
// It saturates, and the search ends at the optimum of a straight run.
TEST_F(SaveFile, ALargestSelectionCountStillContinues) {
  const ArrayProblem p = knapsack(25);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_MAXNOD, 3);
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
  kl::search.list_selection_count = INT32_MAX;
  ASSERT_EQ(KLSAVE(), 0);
  expect_restored_search_reaches_a_straight_runs_optimum(p);
}

// Likewise the count of integer solutions: the continued search finds more.
TEST_F(SaveFile, ALargestSolutionCountStillContinues) {
  KLSETICV(KLIC_MAXNOD, 3);
  ASSERT_EQ(mixed_entities().load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
  kl::solution_count = INT32_MAX;
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(transport(2, 3).load(name("kept").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_EQ(KLRESTORE(name("mip").c_str()), 0);
  KLSETICV(KLIC_MAXNOD, 40);
  ASSERT_EQ(KLMINIM("g"), 0);
  EXPECT_EQ(int_attribute_value(KLIA_NSOLS), INT32_MAX);
}

// The node records of the file's node file are checked for what indexes;
// their first direction is taken as it comes. The other child's direction
// is derived from it without arithmetic: 1 - INT32_MIN overflowed.
TEST_F(SaveFile, AnyFirstDirectionOfANodeRecordGivesADirection) {
  const kl::NodeHeader kept = kl::node_header;
  for (const int32_t first : {INT32_MIN, -1, 0, 1, 2, INT32_MAX}) {
    SCOPED_TRACE(first);
    kl::node_header.first_direction = first;
    kl::node_header.node_id = -3;
    // Down (0) exactly when the first child went up.
    EXPECT_EQ(kl::node_direction() == 0, first == 1);
    kl::node_header.node_id = 3;
    EXPECT_EQ(kl::node_direction(), first);
  }
  kl::node_header = kept;
}

// Behind a presolved search the file holds the original's entities and sets,
// which the search takes back when it leaves the presolved form: a column
// out of the original's range there is refused like one in the current
// problem (it crashed the branching).
TEST_F(SaveFile, TheOriginalsEntitiesBehindAPresolvedSearchAreChecked) {
  for (const int32_t id : {kl::ARR_ENTITY_COLUMN, kl::ARR_SET_MEMBER_COLUMN}) {
    SCOPED_TRACE(id == kl::ARR_ENTITY_COLUMN ? "entity column" : "set member column");
    KLSETICV(KLIC_MAXNOD, 3);
    ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
    ASSERT_EQ(KLMINIM("g"), 0);
    ASSERT_NE(kl::problem_flags & kl::PF_PRESOLVED_GLOBAL, 0);
    const void* original = kl::saved_array_registry[id][kl::current_slot];
    ASSERT_NE(original, nullptr);
    ASSERT_NE(original, kl::array_cells[id]);
    ASSERT_EQ(KLSAVE(), 0);
    std::vector<char> bytes = file_bytes(name("bad.svf"));
    // The original's block follows the current one, which may hold the same
    // words when presolve removed nothing of them.
    const size_t at = block_offset_of(bytes, original, block_offset(bytes, id));
    ASSERT_NE(at, 0u);
    // The last entity is a column entity; the last member a column too.
    const int32_t count = id == kl::ARR_ENTITY_COLUMN ? kl::original_problem.presolve_nglent
                                                      : kl::original_problem.presolve_nsosm;
    ASSERT_GT(count, 0);
    const int32_t beyond = kl::original_problem.nseq + 1000;
    std::memcpy(bytes.data() + at + 4 * static_cast<size_t>(count - 1), &beyond, 4);
    put_file(name("bad.svf"), consistent_prefix(bytes, bytes.size() - 32));

    expect_refused_over_a_solved_problem(
        (id == kl::ARR_ENTITY_COLUMN ? "entity " : "set member ") + std::to_string(count) +
        " of the original problem" + (id == kl::ARR_ENTITY_COLUMN ? " names column " : ": column ") +
        std::to_string(beyond));
    if (HasFatalFailure()) return;
  }
}

// KLRESTORE with a name restores that problem's file whatever is loaded; a
// name with no save file is refused and the current problem keeps its name.
TEST_F(SaveFile, RestoreTakesTheProblemNameItIsGiven) {
  ASSERT_EQ(transport(3, 4).load(name("first").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const Visible first = Visible::take();
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(transport(2, 2).load(name("second").c_str()), 0);
  const Visible second = Visible::take();
  char loaded[1024] = {};
  ASSERT_EQ(KLGETPROB(loaded), 0);

  EXPECT_EQ(KLRESTORE(name("missing").c_str()), 32);
  EXPECT_EQ(int_attribute_value(1023), 5);
  expect_same(second, Visible::take());
  char after_refusal[1024] = {};
  ASSERT_EQ(KLGETPROB(after_refusal), 0);
  EXPECT_STREQ(after_refusal, loaded);

  ASSERT_EQ(KLRESTORE(name("first").c_str()), 0);
  expect_same(first, Visible::take());
  char restored[1024] = {};
  ASSERT_EQ(KLGETPROB(restored), 0);
  EXPECT_EQ(std::string(restored).find("first"), std::string(restored).size() - 5) << restored;
}

// A later session restores into a library that has no problem yet, under
// the name KLSETPROB gives, and re-solves without an iteration.
TEST_F(SaveFile, NewSessionRestoresUnderTheNameGiven) {
  ASSERT_EQ(transport(3, 4).load(name("run").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const Visible before = Visible::take();
  ASSERT_EQ(KLSAVE(), 0);
  KLFREEXO();
  ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
  KLDEFINEUOPENTRY(kltest::capture_plain);
  ASSERT_EQ(KLSETPROB(name("run").c_str()), 0);
  ASSERT_EQ(KLRESTORE(""), 0);
  expect_same(before, Visible::take());
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(int_attribute_value(KLIA_ITCNT), 0);
  EXPECT_NEAR(double_attribute(KLDA_OBJVAL), before.objective, 1e-9);
}

// The console commands: SAVE, a bound changed, RESTORE, and the solve
// after it finds the saved problem's optimum without an iteration.
TEST_F(SaveFile, ConsoleSaveAndRestore) {
  ASSERT_EQ(transport(3, 4).load(name("con").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const Visible before = Visible::take();
  kltest::console_lines() = {"SAVE", "QUIT"};
  KLCONTROL(kltest::scripted_console);
  const int32_t col = 1;
  const char letter = 'L';
  const double bound = 3.0;
  ASSERT_EQ(KLCHGBDS(1, &col, &letter, &bound), 0);
  kltest::captured_lines().clear();
  kltest::console_lines() = {"RESTORE", "MINIM", "QUIT"};
  KLCONTROL(kltest::scripted_console);
  EXPECT_FALSE(kltest::any_line_contains("not available"));
  EXPECT_EQ(int_attribute_value(KLIA_ITCNT), 0);
  Visible after = Visible::take();
  EXPECT_EQ(after.lower, before.lower);
  EXPECT_NEAR(after.objective, before.objective, 1e-9);
}

// A save that cannot be written (its directory is gone) gives message 5
// and status 32; a save file already there is left whole.
TEST_F(SaveFile, FailedSaveKeepsTheEarlierFile) {
  ASSERT_EQ(transport(2, 2).load(name("keep").c_str()), 0);
  ASSERT_EQ(KLSAVE(), 0);
  const std::vector<char> earlier = file_bytes(name("keep.svf"));
  std::filesystem::create_directory(name("keep.svf~"));  // the partial file cannot be created
  EXPECT_EQ(KLSAVE(), 32);
  EXPECT_EQ(int_attribute_value(1023), 5);
  EXPECT_EQ(file_bytes(name("keep.svf")), earlier);
  std::filesystem::remove(name("keep.svf~"));
  ASSERT_EQ(KLSETPROB(name("gone/keep").c_str()), 0);
  EXPECT_EQ(KLSAVE(), 32);
  EXPECT_EQ(int_attribute_value(1023), 5);
}

TEST_F(SaveFile, SaveNeedsAProblem) {
  EXPECT_EQ(KLSAVE(), 32);
  EXPECT_EQ(int_attribute_value(1023), 91);
}

}  // namespace

// A presolved search that has added cut rows holds more rows than the
// original it came from: its file restores, and the search continues to the
// optimum of a straight run. The restore once refused such files.
TEST_F(SaveFile, APresolvedSearchWithCutRowsRestoresAndContinues) {
  const ArrayProblem p = knapsack(25);
  KLSETICV(KLIC_MAXNOD, 3);
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(kl::problem_flags & kl::PF_PRESOLVED_GLOBAL, 0);
  ASSERT_GT(kl::cut_row_count, 0);
  ASSERT_GT(kl::nrow, kl::original_problem.nrow);
  ASSERT_EQ(KLSAVE(), 0);
  expect_restored_search_reaches_a_straight_runs_optimum(p);
}

// The bounds a search saved at the top of the cut pool are put back on their
// columns at every node: a file whose count reached a free record put a
// bound on position 0, over the status array's block header.
TEST_F(SaveFile, SavedBoundsThatAreNoBoundRecordsAreRefused) {
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_MAXNOD, 3);
  ASSERT_EQ(knapsack(25).load_global(name("bad").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
  ASSERT_EQ(kl::search_record.saved_bound_count, 0);
  kl::search_record.saved_bound_count = 1;
  const int32_t saved = KLSAVE();
  kl::search_record.saved_bound_count = 0;
  ASSERT_EQ(saved, 0);
  expect_refused_over_a_solved_problem("a saved bound, is not a bound record");
}

// Bound counts name records of the cut pool: a solved LP has no pool, and a
// file that gave it branch bounds sent the next KLGLOBAL's reset reading them
// from a cut-row list that does not exist.
TEST_F(SaveFile, BoundCountsWithoutACutPoolAreRefused) {
  for (int32_t* count : {&kl::search_record.branch_bound_count, &kl::search_record.saved_bound_count}) {
    ASSERT_EQ(transport(3, 4).load(name("bad").c_str()), 0);
    ASSERT_EQ(KLMINIM(""), 0);
    ASSERT_EQ(kl::array_cells[kl::ARR_CUT_RECORD], nullptr);
    ASSERT_EQ(*count, 0);
    *count = 3;
    const int32_t saved = KLSAVE();
    *count = 0;
    ASSERT_EQ(saved, 0);
    expect_refused_over_a_solved_problem("no cut pool, but");
  }
}

// Bound records name a column and no elements: a stopped search that holds
// one restores with it. The restore once took them for cuts without
// elements.
TEST_F(SaveFile, ASearchsBoundRecordsRestore) {
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_MAXNOD, 3);
  const ArrayProblem p = knapsack(25);
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
  const int32_t column = 0;
  const double value = 1.0;
  int32_t index = -1;
  const int32_t before = kl::search_record.stored_cut_count;
  ASSERT_EQ(KLSTOREBNDS(1, &column, "U", &value, &index), 0);
  const int32_t stored = kl::search_record.stored_cut_count;
  ASSERT_EQ(stored, before + 1);
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(transport(2, 3).load(name("kept").c_str()), 0);
  ASSERT_EQ(KLRESTORE(name("mip").c_str()), 0);
  EXPECT_EQ(kl::search_record.stored_cut_count, stored);
}

// The states below were saved and then refused as damaged, or came back
// other than they were saved.

// The optimum of a straight search of p, loaded under its own name.
double straight_search_optimum(const ArrayProblem& p, const std::string& stem) {
  KLSETICV(KLIC_MAXNOD, 100000000);
  EXPECT_EQ(p.load_global(stem.c_str()), 0);
  EXPECT_EQ(KLMINIM("g"), 0);
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  return double_attribute(KLDA_DINTSL);
}

// The problem saved as "mip", restored over another and searched anew, ends
// at the optimum of a straight search of p.
void expect_restored_problem_searches_as_a_straight_run(const ArrayProblem& p, const kltest::TempDir& dir) {
  ASSERT_EQ(transport(2, 3).load(dir.file("kept").c_str()), 0);
  ASSERT_EQ(KLRESTORE(dir.file("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  const double continued = double_attribute(KLDA_DINTSL);
  EXPECT_NEAR(continued, straight_search_optimum(p, dir.file("ref")), 1e-9);
}

// A MIP's relaxation solved through presolve (MINIM -l): the final
// postsolve left the presolved copies of the entity arrays behind the
// original, and the file held an original behind a problem that was not
// presolved. It restores, and its search ends at a straight run's optimum.
TEST_F(SaveFile, AMipsRelaxationSolvedThroughPresolveRestores) {
  const ArrayProblem p = knapsack(25);
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("l"), 0);
  ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
  ASSERT_EQ(kl::problem_flags & (kl::PF_PRESOLVED_LP | kl::PF_PRESOLVED_GLOBAL), 0);
  ASSERT_EQ(KLSAVE(), 0);
  expect_restored_problem_searches_as_a_straight_run(p, dir);
}

// A finished search deletes its node and cut files but kept the node table,
// the node image and the headers that named their records. Its file
// restores the finished search, and a new search ends at the same optimum.
TEST_F(SaveFile, AFinishedSearchRestoresAndSearchesAgain) {
  const ArrayProblem p = knapsack(25);
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  const double optimum = double_attribute(KLDA_DINTSL);
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(transport(2, 3).load(name("kept").c_str()), 0);
  ASSERT_EQ(KLRESTORE(name("mip").c_str()), 0);
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  EXPECT_EQ(double_attribute(KLDA_DINTSL), optimum);
  ASSERT_EQ(KLMINIM("g"), 0);
  EXPECT_EQ(int_attribute_value(KLIA_GLSTATUS), 6);
  EXPECT_NEAR(double_attribute(KLDA_DINTSL), optimum, 1e-9);
}

// A problem loaded after a search stopped with cut rows kept that search's
// root cut count, more than its own rows (here bounds alone), and its file
// was refused. It restores and re-solves without an iteration.
TEST_F(SaveFile, AProblemLoadedAfterAStoppedSearchRestores) {
  KLSETICV(KLIC_MAXNOD, 3);
  ASSERT_EQ(knapsack(25).load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM("g"), 0);
  ASSERT_NE(int_attribute_value(KLIA_GLSTATUS), 6);
  ArrayProblem lp;
  lp.column(2.0, 1.0, 5.0);
  lp.column(-1.0, 0.0, 4.0);
  ASSERT_GT(kl::root_cut_count, lp.nrows());
  ASSERT_EQ(lp.load(name("lp").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  const double optimum = double_attribute(KLDA_OBJVAL);
  ASSERT_EQ(KLSAVE(), 0);
  ASSERT_EQ(transport(2, 3).load(name("kept").c_str()), 0);
  ASSERT_EQ(KLRESTORE(name("lp").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  EXPECT_EQ(int_attribute_value(KLIA_ITCNT), 0);
  EXPECT_NEAR(double_attribute(KLDA_OBJVAL), optimum, 1e-9);
}

// The negative variable-bound references that the presolve of entities
// writes, which the restore took for damage.
TEST_F(SaveFile, ANegativeVariableBoundReferenceRestores) {
  const ArrayProblem p = kltest::switched_pair();
  ASSERT_EQ(p.load_global(name("mip").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  ASSERT_NE(kl::problem_flags & kl::PF_PRESOLVED_GLOBAL, 0);
  bool negative = false;
  for (int32_t j = kl::store.first_col; j <= kl::nseq; ++j) negative = negative || kl::int_array(kl::ARR_VUB_REF)[j] < 0;
  ASSERT_TRUE(negative);
  ASSERT_EQ(KLSAVE(), 0);
  expect_restored_problem_searches_as_a_straight_run(p, dir);
}

// NAME=value adds 1 to the control's set flag each time: a control set
// twice in the console was saved with a flag of 2 and the file refused.
TEST_F(SaveFile, AControlSetTwiceInTheConsoleRestores) {
  ASSERT_EQ(transport(3, 4).load(name("con").c_str()), 0);
  ASSERT_EQ(KLMINIM(""), 0);
  kltest::console_lines() = {"MAXNOD=3", "MAXNOD=4", "SAVE", "QUIT"};
  KLCONTROL(kltest::scripted_console);
  ASSERT_EQ(kl::integer_set_flags[KLIC_MAXNOD], 2);
  ASSERT_EQ(transport(2, 2).load(name("kept").c_str()), 0);
  ASSERT_EQ(KLRESTORE(name("con").c_str()), 0);
  EXPECT_EQ(kl::integer_set_flags[KLIC_MAXNOD], 2);
  int32_t maxnod = 0;
  KLGETICV(KLIC_MAXNOD, &maxnod);
  EXPECT_EQ(maxnod, 4);
}

// The big-M mode lives from run to run: a load turns it on, the primal off
// when BIGM escalates past its ceiling. A problem restored from its file or
// brought back from a slot goes on with its own; the replacement of the
// problem turned it off for every one of them.
TEST_F(SaveFile, TheBigMModeComesBackWithItsProblem) {
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(transport(3, 4).load(name("lp").c_str()), 0);
    ASSERT_EQ(KLMINIM(""), 0);
    kl::bigm_mode = mode;
    ASSERT_EQ(KLSAVE(), 0);
    ASSERT_EQ(transport(2, 2).load(name("kept").c_str()), 0);
    kl::bigm_mode = 1 - mode;
    ASSERT_EQ(KLRESTORE(name("lp").c_str()), 0);
    EXPECT_EQ(kl::bigm_mode, mode);

    int32_t slot = 0;
    ASSERT_EQ(KLSAVMAT(&slot), 0);
    ASSERT_EQ(transport(2, 2).load(name("other").c_str()), 0);
    kl::bigm_mode = 1 - mode;
    ASSERT_EQ(KLRESMAT(slot), 0);
    EXPECT_EQ(kl::bigm_mode, mode);
  }
}

// What the restore still refuses of these words: a negative variable-bound
// reference that names no column, and a big-M mode that is no switch.
TEST_F(SaveFile, AVariableBoundReferenceToNoColumnOrABigMModeOutOfRangeIsRefused) {
  struct Case {
    const char* what;
    int32_t* (*word)();
    int32_t value;
    const char* rule;
  };
  const Case cases[] = {
      {"reference to a row", [] { return &kl::int_array(kl::ARR_VUB_REF)[kl::store.first_col]; }, -1,
       "variable-bound reference (array"},
      {"reference beyond the columns", [] { return &kl::int_array(kl::ARR_VLB_REF)[kl::store.first_col]; },
       INT32_MIN, "is -2147483648"},
      {"big-M mode", [] { return &kl::bigm_mode; }, 2, "big-M mode 2 outside 0..1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mixed_entities().load_global(name("bad").c_str()), 0);
    ASSERT_EQ(KLMINIM(""), 0);
    int32_t* word = c.word();
    const int32_t kept = *word;
    *word = c.value;
    const int32_t saved = KLSAVE();
    *word = kept;
    ASSERT_EQ(saved, 0);
    expect_refused_over_a_solved_problem(c.rule);
    if (HasFatalFailure()) return;
  }
}

// A restore refused at each of its stages (a file too short for its
// header, a payload cut short with its header to agree, a checksum that
// disagrees, a foreign mark, an infinite right-hand side, no file at all)
// over a stopped search leaves nothing behind that the next load of an
// ordinary problem trips over: KLINPUT of a small MPS file returns 0 and the
// problem solves.
TEST_F(SaveFile, ARefusedRestoreLeavesTheNextLoadSound) {
  std::ofstream(name("small.mps")) << kept_model();
  load_state(false, name("bad"));
  ASSERT_EQ(KLSAVE(), 0);
  const std::vector<char> good = file_bytes(name("bad.svf"));
  std::vector<char> checksum = good;
  checksum[40] ^= 1;
  std::vector<char> foreign = good;
  foreign[0] = 'X';
  std::vector<char> infinite = good;
  const double inf = HUGE_VAL;
  std::memcpy(infinite.data() + block_offset(good, kl::ARR_RHS), &inf, 8);
  const struct {
    const char* what;
    std::vector<char> bytes;
    int32_t message;
  } files[] = {{"short", std::vector<char>(good.begin(), good.begin() + 20), 1022},
               {"cut short", consistent_prefix(good, 5000), 1022},
               {"checksum", checksum, 1022},
               {"foreign", foreign, 1021},
               {"infinite right-hand side", consistent_prefix(infinite, infinite.size() - 32), 1022},
               {"missing", {}, 5}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    if (f.bytes.empty()) {
      std::filesystem::remove(name("bad.svf"));
    } else {
      put_file(name("bad.svf"), f.bytes);
    }
    load_state(true, name("cur"));
    ASSERT_EQ(KLRESTORE(name("bad").c_str()), 32);
    EXPECT_EQ(int_attribute_value(1023), f.message);
    ASSERT_EQ(KLINPUT(name("small").c_str()), 0);
    ASSERT_EQ(KLMINIM(""), 0);
    EXPECT_EQ(int_attribute_value(KLIA_LPSTATUS), 1);
    EXPECT_NEAR(double_attribute(KLDA_OBJVAL), 11.0, 1e-9);
  }
}
