// Changing a loaded problem through the exports: every edit, applied to a
// scaled problem and re-optimised from the basis it had, must give the
// problem (read back in the caller's terms) and the optimum of loading the
// edited problem from scratch. Besides: the bits each edit clears, errors
// that leave the problem untouched, and the quadratic objective editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "problem/scaling.h"
#include "klsol32.h"
#include "problem/change_problem.h"
#include "problem/quadratic_edit.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "simplex/small_lps.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

using kltest::objective_value;

using namespace kl;

// The value infinite bounds and ranges read back as. An edit need not give it exactly:
// BoundChangesKeepTheStatusBitsInStep sets bounds of -5e19 and 5e19 and reads back -1e20 and 1e20.
constexpr double kInf = 1e20;

// One column in the caller's unscaled terms. The map holds at most one value per row and keeps the
// rows ascending, so an edit is an assignment or an erase, and load() hands the entries over in
// row order.
struct Column {
  std::map<int32_t, double> entries;  // row -> value
  double lower = 0.0;
  double upper = kInf;
  double cost = 0.0;
};

// The description of a problem that the tests edit next to the stored one. Loading an edited
// description gives the reference that an edit through the exports is compared with. Indices count
// from 0, as the caller's do.
struct Problem {
  std::string row_types;
  std::vector<double> rhs;
  std::vector<double> ranges;
  std::vector<Column> columns;
  std::vector<std::tuple<int32_t, int32_t, double>> quadratic;  // upper triangle, caller columns
  std::string entity_types;  // one letter per entity column
  std::vector<int32_t> entity_columns;

  // Rebuilds the problem as a kltest::Problem on each call, so a description can be edited and
  // loaded again. The load status is returned for the caller to check.
  int32_t load(const std::string& name) const {
    kltest::Problem p{row_types, rhs, ranges, {}, quadratic, entity_types, entity_columns};
    for (const Column& c : columns)
      p.columns.push_back({{c.entries.begin(), c.entries.end()}, c.lower, c.upper, c.cost});
    return p.load(name);
  }
};

// Coefficients over five orders of magnitude, so that the load scales rows
// and columns by different powers of two.
Problem base_lp() {
  // Three rows and four columns with nine of the twelve pairs present. The absent ones, which the
  // coefficient scripts fill in, are row 2 of column 1, row 0 of column 2 and row 1 of column 3.
  // The point (2, 0, 0, 0) is feasible: 1000 * 2 = 2000, 2 <= 4 and 5 * 2 >= 10. Changed numbers
  // here need the scripts below checked again, since each must leave an optimum.
  Problem p;
  p.row_types = "ELG";
  p.rhs = {2000, 4, 10};
  p.columns = {
      {{{0, 1000.0}, {1, 1.0}, {2, 5.0}}, 0, 10, 1.0},
      {{{0, 2.0}, {1, 0.01}}, 0, kInf, 2.0},
      {{{1, 3.0}, {2, 1.0}}, -5, 8, -1.0},
      {{{0, 1.0}, {2, 100.0}}, 0, 50, 0.5},
  };
  return p;
}

// The stored problem in the caller's terms.
struct Snapshot {
  std::string row_types;
  std::string column_types;
  std::vector<double> rhs, ranges, cost, lower, upper;
  std::vector<std::map<int32_t, double>> columns;
};

// Reads the loaded problem back through the exports, so two snapshots can be compared whatever
// scaling each problem has in the store. The result is a copy and outlives the next load. At least
// one column is needed: the column calls are made without a check for an empty range.
Snapshot snapshot() {
  Snapshot s;
  int32_t rows = 0;
  int32_t cols = 0;
  KLGETIPV(KLIA_NROW, &rows);
  KLGETIPV(KLIA_NCOLS, &cols);
  s.row_types.resize(static_cast<size_t>(rows));
  s.column_types.resize(static_cast<size_t>(cols));
  s.rhs.resize(static_cast<size_t>(rows));
  s.ranges.resize(static_cast<size_t>(rows));
  for (auto* v : {&s.cost, &s.lower, &s.upper}) v->resize(static_cast<size_t>(cols));
  // With no rows the last index would be -1, so the row calls are left out.
  if (rows > 0) {
    EXPECT_EQ(KLGETROWTYPE(s.row_types.data(), 0, rows - 1), 0);
    EXPECT_EQ(KLGETRHS(s.rhs.data(), 0, rows - 1), 0);
    EXPECT_EQ(KLGETRNG(s.ranges.data(), 0, rows - 1), 0);
  }
  EXPECT_EQ(KLGETCOLTYPE(s.column_types.data(), 0, cols - 1), 0);
  EXPECT_EQ(KLGETOBJ(s.cost.data(), 0, cols - 1), 0);
  EXPECT_EQ(KLGETBDL(s.lower.data(), 0, cols - 1), 0);
  EXPECT_EQ(KLGETBDU(s.upper.data(), 0, cols - 1), 0);
  int32_t count = 0;
  // The first call has no room for entries and only asks for their number; the second, with
  // buffers of that size, fetches them.
  EXPECT_EQ(KLGETCOLS(nullptr, nullptr, nullptr, 0, &count, 0, cols - 1), 0);
  // One start more than there are columns marks the end of the last one. The extra place in the
  // entry buffers keeps them from being empty when the matrix has no entries.
  std::vector<int32_t> starts(static_cast<size_t>(cols) + 1), row(static_cast<size_t>(count) + 1);
  std::vector<double> value(static_cast<size_t>(count) + 1);
  EXPECT_EQ(KLGETCOLS(starts.data(), row.data(), value.data(), count, &count, 0, cols - 1), 0);
  s.columns.resize(static_cast<size_t>(cols));
  // Column j owns the entries from starts[j] up to but not including starts[j + 1]; equal starts
  // give an empty map.
  for (int32_t j = 0; j < cols; ++j)
    for (int32_t k = starts[j]; k < starts[j + 1]; ++k) s.columns[j][row[k]] = value[k];
  return s;
}

// The tolerance is absolute near zero and relative for large values: 1e-9 around 0, about 2e-6
// around 2000. It is measured on b, so the reference value belongs second.
void expect_close(double a, double b, const std::string& what) {
  EXPECT_NEAR(a, b, 1e-9 * (1.0 + std::fabs(b))) << what;
}

// Compares two problems in the caller's terms, types exactly and numbers within the tolerance of
// expect_close. A failed ASSERT leaves only this function, so the calling test goes on.
void expect_same(const Snapshot& got, const Snapshot& want) {
  EXPECT_EQ(got.row_types, want.row_types);
  EXPECT_EQ(got.column_types, want.column_types);
  // An ASSERT in the lambda returns from the lambda alone: a vector of the wrong length is
  // reported and the other vectors are still compared.
  const auto same_values = [](const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k) expect_close(a[k], b[k], std::string(what) + " " + std::to_string(k));
  };
  same_values(got.rhs, want.rhs, "rhs");
  same_values(got.ranges, want.ranges, "range");
  same_values(got.cost, want.cost, "cost");
  same_values(got.lower, want.lower, "lower");
  same_values(got.upper, want.upper, "upper");
  ASSERT_EQ(got.columns.size(), want.columns.size());
  for (size_t j = 0; j < got.columns.size(); ++j) {
    // Equal counts, together with every wanted row being found below, rule out extra entries in
    // the column.
    ASSERT_EQ(got.columns[j].size(), want.columns[j].size()) << "column " << j;
    for (const auto& [r, v] : want.columns[j]) {
      ASSERT_TRUE(got.columns[j].count(r)) << "column " << j << " row " << r;
      expect_close(got.columns[j].at(r), v, "column " + std::to_string(j) + " row " + std::to_string(r));
    }
  }
}

