// Matrix storage on a hand-built problem: the row and column copies, the row
// lists, and the growth of the store beyond its spare room.
#include "problem/matrix_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "problem/cut_pool.h"
#include "klsol32.h"
#include "problem/queries.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"

namespace kl {
namespace {

// Rows 1..3 (L, G, E), spare rows 4 and 5, columns 6..9 (A..D), one spare
// column. Column A is quadratic and a set member, B an integer entity, C
// quadratic and free, D fixed and a set member.
//
//        A    B    C    D
//   R1   1         5          L  4
//   R2        4   -1          G  1
//   R3   2                    E  2
class HandBuiltProblem : public ::testing::Test {
 protected:
  // Positions run in one sequence, rows first, then spare rows, then columns, so kA is 3 + 2 + 1 =
  // 6. Changing kRows or kSpareRows means changing kA to kD and the position-indexed lists in
  // build() as well.
  static constexpr int32_t kRows = 3;
  static constexpr int32_t kSpareRows = 2;
  static constexpr int32_t kCols = 4;
  static constexpr int32_t kSpareCols = 1;
  static constexpr int32_t kSpareElems = 3;
  static constexpr int32_t kA = 6, kB = 7, kC = 8, kD = 9;

  void SetUp() override {
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
    build();
  }
  // A failed assertion can leave a test early with a refusal still pending, so it is cleared
  // before the library is shut down and cannot reach the next test.
  void TearDown() override {
    fail_next_allocations(0);
    KLFREEXO();
  }

  // Allocates the array for `length` entries and fills it from entry 1; entries past `values` are
  // not written here, so `values` must not be longer than `length`. A failed assertion leaves this
  // helper but not its caller.
  static void ints(int32_t id, std::vector<int32_t> values, int64_t length) {
    ASSERT_EQ(allocate_array(id, array_cells[id], words_for_ints(length)), 0);
    for (size_t k = 0; k < values.size(); ++k) word_array(id)[static_cast<int64_t>(k) + 1] = values[k];
  }
  static void reals(int32_t id, std::vector<double> values, int64_t length) {
    ASSERT_EQ(allocate_array(id, array_cells[id], words_for_reals(length)), 0);
    for (size_t k = 0; k < values.size(); ++k) array_of<double>(id)[static_cast<int64_t>(k) + 1] = values[k];
  }

