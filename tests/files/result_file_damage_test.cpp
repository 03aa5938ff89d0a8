// Damaged solution and range files, as written by the library and then
// changed in one field: every reader refuses them with a status and a
// numbered message, and the problem loaded stays as it was and solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "files/solution_report.h"
#include "klsol32.h"
#include "runtime/frame.h"
#include "runtime/result_files.h"
#include "runtime/work_files.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/work_file_buffers.h"

namespace {

// An L, a G, an E and a ranged row, bounds of each kind.
constexpr const char* kProblem =
    "NAME RB\nROWS\n N COST\n L LIM1\n G LIM2\n E MYEQN\n L R4\nCOLUMNS\n"
    " X1 COST 1 LIM1 1\n X1 LIM2 1\n X2 COST 2 LIM1 1\n X2 MYEQN -1\n"
    " X3 COST -1 MYEQN 1\n X3 R4 1\n X4 COST 1 R4 1\n X4 LIM2 1\n"
    "RHS\n RHS LIM1 4 LIM2 1\n RHS MYEQN 1 R4 8\nRANGES\n RNG R4 4\n"
    "BOUNDS\n UP BND X1 4\n UP BND X2 3\n LO BND X3 -1\n UP BND X3 9\nENDATA\n";
constexpr int32_t kRows = 5;
constexpr int32_t kColumns = 4;

// Byte offsets in both files: the header's counts and objective row, and
// item i (from 1) of record r (from 1).
constexpr std::size_t kRowsCount = 8;
constexpr std::size_t kColumnsCount = 12;
constexpr std::size_t kObjectiveRow = 16;
constexpr std::size_t item(int32_t r, int32_t i) { return 256 + 64 * static_cast<std::size_t>(r - 1) + 8 * (i - 1); }

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

struct Damage {
  const char* what;
  const char* file;       // "sol" or "rng"
  std::size_t offset;     // where the bytes go
  std::vector<unsigned char> bytes;
  std::size_t cut = 0;    // when nonzero, the file is cut to this length
  int32_t record = 0;     // the record damaged; 0: the header or the length
};

std::vector<unsigned char> int_bytes(int32_t v) {
  std::vector<unsigned char> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

std::vector<unsigned char> nan_double() {
  std::vector<unsigned char> b(8);
  const double x = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(b.data(), &x, 8);
  return b;
}

std::vector<unsigned char> nan_single() {
  std::vector<unsigned char> b(4);
  const float x = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(b.data(), &x, 4);
  return b;
}

void damage(const std::string& name, const Damage& d) {
  std::vector<unsigned char> bytes;
  {
    std::ifstream in(name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GE(bytes.size(), d.offset + d.bytes.size()) << d.what;
  std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.offset));
  if (d.cut != 0) bytes.resize(d.cut);
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The damaged file taken for the one the run wrote, as if it had come out
// damaged: the readers' own checks, not the run's record of its files, must
// refuse it.
void claim_damaged(const std::string& file) {
  kl::claim_result_file(file == "sol" ? kl::ResultFile::kSolution : kl::ResultFile::kRange);
}

class ResultFileDamage : public kltest::LibrarySessionInDir {
 protected:
  // Later tests compare written files byte for byte.
  void TearDown() override {
    kltest::clear_work_file_buffers();
    kltest::LibrarySessionInDir::TearDown();
  }

  // Loads and solves the problem, ranges it; returns the optimum.
  double solve_fresh() {
    std::ofstream("RB.mps") << kProblem;
    EXPECT_EQ(KLINPUT("RB.mps"), 0);
    EXPECT_EQ(KLMINIM(""), 0);
    EXPECT_EQ(KLRANGE(), 0);
    return kltest::objective_value();
  }
};

using Reader = std::function<int32_t()>;

// The readers of a file that read the record damaged: the range queries
// read only the rows' or only the columns' records.
std::vector<std::pair<const char*, Reader>> readers_of(const Damage& d) {
  static std::vector<double> a(16), b(16), c(16), d1(16), e(16), f(16);
  const bool rows = d.record <= kRows;
  const bool columns = d.record == 0 || d.record > kRows;
  std::vector<std::pair<const char*, Reader>> readers;
  if (std::string(d.file) == "rng") {
    readers = {{"KLFRPRINT", [] { return KLFRPRINT(); }}, {"KLRTOASC", [] { return KLRTOASC("", ""); }}};
    if (rows) readers.push_back({"KLROWRANGE", [] { return KLROWRANGE(a.data(), b.data(), c.data(), d1.data()); }});
    if (columns) {
      readers.push_back(
          {"KLCOLRANGE", [] { return KLCOLRANGE(a.data(), b.data(), c.data(), d1.data(), e.data(), f.data()); }});
    }
    return readers;
  }
  return {{"KLFPRINT", [] { return KLFPRINT(); }},
          {"KLTOASC", [] { return KLTOASC("", ""); }},
          {"KLOMNIOUT", [] { return KLOMNIOUT(); }}};
}

TEST_F(ResultFileDamage, EveryReaderRefusesTheFileAndTheProblemStillSolves) {
  const std::vector<Damage> cases = {
      // A limiting position of INT32_MIN: the range report negated it.
      {"limiting INT32_MIN", "rng", item(2, 8), int_bytes(kIntMin), 0, 2},
      {"limiting INT32_MIN", "rng", item(7, 8) + 4, int_bytes(kIntMin), 0, 7},
      {"limiting past the records", "rng", item(1, 8) + 4, int_bytes(kRows + kColumns + 1), 0, 1},
      {"negative rows", "rng", kRowsCount, int_bytes(-1)},
      {"huge columns", "rng", kColumnsCount, int_bytes(kIntMax)},
      {"rows INT32_MIN", "rng", kRowsCount, int_bytes(kIntMin)},
      {"NaN single", "rng", item(6, 6), nan_single(), 0, 6},
      {"NaN double", "rng", item(3, 3), nan_double(), 0, 3},
      {"cut in the records", "rng", 0, {}, item(4, 1)},
      {"cut in the header", "rng", 0, {}, 100},
      {"negative columns", "sol", kColumnsCount, int_bytes(-5)},
      {"huge rows", "sol", kRowsCount, int_bytes(kIntMax)},
      {"objective row INT32_MIN", "sol", kObjectiveRow, int_bytes(kIntMin)},
      {"objective row past the rows", "sol", kObjectiveRow, int_bytes(kRows + 1)},
      {"NaN value", "sol", item(7, 3), nan_double()},
      {"scale exponent byte 255", "sol", item(6, 2) + 6, {0xFF}},
      {"scale exponent byte 129", "rng", item(2, 2) + 6, {129}, 0, 2},
      {"cut in the records", "sol", 0, {}, item(3, 5)},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(std::string(d.what) + " in the " + d.file + " file");
    const double optimum = solve_fresh();
    damage(std::string("RB.") + d.file, d);
    claim_damaged(d.file);
    for (const auto& [export_name, read] : readers_of(d)) {
      SCOPED_TRACE(export_name);
      EXPECT_NE(read(), 0);
      int32_t error = 0;
      KLGETIPV(KLIA_ERRORCODE, &error);
      EXPECT_NE(error, 0);
    }
    // Whatever was refused, the problem is the one loaded.
    EXPECT_EQ(KLMINIM(""), 0);
    EXPECT_NEAR(kltest::objective_value(), optimum, 1e-9);
    EXPECT_EQ(kltest::int_attribute_value(KLIA_NROW), kRows);
  }
}

// The range report on the screen (the console's RPRINT) of a file whose
// limiting position is INT32_MIN: refused with the message that names the
// record, where it negated the number.
TEST_F(ResultFileDamage, RangeReportRefusesALimitingPositionOfIntMin) {
  solve_fresh();
  damage("RB.rng", {"limiting INT32_MIN", "rng", item(2, 8), int_bytes(kIntMin)});
  claim_damaged("rng");
  kltest::captured_lines().clear();
  kl::status_code = kl::STATUS_OK;
  kl::print_ranging_screen();
  EXPECT_EQ(kl::status_code, kl::STATUS_REPORTED);
  EXPECT_TRUE(kltest::any_line_contains("record 2 names limiting record -2147483648"));
}

}  // namespace