// The tests take the value 1 as an optimum found.
int32_t lp_status_value() {
  int32_t v = 0;
  KLGETIPV(KLIA_LPSTATUS, &v);
  return v;
}

// Unsigned, so that masked bits compare directly with the PS_ constants and with 0u. The argument
// is a position, not a caller index: rows and columns share one array of status words.
uint32_t status_word(int32_t position) { return static_cast<uint32_t>(int_array(ARR_POS_STATUS)[position]); }
// Rows take the positions from 1, so caller row 0 is position 1.
int32_t row_position(int32_t caller_row) { return caller_row + 1; }
// Columns lie in the same numbering from store.first_col on, so a caller column is an offset from
// there.
int32_t column_position(int32_t caller_column) { return store.first_col + caller_column; }
// The scale exponent is packed into the status word. Compared with kNeutralScaleExponent it tells
// whether a row or column is scaled at all.
int32_t exponent_of(int32_t position) { return scale_exponent(int_array(ARR_POS_STATUS)[position]); }

// Each test gets its own library session and directory. Several tests load more than once; a load
// replaces the stored problem, so anything to be compared with it must be copied first.
class ChangeTest : public kltest::LibrarySession {
 protected:
  // The solution file goes beside the problem: into the test's directory.
  std::string name(const char* stem) const { return dir_.file(stem); }

  // The ASSERT ends only this function when a load fails; the test that called it carries on and
  // will fail at its later checks.
  void load(const Problem& p) { ASSERT_EQ(p.load(name("edit")), 0); }

  kltest::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Every edit against a fresh load of the edited problem.

struct EditCase {
  const char* name;
  std::function<int32_t()> edit;        // through the exports, caller indices from 0
  std::function<void(Problem&)> apply;  // the same change to the problem's description
};

// Each case states one change twice, as export calls and as an edit of the description. The two
// must agree, and the edited problem must still have an optimum, because the test compares
// objective values.
std::vector<EditCase> edit_cases() {
  return {
      {"bounds",
       [] {
         // The columns are deliberately out of order. U sets the upper bound, L the lower and B
         // both, so column 2 becomes fixed at -1; the 1e20 takes away the upper bound of 50 on
         // column 3.
         const int32_t cols[] = {0, 2, 1, 3};
         const char letters[] = {'U', 'B', 'L', 'U'};
         const double values[] = {1.99, -1.0, 1.0, 1e20};
         return KLCHGBDS(4, cols, letters, values);
       },
       [](Problem& p) {
         p.columns[0].upper = 1.99;
         p.columns[2].lower = p.columns[2].upper = -1.0;
         p.columns[1].lower = 1.0;
         p.columns[3].upper = kInf;
       }},
      {"coefficient added, changed and removed",
       [] {
         // One call for each kind of change: row 1 of column 3 is absent and gets added, row 0 of
         // column 1 goes from 2 to 3, and the zero removes row 2 of column 0. The statuses are
         // or-ed, so a failure in any call makes the result non-zero.
         int32_t status = KLCHGCOF(1, 3, 7.0);
         status |= KLCHGCOF(0, 1, 3.0);
         return status | KLCHGCOF(2, 0, 0.0);
       },
       [](Problem& p) {
         p.columns[3].entries[1] = 7.0;
         p.columns[1].entries[0] = 3.0;
         p.columns[0].entries.erase(2);
       }},
      {"many coefficients, a pair given twice",
       [] {
         // Row 1 of column 3 is given first as 7 and later as -2, and the later value must stand.
         // Note the argument order of KLCHGMCOF: the count comes last, whereas the other list
         // edits take it first.
         const int32_t rows[] = {1, 0, 2, 1, 2, 0};
         const int32_t cols[] = {3, 1, 0, 3, 1, 2};
         const double values[] = {7.0, 3.0, 0.0, -2.0, 0.5, 4.0};
         return KLCHGMCOF(rows, cols, values, 6);
       },
       [](Problem& p) {
         p.columns[3].entries[1] = -2.0;
         p.columns[1].entries[0] = 3.0;
         p.columns[0].entries.erase(2);
         p.columns[1].entries[2] = 0.5;
         p.columns[2].entries[0] = 4.0;
       }},
      {"costs",
       [] {
         const int32_t cols[] = {2, 0};
         const double values[] = {1.5, -3.0};
         return KLCHGOBJ(2, cols, values);
       },
       [](Problem& p) {
         p.columns[2].cost = 1.5;
         p.columns[0].cost = -3.0;
       }},
      {"right-hand sides",
       [] {
         const int32_t rows[] = {0, 2};
         const double values[] = {3000.0, 20.0};
         return KLCHGRHS(2, rows, values);
       },
       [](Problem& p) {
         p.rhs[0] = 3000.0;
         p.rhs[2] = 20.0;
       }},
      {"range on an E row",
       [] {
         const int32_t rows[] = {0};
         const double values[] = {400.0};
         return KLCHGRNG(1, rows, values);
       },
       [](Problem& p) {
         // A positive range on an equality row extends it downwards: the right-hand side stays
         // 2000 and, with the range of 400, the row may lie in [1600, 2000].
         p.row_types[0] = 'R';
         p.ranges = {400.0, 0, 0};
       }},
      {"negative range on an L row and a range on a G row",
       [] {
         const int32_t rows[] = {1, 2};
         const double values[] = {-4.0, 3.0};
         return KLCHGRNG(2, rows, values);
       },
       [](Problem& p) {
         // An R row keeps its upper end as right-hand side and its width as a positive range. The
         // L row at 4 with range -4 becomes [4, 8], so 8 and 4; the G row at 10 with range 3
         // becomes [10, 13], so 13 and 3.
         p.row_types[1] = 'R';
         p.rhs[1] = 8.0;
         p.row_types[2] = 'R';
         p.rhs[2] = 13.0;
         p.ranges = {0, 4.0, 3.0};
       }},
      {"row types",
       [] {
         const int32_t rows[] = {1, 2, 0};
         const char letters[] = {'G', 'E', 'L'};
         return KLCHGROWTYPE(3, rows, letters);
       },
       [](Problem& p) { p.row_types = "LGE"; }},
  };
}

// Solving first gives the edit a basis to continue from. The edited problem is read back and
// solved again, then the edited description is loaded from scratch and solved, and both the
// problems and the optima must agree.
TEST_F(ChangeTest, EditThenReoptimiseEqualsLoadingTheEditedProblem) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    Problem edited = base_lp();
    load(edited);
    ASSERT_EQ(KLMINIM("p"), 0);
    ASSERT_EQ(lp_status_value(), 1);
    ASSERT_EQ(c.edit(), 0);
    EXPECT_EQ(problem_flags & PF_SOLUTION_CURRENT, 0) << "the old solution is stale";
    // Taken before the next solve and before the reference load, both of which work on the same
    // global store.
    const Snapshot after_edit = snapshot();
    ASSERT_EQ(KLMINIM("p"), 0);
    const int32_t status = lp_status_value();
    const double objective = objective_value();