  // Sets the counts first, because the array lengths below are computed from them, and then fills
  // the arrays in the numbering of the table above.
  void build() {
    nrow = kRows;
    spare_rows_left = kSpareRows;
    // Gives 3 + 2 + 1 = 6 for the first column and 6 + 4 - 1 = 9 for the last position in use. The
    // spare column would be position 10.
    store.first_col = kRows + kSpareRows + 1;
    nseq = store.first_col + kCols - 1;
    spare_cols_left = kSpareCols;
    nelem = 5;
    spare_elems_left = kSpareElems;
    // The element space counts used and spare entries together: 5 + 3 = 8.
    store.elem_space = nelem + kSpareElems;
    name_words = 1;
    fill_capacity = 0;
    const int64_t positions = nseq + kSpareCols;
    const int64_t rows = kRows + kSpareRows;
    const int32_t w = static_cast<int32_t>(kDefaultScaleWord);

    ints(ARR_ROW_TYPE, {ROW_L, ROW_G, ROW_E}, rows);
    ints(ARR_POS_STATUS,
         {w | 0x202, w | 0x402, w | 0x612, w | 0x10, w | 0x10, w | 0x200600, w | 0x1680, w | 0x200001, w | 0x610},
         positions);
    // Entry p is where column p starts and entry p + 1 where it ends. A holds elements 1 and 2, B
    // 3, C 4 and 5, and D has start and end both at 6, so it is empty. Rows and spare rows carry
    // 0.
    ints(ARR_COL_START, {0, 0, 0, 0, 0, 1, 3, 4, 6, 6}, positions + 1);
    // A's two entries are stored as R3 before R1 on purpose, so that a rebuilt column copy can be
    // told from the loaded one by its order.
    ints(ARR_ELEM_ROW, {3, 1, 2, 1, 2}, 2 * nseq + store.elem_space);
    reals(ARR_ELEM_VALUE, {2, 1, 4, 5, -1}, 2 * nseq + store.elem_space);
    // The first three entries bound the row slacks: 0 to 1e20 for the L row, -1e20 to 0 for the G
    // row, and 0 to 0 for the E row. The spare rows are held at 0, and D has both bounds at 3.
    const std::vector<double> lower = {0, -1e20, 0, 0, 0, 0, 0, -1e20, 3};
    const std::vector<double> upper = {1e20, 0, 0, 0, 0, 10, 5, 1e20, 3};
    reals(ARR_LOWER, lower, positions);
    reals(ARR_UPPER, upper, positions);
    reals(ARR_WORK_LOWER, lower, positions);
    reals(ARR_WORK_UPPER, upper, positions);
    reals(ARR_OBJECTIVE, {0, 0, 0, 0, 0, 1, 2, -3, 0.5}, positions);
    reals(ARR_RHS, {4, 1, 2}, rows);
    reals(ARR_WORK_RHS, {4, 1, 2}, rows);
    reals(ARR_WORK_VECTOR, {}, rows);
    // The slacks of R1 and R3 are basic in their own rows and column C in R2. The entry for C is a
    // position, so it has to follow C when the columns move.
    ints(ARR_BASIS_HEADER, {1, kC, 3}, rows);
    reals(ARR_BASIC_UPPER, {1e20, 0, 0}, rows);
    ASSERT_EQ(allocate_array(ARR_NAME_TABLE, array_cells[ARR_NAME_TABLE], words_for_reals(positions + 4)), 0);
    const char* names[] = {"ROW1", "ROW2", "ROW3", "SPARE4", "SPARE5", "COLA", "COLB", "COLC", "COLD"};
    // Each name takes eight bytes padded with blanks and has no terminating null, which is why
    // name() below reads a fixed width and trims it.
    for (int32_t p = 1; p <= nseq; ++p) {
      char* slot = name_array(ARR_NAME_TABLE) + (p - 1) * 8;
      std::memset(slot, ' ', 8);
      std::memcpy(slot, names[p - 1], std::strlen(names[p - 1]));
    }

    // Q: (A, A) 2 and (A, C) 1, both triangles, lists given by their starts.
    ints(ARR_QUAD_UPPER_START, {0, 0, 0, 0, 0, 1, 3, 3, 3, 3}, positions + 1);
    // Both triangles share one index and one value array. The upper lists use entries 1 and 2,
    // both under A, and the lower lists entry 3, under C. Hence the upper starts end at 3 and the
    // lower starts at 4.
    ints(ARR_QUAD_LOWER_START, {0, 0, 0, 0, 0, 3, 3, 3, 4, 4}, positions + 1);
    ints(ARR_QUAD_INDEX, {kA, kC, kA}, 6);
    reals(ARR_QUAD_VALUES, {2, 1, 1}, 6);
    nqelem = 3;

    // A set over A and D, then B as an integer entity.
    nsets = 1;
    nglent = 2;
    nsosm = 2;
    spare_entities_left = 0;
    ints(ARR_ENTITY_TYPE, {ENT_SET1, ENT_INTEGER}, 2);
    // For the set entity this field holds the number 1 and not a position, while for B it holds a
    // position. Growth that moves columns must shift the second and leave the first.
    ints(ARR_ENTITY_COLUMN, {1, kB}, 2);
    for (const int32_t id : {ARR_DIRECTIVE_WORD, ARR_ENTITY_ROOT_UPPER, ARR_ENTITY_ROOT_LOWER, ARR_PSEUDO_COST_DOWN,
                             ARR_PSEUDO_COST_UP})
      ints(id, {kDefaultDirectiveWord, kDefaultDirectiveWord}, 2);
    reals(ARR_SEMICONT_LIMIT, {0, 0}, 2);
    reals(ARR_SEMICONT_UPPER, {0, 0}, 2);
    ints(ARR_SET_START, {0, 2}, 2);
    ints(ARR_SET_MEMBER_COLUMN, {kA, kD}, 2);
    reals(ARR_SET_MEMBER_REF, {1, 2}, 2);
    // The link sits at B's position and names D, so moving the columns has to change both where
    // the entry is stored and the value in it.
    ints(ARR_VUB_REF, {0, 0, 0, 0, 0, 0, kD, 0, 0}, positions);
    ints(ARR_VLB_REF, {}, positions);

    // A bound record on D and a cut over A and C.
    ASSERT_EQ(alloc_cut_pool(), 0);
    const OneBased<int32_t> record = int_array(ARR_CUT_RECORD);
    const int32_t bound_record[] = {0, 16, 0, kD};
    const int32_t cut_record[] = {0, 4, 1, 2};
    // Fills the first four words of two consecutive records. In the bound record the fourth word
    // is the position of D; in the cut record it is a plain number, and the cut's columns are in
    // the element array below.
    for (int32_t k = 1; k <= 4; ++k) {
      record[k] = bound_record[k - 1];
      record[kCutRecordWords + k] = cut_record[k - 1];
    }
    int_array(ARR_CUT_ELEM_COLUMN)[1] = kA;
    int_array(ARR_CUT_ELEM_COLUMN)[2] = kC;

    // A DV entry on element (R2, C) with arguments A and D, and a CV on D.
    recurse_entry_count = 2;
    // allocate_array takes its size in four-byte words, hence the division by 4.
    ASSERT_EQ(allocate_array(ARR_RECURSE_ENTRY, array_cells[ARR_RECURSE_ENTRY], 2 * sizeof(RecurseEntry) / 4), 0);
    RecurseEntry* entry = recurse_entries();
    // The element index 5 agrees with the column starts: C holds elements 4 and 5, and the second
    // of them lies in R2. It is an index into the elements, so it stays 5 when positions shift.
    entry[0] = RecurseEntry{kC, 2, kA, kD, 64, RK_DV, {}, 5, 1.0, 0.0};
    const float tolerance = 0.5f;
    entry[1] = RecurseEntry{kD, 0, 0, 0, 0, RK_CV, {}, 0, 1.0, 0.0};
    // Here the field `a` carries the bits of a float, where the DV entry has a column position.
    // Code that renumbers positions has to look at the kind of entry before it touches this field.
    std::memcpy(&entry[1].a, &tolerance, sizeof tolerance);

    // A second record of the sizes, which growth has to keep in step with the live counts; the
    // growth tests check its spare counts and its last position.
    original_problem.nrow = kRows;
    original_problem.nseq = nseq;
    original_problem.first_col = store.first_col;
    original_problem.spare_rows = kSpareRows;
    original_problem.spare_cols = kSpareCols;
    original_problem.presolved_nrow = kRows;
    original_problem.presolved_nseq = nseq;
    // Growth is refused while this is 0, as the test without a problem shows.
    problem_state = 1;
    // PF_ROW_COPY is left out, so a test that reads the row-wise copy has to call build_row_copy()
    // first.
    problem_flags = PF_LOADED | PF_COLUMN_COPY;
    ASSERT_EQ(alloc_solver_work_arrays(), 0);
  }

