// The binary solution and range files: the writer against a byte-exact
// fixture, reading records back, updates in place, truncated files and the
// report header.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/problem_name.h"
#include "factor/basis.h"
#include "problem/scaling.h"
#include "files/solution_file.h"
#include "problem/search_state.h"
#include "klsol32.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/work_files.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"
#include "support/work_file_buffers.h"

namespace {

namespace fs = std::filesystem;

// Size of one record of the work file. Output goes out in whole records, so every expected image
// is rounded up to a multiple of this: the 768 bytes of the small fixture become 32768, and the
// 38720 bytes needed for 601 positions become 65536.
constexpr int32_t kFileRecordBytes = 32768;

// File bytes built by hand, little-endian.
class Bytes {
 public:
  // Goes through uint32_t because the shifts must work on the bit pattern of a negative value. The
  // low byte goes first whatever the host's byte order is: 0x00410200 is stored as 00 02 41 00.
  Bytes& i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) data_.push_back(static_cast<unsigned char>(u >> (8 * k)));
    return *this;
  }
  // Two integers sharing one 8-byte item, the first in the lower four bytes. Header counts, status
  // words and limiting positions are laid down this way.
  Bytes& pair(int32_t a, int32_t b) { return i32(a).i32(b); }
  // Copies the bit pattern through memcpy, since a numeric conversion to an integer would lose the
  // fraction. It fills half an item, so the floats of a range record come in pairs.
  Bytes& f32(float x) {
    uint32_t u = 0;
    std::memcpy(&u, &x, 4);
    return i32(static_cast<int32_t>(u));
  }
  Bytes& f64(double x) {
    uint64_t u = 0;
    std::memcpy(&u, &x, 8);
    for (int k = 0; k < 8; ++k) data_.push_back(static_cast<unsigned char>(u >> (8 * k)));
    return *this;
  }
  // Reads exactly 8 characters with no check for a terminator, so a shorter name must be given
  // with its blanks, as in "X1      ".
  Bytes& name(const char* text) {
    for (int k = 0; k < 8; ++k) data_.push_back(static_cast<unsigned char>(text[k]));
    return *this;
  }
  // Single bytes, each cut to its low 8 bits. The caller has to keep the 8-byte grid: the lists of
  // four used here are joined with one i32 to make a whole item.
  Bytes& bytes(std::initializer_list<int> list) {
    for (int b : list) data_.push_back(static_cast<unsigned char>(b));
    return *this;
  }
  // Counts 8-byte items, not bytes: zeros(9) adds 72 bytes.
  Bytes& zeros(int32_t items) {
    data_.insert(data_.end(), 8 * static_cast<std::size_t>(items), 0);
    return *this;
  }
  // Pads to whole records of the work file, as every such file is written.
  std::vector<unsigned char> padded(unsigned char fill = 0) const {
    // Works on a copy, so the same object still gives the unpadded bytes through data(). The
    // division rounds up, a length that is already a multiple stays as it is, and empty data stays
    // empty rather than becoming one blank record.
    std::vector<unsigned char> out = data_;
    const std::size_t whole = (out.size() + kFileRecordBytes - 1) / kFileRecordBytes * kFileRecordBytes;
    out.resize(whole, fill);
    return out;
  }
  const std::vector<unsigned char>& data() const { return data_; }

 private:
  std::vector<unsigned char> data_;
};