    // From here on the store holds the reference; what is known of the edited problem is in
    // after_edit, status and objective.
    c.apply(edited);
    load(edited);
    expect_same(after_edit, snapshot());
    ASSERT_EQ(KLMINIM("p"), 0);
    EXPECT_EQ(status, lp_status_value());
    EXPECT_EQ(status, 1) << "every script leaves a problem with an optimum";
    expect_close(objective, objective_value(), "objective");
  }
}

// ---------------------------------------------------------------------------
// Coefficients.

struct CoefficientScript {
  // Item k of the three lists is one change, so the lists must be of equal length.
  const char* name;
  std::vector<int32_t> rows, cols;
  std::vector<double> values;
};

// The list call must give the same matrix as one KLCHGCOF per item in the given order. Each script
// runs on two fresh loads, once per way, and the result is then checked against the script itself,
// so an error common to both ways also shows.
TEST_F(ChangeTest, ManyCoefficientsEqualTheSameSingleChanges) {
  const std::vector<CoefficientScript> scripts = {
      // Two new entries in one column, removals in others, an overwrite, a
      // pair removed and given again, and a pair that appears and goes: the
      // columns move down.
      {"mixed",
       {2, 1, 0, 0, 1, 2, 0, 2},
       {1, 2, 2, 0, 0, 3, 3, 1},
       {6.0, 0.0, -1.0, 999.0, 0.0, 0.0, 5.0, 0.0}},
      // A column that grows before one that shrinks and one that grows
      // again: the columns move up, then down, then stay.
      {"up and down", {2, 1, 2, 1}, {1, 2, 2, 3}, {4.0, 0.0, 0.0, 8.0}},
      // Every absent pair filled in: every column moves up.
      {"dense", {1, 2, 0, 0, 1}, {3, 1, 2, 3, 2}, {1.0, 2.0, 3.0, 4.0, 5.0}},
  };
  for (const CoefficientScript& script : scripts) {
    SCOPED_TRACE(script.name);
    const auto n = static_cast<int32_t>(script.rows.size());
    load(base_lp());
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(KLCHGCOF(script.rows[k], script.cols[k], script.values[k]), 0);
    const Snapshot single = snapshot();
    const int32_t single_nelem = nelem;
    load(base_lp());
    ASSERT_EQ(KLCHGMCOF(script.rows.data(), script.cols.data(), script.values.data(), n), 0);
    expect_same(snapshot(), single);
    // The store's own count is compared as well. In the first script, for example, the nine
    // entries lose row 1 of columns 0 and 2 and row 2 of column 3 and gain row 0 of column 2,
    // which leaves seven.
    EXPECT_EQ(nelem, single_nelem);
    // The last value of a pair wins, zero removes.
    std::map<std::pair<int32_t, int32_t>, double> last;
    // Later items overwrite earlier ones in the map, which leaves the value each pair must end
    // with. In the first script row 2 of column 1 is set to 6 and then to 0, so it must be absent.
    for (int32_t k = 0; k < n; ++k) last[{script.cols[k], script.rows[k]}] = script.values[k];
    for (const auto& [pair, value] : last) {
      // A column may end up empty: the second script removes both entries of column 2.
      const auto& column = single.columns[static_cast<size_t>(pair.first)];
      if (value == 0.0) {
        EXPECT_EQ(column.count(pair.second), 0u);
      } else {
        ASSERT_EQ(column.count(pair.second), 1u);
        // Exact equality is right here: scaling by a power of two and back does not round these
        // values.
        EXPECT_EQ(column.at(pair.second), value);
      }
    }
  }
}

TEST_F(ChangeTest, CoefficientChangesUseSpareRoomAndGrowWhenItRunsOut) {
  load(base_lp());
  const int32_t elements = nelem;
  const int32_t spare = spare_elems_left;
  ASSERT_EQ(KLCHGCOF(1, 3, 2.0), 0);  // no spare slot: the storage grows
  EXPECT_EQ(nelem, elements + 1);
  // The new entry took a slot and yet more are spare than before, so the storage grew by more than
  // the one slot needed.
  EXPECT_GT(spare_elems_left, spare);
  const int32_t left = spare_elems_left;
  // Writing zero removes the entry and gives its slot back to the spare room.
  ASSERT_EQ(KLCHGCOF(1, 3, 0.0), 0);
  EXPECT_EQ(nelem, elements);
  EXPECT_EQ(spare_elems_left, left + 1);
  ASSERT_EQ(KLCHGCOF(2, 1, 0.0), 0);  // absent and zero: nothing
  EXPECT_EQ(nelem, elements);
  EXPECT_EQ(spare_elems_left, left + 1);
}