  // A position outside 1..nseq comes back as "#" and its number, so an absent link prints as "#0"
  // and the name table is not read out of range. An all-blank name gives an empty string, because
  // npos + 1 wraps to 0.
  static std::string name(int32_t p) {
    if (p < 1 || p > nseq) return "#" + std::to_string(p);
    std::string text(name_array(ARR_NAME_TABLE) + (p - 1) * 8, 8);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Hexadecimal floating point loses no digits, so two finite values print alike only if they are
  // the same number.
  static std::string real(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
  }

  // Everything the problem says, with every position written as the name of
  // what sits there: equal before and after a growth that keeps the problem.
  static std::string by_name() {
    std::ostringstream out;
    const OneBased<int32_t> status = int_array(ARR_POS_STATUS);
    const OneBased<int32_t> col_start = int_array(ARR_COL_START);
    const OneBased<int32_t> q_upper = int_array(ARR_QUAD_UPPER_START);
    const OneBased<int32_t> q_lower = int_array(ARR_QUAD_LOWER_START);
    const OneBased<int32_t> q_index = int_array(ARR_QUAD_INDEX);
    const OneBased<double> q_value = real_array(ARR_QUAD_VALUES);
    // first_col and nseq are left out on purpose: they change when rows are added, while the
    // counts written here must not.
    out << "rows " << nrow << " cols " << ncols() << " elems " << nelem << " q " << nqelem << "\n";
    for (int32_t i = 1; i <= nrow; ++i)
      out << name(i) << " type " << int_array(ARR_ROW_TYPE)[i] << " status " << status[i] << " rhs "
          << real(real_array(ARR_RHS)[i]) << " " << real(real_array(ARR_WORK_RHS)[i]) << " slack "
          << real(real_array(ARR_LOWER)[i]) << " " << real(real_array(ARR_UPPER)[i]) << " basic "
          << name(int_array(ARR_BASIS_HEADER)[i]) << "\n";
    for (int32_t p = store.first_col; p <= nseq; ++p) {
      out << name(p) << " status " << status[p] << " bounds " << real(real_array(ARR_LOWER)[p]) << " "
          << real(real_array(ARR_UPPER)[p]) << " work " << real(real_array(ARR_WORK_LOWER)[p]) << " "
          << real(real_array(ARR_WORK_UPPER)[p]) << " cost " << real(real_array(ARR_OBJECTIVE)[p]) << " link "
          << name(int_array(ARR_VUB_REF)[p]) << " elements";
      // Reads the start after the last column too, so entry nseq + 1 of the starts must be valid.
      for (int32_t k = col_start[p]; k < col_start[p + 1]; ++k)
        out << " " << name(int_array(ARR_ELEM_ROW)[k]) << "=" << real(real_array(ARR_ELEM_VALUE)[k]);
      out << " q";
      for (int32_t k = q_upper[p]; k < q_upper[p + 1]; ++k) out << " " << name(q_index[k]) << "=" << q_value[k];
      out << " |";
      for (int32_t k = q_lower[p]; k < q_lower[p + 1]; ++k) out << " " << name(q_index[k]) << "=" << q_value[k];
      out << "\n";
    }
    for (int32_t k = 1; k <= nglent; ++k) {
      const int32_t type = int_array(ARR_ENTITY_TYPE)[k];
      const int32_t column = int_array(ARR_ENTITY_COLUMN)[k];
      // A set's field is written as the bare number, since it is not a position and looking it up
      // as a name would print some unrelated row or column.
      out << "entity " << type << " " << (type < ENT_SET1 ? name(column) : std::to_string(column)) << "\n";
    }
    for (int32_t m = 1; m <= nsosm; ++m) out << "member " << name(int_array(ARR_SET_MEMBER_COLUMN)[m]) << "\n";
    const RecurseEntry* entry = recurse_entries();
    out << "DV " << name(entry[0].column) << " " << name(entry[0].row) << " " << name(entry[0].a) << " "
        << name(entry[0].b) << " element " << entry[0].element << "\n";
    out << "CV " << name(entry[1].column) << "\n";
    const OneBased<int32_t> record = int_array(ARR_CUT_RECORD);
    out << "bound record " << name(record[4]) << " cut " << name(int_array(ARR_CUT_ELEM_COLUMN)[1]) << " "
        << name(int_array(ARR_CUT_ELEM_COLUMN)[2]) << "\n";
    return out.str();
  }

  // The counts and the words of every array of the problem.
  static std::string raw() {
    std::ostringstream out;
    for (int n = 1001; n <= 1031; ++n) out << int_attribute(n) << " ";
    out << store.first_col << " " << store.elem_space << " " << original_problem.spare_rows << " "
        << original_problem.spare_cols << " " << original_problem.presolved_nseq << "\n";
    for (int id = 1; id <= kMaxArrayId; ++id) {
      if (array_cells[id] == nullptr) continue;
      out << id << ":";
      // The length comes from the block itself, so spare and unwritten words are compared too, and
      // a block that grew shows up even if its used part is the same. Addresses are not written,
      // only contents.
      const int64_t words = block_words(array_cells[id]);
      for (int64_t k = 0; k < words; ++k) out << " " << static_cast<const int32_t*>(array_cells[id])[k];
      out << "\n";
    }
    return out.str();
  }

  // The rows of the row-wise copy as "column=value" lists.
  static std::vector<std::string> row_copy() {
    std::vector<std::string> rows;
    const OneBased<int32_t> start = int_array(ARR_ROW_COPY_START);
    for (int32_t r = 1; r <= nrow; ++r) {
      std::string text;
      // Row r ends where row r + 1 starts, so the copy needs a start for row nrow + 1 as well.
      for (int32_t k = start[r]; k < start[r + 1]; ++k)
        text += name(int_array(ARR_ROW_COPY_COL)[k]) + "=" + std::to_string(real_array(ARR_ROW_COPY_VAL)[k]) + " ";
      rows.push_back(text);
    }
    return rows;
  }

  // The columns linked in row r's list, in list order.
  static std::string row_list(int32_t r) {
    std::string text;
    // Links are element indices. The walk stops at 0 or at a link beyond nelem, so such a link is
    // not followed into the arrays.
    for (int32_t k = int_array(ARR_ROW_LIST_HEAD)[r]; k != 0 && k <= nelem; k = int_array(ARR_ROW_LIST_NEXT)[k])
      text += name(int_array(ARR_ROW_LIST_COLUMN)[k]) + " ";
    return text;
  }
};

TEST_F(HandBuiltProblem, RowCopyListsEveryRowByColumnAndColumnCopySortsByRow) {
  build_row_copy();
  EXPECT_TRUE(problem_flags & PF_ROW_COPY);
  EXPECT_EQ(row_copy(), (std::vector<std::string>{"COLA=1.000000 COLC=5.000000 ", "COLB=4.000000 COLC=-1.000000 ",
                                                  "COLA=2.000000 "}));

  // The flag is cleared so that the check after the build proves that build_column_copy() sets it.
  problem_flags &= ~PF_COLUMN_COPY;
  build_column_copy();
  EXPECT_TRUE(problem_flags & PF_COLUMN_COPY);
  EXPECT_EQ(nelem, 5);
  // Column A was loaded as (R3, R1); it comes back in row order. D stays empty.
  EXPECT_EQ(std::vector<int32_t>(&int_array(ARR_COL_START)[kA], &int_array(ARR_COL_START)[kD + 1] + 1),
            (std::vector<int32_t>{1, 3, 4, 6, 6}));
  EXPECT_EQ(int_array(ARR_ELEM_ROW)[1], 1);
  EXPECT_EQ(real_array(ARR_ELEM_VALUE)[1], 1.0);
  EXPECT_EQ(int_array(ARR_ELEM_ROW)[2], 3);
  EXPECT_EQ(real_array(ARR_ELEM_VALUE)[2], 2.0);
}

TEST_F(HandBuiltProblem, RowCopyDropsEntriesNamingNoRow) {
  // Column C's entry in R2 is made to name a row below or above the range.
  for (const int32_t outside : {0, -1, nrow + 1}) {
    // Finds element 5 again in each round, which works because the round before put row 2 back. A
    // result of 0 means that the column has no entry in that row.
    const int32_t k = find_in_column(kC, 2);
    ASSERT_NE(k, 0);
    int_array(ARR_ELEM_ROW)[k] = outside;
    build_row_copy();
    // The build recounts nelem, so a dropped entry lowers it from 5 to 4, and restoring the row
    // below brings it back to 5.
    EXPECT_EQ(nelem, 4) << outside;
    EXPECT_EQ(row_copy(), (std::vector<std::string>{"COLA=1.000000 COLC=5.000000 ", "COLB=4.000000 ", "COLA=2.000000 "}))
        << outside;
    // Two entries in R1 and one each in R2 and R3 put the end start at 1 + 4 = 5, so the dropped
    // entry leaves no gap.
    EXPECT_EQ(int_array(ARR_ROW_COPY_START)[nrow + 1], 5) << outside;
    int_array(ARR_ELEM_ROW)[k] = 2;
    build_row_copy();
    EXPECT_EQ(nelem, 5) << outside;
    EXPECT_EQ(row_copy()[1], "COLB=4.000000 COLC=-1.000000 ") << outside;
  }
}

TEST_F(HandBuiltProblem, ReallocatingTheWorkArraysRebuildsAValidRowCopy) {
  build_row_copy();
  const std::vector<std::string> before = row_copy();
  // This frees the row copy along with the work arrays. The new blocks do not carry over its
  // contents, so an equal copy after the second allocation means that it was built anew.
  free_solver_work_arrays();
  EXPECT_FALSE(problem_flags & PF_WORK_ARRAYS);
  EXPECT_EQ(array_cells[ARR_ROW_COPY_START], nullptr);
  ASSERT_EQ(alloc_solver_work_arrays(), 0);
  EXPECT_TRUE(problem_flags & PF_WORK_ARRAYS);
  EXPECT_EQ(row_copy(), before);
}

// The row copy's words, its starts included, to compare bit for bit.
std::vector<int32_t> row_copy_words() {
  std::vector<int32_t> words;
  for (const int32_t id : {ARR_ROW_COPY_START, ARR_ROW_COPY_COL, ARR_ROW_COPY_VAL}) {
    const auto* block = static_cast<const int32_t*>(array_cells[id]);
    words.insert(words.end(), block, block + block_words(block));
  }
  return words;
}

// Giving pages back loses their contents, so it is allowed only if the copy could be rebuilt word
// for word. The cases spoil the copy in ways that are easy to miss and expect a refusal that
// changes nothing.
TEST_F(HandBuiltProblem, RowCopyPagesGoBackOnlyWhenTheRebuildGivesTheSameCopy) {
  const struct Case {
    const char* what;
    void (*change)();
    bool released;
  } cases[] = {
      {"as built", [] {}, true},
      {"a row's entries reordered in place",
       [] {
         // Swaps A and C inside R1. The row still means the same, but a rebuild would list A
         // first, so the copy counts as different.
         const int32_t e = int_array(ARR_ROW_COPY_START)[1];
         std::swap(int_array(ARR_ROW_COPY_COL)[e], int_array(ARR_ROW_COPY_COL)[e + 1]);
         std::swap(real_array(ARR_ROW_COPY_VAL)[e], real_array(ARR_ROW_COPY_VAL)[e + 1]);
       },
       false},
      {"a value one unit in the last place off",
       [] {
         // This is C's entry in R2, the value -1, which nextafter moves to the neighbouring double
         // just above it. A comparison with a tolerance would miss it.
         double& v = real_array(ARR_ROW_COPY_VAL)[int_array(ARR_ROW_COPY_START)[2] + 1];
         v = std::nextafter(v, 1e300);
       },
       false},
      {"a row started one entry late", [] { ++int_array(ARR_ROW_COPY_START)[3]; }, false},
      {"no current copy", [] { problem_flags &= ~PF_ROW_COPY; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Building again in each round removes the damage done by the case before.
    build_row_copy();
    c.change();
    // Taken after the change, so a refused release is held to the altered copy and not to a
    // repaired one.
    const std::vector<int32_t> before = row_copy_words();
    const int32_t flags = problem_flags;
    ASSERT_EQ(release_row_copy_pages(), c.released);
    if (!c.released) {
      EXPECT_EQ(problem_flags, flags);
      EXPECT_EQ(row_copy_words(), before);
      continue;
    }
    EXPECT_EQ(problem_flags, flags & ~PF_ROW_COPY);
    // What a released copy's pages read is no one's business: stand in for
    // pages given back as zero.
    for (const int32_t id : {ARR_ROW_COPY_COL, ARR_ROW_COPY_VAL})
      std::memset(array_cells[id], 0, static_cast<size_t>(block_words(array_cells[id])) * sizeof(int32_t));
    // The starts were not wiped above; the restore has to bring back the columns and values, and
    // set the flag again.
    restore_row_copy();
    EXPECT_EQ(problem_flags, flags);
    EXPECT_EQ(row_copy_words(), before);
    EXPECT_EQ(nelem, 5);
  }
}

TEST_F(HandBuiltProblem, SpareElementPagesGoBackPastTheLastColumnOnly) {
  // Column D takes the entries up to `used`, around the place where the
  // element arrays' spare room reaches a huge-page boundary.
  constexpr int64_t kLength = 3 * static_cast<int64_t>(kHugePageBytes) / sizeof(double);
  for (const int64_t used : {int64_t{6}, kLength / 3 - 1, kLength / 3, kLength / 3 + 1, kLength - 1, kLength}) {
    SCOPED_TRACE(used);
    free_array(ARR_ELEM_ROW, array_cells[ARR_ELEM_ROW]);
    free_array(ARR_ELEM_VALUE, array_cells[ARR_ELEM_VALUE]);
    ASSERT_EQ(allocate_array(ARR_ELEM_ROW, array_cells[ARR_ELEM_ROW], words_for_ints(kLength)), 0);
    ASSERT_EQ(allocate_array(ARR_ELEM_VALUE, array_cells[ARR_ELEM_VALUE], words_for_reals(kLength)), 0);
    OneBased<int32_t> row = int_array(ARR_ELEM_ROW);
    OneBased<double> value = real_array(ARR_ELEM_VALUE);
    for (int64_t k = 1; k <= kLength; ++k) {
      // Neither pattern contains a zero: rows lie in 1..3 and values end in .5. A zero read later
      // can therefore only come from a page that was given back.
      row[k] = static_cast<int32_t>(1 + k % kRows);
      value[k] = static_cast<double>(k) + 0.5;
    }
    // The start after the last column marks the end of the used entries, and
    // release_spare_element_pages() has to respect it. With `used` at 6, D holds just element 6.
    int_array(ARR_COL_START)[kD + 1] = static_cast<int32_t>(used + 1);
    release_spare_element_pages();
    // Past the last column, the entries wholly inside the whole pages from
    // the first huge-page boundary read zero, when those pages are enough
    // to be worth giving back; every other entry is kept.
    const auto released = [](const void* block, const void* entry, size_t bytes, int64_t used_entries) {
      const auto base = reinterpret_cast<uintptr_t>(block);
      const auto at = reinterpret_cast<uintptr_t>(entry);
      // Rounds the end of the used entries up to a huge-page boundary; an end lying exactly on a
      // boundary stays there.
      const uintptr_t from = (base + static_cast<uintptr_t>(used_entries) * bytes + kHugePageBytes - 1) /
                             kHugePageBytes * kHugePageBytes;
      // Rounds the end of the block down to a 4096-byte page, so a last page only partly inside
      // the block is kept.
      const uintptr_t to = (base + static_cast<uintptr_t>(block_words(block)) * sizeof(int32_t)) / 4096 * 4096;
      // The threshold is added to `from` and not subtracted from `to`, because the addresses are
      // unsigned and `from` can lie beyond `to` when little is spare. An entry that straddles
      // either limit counts as kept.
      return to >= from + kReturnWorthBytes && at >= from && at + bytes <= to;
    };
    int64_t zeroed = 0;
    for (int64_t k = 1; k <= kLength; ++k) {
      const bool row_gone = released(row.data(), &row[k], sizeof(int32_t), used);
      const bool value_gone = released(value.data(), &value[k], sizeof(double), used);
      ASSERT_EQ(row[k], row_gone ? 0 : static_cast<int32_t>(1 + k % kRows)) << k;
      ASSERT_EQ(value[k], value_gone ? 0.0 : static_cast<double>(k) + 0.5) << k;
      ASSERT_TRUE(k > used || (!row_gone && !value_gone)) << k;
      zeroed += (row_gone ? 1 : 0) + (value_gone ? 1 : 0);
    }
    // With nearly all of them spare, the values' pages past their first
    // huge-page boundary come to more than the least worth giving back,
    // wherever the block lies.
    if (used == 6) {
      // Without this check the loop would also pass if the threshold were out of reach and no page
      // was given back in any round.
      EXPECT_GT(zeroed, 0);
    }
  }
}

TEST_F(HandBuiltProblem, FailedWorkArrayAllocationReportsTheIdAndKeepsNothing) {
  // build() has already allocated these arrays, so they are freed first to make the next call
  // allocate them again.
  free_solver_work_arrays();
  fail_next_allocations(1);
  // The return value is the id of the array whose allocation was refused, here the first one
  // requested; 0 would mean success.
  EXPECT_EQ(alloc_solver_work_arrays(), ARR_BASIC_VALUES);
  EXPECT_FALSE(problem_flags & PF_WORK_ARRAYS);
  for (const int32_t id : {ARR_BASIC_VALUES, ARR_REDUCED_COSTS, ARR_SCALE_WORK}) EXPECT_EQ(array_cells[id], nullptr);
}

TEST_F(HandBuiltProblem, RowListsSkipFixedAndBasicFreeColumnsAndFreeRows) {
  // C basic and free, D fixed: neither can enter. R2 made free drops out.
  int_array(ARR_POS_STATUS)[kC] |= PS_BASIC;
  ASSERT_EQ(alloc_row_lists(), 0);
  build_row_lists();
  EXPECT_EQ(row_list(1), "COLA ");
  EXPECT_EQ(row_list(2), "COLB ");
  EXPECT_EQ(row_list(3), "COLA ");

  // C leaves the basis: it joins the lists in column order, once.
  link_leaving_column(kC);
  // The second call must find C already linked and leave the lists alone, or C would appear twice
  // in R1 and R2.
  link_leaving_column(kC);
  EXPECT_EQ(row_list(1), "COLA COLC ");
  EXPECT_EQ(row_list(2), "COLB COLC ");
  // A enters: gone from both of its rows, whether head or not.
  unlink_entering_column(kA);
  EXPECT_EQ(row_list(1), "COLC ");
  EXPECT_EQ(row_list(3), "");
  // Now C is the head in R1 but comes after B in R2, so this covers removal from the middle or end
  // of a list, where the link before it has to be mended.
  unlink_entering_column(kC);
  EXPECT_EQ(row_list(1), "");
  EXPECT_EQ(row_list(2), "COLB ");

  // Position 2 is row R2 itself. The flag takes effect at the next build_row_lists(), which starts
  // the lists afresh and so also drops B from R2.
  int_array(ARR_POS_STATUS)[2] |= PS_FREE;
  build_row_lists();
  EXPECT_EQ(row_list(2), "");
  free_row_lists();
  EXPECT_FALSE(problem_flags & PF_ROW_LISTS);
  EXPECT_EQ(array_cells[ARR_ROW_LIST_HEAD], nullptr);
}

TEST_F(HandBuiltProblem, GrowthWithinTheSpareRoomChangesNothing) {
  const std::string before = raw();
  // The arguments are the spare room wanted in total, not an amount to add. Asking for exactly
  // what is there must therefore leave each word in place.
  EXPECT_EQ(grow_problem_storage(kSpareRows, kSpareCols, kSpareElems, 0), 0);
  EXPECT_EQ(raw(), before);
}

TEST_F(HandBuiltProblem, RowGrowthMovesEveryColumnWithEverythingThatNamesIt) {
  build_row_copy();
  const std::string before = by_name();
  const std::vector<std::string> copy_before = row_copy();

  // Wanting 5 spare rows where there are 2 shifts the columns by 3: A goes from 6 to 9 and D from
  // 9 to 12. Arrays indexed by position and values that name positions both have to follow.
  ASSERT_EQ(grow_problem_storage(kSpareRows + 3, 0, 0, 0), 0);
  EXPECT_EQ(status_code, 0);
  EXPECT_EQ(store.first_col, kA + 3);
  EXPECT_EQ(nseq, kD + 3);
  EXPECT_EQ(spare_rows_left, kSpareRows + 3);
  EXPECT_EQ(original_problem.spare_rows, kSpareRows + 3);
  EXPECT_EQ(original_problem.presolved_nseq, kD + 3);
  EXPECT_EQ(spare_cols_left, kSpareCols);
  // The text uses names in place of positions, so a reference that was not shifted, or was shifted
  // twice, would print a different name here.
  EXPECT_EQ(by_name(), before);
  EXPECT_EQ(row_copy(), copy_before);
  EXPECT_TRUE(problem_flags & PF_ROW_COPY);

  // The positions left behind are spare rows: fixed at 0, no cost, no link.
  for (int32_t p = kA; p < kA + 3; ++p) {
    EXPECT_EQ(static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]), kDefaultScaleWord | PS_FIXED) << p;
    EXPECT_EQ(real_array(ARR_OBJECTIVE)[p], 0.0);
    EXPECT_EQ(real_array(ARR_UPPER)[p], 0.0);
    EXPECT_EQ(int_array(ARR_VUB_REF)[p], 0);
  }
  // The vacated position must not keep the name COLA; it gets a filler name that ends in its own
  // position number.
  EXPECT_EQ(name(kA), "VVVVVVV6");
  // Room for the new rows in every per-row array.
  for (const int32_t id : {ARR_ROW_TYPE, ARR_BASIS_HEADER}) EXPECT_GE(block_words(array_cells[id]), kRows + 5);
  // Reals take two words each, hence twice the 3 + 5 = 8 rows.
  for (const int32_t id : {ARR_RHS, ARR_WORK_RHS, ARR_BASIC_UPPER, ARR_BASIC_VALUES})
    EXPECT_GE(block_words(array_cells[id]), 2 * (kRows + 5));
  // The spare column still has an empty quadratic list after the last column.
  EXPECT_EQ(int_array(ARR_QUAD_UPPER_START)[nseq + 2], int_array(ARR_QUAD_UPPER_START)[nseq + 1]);
  EXPECT_EQ(int_array(ARR_QUAD_LOWER_START)[nseq + 2], int_array(ARR_QUAD_LOWER_START)[nseq + 1]);
}

TEST_F(HandBuiltProblem, RowGrowthOfAPresolvedProblemMovesThePositionMap) {
  problem_flags |= PF_PRESOLVED_LP;
  ints(ARR_POSITION_MAP, {1, 2, 3, 4, 5, 16, 17, 18, 19}, nseq + kSpareCols);
  // One more spare row shifts the columns by one. The map entries move with their columns, a 0
  // appears at the new spare position 6, and the mapped values 16 to 19 stay as they are.
  ASSERT_EQ(grow_problem_storage(kSpareRows + 1, 0, 0, 0), 0);
  const OneBased<int32_t> map = int_array(ARR_POSITION_MAP);
  EXPECT_EQ(std::vector<int32_t>(&map[1], &map[nseq] + 1), (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 16, 17, 18, 19}));
}

TEST_F(HandBuiltProblem, ColumnElementAndEntityGrowthAddsSpareRoom) {
  const std::string before = by_name();
  // The row request of 0 is below the spare rows already there, so the rows are neither grown nor
  // shrunk and the columns keep their positions.
  ASSERT_EQ(grow_problem_storage(0, kSpareCols + 4, kSpareElems + 100, 7), 0);
  EXPECT_EQ(by_name(), before);
  EXPECT_EQ(store.first_col, kA);
  EXPECT_EQ(spare_cols_left, kSpareCols + 4);
  EXPECT_EQ(spare_elems_left, kSpareElems + 100);
  EXPECT_EQ(spare_entities_left, 7);
  EXPECT_EQ(store.elem_space, 5 + kSpareElems + 100);
  EXPECT_EQ(original_problem.spare_cols, kSpareCols + 4);

  // 9 positions in use plus 5 spare columns make 14, the length that the position-indexed arrays
  // must now cover.
  const int64_t positions = nseq + spare_cols_left;
  EXPECT_GE(block_words(array_cells[ARR_POS_STATUS]), positions);
  EXPECT_GE(block_words(array_cells[ARR_COL_START]), positions + 1);
  EXPECT_GE(block_words(array_cells[ARR_NAME_TABLE]), 2 * positions);
  EXPECT_GE(block_words(array_cells[ARR_CUT_ROW_LIST]), positions);
  EXPECT_GE(reduced_costs_length, 2 * (positions + 4));
  EXPECT_GE(block_words(array_cells[ARR_ELEM_ROW]), store.elem_space);
  EXPECT_GE(block_words(array_cells[ARR_ROW_COPY_VAL]), 2 * store.elem_space);
  for (const int32_t id : {ARR_ENTITY_TYPE, ARR_ENTITY_COLUMN, ARR_DIRECTIVE_WORD, ARR_PSEUDO_COST_UP})
    EXPECT_GE(block_words(array_cells[id]), nglent + 7) << id;
  EXPECT_GE(block_words(array_cells[ARR_SEMICONT_UPPER]), 2 * (nglent + 7));
  // The starts of the added spare columns must repeat the end of their triangle, 3 for the upper
  // and 4 for the lower, so that each one has an empty list.
  for (int64_t j = nseq + 2; j <= positions + 1; ++j) {
    EXPECT_EQ(int_array(ARR_QUAD_UPPER_START)[j], 3);
    EXPECT_EQ(int_array(ARR_QUAD_LOWER_START)[j], 4);
  }
}

TEST_F(HandBuiltProblem, FirstEntitiesBringTheirArraysAndTheCutPool) {
  for (const int32_t id : {ARR_ENTITY_TYPE, ARR_ENTITY_COLUMN, ARR_DIRECTIVE_WORD, ARR_ENTITY_ROOT_UPPER,
                           ARR_ENTITY_ROOT_LOWER, ARR_PSEUDO_COST_DOWN, ARR_PSEUDO_COST_UP, ARR_SEMICONT_LIMIT,
                           ARR_SEMICONT_UPPER, ARR_VUB_REF, ARR_VLB_REF, ARR_CUT_RECORD, ARR_CUT_RHS,
                           ARR_CUT_ELEM_COLUMN, ARR_CUT_ELEM_VALUE, ARR_CUT_ROW_LIST, ARR_SET_START, ARR_SET_MEMBER_COLUMN,
                           ARR_SET_MEMBER_REF})
    free_array(id, array_cells[id]);
  // With the arrays freed and the counts at zero, the problem looks like one without entities, so
  // growth has to allocate the arrays and not just enlarge them.
  nglent = nsets = nsosm = 0;

  ASSERT_EQ(grow_problem_storage(0, 0, 0, 2), 0);
  for (const int32_t id : {ARR_ENTITY_TYPE, ARR_SEMICONT_LIMIT, ARR_VUB_REF, ARR_VLB_REF, ARR_CUT_RECORD,
                           ARR_CUT_ROW_LIST})
    EXPECT_NE(array_cells[id], nullptr) << id;
  // These three are indexed by position and not by entity, so they need room for all positions, 9
  // + 1 = 10, even though just two entities were asked for.
  for (const int32_t id : {ARR_VUB_REF, ARR_VLB_REF, ARR_CUT_ROW_LIST})
    EXPECT_GE(block_words(array_cells[id]), nseq + spare_cols_left) << id;
  EXPECT_EQ(spare_entities_left, 2);
}

// Each kind of growth, refused at its first block: nothing of the problem
// may change, and the report names the array.
TEST_F(HandBuiltProblem, RefusedGrowthLeavesTheProblemAsItWas) {
  struct Case {
    const char* what;
    int32_t rows, cols, elems, ents;
  };
  const Case cases[] = {
      {"rows", kSpareRows + 3, 0, 0, 0},
      {"columns", 0, kSpareCols + 2, 0, 0},
      {"elements", 0, 0, kSpareElems + 50, 0},
      {"entities", 0, 0, 0, 4},
      {"everything", kSpareRows + 1, kSpareCols + 1, kSpareElems + 1, 1},
  };
  // The row copy is built first so that its arrays are part of what a refused growth must leave
  // alone.
  build_row_copy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = raw();
    fail_next_allocations(1);
    const int32_t failed = grow_problem_storage(c.rows, c.cols, c.elems, c.ents);
    // Clears a refusal that may still be pending, so it cannot hit an allocation of the next
    // round.
    fail_next_allocations(0);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(status_code, STATUS_REPORTED);
    EXPECT_EQ(raw(), before);
    // Reset by hand, or the status check of the next case could pass on the value left by this
    // one.
    status_code = 0;
  }
}

TEST_F(HandBuiltProblem, GrowthWithoutAProblemIsRefused) {
  problem_state = 0;
  // -1 tells the missing problem apart from a refused allocation, which returns a positive array
  // id.
  EXPECT_EQ(grow_problem_storage(10, 0, 0, 0), -1);
  EXPECT_EQ(status_code, STATUS_REPORTED);
  EXPECT_EQ(store.first_col, kA);
}

// The same through a load: what the getters tell the caller survives every
// kind of growth, and a refused growth as well.
class LoadedProblemGrowth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
    // Set before the load, which is when the spare room is laid out; one spare row and column make
    // the growth requests below exceed it.
    ASSERT_EQ(KLSETICV(KLIC_NRXTRA, 1), 0);
    ASSERT_EQ(KLSETICV(KLIC_NCXTRA, 1), 0);
    // x0 + 2 x1 <= 4, x1 - x2 >= -1, x0 + x2 = 3; x1 integer; Q over x0, x2.
    const double rhs[] = {4, -1, 3};
    const double objective[] = {1, -2, 0.5};
    const int32_t starts[] = {0, 2, 4, 6};
    const int32_t rows[] = {0, 2, 0, 1, 1, 2};
    const double values[] = {1, 1, 2, 1, -1, 1};
    const double lower[] = {0, -3, 1};
    const double upper[] = {10, 5, 1e20};
    // Indices here are the caller's, counted from 0, unlike the positions inside, which start at
    // 1. The three entries are (0, 0) 2, (0, 2) 1 and (2, 2) 4, so just one triangle is passed.
    const int32_t q1[] = {0, 0, 2};
    const int32_t q2[] = {0, 2, 2};
    const double qv[] = {2, 1, 4};
    const char entity_types[] = {'I'};
    const int32_t entity_columns[] = {1};
    ASSERT_EQ(KLLOADQGLOBAL("grow", 3, 3, "LGE", rhs, nullptr, objective, starts, nullptr, rows, values, lower, upper,
                            3, q1, q2, qv, 1, 0, entity_types, entity_columns, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
              0);
  }
  void TearDown() override {
    fail_next_allocations(0);
    KLFREEXO();
  }

