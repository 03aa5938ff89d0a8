// The unit file layer: record files across part files, the unit table's
// limits, short transfers and the removal of part files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/units.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kRecord = 16;

struct Record {
  int64_t number;
  int64_t check;
};
static_assert(sizeof(Record) == kRecord);

Record record_for(int64_t n) { return {n, n * 7919}; }

int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t error = 0;
    kl::close_all_units(error);
    kl::reset_unit_table();
    kept_part_bytes_ = kl::unit_part_bytes;
  }
  void TearDown() override {
    int32_t error = 0;
    kl::close_all_units(error);
    kl::reset_unit_table();
    kl::unit_part_bytes = kept_part_bytes_;
  }

  // A created record file of n records with the given records per part.
  int32_t create_records(const std::string& name, int64_t per_part, int64_t n) {
    kl::unit_part_bytes = per_part * kRecord;
    int32_t unit = -1, error = 1;
    kl::create_unit(name.c_str(), unit, kRecord, error);
    EXPECT_EQ(error, 0);
    for (int64_t i = 1; i <= n; ++i) {
      const Record r = record_for(i);
      kl::write_unit_record(unit, &r, error);
      EXPECT_EQ(error, 0) << "record " << i;
    }
    return unit;
  }

  kltest::TempDir dir_;
  int64_t kept_part_bytes_ = 0;
};