// The row-wise copy of the matrix can follow a changed value in place, but not a changed pattern.
// The test makes one change of each sort and looks at the flags.
TEST_F(ChangeTest, ValueOnlyCoefficientChangesKeepTheRowCopy) {
  load(base_lp());
  ASSERT_EQ(KLMINIM("p"), 0);
  // The solve has built the copy; without this check the next expectation could not tell a kept
  // copy from one that never existed.
  ASSERT_NE(problem_flags & PF_ROW_COPY, 0);
  ASSERT_EQ(KLCHGCOF(0, 0, 500.0), 0);
  EXPECT_NE(problem_flags & PF_ROW_COPY, 0);
  // Keeping the copy does not keep what was computed from the old coefficient: solution, factor
  // and LU arrays are all marked out of date.
  EXPECT_EQ(problem_flags & (PF_SOLUTION_CURRENT | PF_FACTOR_VALID | PF_LU_ARRAYS), 0);
  // Row 0 has three entries, in columns 0, 1 and 3, so four places are enough. Reading it by rows
  // shows that the kept copy holds the new 500 and not the old 1000.
  std::vector<int32_t> starts(2), columns(4);
  std::vector<double> values(4);
  int32_t count = 0;
  ASSERT_EQ(KLGETROWS(starts.data(), columns.data(), values.data(), 4, &count, 0, 0), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(columns[0], 0);
  EXPECT_DOUBLE_EQ(values[0], 500.0);
  ASSERT_EQ(KLCHGCOF(0, 2, 1.0), 0);  // a new entry: the copy is dropped
  EXPECT_EQ(problem_flags & PF_ROW_COPY, 0);
}

// ---------------------------------------------------------------------------
// Errors are found before anything changes.

struct BadCall {
  // A call that must fail, with the error_number and error_value it must leave behind.
  const char* name;
  std::function<int32_t()> call;
  int32_t error;
  // What error_value means depends on the error. For 402 and 405 it is the bad row or column index
  // itself. For 975 it is the item's place in the list counted from 0: fixing column 1 at infinity
  // as the only item reports 0. The bad letters, each second in its list, report 2.
  int32_t value;
};

// Most of the lists put good items before the bad one. If items were checked and applied one at a
// time, the good ones would already have been stored, and the comparison after the call would show
// it.
TEST_F(ChangeTest, ABadItemAnywhereLeavesTheProblemAsItWas) {
  const std::vector<BadCall> calls = {
      {"bounds, bad column last",
       [] {
         const int32_t cols[] = {0, 1, 9};
         const char letters[] = {'U', 'B', 'L'};
         const double values[] = {1, 2, 3};
         return KLCHGBDS(3, cols, letters, values);
       },
       405, 9},
      {"bounds, bad letter",
       [] {
         const int32_t cols[] = {0, 1};
         const char letters[] = {'U', 'X'};
         const double values[] = {1, 2};
         return KLCHGBDS(2, cols, letters, values);
       },
       416, 2},
      {"coefficient, bad row", [] { return KLCHGCOF(3, 0, 1.0); }, 402, 3},
      {"coefficient, bad column", [] { return KLCHGCOF(0, -1, 1.0); }, 405, -1},
      {"many coefficients, bad row last",
       [] {
         const int32_t rows[] = {1, 0, 7};
         const int32_t cols[] = {3, 2, 0};
         const double values[] = {5, 6, 7};
         return KLCHGMCOF(rows, cols, values, 3);
       },
       402, 7},
      {"costs, bad column",
       [] {
         const int32_t cols[] = {1, 4};
         const double values[] = {5, 6};
         return KLCHGOBJ(2, cols, values);
       },
       405, 4},
      {"right-hand sides, bad row",
       [] {
         const int32_t rows[] = {0, -1};
         const double values[] = {5, 6};
         return KLCHGRHS(2, rows, values);
       },
       402, -1},
      {"ranges, bad row",
       [] {
         const int32_t rows[] = {0, 3};
         const double values[] = {5, 6};
         return KLCHGRNG(2, rows, values);
       },
       402, 3},
      {"row types, bad letter",
       [] {
         const int32_t rows[] = {0, 2};
         const char letters[] = {'L', 'Q'};
         return KLCHGROWTYPE(2, rows, letters);
       },
       401, 2},
      {"column types, bad letter",
       [] {
         const int32_t cols[] = {0, 2};
         const char letters[] = {'I', 'S'};
         return KLCHGCOLTYPE(2, cols, letters);
       },
       427, 2},
      {"bounds, NaN last",
       [] {
         const int32_t cols[] = {0, 1};
         const char letters[] = {'U', 'L'};
         const double values[] = {1, std::nan("")};
         return KLCHGBDS(2, cols, letters, values);
       },
       975, 1},
      {"bounds, plus infinity as a lower bound",
       [] {
         // HUGE_VAL is a true infinity, unlike the 1e20 that stands for an infinite bound. As a
         // lower bound it would leave the column no finite value.
         const int32_t cols[] = {0};
         const char letters[] = {'L'};
         const double values[] = {HUGE_VAL};
         return KLCHGBDS(1, cols, letters, values);
       },
       975, 0},
      {"bounds, both fixed at infinity",
       [] {
         const int32_t cols[] = {1};
         const char letters[] = {'B'};
         const double values[] = {HUGE_VAL};
         return KLCHGBDS(1, cols, letters, values);
       },
       975, 0},
      {"coefficient, NaN", [] { return KLCHGCOF(0, 0, std::nan("")); }, 975, 0},
      {"many coefficients, infinity last",
       [] {
         const int32_t rows[] = {1, 0};
         const int32_t cols[] = {3, 2};
         const double values[] = {5, -HUGE_VAL};
         return KLCHGMCOF(rows, cols, values, 2);
       },
       975, 1},
      {"costs, NaN",
       [] {
         // Column -1, the second item, is valid in this call and means the objective constant, so
         // the NaN in the first place is the only error.
         const int32_t cols[] = {1, -1};
         const double values[] = {std::nan(""), 6};
         return KLCHGOBJ(2, cols, values);
       },
       975, 0},
      {"objective constant, infinity",
       [] {
         // The constant goes through the same check of its value as a cost does.
         const int32_t cols[] = {-1};
         const double values[] = {HUGE_VAL};
         return KLCHGOBJ(1, cols, values);
       },
       975, 0},
      {"right-hand sides, infinity",
       [] {
         const int32_t rows[] = {0, 1};
         const double values[] = {5, HUGE_VAL};
         return KLCHGRHS(2, rows, values);
       },
       975, 1},
      {"ranges, NaN",
       [] {
         const int32_t rows[] = {0};
         const double values[] = {std::nan("")};
         return KLCHGRNG(1, rows, values);
       },
       975, 0},
      {"quadratic coefficient, NaN", [] { return KLCHGQOBJ(0, 1, std::nan("")); }, 975, 0},
      {"column types, bad column",
       [] {
         const int32_t cols[] = {0, 4};
         const char letters[] = {'B', 'B'};
         return KLCHGCOLTYPE(2, cols, letters);
       },
       405, 4},
  };
  // Each call starts from a solved problem, so that problem_flags carries the bits a real edit
  // would clear; a refused call must leave all of them standing.
  for (const BadCall& c : calls) {
    SCOPED_TRACE(c.name);
    load(base_lp());
    ASSERT_EQ(KLMINIM("p"), 0);
    const Snapshot before = snapshot();
    const int32_t flags = problem_flags;
    const int32_t entities = nglent;
    EXPECT_EQ(c.call(), 32);
    EXPECT_EQ(error_number, c.error);
    EXPECT_EQ(error_value, c.value);
    EXPECT_EQ(problem_flags, flags);
    EXPECT_EQ(nglent, entities);
    expect_same(snapshot(), before);
  }
}

// Row 5 does not exist, so the first call fails after valid items and the second, without it,
// succeeds. The row list is compared after each, because both the refused and the successful path
// must leave the caller's array alone.
TEST_F(ChangeTest, ManyCoefficientsNeverWriteIntoTheCallersArrays) {
  load(base_lp());
  const std::vector<int32_t> rows = {1, 2, 0, 5};
  const std::vector<int32_t> cols = {3, 1, 2, 0};
  const std::vector<double> values = {1.0, 2.0, 3.0, 4.0};
  std::vector<int32_t> given_rows = rows;
  EXPECT_EQ(KLCHGMCOF(given_rows.data(), cols.data(), values.data(), 4), 32);
  EXPECT_EQ(given_rows, rows);
  given_rows.pop_back();
  ASSERT_EQ(KLCHGMCOF(given_rows.data(), cols.data(), values.data(), 3), 0);
  EXPECT_EQ(given_rows, std::vector<int32_t>({1, 2, 0}));
}

TEST_F(ChangeTest, EditsNeedALoadedProblemAndCoefficientsAnUnpresolvedOne) {
  const int32_t cols[] = {0};
  const double values[] = {1.0};
  EXPECT_EQ(KLCHGOBJ(1, cols, values), 32);
  EXPECT_EQ(KLCHGCOF(0, 0, 1.0), 32);
  EXPECT_TRUE(kltest::any_line_contains("No problem"));
  load(base_lp());
  // The flag with no presolve behind it: nothing to map back, and the
  // edits that a presolved problem takes are made as they stand.
  problem_flags |= PF_PRESOLVED_LP;
  EXPECT_EQ(KLCHGCOF(0, 0, 1.0), 32);
  // The one-element lists serve as both rows and columns: the item is row 0, column 0.
  EXPECT_EQ(KLCHGMCOF(cols, cols, values, 1), 32);
  const char up[] = {'U'};
  EXPECT_EQ(KLCHGBDS(1, cols, up, values), 0);
  EXPECT_EQ(KLCHGOBJ(1, cols, values), 0);
  EXPECT_NE(problem_flags & PF_PRESOLVED_LP, 0);
  // The bit was set by hand, so it is taken back by hand before the session ends.
  problem_flags &= ~PF_PRESOLVED_LP;
}

// ---------------------------------------------------------------------------
// Bounds, rows and costs: status bits and flags.

TEST_F(ChangeTest, BoundChangesKeepTheStatusBitsInStep) {
  // Takes one column through fixed, boxed and free. Each edit changes the bounds and must
  // recompute the bits derived from them; a stale bit would contradict the stored bounds.
  load(base_lp());
  const int32_t p = column_position(1);
  const int32_t cols[] = {1};
  const char both[] = {'B'};
  const char up[] = {'U'};
  const double three[] = {3.0};
  ASSERT_EQ(KLCHGBDS(1, cols, both, three), 0);
  // With both bounds at 3 the column is fixed, and both of its bounds are finite as well.
  EXPECT_EQ(status_word(p) & (PS_FIXED | PS_BOTH_FINITE | PS_FREE), PS_FIXED | PS_BOTH_FINITE);
  const double four[] = {4.0};
  ASSERT_EQ(KLCHGBDS(1, cols, up, four), 0);
  EXPECT_EQ(status_word(p) & PS_FIXED, 0u);
  const char low[] = {'L'};
  // Short of 1e20 in size, yet treated as infinite: the column becomes free, and the bounds read
  // back below are the full 1e20 values.
  const double minus_infinity[] = {-5e19};
  const double plus_infinity[] = {5e19};
  ASSERT_EQ(KLCHGBDS(1, cols, low, minus_infinity), 0);
  ASSERT_EQ(KLCHGBDS(1, cols, up, plus_infinity), 0);
  EXPECT_EQ(status_word(p) & (PS_BOTH_FINITE | PS_FREE), PS_FREE);
  double bound = 0.0;
  KLGETBDU(&bound, 1, 1);
  EXPECT_EQ(bound, kInf);
  KLGETBDL(&bound, 1, 1);
  EXPECT_EQ(bound, -kInf);
}

TEST_F(ChangeTest, ABoundChangeBelowTheToleranceChangesNothing) {
  load(base_lp());
  ASSERT_EQ(KLMINIM("p"), 0);
  const int32_t flags = problem_flags;
  const int32_t cols[] = {0};
  const char up[] = {'U'};
  // This is a different number from the stored 10, since doubles near 10 lie about 2e-15 apart. So
  // it is the tolerance that skips the edit, not a test for equality, and the solution stays
  // current.
  const double same[] = {10.0 + 1e-12};
  ASSERT_EQ(KLCHGBDS(1, cols, up, same), 0);
  EXPECT_EQ(problem_flags, flags);
}

TEST_F(ChangeTest, RangeOnAnEqualityRowMakesARangeRowThatIsNoLongerFixed) {
  Problem p = base_lp();
  // Together with the coefficient below this makes row 0 read x0 + 2 x1 + x3 = 10.
  p.rhs[0] = 10.0;
  p.columns[0].entries[0] = 1.0;
  load(p);
  ASSERT_EQ(KLMINIM("p"), 0);
  ASSERT_NE(status_word(row_position(0)) & PS_FIXED, 0u);
  const int32_t rows[] = {0};
  const double four[] = {4.0};
  ASSERT_EQ(KLCHGRNG(1, rows, four), 0);
  // The row had been fixed as an equality. If that bit survived the edit, it would contradict the
  // row's new width.
  EXPECT_EQ(status_word(row_position(0)) & (PS_FIXED | PS_BOTH_FINITE), PS_BOTH_FINITE);
  EXPECT_EQ(problem_flags & PF_SOLUTION_CURRENT, 0);
  char type = ' ';
  double rhs = 0.0;
  double range = 0.0;
  KLGETROWTYPE(&type, 0, 0);
  KLGETRHS(&rhs, 0, 0);
  KLGETRNG(&range, 0, 0);
  EXPECT_EQ(type, 'R');
  EXPECT_EQ(rhs, 10.0);
  EXPECT_EQ(range, 4.0);
  // The row's activity may lie anywhere in [6, 10]: minimising and
  // maximising the row alone reach both ends.
  const int32_t all[] = {0, 1, 2, 3};
  // These are the coefficients of row 0, and all four costs are replaced, so the objective equals
  // the row's activity.
  const double row_cost[] = {1.0, 2.0, 0.0, 1.0};
  ASSERT_EQ(KLCHGOBJ(4, all, row_cost), 0);
  ASSERT_EQ(KLMINIM("p"), 0);
  expect_close(objective_value(), 6.0, "lower end");
  ASSERT_EQ(KLMAXIM("p"), 0);
  expect_close(objective_value(), 10.0, "upper end");
}

TEST_F(ChangeTest, MinusInfiniteRangeKeepsTheLowerEndOfARangeRow) {
  Problem p = base_lp();
  p.row_types[1] = 'R';
  // With the right-hand side of 4 from base_lp the row spans 4 - 4 = 0 to 4.
  p.ranges = {0, 4.0, 0};
  load(p);
  const int32_t rows[] = {1};
  // The minus sign tells which end goes: the upper one is dropped and the lower stays, so the
  // right-hand side has to move from 4 to 0 as the type becomes G.
  const double minus_infinity[] = {-1e20};
  ASSERT_EQ(KLCHGRNG(1, rows, minus_infinity), 0);
  char type = ' ';
  double rhs = 0.0;
  KLGETROWTYPE(&type, 1, 1);
  KLGETRHS(&rhs, 1, 1);
  EXPECT_EQ(type, 'G');
  EXPECT_EQ(rhs, 0.0);  // the former interval was [0, 4]
  // The row type change to G does the same.
  load(p);
  const char g[] = {'G'};
  ASSERT_EQ(KLCHGROWTYPE(1, rows, g), 0);
  KLGETRHS(&rhs, 1, 1);
  EXPECT_EQ(rhs, 0.0);
}

// Row types and bounds are not part of the matrix, so the factor of the basis remains usable while
// the solution does not. The row goes to N, which frees it in both directions, and back to L.
TEST_F(ChangeTest, RowEditsKeepTheFactorButNotTheSolution) {
  load(base_lp());
  ASSERT_EQ(KLMINIM("p"), 0);
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  const int32_t rows[] = {1};
  const char n[] = {'N'};
  ASSERT_EQ(KLCHGROWTYPE(1, rows, n), 0);
  EXPECT_NE(problem_flags & PF_FACTOR_VALID, 0);
  EXPECT_EQ(problem_flags & PF_SOLUTION_CURRENT, 0);
  EXPECT_EQ(status_word(row_position(1)) & (PS_BOTH_FINITE | PS_FREE | PS_FIXED), PS_FREE);
  const char l[] = {'L'};
  ASSERT_EQ(KLCHGROWTYPE(1, rows, l), 0);
  double range = 0.0;
  KLGETRNG(&range, 1, 1);
  // An L row has no lower end, which reads back as an infinite range.
  EXPECT_EQ(range, kInf);
}

TEST_F(ChangeTest, ObjectiveConstantThroughColumnMinusOne) {
  load(base_lp());
  const int32_t cols[] = {-1};
  const double seven[] = {7.0};
  ASSERT_EQ(KLCHGOBJ(1, cols, seven), 0);
  // The slot holds the constant with its sign reversed; code that reads it directly must allow for
  // that.
  EXPECT_EQ(dcv(kObjectiveConstantSlot), -7.0);
}

// An edit multiplies the caller's value by the power of two of its row or column. The KLIGET calls
// return the stored number, where the KLGET ones return the caller's.
TEST_F(ChangeTest, ChangedValuesAreStoredScaled) {
  load(base_lp());
  const int32_t p = column_position(1);
  const int32_t r = row_position(0);
  // Without a scaled column and row the products below would equal the plain values and the test
  // would prove nothing.
  ASSERT_NE(exponent_of(p), kNeutralScaleExponent);
  ASSERT_NE(exponent_of(r), kNeutralScaleExponent);
  const int32_t cols[] = {1};
  const int32_t rows[] = {0};
  const double cost[] = {3.0};
  const double rhs[] = {100.0};
  ASSERT_EQ(KLCHGOBJ(1, cols, cost), 0);
  ASSERT_EQ(KLCHGRHS(1, rows, rhs), 0);
  double stored = 0.0;
  KLIGETOBJ(&stored, 1, 1);
  EXPECT_EQ(stored, 3.0 * scale_powers[exponent_of(p)]);
  KLIGETRHS(&stored, 0, 0);
  EXPECT_EQ(stored, 100.0 * scale_powers[exponent_of(r)]);
  // The working right-hand side is a second copy and has to change along with the first.
  EXPECT_EQ(real_array(ARR_WORK_RHS)[r], stored);
}

// ---------------------------------------------------------------------------
// Column types.

TEST_F(ChangeTest, ColumnTypesAddAndRemoveEntities) {
  Problem p = base_lp();
  load(p);
  const int32_t position = column_position(1);
  ASSERT_NE(exponent_of(position), kNeutralScaleExponent);
  // Column 3 is continuous already, so its C adds and removes nothing and two entities remain.
  const int32_t cols[] = {1, 2, 3};
  const char letters[] = {'B', 'I', 'C'};
  ASSERT_EQ(KLCHGCOLTYPE(3, cols, letters), 0);
  // The new binary is unscaled: its stored cost is the caller's.
  EXPECT_EQ(exponent_of(position), kNeutralScaleExponent);
  double cost = 0.0;
  KLIGETOBJ(&cost, 1, 1);
  EXPECT_EQ(cost, 2.0);
  int32_t entities = 0;
  int32_t sets = 0;
  char types[4] = {};
  int32_t columns[4] = {};
  ASSERT_EQ(KLGETGLOBAL(&entities, &sets, types, columns, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(entities, 2);
  EXPECT_EQ(std::string(types, 2), "BI");
  EXPECT_EQ(columns[0], 1);
  EXPECT_EQ(columns[1], 2);

  // The integer keeps its negative lower bound, as an integer loaded so.
  p.entity_types = "BI";
  p.entity_columns = {1, 2};
  // Making a column binary also sets its upper bound to 1, so the description needs that bound for
  // the two snapshots to agree.
  p.columns[1].upper = 1.0;
  const Snapshot edited = snapshot();
  load(p);
  expect_same(edited, snapshot());

  // Removing the first of two entities closes the gap: the integer on column 2 moves up to the
  // first place. The status bits of the freed column must go too.
  const int32_t back[] = {1};
  const char continuous[] = {'C'};
  ASSERT_EQ(KLCHGCOLTYPE(1, back, continuous), 0);
  ASSERT_EQ(KLGETGLOBAL(&entities, &sets, types, columns, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(entities, 1);
  EXPECT_EQ(types[0], 'I');
  EXPECT_EQ(columns[0], 2);
  EXPECT_EQ(status_word(position) & (PS_ENTITY | PS_BINARY), 0u);
}

TEST_F(ChangeTest, ColumnTypesAreRefusedDuringAGlobalSearch) {
  load(base_lp());
  // Set by hand to stand for a running search, and cleared again below. The refusal must come
  // before any entity is added, hence the count of 0 at the end.
  problem_flags |= PF_SEARCH_RUNNING;
  const int32_t cols[] = {0};
  const char letters[] = {'I'};
  EXPECT_EQ(KLCHGCOLTYPE(1, cols, letters), 32);
  EXPECT_EQ(error_number, 430);
  problem_flags &= ~PF_SEARCH_RUNNING;
  EXPECT_EQ(nglent, 0);
}

TEST_F(ChangeTest, ASetMemberThatIsNoEntityCannotChangeType) {
  // Eight entries, two per column. Columns 1 and 3 form a set of the first kind, and there are no
  // column entities at all.
  std::vector<int32_t> starts{0, 2, 4, 6, 8};
  const int32_t rows[] = {0, 1, 0, 1, 1, 2, 0, 2};
  const double values[] = {1000, 1, 2, 0.01, 3, 1, 1, 100};
  const double rhs[] = {2000, 40, 10};
  const double cost[] = {1, 2, -1, 0.5};
  const double lower[] = {0, 0, -5, 0};
  const double upper[] = {10, kInf, 8, 50};
  const char set_types[] = {'1'};
  const int32_t set_starts[] = {0, 2};
  const int32_t set_columns[] = {1, 3};
  const double refs[] = {1.0, 2.0};
  ASSERT_EQ(KLLOADGLOBAL(name("sets").c_str(), 4, 3, "ELG", rhs, nullptr, cost, starts.data(), nullptr, rows, values,
                         lower, upper, 0, 1, nullptr, nullptr, nullptr, set_types, set_starts, set_columns, refs),
            0);
  const int32_t cols[] = {1};
  const char letters[] = {'I'};
  EXPECT_EQ(KLCHGCOLTYPE(1, cols, letters), 32);
  EXPECT_EQ(error_number, 55);
  // The set counts as an entity itself, so 1 means that nothing was added.
  EXPECT_EQ(nglent, 1);
}

TEST_F(ChangeTest, FixingAColumnOfAGlobalProblemLeavesItToTheSearch) {
  Problem p = base_lp();
  p.entity_types = "I";
  p.entity_columns = {2};
  load(p);
  const int32_t fixed = column_position(3);
  const int32_t cols[] = {3, 2};
  const char both[] = {'B', 'B'};
  // Fixes the continuous column 3 at 4 and the integer column 2 at 3. The constant becomes 4 * 0.5
  // + 3 * -1 = -1.
  const double values[] = {4.0, 3.0};
  ASSERT_EQ(KLCHGBDS(2, cols, both, values), 0);
  // With entities a fixed column is marked for the search, its objective
  // contribution carried in the fixed objective constant.
  EXPECT_EQ(status_word(fixed) & (PS_FIXED | PS_SEARCH_FIXED), PS_SEARCH_FIXED);
  EXPECT_DOUBLE_EQ(dcv(kFixedObjectiveConstantSlot), 4.0 * 0.5 + 3.0 * -1.0);
  // The entity's integer copies follow its bounds.
  EXPECT_EQ(int_array(ARR_ENTITY_ROOT_LOWER)[1], 3);
  EXPECT_EQ(int_array(ARR_ENTITY_ROOT_UPPER)[1], 3);
  const int32_t again[] = {3};
  const char up[] = {'U'};
  const double five[] = {5.0};
  // The lower bound stays at 4, so an upper bound of 5 makes the column movable again. Its share
  // of 2 must leave the constant, which goes from -1 to -3; left in, it would be counted twice.
  ASSERT_EQ(KLCHGBDS(1, again, up, five), 0);
  EXPECT_EQ(status_word(fixed) & (PS_FIXED | PS_SEARCH_FIXED), 0u);
  EXPECT_DOUBLE_EQ(dcv(kFixedObjectiveConstantSlot), 3.0 * -1.0);
}

// ---------------------------------------------------------------------------
// The quadratic objective.

Problem base_qp() {
  // Six columns, of which the first two have quadratic terms. Columns 2 to 5 are free for the
  // tests that add pairs.
  Problem p;
  p.row_types = "LG";
  p.rhs = {10, 1};
  p.columns = {
      {{{0, 1.0}, {1, 1.0}}, 0, 10, -4.0},
      {{{0, 1.0}}, 0, 10, -2.0},
      {{{0, 2.0}, {1, 1.0}}, 0, 10, 1.0},
      {{{1, 1.0}}, 0, 10, 0.0},
      {{{0, 1.0}}, 0, 10, -1.0},
      {{{1, 3.0}}, 0, 10, 0.0},
  };
  p.quadratic = {{0, 0, 2.0}, {0, 1, 0.5}, {1, 1, 1.0}};
  return p;
}

double qobj(int32_t a, int32_t b) {
  // Starts at -1 so that a call that stores nothing is not taken for an entry of zero.
  double v = -1.0;
  EXPECT_EQ(KLGETQOBJ(a, b, &v), 0);
  return v;
}

// The stored lists against those of a fresh load, entry by entry.
struct QuadraticImage {
  std::vector<int32_t> upper_start, lower_start, index;
  std::vector<double> value;
  int32_t count = 0;
  std::vector<uint32_t> quadratic_bits;
};

// Copies the lists straight from the store, in stored order and with stored positions, so two
// images agree only if an edit leaves the very layout that a load builds.
QuadraticImage quadratic_image() {
  QuadraticImage q;
  q.count = nqelem;
  // Goes one past the last column, because that start marks where the last column's list ends.
  for (int32_t j = store.first_col; j <= nseq + 1; ++j) {
    q.upper_start.push_back(int_array(ARR_QUAD_UPPER_START)[j]);
    q.lower_start.push_back(int_array(ARR_QUAD_LOWER_START)[j]);
  }
  // The entries are numbered from 1 to nqelem.
  for (int32_t k = 1; k <= nqelem; ++k) {
    q.index.push_back(int_array(ARR_QUAD_INDEX)[k]);
    q.value.push_back(real_array(ARR_QUAD_VALUES)[k]);
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) q.quadratic_bits.push_back(status_word(j) & PS_QUADRATIC);
  return q;
}

// No tolerance here, unlike for the snapshots: columns with quadratic entries are unscaled and
// their values are stored as given.
void expect_same(const QuadraticImage& got, const QuadraticImage& want) {
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.upper_start, want.upper_start);
  EXPECT_EQ(got.lower_start, want.lower_start);
  EXPECT_EQ(got.index, want.index);
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(got.quadratic_bits, want.quadratic_bits);
}

// Two integers in the BOUNDS section, X5 before X3, ahead of a set of the
// first kind on X1, X2: min -X1 - 2 X2 - 3 X3 - 1.5 X4 - 2.5 X5 with
// X1 + X2 + 2 X3 <= 4 and X4 + X5 <= 3.5; optimum -14.25.
const char kIntegersBeforeASetMps[] =
    "NAME          INTSETS\n"
    "ROWS\n"
    " N  COST\n"
    " L  CAP\n"
    " L  CAP2\n"
    "COLUMNS\n"
    "    X1        COST        -1.0   CAP          1.0\n"
    "    X2        COST        -2.0   CAP          1.0\n"
    "    X3        COST        -3.0   CAP          2.0\n"
    "    X4        COST        -1.5   CAP2         1.0\n"
    "    X5        COST        -2.5   CAP2         1.0\n"
    "RHS\n"
    "    RHS       CAP          4.0   CAP2         3.5\n"
    "BOUNDS\n"
    " UP BND       X1           3.0\n"
    " UP BND       X2           3.0\n"
    " UI BND       X5           2.0\n"
    " UI BND       X3           5.0\n"
    " UP BND       X4           3.0\n"
    "SETS\n"
    " S1 SOS1\n"
    "    SET1      X1           1.0   X2           2.0\n"
    "ENDATA\n";

// The column entities read before the sets are column entities like any
// other: the load puts them in column order as it does without sets, and a
// bound or a type changed on either reaches the search. (They were looked
// for among the entities after the sets only: a bound on the first was not
// kept to, and its type could not be changed.)
TEST_F(ChangeTest, ColumnEntitiesBeforeTheSetsAreFoundByTheEdits) {
  const auto dintsl = [] {
    double v = 0.0;
    KLGETDPV(KLDA_DINTSL, &v);
    return v;
  };
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // KLINPUT reads it.
  std::ofstream(name("intsets.mps")) << kIntegersBeforeASetMps;
  struct Case {
    const char* change;
    int32_t column;
    char letter;  // U: upper bound 0.5; C: made continuous
    double optimum;
  };
  // The unchanged optimum has X2 = 2, X3 = 1, X4 = 1.5 and X5 = 2. With X5 at most 0.5 the integer
  // can only be 0, X4 rises to 3, and the value is -7 - 4.5 = -11.5. With X3 continuous, X2 = 3
  // and X3 = 0.5 give -7.5 - 7.25 = -14.75. Making X5 continuous gains nothing, as it is already
  // at its bound of 2.
  const Case cases[] = {
      {"none", -1, ' ', -14.25},
      {"X5 at most 0.5", 4, 'U', -11.5},
      {"X3 at most 0.5", 2, 'U', -13.25},
      {"X3 continuous", 2, 'C', -14.75},
      {"X5 continuous", 4, 'C', -14.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(KLINPUT(name("intsets").c_str()), 0);
    int32_t entities = 0, sets = 0;
    int32_t columns[2] = {};
    char types[3] = {};
    ASSERT_EQ(KLGETGLOBAL(&entities, &sets, types, columns, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(entities, 2);
    // Column order, although the file names X5 before X3.
    EXPECT_EQ(columns[0], 2);
    EXPECT_EQ(columns[1], 4);
    const double half = 0.5;
    // The first case has a blank letter and is solved without any edit.
    if (c.letter == 'U') {
      ASSERT_EQ(KLCHGBDS(1, &c.column, &c.letter, &half), 0);
    } else if (c.letter == 'C') {
      ASSERT_EQ(KLCHGCOLTYPE(1, &c.column, &c.letter), 0);
    }
    ASSERT_EQ(KLMINIM("g"), 0);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_GLSTATUS), 6);
    EXPECT_NEAR(dintsl(), c.optimum, 1e-9);
  }
}

TEST_F(ChangeTest, QuadraticChangesGiveTheListsOfAFreshLoad) {
  Problem p = base_qp();
  load(p);
  // A new pair, a diagonal, an overwrite, a removal, a pair given twice (the
  // last value wins) and a zero for an absent pair.
  const std::vector<int32_t> first = {2, 3, 1, 0, 5, 4, 2, 4};
  // Columns 2 and 5 are paired three times, once with the indices swapped, and all three mean the
  // same entry: 1.5, then 9, then 2.5, which stands. The zeros remove the diagonal of column 0 and
  // do nothing for the absent pairs 4, 1 and 4, 4.
  const std::vector<int32_t> second = {5, 3, 0, 0, 2, 1, 5, 4};
  const std::vector<double> values = {1.5, 4.0, 0.75, 0.0, 9.0, 0.0, 2.5, 0.0};
  ASSERT_EQ(KLCHGMQOBJ(first.data(), second.data(), values.data(), static_cast<int32_t>(first.size())), 0);
  EXPECT_EQ(qobj(5, 2), 2.5);
  EXPECT_EQ(qobj(2, 5), 2.5);
  EXPECT_EQ(qobj(3, 3), 4.0);
  EXPECT_EQ(qobj(0, 0), 0.0);
  EXPECT_EQ(qobj(0, 1), 0.75);
  const QuadraticImage edited = quadratic_image();

  // What the edits should leave, written as an upper triangle. The diagonal of column 1 was not
  // touched.
  p.quadratic = {{0, 1, 0.75}, {1, 1, 1.0}, {2, 5, 2.5}, {3, 3, 4.0}};
  load(p);
  expect_same(edited, quadratic_image());
}

TEST_F(ChangeTest, QuadraticObjectiveCreatedOnALinearProblemAndSolved) {
  Problem p = base_qp();
  p.quadratic.clear();
  load(p);
  ASSERT_EQ(KLMINIM("p"), 0);
  ASSERT_EQ(KLCHGQOBJ(0, 0, 2.0), 0);
  EXPECT_EQ(problem_flags & PF_SOLUTION_CURRENT, 0);
  EXPECT_EQ(block_words(array_cells[ARR_QUAD_INDEX]), 1 + 100) << "room for 100 more entries";
  // Both items name the same pair, in either order, so the 0.5 replaces the 7.
  const int32_t first[] = {1, 0};
  const int32_t second[] = {0, 1};
  const double values[] = {7.0, 0.5};
  ASSERT_EQ(KLCHGMQOBJ(first, second, values, 2), 0);
  ASSERT_EQ(KLCHGQOBJ(1, 1, 1.0), 0);
  // A pair of different columns is stored once for each of them: two diagonals and one such pair
  // make 1 + 1 + 2 = 4.
  EXPECT_EQ(nqelem, 4);
  const QuadraticImage edited = quadratic_image();
  ASSERT_EQ(KLMINIM("p"), 0);
  const int32_t status = lp_status_value();
  const double objective = objective_value();

  p.quadratic = base_qp().quadratic;
  load(p);
  expect_same(edited, quadratic_image());
  ASSERT_EQ(KLMINIM("p"), 0);
  EXPECT_EQ(status, lp_status_value());
  EXPECT_EQ(status, 1);
  expect_close(objective, objective_value(), "quadratic objective");
}

// Column 1 starts out scaled. Before it can take a quadratic entry its linear data must be
// converted back to the caller's values, which must not change what the caller reads: the
// snapshots agree while the stored cost becomes the plain 2.
TEST_F(ChangeTest, QuadraticColumnsAreUnscaledBeforeTheyGetEntries) {
  load(base_lp());
  const int32_t p = column_position(1);
  ASSERT_NE(exponent_of(p), kNeutralScaleExponent);
  const Snapshot before = snapshot();
  ASSERT_EQ(KLCHGQOBJ(1, 3, 1.25), 0);
  EXPECT_EQ(exponent_of(p), kNeutralScaleExponent);
  EXPECT_EQ(exponent_of(column_position(3)), kNeutralScaleExponent);
  EXPECT_NE(status_word(p) & PS_QUADRATIC, 0u);
  expect_same(snapshot(), before);
  double cost = 0.0;
  KLIGETOBJ(&cost, 1, 1);
  EXPECT_EQ(cost, 2.0);
  EXPECT_EQ(real_array(ARR_QUAD_VALUES)[1], 1.25);
}

TEST_F(ChangeTest, RemovingAQuadraticColumnRenumbersTheRest) {
  Problem p = base_qp();
  p.quadratic = {{0, 0, 2.0}, {0, 1, 0.5}, {1, 1, 1.0}, {1, 3, 6.0}, {2, 4, 7.0}};
  load(p);
  // An internal routine, called directly: it takes a position rather than a caller index and
  // reports through status_code instead of a return value.
  remove_quadratic_column(column_position(1));
  ASSERT_EQ(status_code, 0);
  // Column 0 keeps its diagonal; columns 2, 3 and 4 now sit one place lower.
  p.quadratic = {{0, 0, 2.0}, {1, 3, 7.0}};
  // The image must be taken before the load below replaces the lists. Of the five pairs, the three
  // that involve column 1 are gone, and the pair 2, 4 has become 1, 3.
  const QuadraticImage removed = quadratic_image();
  load(p);
  QuadraticImage fresh = quadratic_image();
  // The status words did not move here: compare the lists only.
  fresh.quadratic_bits = removed.quadratic_bits;
  expect_same(removed, fresh);
}

// The editor refuses to work without a problem, on a presolved one, or when any index is out of
// range, and in the last two cases the stored lists must be unchanged.
TEST_F(ChangeTest, QuadraticEditorChecksItsProblemAndIndicesFirst) {
  const int32_t a[] = {0};
  const double v[] = {1.0};
  EXPECT_EQ(KLCHGMQOBJ(a, a, v, 1), 32);
  EXPECT_EQ(KLCHGQOBJ(0, 0, 1.0), 32);
  load(base_qp());
  const QuadraticImage before = quadratic_image();
  const int32_t first[] = {0, 2, 1};
  // The problem has columns 0 to 5, so only the 6 in the last pair is wrong. The two good pairs
  // before it must not have been stored.
  const int32_t second[] = {3, 2, 6};
  const double values[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(KLCHGMQOBJ(first, second, values, 3), 32);
  EXPECT_EQ(error_number, 131);
  EXPECT_EQ(error_value, 6);
  expect_same(quadratic_image(), before);
  problem_flags |= PF_PRESOLVED_LP;
  EXPECT_EQ(KLCHGQOBJ(0, 0, 1.0), 32);
  problem_flags &= ~PF_PRESOLVED_LP;
  expect_same(quadratic_image(), before);
}

}  // namespace