  // Every getter over every row and column, as text.
  static std::string caller_view() {
    std::ostringstream out;
    const int32_t cols = ncols();
    std::vector<double> v(static_cast<size_t>(cols));
    for (auto getter : {getobj, getbdl, getbdu}) {
      getter(v.data(), 0, cols - 1, QUERY_CALLER_FORM);
      for (const double x : v) out << x << " ";
    }
    std::vector<double> r(static_cast<size_t>(nrow));
    for (auto getter : {getrhs, getrng}) {
      getter(r.data(), 0, nrow - 1, QUERY_CALLER_FORM);
      for (const double x : r) out << x << " ";
    }
    std::vector<int32_t> starts(static_cast<size_t>(cols) + 1), rows(20);
    std::vector<double> values(20);
    int32_t count = 0;
    getcols(starts.data(), rows.data(), values.data(), 20, &count, 0, cols - 1, QUERY_CALLER_FORM);
    for (int32_t k = 0; k < count; ++k) out << rows[k] << "=" << values[k] << " ";
    // Each name takes nine characters, eight and a null. The row names fill the first nrow * 9 and
    // the column names follow; nulls are printed as bars.
    std::vector<char> names(static_cast<size_t>(nrow + cols) * 9 + 1);
    getnames(1, names.data(), 0, nrow - 1);
    getnames(2, names.data() + nrow * 9, 0, cols - 1);
    for (const char c : names) out << (c == 0 ? '|' : c);
    std::vector<char> types(static_cast<size_t>(cols) + 1);
    getcoltype(types.data(), 0, cols - 1);
    out << " " << std::string(types.data(), static_cast<size_t>(cols)) << " q";
    for (int32_t i = 0; i < cols; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        // Asks for each ordered pair, so both triangles of Q are compared and a list lost from one
        // of them would show.
        double q = 0;
        get_qobj(i, j, &q);
        out << " " << q;
      }
    int32_t entity_cols[4] = {};
    get_global_arrays(entity_cols, nullptr, nullptr, nullptr, nullptr);
    out << " entity " << entity_cols[0];
    // A getter that failed in the same way before and after growth would give equal texts, so the
    // status is checked too. It is not a fatal assertion because those need a function returning
    // void.
    EXPECT_EQ(status_code, 0);
    return out.str();
  }
};

