// afiro stopped by the iteration limit after presolve: while the stopped run
// waits in its presolved form, the reads and the edits speak of the rows and
// columns the caller loaded. A value read and written back changes nothing,
// the counts read there bound the indices the edits take, an edit that is
// refused or changes nothing leaves the run able to go on from where it
// stopped, and the alter file (KLALTER and the console's ALTER) gives the
// presolved form up as the edit exports do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/store.h"
#include "support/child_outcomes.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/scripted_console.h"
#include "support/stopped_edit_sequences.h"

namespace {

using kltest::int_attribute_value;

// Where a solve ended.
using Finish = kltest::RunOutcome;

class StoppedAfiro : public kltest::LibrarySession {
 protected:
  // Loads afiro from path, its work files named into the scratch directory.
  void load(const std::string& path) {
    EXPECT_EQ(KLINPUT(path.c_str()), 0);
    EXPECT_EQ(KLSETPROB(dir.file("afiro").c_str()), 0);
  }
  // The default method stopped after two iterations, the problem left
  // presolved.
  void stop() {
    int32_t limit = 0;
    ASSERT_EQ(KLGETICV(KLIC_ITRLIM, &limit), 0);
    ASSERT_EQ(KLSETICV(KLIC_ITRLIM, 2), 0);
    KLMINIM("");
    ASSERT_EQ(KLSETICV(KLIC_ITRLIM, limit), 0);
    ASSERT_EQ(int_attribute_value(KLIA_LPSTATUS), 4);
    ASSERT_TRUE(presolved());
  }
  static bool presolved() { return (int_attribute_value(KLIA_PROBLEMFLAGS) & kl::PF_PRESOLVED_LP) != 0; }
  static Finish finish() {
    EXPECT_EQ(KLMINIM(""), 0);
    return Finish{int_attribute_value(KLIA_LPSTATUS), int_attribute_value(KLIA_ITCNT), kltest::objective_value()};
  }
  // The stopped run finished with nothing in between.
  Finish finished_as_stopped(const std::string& path) {
    load(path);
    stop();
    const Finish f = finish();
    restart();
    return f;
  }
  static bool said(const std::string& text) { return kltest::any_line_contains(text); }
  // A new session, its output captured as the fixture's first.
  static void restart() {
    KLFREEXO();
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
    KLDEFINEUOPENTRY(kltest::capture_plain);
  }
  kltest::TempDir dir;
};

constexpr double kAfiroOptimum = -464.7531428571;

// Read-then-write over the problem: column 0's cost (whose presolved
// namesake had -0.4 where the loaded column has 0, so that the optimum
// became -496.753), every cost, bound and right-hand side, and the
// coefficients of the last column, which presolve's numbering does not
// reach.
TEST_F(StoppedAfiro, AValueReadAndWrittenBackChangesNothing) {
  KLTEST_REQUIRE_DATA(afiro, "netlib/afiro.mps");
  struct Case {
    const char* name;
    std::function<int32_t()> rewrite;
  };
  const auto all = [](int32_t n) {
    std::vector<int32_t> index(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) index[static_cast<size_t>(k)] = k;
    return index;
  };
  const auto bounds = [&](char letter) {
    const int32_t cols = int_attribute_value(KLIA_NCOLS);
    std::vector<double> values(static_cast<size_t>(cols));
    const int32_t read = letter == 'L' ? KLGETBDL(values.data(), 0, cols - 1) : KLGETBDU(values.data(), 0, cols - 1);
    if (read != 0) return read;
    const std::vector<int32_t> index = all(cols);
    const std::string letters(static_cast<size_t>(cols), letter);
    return KLCHGBDS(cols, index.data(), letters.data(), values.data());
  };
  const Case cases[] = {
      {"column 0's cost",
       [] {
         double cost = 0.0;
         const int32_t column = 0;
         if (const int32_t status = KLGETOBJ(&cost, column, column); status != 0) return status;
         return KLCHGOBJ(1, &column, &cost);
       }},
      {"every cost",
       [&] {
         const int32_t cols = int_attribute_value(KLIA_NCOLS);
         std::vector<double> costs(static_cast<size_t>(cols));
         if (const int32_t status = KLGETOBJ(costs.data(), 0, cols - 1); status != 0) return status;
         return KLCHGOBJ(cols, all(cols).data(), costs.data());
       }},
      {"every lower bound", [&] { return bounds('L'); }},
      {"every upper bound", [&] { return bounds('U'); }},
      {"every right-hand side",
       [&] {
         const int32_t rows = int_attribute_value(KLIA_NROW);
         std::vector<double> rhs(static_cast<size_t>(rows));
         if (const int32_t status = KLGETRHS(rhs.data(), 0, rows - 1); status != 0) return status;
         return KLCHGRHS(rows, all(rows).data(), rhs.data());
       }},
      {"the last column's coefficients",
       [] {
         const int32_t last = int_attribute_value(KLIA_NCOLS) - 1;
         int32_t starts[2] = {};
         int32_t rows[64] = {};
         double values[64] = {};
         int32_t count = 0;
         if (const int32_t status = KLGETCOLS(starts, rows, values, 64, &count, last, last); status != 0)
           return status;
         const std::vector<int32_t> columns(static_cast<size_t>(count), last);
         return KLCHGMCOF(rows, columns.data(), values, count);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(afiro);
    stop();
    EXPECT_EQ(c.rewrite(), 0);
    const Finish f = finish();
    EXPECT_EQ(f.status, 1);
    EXPECT_NEAR(f.objective, kAfiroOptimum, 1e-6);
    restart();
  }
}

// Everything the problem reads give, read before the solve and again while
// the stopped run waits.
struct Reading {
  std::vector<int32_t> counts;
  kldiff::Instance problem;
  std::string row_types, column_types, row_names, column_names;
  std::vector<int32_t> row_starts, row_columns;
  std::vector<double> row_values;
  int32_t last_column_by_name = -1;

  bool operator==(const Reading& o) const {
    return counts == o.counts && klstop::same_problem(problem, o.problem) && row_types == o.row_types &&
           column_types == o.column_types && row_names == o.row_names && column_names == o.column_names &&
           row_starts == o.row_starts && row_columns == o.row_columns && row_values == o.row_values &&
           last_column_by_name == o.last_column_by_name;
  }
};

Reading read_everything() {
  Reading r;
  for (const int32_t n : {KLIA_NROW, KLIA_NSEQ, KLIA_NCOLS, KLIA_NELEM, KLIA_NGLENT, KLIA_NSETS, KLIA_NQELEM,
                          KLIA_SPAREROWS, KLIA_SPARECOLS, KLIA_SPAREELEMS})
    r.counts.push_back(int_attribute_value(n));
  r.problem = kldiff::read_problem();
  const int32_t rows = int_attribute_value(KLIA_NROW);
  const int32_t cols = int_attribute_value(KLIA_NCOLS);
  const size_t name_chars = 8 * static_cast<size_t>(int_attribute_value(KLIA_NAMEWORDS)) + 1;
  r.row_types.assign(static_cast<size_t>(rows), ' ');
  r.column_types.assign(static_cast<size_t>(cols), ' ');
  r.row_names.assign(name_chars * static_cast<size_t>(rows), ' ');
  r.column_names.assign(name_chars * static_cast<size_t>(cols), ' ');
  EXPECT_EQ(KLGETROWTYPE(r.row_types.data(), 0, rows - 1), 0);
  EXPECT_EQ(KLGETCOLTYPE(r.column_types.data(), 0, cols - 1), 0);
  EXPECT_EQ(KLGETNAMES(1, r.row_names.data(), 0, rows - 1), 0);
  EXPECT_EQ(KLGETNAMES(2, r.column_names.data(), 0, cols - 1), 0);
  int32_t count = 0;
  r.row_starts.assign(static_cast<size_t>(rows) + 1, 0);
  EXPECT_EQ(KLGETROWS(r.row_starts.data(), nullptr, nullptr, 0, &count, 0, rows - 1), 0);
  r.row_columns.assign(static_cast<size_t>(count), 0);
  r.row_values.assign(static_cast<size_t>(count), 0.0);
  EXPECT_EQ(KLGETROWS(r.row_starts.data(), r.row_columns.data(), r.row_values.data(), count, &count, 0, rows - 1), 0);
  const std::string last_name = r.column_names.substr(name_chars * static_cast<size_t>(cols - 1));
  EXPECT_EQ(KLGETINDEX(2, last_name.c_str(), &r.last_column_by_name), 0);
  return r;
}

// The reads while the run waits, the console's counts among them, give the
// problem as loaded, and leave the run to go on exactly as it would have
// without them.
TEST_F(StoppedAfiro, ReadsWhileStoppedGiveTheProblemAsLoaded) {
  KLTEST_REQUIRE_DATA(afiro, "netlib/afiro.mps");
  load(afiro);
  const Reading loaded = read_everything();
  EXPECT_EQ(loaded.counts[0], 28);
  EXPECT_EQ(loaded.last_column_by_name, 31);
  stop();
  EXPECT_TRUE(read_everything() == loaded);
  // The console's counts too.
  kltest::console_lines() = {"ASSERT nrow==" + std::to_string(loaded.counts[0]),
                             "ASSERT nelem==" + std::to_string(loaded.counts[3]), "QUIT"};
  kltest::captured_lines().clear();
  EXPECT_EQ(KLCONTROL(kltest::scripted_console), 0);
  EXPECT_FALSE(said("Assertion failed"));
  EXPECT_TRUE(presolved());
  const Finish after_reads = finish();
  restart();
  const Finish plain = finished_as_stopped(afiro);
  EXPECT_EQ(after_reads.status, 1);
  EXPECT_EQ(after_reads.iterations, plain.iterations);
  EXPECT_EQ(after_reads.objective, plain.objective);
}

// Refused edits, each with its status word, and edits of nothing, checked
// against the problem as loaded (28 rows, 32 columns): the stopped run stays
// presolved and goes on to the same iterations and optimum as with no edit.
TEST_F(StoppedAfiro, RefusedAndEmptyEditsLeaveTheRunToGoOn) {
  KLTEST_REQUIRE_DATA(afiro, "netlib/afiro.mps");
  const Finish plain = finished_as_stopped(afiro);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t row_past = 28, col_past = 32, row = 3, col = 5;
  const double one = 1.0;
  const char upper = 'U';
  const int32_t start0[] = {0, 0};
  struct Case {
    const char* name;
    int32_t status;
    std::function<int32_t()> edit;
  };
  const Case cases[] = {
      {"cost of a column past the last", 32, [&] { return KLCHGOBJ(1, &col_past, &one); }},
      {"cost NaN", 32, [&] { return KLCHGOBJ(1, &col, &nan); }},
      {"cost without columns", 32, [&] { return KLCHGOBJ(1, nullptr, &one); }},
      {"no cost", 0, [&] { return KLCHGOBJ(0, &col, &one); }},
      {"bound letter X", 32, [&] { return KLCHGBDS(1, &col, "X", &one); }},
      {"bound NaN", 32, [&] { return KLCHGBDS(1, &col, &upper, &nan); }},
      {"bound of column -1", 32, [&] {
         const int32_t before = -1;
         return KLCHGBDS(1, &before, &upper, &one);
       }},
      {"no bound", 0, [&] { return KLCHGBDS(0, &col, &upper, &one); }},
      {"right-hand side of a row past the last", 32, [&] { return KLCHGRHS(1, &row_past, &one); }},
      {"no right-hand side", 0, [&] { return KLCHGRHS(0, &row, &one); }},
      {"range of a row past the last", 32, [&] { return KLCHGRNG(1, &row_past, &one); }},
      {"row type Q", 32, [&] { return KLCHGROWTYPE(1, &row, "Q"); }},
      {"column type Z", 32, [&] { return KLCHGCOLTYPE(1, &col, "Z"); }},
      {"coefficient in a row past the last", 32, [&] { return KLCHGCOF(row_past, col, 1.0); }},
      {"coefficient NaN", 32, [&] { return KLCHGCOF(row, col, nan); }},
      {"coefficients in a column past the last", 32, [&] { return KLCHGMCOF(&row, &col_past, &one, 1); }},
      {"no coefficients", 0, [&] { return KLCHGMCOF(&row, &col, &one, 0); }},
      {"quadratic term of a column past the last", 32, [&] { return KLCHGQOBJ(col, col_past, 1.0); }},
      {"no quadratic terms", 0, [&] { return KLCHGMQOBJ(&col, &col, &one, 0); }},
      {"row on a column past the last", 32,
       [&] { return KLADDROWS(1, 1, "L", &one, &one, start0, &col_past, &one); }},
      {"no rows", 0, [&] { return KLADDROWS(0, 0, "", &one, &one, start0, &col, &one); }},
      {"column in a row past the last", 32,
       [&] { return KLADDCOLS(1, 1, &one, start0, &row_past, &one, &one, &one); }},
      {"-1 columns", 32, [&] { return KLADDCOLS(-1, 0, &one, start0, &row, &one, &one, &one); }},
      {"no columns", 0, [&] { return KLADDCOLS(0, 0, &one, start0, &row, &one, &one, &one); }},
      {"names past the last row", 32, [&] { return KLADDNAMES(1, "A\0B", 27, 28); }},
      {"no names", 0, [&] { return KLADDNAMES(1, "A", 5, 4); }},
      {"deleting a row past the last", 32, [&] { return KLDELROWS(1, &row_past); }},
      {"deleting -1 rows", 32, [&] { return KLDELROWS(-1, &row); }},
      {"deleting no rows", 0, [&] { return KLDELROWS(0, &row); }},
      {"deleting a column past the last", 32, [&] { return KLDELCOLS(1, &col_past); }},
      {"deleting no columns", 0, [&] { return KLDELCOLS(0, &col); }},
      {"protecting a row past the last", 32, [&] { return KLSETPFLAG(1, 0, &row_past, &col); }},
      {"an alter file that is not there", 32, [&] { return KLALTER(dir.file("none").c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(afiro);
    stop();
    kltest::captured_lines().clear();
    EXPECT_EQ(c.edit(), c.status);
    EXPECT_TRUE(presolved());
    EXPECT_FALSE(said("postsolved before the changes"));
    const Finish f = finish();
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.iterations, plain.iterations);
    EXPECT_EQ(f.objective, plain.objective);
    restart();
  }
}

// The same change by KLALTER and by the console's ALTER after the stop:
// both give the presolved form up with the same report and end where the
// change made to a fresh load ends.
TEST_F(StoppedAfiro, AlterByExportAndByConsoleGiveThePresolvedFormUpAlike) {
  KLTEST_REQUIRE_DATA(afiro, "netlib/afiro.mps");
  load(afiro);
  std::ofstream(dir.file("change.alt")) << "COST\nX02\n-0.6\n\n";
  const std::string change = dir.file("change");
  ASSERT_EQ(KLALTER(change.c_str()), 0);
  const Finish fresh = finish();
  ASSERT_EQ(fresh.status, 1);
  EXPECT_LT(fresh.objective, kAfiroOptimum - 1.0);

  const std::function<int32_t()> routes[] = {
      [&] { return KLALTER(change.c_str()); },
      [&] {
        kltest::console_lines() = {"ALTER " + change, "QUIT"};
        return KLCONTROL(kltest::scripted_console);
      },
  };
  for (const auto& route : routes) {
    restart();
    load(afiro);
    stop();
    kltest::captured_lines().clear();
    EXPECT_EQ(route(), 0);
    EXPECT_TRUE(said("postsolved before the changes"));
    EXPECT_FALSE(presolved());
    const Finish f = finish();
    EXPECT_EQ(f.status, 1);
    EXPECT_NEAR(f.objective, fresh.objective, 1e-9 * std::fabs(fresh.objective));
  }
}

}  // namespace