// Reads to the end of the stream. A file that cannot be opened gives an empty vector, so a missing
// file shows up as a failed comparison in the test.
std::vector<unsigned char> file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. With an empty vector it leaves a file of length zero, which the
// tests for empty input depend on.
void write_bytes(const std::string& name, const std::vector<unsigned char>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One row as it stands in the arrays, before unscaling: lower and upper bound the row's slack, not
// its activity, and x is the slack. The activity limits that reach the file are derived from these
// and rhs.
struct RowSpec {
  const char* name;
  int32_t type;
  uint32_t status;
  double rhs, lower, upper, x, dual;
};
// One column in stored, scaled form. elements is only a count: load_by_hand turns it into column
// starts, and no matrix entries are laid down.
struct ColumnSpec {
  const char* name;
  uint32_t status;
  double cost, lower, upper, x, reduced_cost;
  int32_t elements;
};

// Replaces numbered array id with room for n items of T. Freeing the old one first lets a test
// load a problem several times. The size is asked for in 4-byte words, rounded up: 5 doubles need
// 10 words, 9 chars need 3. A failure is reported with EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value.
template <class T>
T* allocate(int id, int64_t n) {
  const int64_t words = (n * static_cast<int64_t>(sizeof(T)) + 3) / 4;
  kl::free_array(id, kl::array_cells[id]);
  EXPECT_EQ(kl::allocate_array(id, kl::array_cells[id], words), 0);
  return static_cast<T*>(kl::array_cells[id]);
}

// A problem with a result, laid into the numbered arrays as a load and an
// optimisation would leave it.
void load_by_hand(const std::vector<RowSpec>& rows, int32_t spare_rows, const std::vector<ColumnSpec>& columns,
                  int32_t words_per_name) {
  // The globals are set before the arrays because the array lengths follow from them. Positions
  // count from 1 and run through the rows, then the spare rows, then the columns.
  const auto m = static_cast<int32_t>(rows.size());
  kl::nrow = m;
  kl::spare_rows_left = spare_rows;
  // With 4 rows, 1 spare row and 4 columns, the first column is position 6 and the last position,
  // nseq, is 9. The spare rows leave a gap between the last row and the first column that readers
  // have to step over.
  kl::store.first_col = m + spare_rows + 1;
  kl::nseq = kl::store.first_col - 1 + static_cast<int32_t>(columns.size());
  kl::name_words = words_per_name;
  // One slot more than there are positions. The column starts get a further one on top, and their
  // entry at index nseq marks the end of the last column.
  const int64_t p = kl::nseq + 1;

  auto* type = allocate<int32_t>(kl::ARR_ROW_TYPE, m + spare_rows);
  auto* status = allocate<uint32_t>(kl::ARR_POS_STATUS, p);
  auto* start = allocate<int32_t>(kl::ARR_COL_START, p + 1);
  auto* cost = allocate<double>(kl::ARR_OBJECTIVE, p);
  auto* rhs = allocate<double>(kl::ARR_RHS, m + spare_rows);
  auto* lower = allocate<double>(kl::ARR_LOWER, p);
  auto* upper = allocate<double>(kl::ARR_UPPER, p);
  auto* x = allocate<double>(kl::ARR_X, p);
  auto* dj = allocate<double>(kl::ARR_REDUCED_COSTS, p);
  auto* names = allocate<char>(kl::ARR_NAME_TABLE, p * words_per_name * 8);
  // Names have no terminator and are padded with blanks, so the table is blanked before the names
  // are copied in.
  std::memset(names, ' ', static_cast<std::size_t>(p * words_per_name * 8));

  // Copies only the characters of the name, so it must fit in words_per_name * 8 bytes or it runs
  // into the next position. "CAPACITY_LONG_NM" fills its 16 bytes exactly.
  auto set_name = [&](int32_t position, const char* name) {
    std::memcpy(names + (position - 1) * words_per_name * 8, name, std::strlen(name));
  };
  for (int32_t i = 1; i <= m; ++i) {
    const RowSpec& r = rows[static_cast<std::size_t>(i - 1)];
    set_name(i, r.name);
    type[i - 1] = r.type;
    status[i - 1] = r.status;
    rhs[i - 1] = r.rhs;
    lower[i - 1] = r.lower;
    upper[i - 1] = r.upper;
    x[i - 1] = r.x;
    dj[i - 1] = r.dual;
  }
  // Spare rows get a status word and nothing else here: their names stay blank, and no type,
  // bounds or values are set for them.
  for (int32_t i = m + 1; i < kl::store.first_col; ++i) status[i - 1] = kl::PS_FIXED;
  // Starts count from 1 and are running totals. Element counts 2, 1, 0, 2 give starts 1, 3, 4, 4
  // and an end mark of 6, so nelem is 5; a column without elements shares its start with the next
  // one.
  int32_t next = 1;
  for (int32_t j = kl::store.first_col; j <= kl::nseq; ++j) {
    const ColumnSpec& c = columns[static_cast<std::size_t>(j - kl::store.first_col)];
    set_name(j, c.name);
    status[j - 1] = c.status;
    cost[j - 1] = c.cost;
    lower[j - 1] = c.lower;
    upper[j - 1] = c.upper;
    x[j - 1] = c.x;
    dj[j - 1] = c.reduced_cost;
    start[j - 1] = next;
    next += c.elements;
  }
  start[kl::nseq] = next;
  kl::nelem = next - 1;
  kl::problem_state = 1;
}

// Character attributes are numbered from 3000 and are 8 bytes wide. The copy takes exactly 8
// bytes, so the text must be padded with blanks by the caller.
void set_attribute(int n, const char* text) { std::memcpy(kl::character_attributes[n - 3000], text, 8); }

constexpr double kInf = 1e20;

// Four rows (N objective, L with a scaled slack, G outside its bounds, ranged
// E), one spare row, and four columns (scaled basic column outside its
// bounds with no lower bound, entity column at its upper bound, free column
// between its bounds, fixed column); long names, of which the files keep
// the first 8 characters.
void load_small_problem() {
  // The top byte of each status word is the scale exponent, with 64 meaning a factor of 1: 0x41
  // stands for 2 and 0x3F for one half. Some low bits are wrong on purpose: BALANCE carries the
  // infeasible bit 0x40 although its slack of 1.25 lies within 0 to 2, and DEMAND and X1 lack it
  // although they are outside their bounds. SOLUTION_RECOMPUTED has to put these right.
  load_by_hand(
      {
          {"PROFIT", kl::ROW_N, 0x40000003u, 0.0, -kInf, kInf, 99.0, 0.0},
          {"CAPACITY_LONG_NM", kl::ROW_L, 0x41000200u, 8.0, 0.0, kInf, 0.0, 3.0},
          {"DEMAND", kl::ROW_G, 0x40000404u, 5.0, 0.0, kInf, -0.5, -1.5},
          {"BALANCE", kl::ROW_E, 0x40000652u, 3.0, 0.0, 2.0, 1.25, 0.0},
      },
      1,
      {
          {"X1", 0x3F000402u, 3.0, -kInf, 10.0, 24.0, 0.0, 2},
          {"X2_ENTITY_LONG", 0x40000684u, -1.0, 0.0, 5.0, 3.0, 2.0, 1},
          {"X3", 0x41000101u, 4.0, -kInf, kInf, 1.5, 0.25, 0},
          {"X4", 0x40000610u, 0.0, 7.0, 7.0, 7.0 - 1e-7, -1.0, 2},
      },
      2);
  // Row 1 is the objective row. Its stored x of 99 is a marker: the recomputed file must hold
  // -12.5 there, from OBJVAL, while a file of kind SOLUTION_NO_BASIS keeps the 99.
  kl::store.objective_row = 1;
  kl::itcnt = 7;
  kl::ninf = 0;
  kl::dcv(kl::dc::OBJVAL) = 12.5;
  kl::dcv(kl::dc::SUMINF) = 0.25;
  kl::dcv(kl::dc::SENSE_FACTOR) = -1.0;
  kl::dcv(kl::kObjectiveScaleSlot) = 1.0;
  kl::status_letter = 'O';
  kl::lp_algorithm = 1;
  kl::objective_scale_exponent = 63;  // objective unscale factor 2
  kl::partial_integer_count = 3;
  set_attribute(3001, "TINY    ");
  set_attribute(3002, "BND     ");
  set_attribute(3003, "PROFIT  ");
  set_attribute(3004, "RHS     ");
  set_attribute(3005, "RNG     ");
}

// Item numbers (from 1) that the writer leaves alone when it updates a file
// in place.
bool is_foreign_item(int32_t item) {
  // The header is items 1 to 32. Item 23, the range name, lies between two foreign stretches and
  // does belong to the writer. After the header each record has 8 items, of which the seventh is
  // foreign: item 39 gives (39 - 33) % 8 = 6.
  if (item <= 32) return item == 5 || item == 6 || item == 7 || (item >= 14 && item <= 22) || item >= 24;
  return (item - 32 - 1) % 8 == 6;
}

// What the writer must produce for load_small_problem with kind 1, fresh.
Bytes small_problem_fixture() {
  // Built from literal numbers and not from the arrays, so a mistake in the writer's unscaling
  // cannot repeat itself in the expected bytes. The result is 32 header items and 8 records of 8
  // items, 768 bytes before padding.
  Bytes b;
  b.name("TINY    ").pair(4, 4);
  // The objective row and, packed in the other half of the item, the status letter and the sense
  // code. The 2 stands for a maximisation, from the sense factor of -1.
  b.i32(1).bytes({'O', 2, 0, 0});
  b.pair(7, 0).pair(5, 0).zeros(2);
  b.bytes({0, 1, 1, 12}).i32(3);
  b.f64(12.5).f64(0.25).name("PROFIT  ").name("RHS     ").name("BND     ").zeros(9).name("RNG     ").zeros(9);
  // Rows: name, (type, status word), value, 0, lower, upper, foreign, dual.
  b.name("PROFIT  ").pair(8, 0x00400003).f64(-12.5).f64(0).f64(0).f64(0).zeros(1).f64(0);
  // Exponent 0x41 means a row factor of 2. The right-hand side of 8 becomes an upper limit of 8 /
  // 2 = 4, the unbounded slack gives a lower limit of -1e20, and the dual becomes 3 * 2 * 2 = 12,
  // with one factor from the row and one from the objective. In the file the exponent moves down
  // to bits 16 to 23 of the status word.
  b.name("CAPACITY").pair(4, 0x00410200).f64(0).f64(0).f64(-kInf).f64(4).zeros(1).f64(12);
  // The slack of a G row changes its sign in the file, -0.5 to 0.5, and its limits run from the
  // right-hand side upwards. The slack is below its bound of 0, so the low status bits go from
  // 0x404 to 0x440.
  b.name("DEMAND  ").pair(2, 0x00400440).f64(0.5).f64(0).f64(5).f64(kInf).zeros(1).f64(-3);
  // A slack range of 0 to 2 under a right-hand side of 3 gives activity limits of 3 - 2 = 1 and 3
  // - 0 = 3. The stale infeasible bit is gone: 0x652 has become 0x612.
  b.name("BALANCE ").pair(1, 0x00400612).f64(1.25).f64(0).f64(1).f64(3).zeros(1).f64(0);
  // Columns: name, (elements, status word), value, cost, lower, upper, foreign, reduced cost.
  b.name("X1      ").pair(2, 0x003F0442).f64(12).f64(6).f64(-kInf).f64(5).zeros(1).f64(0);
  // The upper limit written for this column is 3, its own value, and not the 5 held in the bounds
  // array. The reduced cost of 2 is doubled by the objective factor.
  b.name("X2_ENTIT").pair(1, 0x00400684).f64(3).f64(-1).f64(0).f64(3).zeros(1).f64(4);
  // With a column factor of 2 the value 1.5 becomes 3 and the cost 4 becomes 4 / 2 = 2. The
  // reduced cost stays at 0.25, since the column factor divides it and the objective factor of 2
  // multiplies it.
  b.name("X3      ").pair(0, 0x00410101).f64(3).f64(2).f64(-kInf).f64(kInf).zeros(1).f64(0.25);
  // The stored value, 7 - 1e-7, is written as exactly 7, the bound it lies next to.
  b.name("X4      ").pair(2, 0x00400610).f64(7).f64(0).f64(7).f64(7).zeros(1).f64(-2);
  return b;
}

class SolutionFile : public ::testing::Test {
 protected:
  // The library keeps its state in globals that outlive a test, so what the writer and the reader
  // depend on is set back here: IFMEM, cut rows, problem flags, header copy, status letter and
  // scaling. The problem name points into the temporary directory, which is where tiny.sol is then
  // written.
  void SetUp() override {
    ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
    kltest::clear_work_file_buffers();
    KLDEFINEUOPENTRY(kltest::capture_plain);
    kltest::captured_lines().clear();
    kl::status_code = kl::STATUS_OK;
    kl::icv(kl::ic::IFMEM) = 0;
    kl::cut_row_count = 0;
    kl::problem_flags = kl::PF_LOADED;
    kl::global_search_started = 0;
    kl::solution_header_copy = kl::SolutionHeaderCopy{};
    kl::status_letter = ' ';
    kl::partial_integer_count = 0;
    kl::objective_scale_exponent = 64;
    kl::dcv(kl::kObjectiveScaleSlot) = 1.0;
    ASSERT_TRUE(kl::set_problem_name(dir_.file("tiny").c_str()));
    sol_ = dir_.file("tiny.sol");
  }
  // The work file is closed first because a test that stops at a failed ASSERT can leave it open,
  // and the next test would start with that state.
  void TearDown() override {
    kl::close_work_file();
    KLFREEXO();
    KLDEFINEUOPENTRY(nullptr);
  }

  // A failed ASSERT in here ends only this helper, not the test that called it. The header has to
  // be read next, before any record, since the record reads depend on its counts and sense.
  void open_for_reading(const std::string& name) {
    int32_t error = -1;
    kl::open_work_file(name.c_str(), kl::WORK_READ, error);
    ASSERT_EQ(error, kl::WORK_OPEN_OK);
  }

  kltest::TempDir dir_;
  std::string sol_;
};

TEST_F(SolutionFile, FreshFileMatchesTheLayoutByteForByte) {
  load_small_problem();
  // Bit 1 of IFMEM asks for a fresh file. Items that an update in place leaves alone are then
  // written too, so item 5 holds 5 and 0 in this comparison.
  kl::icv(kl::ic::IFMEM) = 1;
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  EXPECT_EQ(kl::status_code, kl::STATUS_OK);
  EXPECT_EQ(file_bytes(sol_), small_problem_fixture().padded());
}

// Without IFMEM bit 1 the file is updated in place: what another writer put
// into the foreign items stays, everything else is rewritten. A file shorter
// than what the update writes (a modeller writes only its own header and
// records; or the file was cut short) is extended: the foreign bytes it held
// stay, the rest of the record is zero.
TEST_F(SolutionFile, UpdateInPlaceKeepsForeignItems) {
  // A filler that differs from both zero and the expected contents, so every byte shows whether it
  // was kept, rewritten or cleared.
  constexpr unsigned char kOld = 0xAB;
  // Left unpadded, because its length of 768 bytes marks where the writer's own data ends.
  const std::vector<unsigned char> fixture = small_problem_fixture().data();
  struct Case {
    const char* what;
    std::size_t length;
  };
  // The third length is 8 * 38 + 3 = 307 bytes, which ends three bytes into item 39, the foreign
  // item of the first row record. Bytes 304 to 306 must keep the filler and 307 to 311 must come
  // out as zero. The fourth length, 100, ends inside item 13, a name the writer rewrites in full.
  const Case cases[] = {
      {"a whole record", static_cast<std::size_t>(kFileRecordBytes)},
      {"the header and the rows", 8 * (32 + 4 * 8)},
      {"ending inside a record's foreign item", 8 * (32 + 6) + 3},
      {"shorter than the header", 100},
      {"empty", 0},
  };
  for (const Case& c : cases) {
    load_small_problem();
    write_bytes(sol_, std::vector<unsigned char>(c.length, kOld));
    kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
    EXPECT_EQ(kl::status_code, kl::STATUS_OK) << c.what;

    std::vector<unsigned char> expected = small_problem_fixture().padded();
    // Only the whole-record case is longer than the fixture. There the bytes from 768 up to 32767
    // must still hold the filler: an update does not clear what follows its last record.
    for (std::size_t b = fixture.size(); b < c.length; ++b) expected[b] = kOld;
    for (int32_t item = 1; item <= static_cast<int32_t>(fixture.size() / 8); ++item) {
      if (!is_foreign_item(item)) continue;
      // Decided byte by byte and not item by item, since the old file may end in the middle of an
      // item.
      for (std::size_t b = 8 * static_cast<std::size_t>(item - 1); b < 8 * static_cast<std::size_t>(item); ++b)
        expected[b] = b < c.length ? kOld : 0;
    }
    EXPECT_EQ(file_bytes(sol_), expected) << c.what;
  }

  // A missing file is created; its foreign items are zero.
  fs::remove(sol_);
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  std::vector<unsigned char> fresh = small_problem_fixture().padded();
  std::memset(&fresh[8 * 4], 0, 8);  // item 5 is foreign too
  EXPECT_EQ(file_bytes(sol_), fresh);
}

TEST_F(SolutionFile, NoFileWhileIfmemBit4IsSet) {
  load_small_problem();
  // Bit 4 wins over bit 1: even a request for a fresh file writes nothing. The second half of the
  // test shows that an existing file is left untouched as well, and that this counts as success.
  kl::icv(kl::ic::IFMEM) = 4 | 1;
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  EXPECT_FALSE(fs::exists(sol_));

  write_bytes(sol_, {1, 2, 3});
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  EXPECT_EQ(file_bytes(sol_), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(kl::status_code, kl::STATUS_OK);
}

TEST_F(SolutionFile, CutRowsAreLeftOutUnlessPresolved) {
  struct Case {
    int32_t flags;
    int32_t rows_written;
  };
  // One of the four rows is a cut. It is dropped for a problem that is merely loaded, which leaves
  // 3, and either presolve flag alone is enough to keep it.
  for (const Case& c : {Case{kl::PF_LOADED, 3}, Case{kl::PF_LOADED | kl::PF_PRESOLVED_GLOBAL, 4},
                        Case{kl::PF_LOADED | kl::PF_PRESOLVED_LP, 4}}) {
    load_small_problem();
    kl::cut_row_count = 1;
    kl::problem_flags = c.flags;
    kl::icv(kl::ic::IFMEM) = 1;
    kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
    ASSERT_EQ(kl::status_code, kl::STATUS_OK);

    open_for_reading(sol_);
    ASSERT_EQ(kl::read_solution_header(), 0);
    EXPECT_EQ(kl::solution_header_copy.rows, c.rows_written) << c.flags;
    int32_t error = 0;
    for (int32_t i = 1; i <= c.rows_written; ++i) kl::read_solution_status(i, error);
    // The position of the first column is taken from the header copy, not from the store, because
    // the file may hold fewer rows than the problem. Finding X1 there proves that the column
    // records follow directly after the rows that were written.
    kl::read_solution_status(kl::solution_header_copy.first_col, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(std::string(kl::solution_line.name, 8), "X1      ") << c.flags;
    kl::close_work_file();
  }
}

TEST_F(SolutionFile, OpenFailureSetsStatus32) {
  load_small_problem();
  // The directory "missing" is not created, so the file can be neither opened nor made. The
  // message must name the full path that was tried.
  ASSERT_TRUE(kl::set_problem_name(dir_.file("missing/tiny").c_str()));
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  EXPECT_EQ(kl::status_code, kl::STATUS_REPORTED);
  EXPECT_TRUE(kltest::any_line_contains("missing/tiny.sol"));
}

// The device that is always full takes the place of the file: every record
// write fails, the last one only when the file is closed.
TEST_F(SolutionFile, WriteFailureIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  load_small_problem();
  fs::create_symlink("/dev/full", sol_);
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  EXPECT_EQ(kl::status_code, kl::STATUS_FILE_ERROR);
  EXPECT_TRUE(kltest::any_line_contains("Error writing the work file"));
  EXPECT_TRUE(kltest::any_line_contains("Error reading or writing the solution or range file"));
  // A unit of -1 shows that the failed file is no longer attached to the buffer, so a later open
  // does not start on top of it.
  EXPECT_EQ(kl::work_file_buffer.unit, -1);
}

// Reading the header fills its own record and leaves the problem's counts,
// names and outcome words alone.
TEST_F(SolutionFile, HeaderReadsIntoItsOwnRecord) {
  load_small_problem();
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  // These values differ from the ones in the file, so a header read that wrote into the store
  // would be noticed. Only the spare row count enters the result: the file's 4 rows plus 2 spare
  // rows put the first column at 7, and its 4 columns make nseq 10.
  kl::nrow = 40;
  kl::nseq = 90;
  kl::store.first_col = 45;
  kl::itcnt = 70;
  kl::spare_rows_left = 2;

  open_for_reading(sol_);
  ASSERT_EQ(kl::read_solution_header(), 0);
  const kl::SolutionHeaderCopy& h = kl::solution_header_copy;
  EXPECT_EQ(std::string(h.problem_name, 8), "TINY    ");
  EXPECT_EQ(h.rows, 4);
  EXPECT_EQ(h.columns, 4);
  EXPECT_EQ(h.first_col, 7);  // after the current problem's spare rows
  EXPECT_EQ(h.nseq, 10);
  EXPECT_EQ(h.objective_row, 1);
  EXPECT_EQ(h.status_letter, 'O');
  EXPECT_EQ(h.sense_code, kl::SENSE_MAXIMISE);
  EXPECT_EQ(h.itcnt, 7);
  EXPECT_EQ(h.name_words, 2);
  EXPECT_EQ(h.solution_kind, kl::SOLUTION_RECOMPUTED);
  EXPECT_EQ(h.version, 12);
  EXPECT_EQ(h.partial_integer_count, 3);
  EXPECT_EQ(h.objective_value, 12.5);
  EXPECT_EQ(h.sum_infeasibilities, 0.25);
  EXPECT_EQ(std::string(h.objective_name, 8), "PROFIT  ");
  EXPECT_EQ(std::string(h.rhs_name, 8), "RHS     ");
  EXPECT_EQ(std::string(h.bound_name, 8), "BND     ");
  EXPECT_EQ(kl::nrow, 40);
  EXPECT_EQ(kl::nseq, 90);
  EXPECT_EQ(kl::store.first_col, 45);
  EXPECT_EQ(kl::itcnt, 70);
}

TEST_F(SolutionFile, RecordsReadBackWithTheirStatesAndActivities) {
  load_small_problem();
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  open_for_reading(sol_);
  ASSERT_EQ(kl::read_solution_header(), 0);

  // For rows, activity is rhs minus slack: DEMAND gives 5 + 0.5 = 5.5 and BALANCE gives 3 - 1.25 =
  // 1.75. Columns leave activity, slack and rhs at 0 and carry their result in value.
  struct Expected {
    const char* name;
    char letter;
    const char* code;
    int32_t state;
    double activity, slack, rhs, dual;
  };
  // Maximisation: row duals keep their sign, reduced costs are negated.
  const std::vector<Expected> expected = {
      {"PROFIT  ", 'N', "BS", kl::STATE_BASIC, 12.5, -12.5, 0, 0},
      {"CAPACITY", 'L', "UL", kl::STATE_AT_UPPER, 4, 0, 4, 12},  // slack at 0: activity at its upper limit
      {"DEMAND  ", 'G', "**", kl::STATE_INFEASIBLE, 5.5, -0.5, 5, -3},
      {"BALANCE ", 'E', "EQ", kl::STATE_BASIC, 1.75, 1.25, 3, 0},
      {"X1      ", 'C', "**", kl::STATE_INFEASIBLE, 0, 0, 0, -0.0},
      {"X2_ENTIT", 'C', "UL", kl::STATE_AT_UPPER, 0, 0, 0, -4},
      {"X3      ", 'C', "SB", kl::STATE_BETWEEN, 0, 0, 0, -0.25},
      {"X4      ", 'C', "LL", kl::STATE_AT_LOWER, 0, 0, 0, 2},
  };
  // Position 5 is the spare row, which has no record in the file, so it is left out here.
  const std::vector<int32_t> positions = {1, 2, 3, 4, 6, 7, 8, 9};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Expected& e = expected[k];
    // Preset to -1 so that the check for 0 fails if the read does not set it.
    int32_t error = -1;
    kl::read_solution_status(positions[k], error);
    ASSERT_EQ(error, 0) << e.name;
    const kl::SolutionLine& line = kl::solution_line;
    EXPECT_EQ(std::string(line.name, 8), e.name);
    EXPECT_EQ(line.class_letter, e.letter) << e.name;
    EXPECT_EQ(std::string(line.code, 2), e.code) << e.name;
    EXPECT_EQ(line.state, e.state) << e.name;
    EXPECT_EQ(line.activity, e.activity) << e.name;
    EXPECT_EQ(line.slack, e.slack) << e.name;
    EXPECT_EQ(line.rhs, e.rhs) << e.name;
    EXPECT_EQ(line.dual, e.dual) << e.name;
  }
  // The line still holds X4, the last record read. For a column first_int is its number of
  // elements, and exponent 64 means it is unscaled.
  EXPECT_EQ(kl::solution_line.value, 7.0);
  EXPECT_EQ(kl::solution_line.first_int, 2);
  EXPECT_EQ(kl::solution_line.exponent, 64);
  EXPECT_EQ(kl::status_code, kl::STATUS_OK);
}

// A problem loaded through the export, with a result filled in by hand: the
// records carry the loader's names, row types, limits and element counts.
TEST_F(SolutionFile, LoadedProblemReadsBackRecordByRecord) {
  // With scaling off, the numbers filled in below are also the ones expected in the file.
  ASSERT_EQ(KLSETICV(KLIC_IFSCAL, 0), 0);
  // A ranged row comes back as an L row: right-hand side 6 and range 2 give limits 4 and 6.
  const char types[] = {'L', 'G', 'R'};
  const double rhs[] = {4, 1, 6};
  const double ranges[] = {0, 0, 2};
  const double cost[] = {1, 2};
  const int32_t starts[] = {0, 2, 4};
  const int32_t rows[] = {0, 1, 1, 2};
  const double values[] = {1, 1, 1, 1};
  const double lower[] = {0, 0};
  const double upper[] = {kInf, 3};
  ASSERT_EQ(KLLOADPROB(dir_.file("loaded").c_str(), 2, 3, types, rhs, ranges, cost, starts, nullptr, rows, values,
                       lower, upper),
            0);
  ASSERT_EQ(kl::store.first_col, 4);
  // These accessors count from 1, unlike the raw pointers in load_by_hand, so positions can be
  // used directly as indices.
  kl::OneBased<int32_t> status = kl::int_array(kl::ARR_POS_STATUS);
  kl::OneBased<double> x = kl::real_array(kl::ARR_X);
  kl::OneBased<double> dj = kl::real_array(kl::ARR_REDUCED_COSTS);
  ASSERT_TRUE(x && dj);
  status[3] &= ~kl::PS_BASIC;  // the ranged row's slack at its lower bound
  status[4] |= kl::PS_BASIC;
  status[5] |= kl::PS_AT_UPPER;
  // Slacks are right-hand side minus activity: 4 - 1.5 = 2.5 for the first row and 1 - 4.5 = -3.5
  // for the second. The G row is therefore stored with a negative slack and reads back as 3.5.
  const double result[] = {2.5, -3.5, 0.0, 1.5, 3.0};  // slacks, then columns
  const double duals[] = {0.0, 0.0, -1.0, 0.0, -1.0};
  for (int32_t p = 1; p <= 5; ++p) {
    x[p] = result[p - 1];
    dj[p] = duals[p - 1];
  }
  kl::dcv(kl::dc::OBJVAL) = 7.5;
  kl::dcv(kl::dc::SENSE_FACTOR) = 1.0;
  kl::status_letter = 'O';
  kl::write_solution_file(kl::SOLUTION_AS_LEFT);
  ASSERT_EQ(kl::status_code, kl::STATUS_OK);

  ASSERT_TRUE(fs::exists(dir_.file("loaded.sol")));
  open_for_reading(dir_.file("loaded.sol"));
  ASSERT_EQ(kl::read_solution_header(), 0);
  EXPECT_EQ(kl::solution_header_copy.rows, 3);
  EXPECT_EQ(kl::solution_header_copy.columns, 2);
  // The costs were passed separately from the rows, so no row is the objective and the header
  // holds 0.
  EXPECT_EQ(kl::solution_header_copy.objective_row, 0);
  EXPECT_EQ(kl::solution_header_copy.sense_code, kl::SENSE_MINIMISE);
  EXPECT_EQ(std::string(kl::solution_header_copy.problem_name, 8), "loaded  ");

  struct Expected {
    int32_t position;
    char letter;
    const char* code;
    int32_t first_int;
    double value, activity, lower, upper, dual;
  };
  // Minimisation: row duals are reported negated.
  const Expected expected[] = {
      {1, 'L', "BS", kl::ROW_L, 2.5, 1.5, -kInf, 4, -0.0},
      {2, 'G', "BS", kl::ROW_G, 3.5, 4.5, 1, kInf, -0.0},
      {3, 'L', "UL", kl::ROW_L, 0.0, 6, 4, 6, 1},
      {4, 'C', "BS", 2, 1.5, 0, 0, kInf, 0},
      {5, 'C', "UL", 2, 3.0, 0, 0, 3, -1},
  };
  for (const Expected& e : expected) {
    int32_t error = -1;
    kl::read_solution_status(e.position, error);
    ASSERT_EQ(error, 0);
    const kl::SolutionLine& line = kl::solution_line;
    // The load was given no names, so the loader made its own. They fit in 8 characters as built
    // here only while the position has one digit.
    EXPECT_EQ(std::string(line.name, 8), "VVVVVVV" + std::to_string(e.position));
    EXPECT_EQ(line.class_letter, e.letter) << e.position;
    EXPECT_EQ(std::string(line.code, 2), e.code) << e.position;
    EXPECT_EQ(line.first_int, e.first_int) << e.position;
    EXPECT_EQ(line.value, e.value) << e.position;
    EXPECT_EQ(line.activity, e.activity) << e.position;
    EXPECT_EQ(line.lower, e.lower) << e.position;
    EXPECT_EQ(line.upper, e.upper) << e.position;
    EXPECT_EQ(line.dual, e.dual) << e.position;
  }
}

TEST_F(SolutionFile, KindZeroReadsEveryRecordAsUnknown) {
  load_small_problem();
  kl::write_solution_file(kl::SOLUTION_NO_BASIS);
  open_for_reading(sol_);
  ASSERT_EQ(kl::read_solution_header(), 0);
  for (int32_t p : {1, 2, 3, 4, 6, 7, 8, 9}) {
    int32_t error = -1;
    kl::read_solution_status(p, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(kl::solution_line.state, kl::STATE_UNKNOWN) << p;
    // An equality row is shown as EQ by its row type, even when the file holds no classification.
    EXPECT_EQ(std::string(kl::solution_line.code, 2), p == 4 ? "EQ" : "??") << p;
  }
  // Without a classification the objective row keeps its stored value.
  kl::close_work_file();
  open_for_reading(sol_);
  ASSERT_EQ(kl::read_solution_header(), 0);
  int32_t error = -1;
  kl::read_solution_status(1, error);
  EXPECT_EQ(kl::solution_line.value, 99.0);
}

// A problem large enough that its solution file takes two records of the
// work file.
void load_large_problem(int32_t rows) {
  // RowSpec keeps only a pointer to its name, so the strings live in a vector of their own that is
  // filled before any pointer is taken. Adding to it afterwards could move the strings and leave
  // the pointers dangling. load_by_hand copies the names before the vector goes away.
  std::vector<RowSpec> row_specs;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(rows));
  for (int32_t i = 1; i <= rows; ++i) names.push_back("R" + std::to_string(i));
  for (int32_t i = 0; i < rows; ++i)
    row_specs.push_back({names[static_cast<std::size_t>(i)].c_str(), kl::ROW_L, 0x40000202u, 1.0, 0.0, kInf, 0.5, 0.0});
  load_by_hand(row_specs, 0, {{"C1", 0x40000200u, 1.0, 0.0, 1.0, 0.0, 1.0, 0}}, 1);
  kl::status_letter = 'O';
  kl::objective_scale_exponent = 64;
}

// A cut file is refused at its header: its counts promise records that the
// file does not hold, and no reader may loop or allocate by them (message
// 1016 with the sizes, status 32). The header copy is left as it was.
TEST_F(SolutionFile, TruncatedFileIsRefusedAtItsHeader) {
  constexpr int32_t kRows = 600;  // 32 + 8 x 601 items: two records
  load_large_problem(kRows);
  kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
  ASSERT_EQ(kl::status_code, kl::STATUS_OK);
  std::vector<unsigned char> whole = file_bytes(sol_);
  ASSERT_EQ(whole.size(), 2u * kFileRecordBytes);

  // Leaves 32768 + 64 + 20 = 32852 bytes. The 600 rows and one column need (32 + 8 * 601) * 8 =
  // 38720, so the header itself is whole but its counts ask for more than the file holds.
  whole.resize(kFileRecordBytes + 8 * 8 + 20);
  write_bytes(sol_, whole);

  open_for_reading(sol_);
  // Cleared so that rows still being 0 after the refusal proves that nothing was taken over from
  // the damaged header.
  kl::solution_header_copy = kl::SolutionHeaderCopy{};
  EXPECT_EQ(kl::read_solution_header(), kl::STATUS_REPORTED);
  EXPECT_EQ(kl::status_code, kl::STATUS_REPORTED);
  EXPECT_TRUE(kltest::any_line_contains("damaged"));
  EXPECT_TRUE(kltest::any_line_contains("the file has " + std::to_string(whole.size())));
  EXPECT_EQ(kl::solution_header_copy.rows, 0);
  kl::close_work_file();

  // Cut inside the header: the header is not taken.
  kl::status_code = kl::STATUS_OK;
  kl::solution_header_copy = kl::SolutionHeaderCopy{};
  whole.resize(100);
  write_bytes(sol_, whole);
  int32_t open_error = -1;
  // Opened directly because the result of the open is not what is tested: for a file of 100 bytes
  // it is the header read that has to fail. That ends in a file error, not in the damaged-file
  // message of the longer cut.
  kl::open_work_file(sol_.c_str(), kl::WORK_READ, open_error);
  EXPECT_NE(kl::read_solution_header(), 0);
  EXPECT_EQ(kl::status_code, kl::STATUS_FILE_ERROR);
  EXPECT_EQ(kl::solution_header_copy.rows, 0);
}

// A range file built by hand: a basic L row, a G row at its lower limit, an
// L row whose slack is at its upper bound, a column at its upper bound and an
// infeasible basic column.
Bytes range_file(int32_t sense_code) {
  // The header has the same 32 items as a solution file. A record keeps its 8 items but packs them
  // differently: after name, type or element count, status, value and cost come six floats, namely
  // two limits, two activity offsets and two cost offsets, and then the two limiting positions.
  Bytes b;
  b.name("TINY    ").pair(3, 2).i32(0).bytes({'O', sense_code, 0, 0}).pair(4, 0).zeros(3);
  b.bytes({0, 0, 1, 12}).i32(0).f64(3.0).f64(0).zeros(22);
  b.name("R1      ").pair(4, 0x00400002).f64(1.5).f64(0).f32(-1e20f).f32(10).f32(-0.5f).f32(2).f32(0.25f).f32(0.75f).pair(3, -4);
  b.name("R2      ").pair(2, 0x00400000).f64(2).f64(0).f32(5).f32(1e20f).f32(-1).f32(3).zeros(1).pair(0, 5);
  b.name("R3      ").pair(4, 0x00400004).f64(-1).f64(0).f32(2).f32(10).f32(0).f32(1).zeros(1).pair(0, 0);
  b.name("C1      ").pair(1, 0x00400004).f64(-1.5).f64(4).f32(0).f32(6).f32(-2).f32(0).zeros(1).pair(-1, 2);
  b.name("C2      ").pair(3, 0x00400042).f64(3.25).f64(1).f32(0).f32(5).f32(-1).f32(1).f32(1).f32(2).pair(4, 0);
  return b;
}

TEST_F(SolutionFile, RangeRecordsDeriveLimitsForEitherSense) {
  // The activity range is the activity plus the two offsets: R1 has 10 - 1.5 = 8.5 and offsets
  // -0.5 and 2, giving 8 and 10.5. For nonbasic records the unit costs are the dual with both
  // signs. Basic cost limits depend on the sense: C2, with cost 1 and offsets 1 and 2, gives 1 + 1
  // and 1 - 2 when minimising, but 1 - 1 and 1 + 2 when maximising.
  struct Expected {
    const char* code;
    double activity;
    float lower_activity, upper_activity;
    float unit_cost[2];
    float cost_limit[2];
    int32_t limiting[2];
  };
  struct Case {
    int32_t sense;
    std::vector<Expected> records;
  };
  const float inf = 1e20f;
  const std::vector<Case> cases = {
      {1,
       {
           {"BS", 8.5, 8.0f, 10.5f, {0.25f, 0.75f}, {0.25f, -0.75f}, {3, -4}},
           {"LL", 5, 4.0f, 8.0f, {2, -2}, {inf, -2}, {0, 5}},
           {"LL", 2, 2.0f, 3.0f, {-1, 1}, {inf, 1}, {0, 0}},
           {"UL", 6, 4.0f, 6.0f, {1.5f, -1.5f}, {5.5f, -inf}, {-1, 2}},
           {"**", 3.25, 2.25f, 4.25f, {1, 2}, {2, -1}, {4, 0}},
       }},
      {2,
       {
           {"BS", 8.5, 8.0f, 10.5f, {0.25f, 0.75f}, {-0.25f, 0.75f}, {3, -4}},
           {"LL", 5, 4.0f, 8.0f, {2, -2}, {-inf, 2}, {0, 5}},
           {"LL", 2, 2.0f, 3.0f, {-1, 1}, {-inf, -1}, {0, 0}},
           {"UL", 6, 4.0f, 6.0f, {1.5f, -1.5f}, {2.5f, inf}, {-1, 2}},
           {"**", 3.25, 2.25f, 4.25f, {1, 2}, {0, 3}, {4, 0}},
       }},
  };
  const std::string rng = dir_.file("tiny.rng");
  // Without spare rows the columns follow the 3 rows directly, so records 1 to 5 can be read as
  // positions 1 to 5. The count is set here because it may be left over from an earlier test.
  kl::spare_rows_left = 0;
  for (const Case& c : cases) {
    write_bytes(rng, range_file(c.sense).padded());
    open_for_reading(rng);
    ASSERT_EQ(kl::read_solution_header(), 0);
    for (int32_t k = 0; k < 5; ++k) {
      const Expected& e = c.records[static_cast<std::size_t>(k)];
      int32_t error = -1;
      kl::read_solution_record(k + 1, error);
      ASSERT_EQ(error, 0);
      const kl::RangeLine& line = kl::range_line;
      const std::string where = "sense " + std::to_string(c.sense) + " record " + std::to_string(k + 1);
      EXPECT_EQ(std::string(line.code, 2), e.code) << where;
      EXPECT_EQ(line.activity, e.activity) << where;
      EXPECT_EQ(line.lower_activity, e.lower_activity) << where;
      EXPECT_EQ(line.upper_activity, e.upper_activity) << where;
      EXPECT_EQ(line.unit_cost[0], e.unit_cost[0]) << where;
      EXPECT_EQ(line.unit_cost[1], e.unit_cost[1]) << where;
      EXPECT_EQ(line.cost_limit[0], e.cost_limit[0]) << where;
      EXPECT_EQ(line.cost_limit[1], e.cost_limit[1]) << where;
      EXPECT_EQ(line.limiting[0], e.limiting[0]) << where;
      EXPECT_EQ(line.limiting[1], e.limiting[1]) << where;
    }
    kl::close_work_file();
  }
}

TEST_F(SolutionFile, ReportHeaderLines) {
  struct Case {
    char letter;
    double sense_factor;
    std::vector<std::string> wanted;
  };
  const std::vector<Case> cases = {
      {'O', -1.0, {"TINY", "PROFIT", "Maximisation", "solution is", "optimal", "7 iterations", "12.500000"}},
      {'N', 1.0, {"Minimisation", "problem is", "infeasible", "Infeasibilities", ".250000"}},
      {'U', 1.0, {"problem is", "unbounded"}},
      {'C', 1.0, {"problem is", "unfinished"}},
  };
  for (const Case& c : cases) {
    // Reloading sets letter O and a maximisation, so the values of the case must be put in after
    // it and before the file is written. The report takes them from the file.
    load_small_problem();
    kl::status_letter = c.letter;
    kl::dcv(kl::dc::SENSE_FACTOR) = c.sense_factor;
    kl::write_solution_file(kl::SOLUTION_RECOMPUTED);
    // Cleared after the write so that only the lines of the report itself are searched.
    kltest::captured_lines().clear();
    open_for_reading(sol_);
    int32_t status = -1;
    kl::print_solution_header(status);
    EXPECT_EQ(status, 0);
    for (const std::string& text : c.wanted) EXPECT_TRUE(kltest::any_line_contains(text)) << c.letter << ": " << text;
    // The sum of infeasibilities may appear only for letter N. This also catches a report that
    // prints it next to an optimal objective value.
    EXPECT_EQ(kltest::any_line_contains("Infeasibilities"), c.letter == 'N') << c.letter;
    kl::close_work_file();
  }

  // An empty file has no header to print.
  write_bytes(sol_, {});
  kltest::captured_lines().clear();
  open_for_reading(sol_);
  // Starts at 0, the value for success, so the check below passes only if the call itself reports
  // the failure.
  int32_t status = 0;
  kl::print_solution_header(status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(kltest::any_line_contains("header of the solution or range file cannot be read"));
}

}  // namespace