TEST_F(LoadedProblemGrowth, EveryKindOfGrowthKeepsWhatTheCallerSees) {
  const std::string before = caller_view();
  ASSERT_EQ(grow_problem_storage(4, 0, 0, 0), 0);
  EXPECT_EQ(caller_view(), before);
  ASSERT_EQ(grow_problem_storage(0, 6, 0, 0), 0);
  EXPECT_EQ(caller_view(), before);
  // The rows and columns asked for are below the 4 and 6 already spare, so this call grows just
  // the elements and entities, and the spare counts checked below stay at 4 and 6.
  ASSERT_EQ(grow_problem_storage(3, 3, 500, 9), 0);
  EXPECT_EQ(caller_view(), before);
  EXPECT_EQ(spare_rows_left, 4);
  EXPECT_EQ(spare_cols_left, 6);
  EXPECT_EQ(spare_entities_left, 9);
  EXPECT_EQ(store.first_col, nrow + spare_rows_left + 1);
}

TEST_F(LoadedProblemGrowth, RefusedGrowthKeepsWhatTheCallerSees) {
  const std::string before = caller_view();
  fail_next_allocations(1);
  EXPECT_GT(grow_problem_storage(5, 5, 50, 5), 0);
  fail_next_allocations(0);
  EXPECT_EQ(caller_view(), before);
  // Still the one row and one column set before the load, so a refused growth does not record room
  // it failed to get.
  EXPECT_EQ(spare_rows_left, 1);
  EXPECT_EQ(spare_cols_left, 1);
}

}  // namespace
}  // namespace kl