TEST_F(Units, RecordsContinueInPartFilesAndReadBackAcrossParts) {
  const std::string name = dir_.file("WORK.DAT");
  const int32_t unit = create_records(name, 3, 8);
  EXPECT_EQ(fs::file_size(name), 3 * kRecord);
  EXPECT_EQ(fs::file_size(name + ".1"), 3 * kRecord);
  EXPECT_EQ(fs::file_size(name + ".2"), 2 * kRecord);
  EXPECT_FALSE(fs::exists(name + ".3"));

  // Back to record 1, then a sequential pass: each part must be entered at
  // its start although its descriptor was left at its end by the writes.
  int32_t error = 1;
  kl::seek_unit_record(unit, 1, error);
  ASSERT_EQ(error, 0);
  for (int64_t i = 1; i <= 8; ++i) {
    Record r{};
    kl::read_unit_record(unit, &r, error);
    ASSERT_EQ(error, 0) << "record " << i;
    EXPECT_EQ(r.number, i);
    EXPECT_EQ(r.check, record_for(i).check);
  }
  Record r{};
  kl::read_unit_record(unit, &r, error);
  EXPECT_EQ(error, -1);  // nothing left: a short read of 0 bytes

  // Random access, and a step back across a part boundary.
  kl::seek_unit_record(unit, 5, error);
  ASSERT_EQ(error, 0);
  kl::read_unit_record(unit, &r, error);
  EXPECT_EQ(r.number, 5);
  kl::seek_unit_record(unit, 4, error);
  kl::read_unit_record(unit, &r, error);
  EXPECT_EQ(r.number, 4);
  kl::skip_unit_records(unit, -3, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(kl::unit_table[unit].position, 2);
  kl::read_unit_record(unit, &r, error);
  EXPECT_EQ(r.number, 2);

  // Overwrite record 4 (first of part 1) in place and read it back.
  kl::seek_unit_record(unit, 4, error);
  const Record changed{44, 0};
  kl::write_unit_record(unit, &changed, error);
  ASSERT_EQ(error, 0);
  kl::seek_unit_record(unit, 4, error);
  kl::read_unit_record(unit, &r, error);
  EXPECT_EQ(r.number, 44);
  EXPECT_EQ(fs::file_size(name + ".1"), 3 * kRecord);
}

TEST_F(Units, ReadOnlyUnitMeetsTheEndOfAFullLastPartOnTheNextRead) {
  const std::string name = dir_.file("FULL.DAT");
  int32_t unit = create_records(name, 3, 6);
  int32_t error = 1;
  kl::close_unit(unit, error);
  ASSERT_EQ(error, 0);
  // The writer opened part 2 on stepping past record 6; without it the
  // reader finds no part after the sixth record.
  ASSERT_TRUE(fs::remove(name + ".2"));

  kl::open_unit_read(name.c_str(), unit, kRecord, error);
  ASSERT_EQ(error, 0);
  Record r{};
  for (int64_t i = 1; i <= 6; ++i) {
    kl::read_unit_record(unit, &r, error);
    EXPECT_EQ(error, 0) << "record " << i;  // record 6 itself was read whole
    EXPECT_EQ(r.number, i);
  }
  kl::read_unit_record(unit, &r, error);
  EXPECT_EQ(error, 1);  // part file 2 does not exist
}

TEST_F(Units, MultiRecordTransferAdvancesByOne) {
  const std::string name = dir_.file("MULTI.DAT");
  int32_t unit = create_records(name, 100, 0);
  std::vector<Record> block;
  for (int64_t i = 1; i <= 4; ++i) block.push_back(record_for(i));
  int32_t error = 1;
  kl::write_unit_records(unit, block.data(), 4, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(kl::unit_table[unit].position, 2);
  EXPECT_EQ(kl::unit_table[unit].record_length, kRecord);
  std::vector<Record> back(4);
  kl::seek_unit_record(unit, 1, error);
  kl::read_unit_records(unit, back.data(), 4, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(back[3].number, 4);
}

TEST_F(Units, PartsPastTheLastAllowedAreRefused) {
  const std::string name = dir_.file("MANY.DAT");
  const int32_t unit = create_records(name, 1, 0);
  int32_t error = 0;
  kl::seek_unit_record(unit, kl::kMaxParts + 1, error);
  EXPECT_EQ(error, 1);
  kl::seek_unit_record(unit, kl::kMaxParts, error);
  ASSERT_EQ(error, 0);
  const Record r = record_for(kl::kMaxParts);
  kl::write_unit_record(unit, &r, error);
  EXPECT_EQ(error, 0);  // the last record allowed is written
  kl::write_unit_record(unit, &r, error);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(fs::exists(name + "." + std::to_string(kl::kMaxParts - 1)));
  EXPECT_FALSE(fs::exists(name + "." + std::to_string(kl::kMaxParts)));
}

TEST_F(Units, CloseReleasesPartsOpenedOutOfOrder) {
  const int before = open_descriptor_count();
  const std::string name = dir_.file("GAPS.DAT");
  const int32_t unit = create_records(name, 2, 0);
  int32_t error = 1;
  kl::seek_unit_record(unit, 7, error);  // part 3; parts 1 and 2 untouched
  ASSERT_EQ(error, 0);
  EXPECT_EQ(open_descriptor_count(), before + 2);
  kl::close_unit(unit, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(kl::unit_table[unit].kind, kl::UNIT_FREE);
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(Units, TwentyFirstOpenFailsWithoutLeakingADescriptor) {
  const std::string name = dir_.file("ANY.TXT");
  write_file(name, "x");
  std::vector<int32_t> units;
  for (int i = 0; i < kl::kUnitCount; ++i) {
    int32_t unit = -1, error = 1;
    kl::open_unit_read_bytes(name.c_str(), unit, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(unit, i);  // the lowest free unit
    units.push_back(unit);
  }
  const int before = open_descriptor_count();
  int32_t unit = -7, error = 0;
  kl::open_unit_read_bytes(name.c_str(), unit, error);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(unit, -7);
  EXPECT_EQ(open_descriptor_count(), before);

  kl::close_unit(units[5], error);
  kl::open_unit_read_bytes(name.c_str(), unit, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(unit, 5);
}

TEST_F(Units, OpeningAMissingFileFailsAndRecordsNothing) {
  int32_t unit = -1, error = 0;
  kl::open_unit_read(dir_.file("NONE.DAT").c_str(), unit, kRecord, error);
  EXPECT_EQ(error, 1);
  for (const kl::Unit& u : kl::unit_table) EXPECT_EQ(u.kind, kl::UNIT_FREE);
}

TEST_F(Units, ShortStreamReadsReportTheBytesRead) {
  const std::string name = dir_.file("FIVE.BIN");
  write_file(name, "abcde");
  int32_t unit = -1, error = 1;
  kl::open_unit_read_words(name.c_str(), unit, error);
  ASSERT_EQ(error, 0);
  char buffer[8] = {};
  kl::read_unit_words(unit, buffer, 2, error);
  EXPECT_EQ(error, 0);
  kl::read_unit_words(unit, buffer, 2, error);
  EXPECT_EQ(error, -2);  // one byte read
  EXPECT_EQ(buffer[0], 'e');
  kl::read_unit_words(unit, buffer, 2, error);
  EXPECT_EQ(error, -1);  // none

  int32_t bytes_unit = -1;
  kl::open_unit_read_bytes(name.c_str(), bytes_unit, error);
  kl::read_unit_bytes(bytes_unit, buffer, 3, error);
  EXPECT_EQ(error, 0);
  kl::read_unit_bytes(bytes_unit, buffer, 3, error);
  EXPECT_EQ(error, -2);
  kl::read_unit_bytes(bytes_unit, buffer, 3, error);
  EXPECT_EQ(error, 1);
  kl::seek_unit_byte(bytes_unit, 1, error);
  kl::read_unit_bytes(bytes_unit, buffer, 2, error);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  kl::rewind_unit(bytes_unit, error);
  kl::read_unit_bytes(bytes_unit, buffer, 1, error);
  EXPECT_EQ(buffer[0], 'a');
}

TEST_F(Units, StreamWritesAppendAtTheEnd) {
  const std::string name = dir_.file("OUT.BIN");
  int32_t unit = -1, error = 1;
  kl::create_unit_words(name.c_str(), unit, error);
  ASSERT_EQ(error, 0);
  kl::write_unit_words(unit, "abcd", 2, error);
  EXPECT_EQ(error, 0);
  kl::close_unit(unit, error);
  kl::open_unit_update_words(name.c_str(), unit, error);
  ASSERT_EQ(error, 0);
  kl::seek_unit_end(unit);
  kl::write_unit_words(unit, "ef", 1, error);
  kl::close_unit(unit, error);
  std::ifstream in(name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");

  kl::open_unit_read_bytes(name.c_str(), unit, error);
  kl::write_unit_bytes(unit, "zz", 2, error);
  EXPECT_EQ(error, 1);  // opened read-only
}

// The unit skips a seek to where its descriptor already stands, so every
// kind of transfer and seek must leave the next one at the right place:
// records read back in any order, across a failed read past the end, after
// byte transfers and a seek to the end, and in the next part file.
TEST_F(Units, TransfersLandWhereTheirPositionSaysWhateverCameBefore) {
  const std::string name = dir_.file("MIXED.DAT");
  int32_t unit = create_records(name, 4, 6);
  int32_t error = 1;
  Record back{};
  const auto read_record = [&](int64_t n) {
    kl::seek_unit_record(unit, n, error);
    ASSERT_EQ(error, 0) << "seek to record " << n;
    kl::read_unit_record(unit, &back, error);
    ASSERT_EQ(error, 0) << "record " << n;
    EXPECT_EQ(back.number, n);
    EXPECT_EQ(back.check, record_for(n).check);
  };
  for (const int64_t n : {1, 2, 3, 2, 2, 6, 5, 4, 1}) read_record(n);
  // Sequential reads after a seek follow on without one.
  kl::seek_unit_record(unit, 3, error);
  for (int64_t n = 3; n <= 6; ++n) {
    kl::read_unit_record(unit, &back, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(back.number, n);
  }
  // A read past the end fails short; the next seek must still land.
  kl::read_unit_record(unit, &back, error);
  EXPECT_NE(error, 0);
  read_record(5);
  // Byte transfers move the offset the records rely on (byte offsets count
  // in the current part file).
  read_record(1);
  kl::seek_unit_byte(unit, 0, error);
  ASSERT_EQ(error, 0);
  int64_t first_word = 0;
  kl::read_unit_bytes(unit, &first_word, 8, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(first_word, 1);
  read_record(1);
  kl::seek_unit_record(unit, 2, error);
  const Record written = {42, 43};
  kl::write_unit_record(unit, &written, error);
  ASSERT_EQ(error, 0);
  kl::seek_unit_record(unit, 2, error);
  kl::read_unit_record(unit, &back, error);
  EXPECT_EQ(back.number, 42);
  kl::seek_unit_end(unit);
  kl::seek_unit_record(unit, 3, error);
  kl::read_unit_record(unit, &back, error);
  EXPECT_EQ(back.number, 3);
  kl::seek_unit_byte(unit, -1, error);
  EXPECT_EQ(error, 1);
  read_record(4);
  // A write of data and zeros after a seek back, then a word read there.
  kl::seek_unit_record(unit, 3, error);
  const int64_t head = 77;
  kl::write_unit_record_zero_tail(unit, &head, 8, error);
  ASSERT_EQ(error, 0);
  kl::seek_unit_record(unit, 3, error);
  int64_t words[2] = {-1, -1};
  kl::read_unit_words(unit, words, 8, error);  // counts two-byte words
  ASSERT_EQ(error, 0);
  EXPECT_EQ(words[0], 77);
  EXPECT_EQ(words[1], 0);
  read_record(4);
}

// A file written over in place keeps its old bytes only until they are
// written over, and the cut ends it where the writing stopped, part files
// included: afterwards it holds exactly what a file created anew would.
TEST_F(Units, FileWrittenOverAndCutHoldsExactlyWhatWasWritten) {
  const struct {
    const char* name;
    int64_t old_records;  // 0: no file before
    int64_t new_records;
  } cases[] = {
      {"fewer records than before, into the second part", 8, 4},
      {"fewer records, ending at a part boundary", 8, 3},
      {"as many records as before", 5, 5},
      {"more records than before", 2, 7},
      {"no file before", 0, 4},
      {"nothing written", 5, 0},
  };
  constexpr int64_t kPerPart = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir_.file("OVER.DAT");
    for (const char* suffix : {"", ".1", ".2", ".3"}) fs::remove(name + suffix);
    int32_t unit = -1, error = 1;
    if (c.old_records > 0) {
      unit = create_records(name, kPerPart, c.old_records);
      kl::close_unit(unit, error);
    }
    kl::unit_part_bytes = kPerPart * kRecord;
    kl::open_unit_overwrite(name.c_str(), unit, kRecord, error);
    ASSERT_EQ(error, 0);
    for (int64_t i = 1; i <= c.new_records; ++i) {
      const Record r{-i, i};
      kl::write_unit_record(unit, &r, error);
      ASSERT_EQ(error, 0) << "record " << i;
    }
    kl::cut_unit_at_position(unit, error);
    EXPECT_EQ(error, 0);
    kl::close_unit(unit, error);
    // Parts past the last one written keep what they held, as they would
    // after a file created anew: nothing opens them.
    const int64_t parts_written = c.new_records == 0 ? 1 : (c.new_records - 1) / kPerPart + 1;
    for (int64_t part = 0; part < parts_written; ++part) {
      const std::string file = part == 0 ? name : name + "." + std::to_string(part);
      const int64_t records = std::min(kPerPart, c.new_records - part * kPerPart);
      EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(records * kRecord)) << "part " << part;
    }
    kl::open_unit_read(name.c_str(), unit, kRecord, error);
    ASSERT_EQ(error, 0);
    for (int64_t i = 1; i <= c.new_records; ++i) {
      Record r{};
      kl::read_unit_record(unit, &r, error);
      ASSERT_EQ(error, 0) << "record " << i;
      EXPECT_EQ(r.number, -i);
    }
    kl::close_unit(unit, error);
  }
}

TEST_F(Units, RemoveFilePartsStopsAtTheFirstMissingPart) {
  const std::string name = dir_.file("BIG.DAT");
  for (const char* suffix : {"", ".1", ".2", ".4"}) write_file(name + suffix, "x");
  EXPECT_NE(kl::remove_file_parts(name.c_str()), 0);
  EXPECT_FALSE(fs::exists(name));
  EXPECT_FALSE(fs::exists(name + ".1"));
  EXPECT_FALSE(fs::exists(name + ".2"));
  EXPECT_TRUE(fs::exists(name + ".4"));

  const std::string single = dir_.file("ONE.DAT");
  write_file(single, "x");
  EXPECT_NE(kl::remove_file_parts(single.c_str()), 0);  // stops at the missing part 1
  EXPECT_FALSE(fs::exists(single));
}

TEST_F(Units, RenameAndCloseAll) {
  const std::string name = dir_.file("OLD.DAT");
  write_file(name, "x");
  EXPECT_EQ(kl::rename_file(name.c_str(), dir_.file("NEW.DAT").c_str()), 0);
  EXPECT_TRUE(fs::exists(dir_.file("NEW.DAT")));
  EXPECT_NE(kl::rename_file(name.c_str(), dir_.file("X.DAT").c_str()), 0);

  const int before = open_descriptor_count();
  int32_t unit = -1, error = 1;
  kl::open_unit_read_bytes(dir_.file("NEW.DAT").c_str(), unit, error);
  kl::open_unit_read_bytes(dir_.file("NEW.DAT").c_str(), unit, error);
  kl::close_all_units(error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(open_descriptor_count(), before);
  for (const kl::Unit& u : kl::unit_table) EXPECT_EQ(u.kind, kl::UNIT_FREE);
}

}  // namespace
