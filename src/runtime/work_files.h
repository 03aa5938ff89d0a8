// Work files: binary files of 8-byte items read and written through one
// buffered record of 8192 words, and a second such file, the scratch file.
// Both are instances of one buffered record type; they differ only in the
// messages they report and in the status of a failed open for reading.
#ifndef KLSOL_RUNTIME_WORK_FILES_H
#define KLSOL_RUNTIME_WORK_FILES_H

#include <cstdint>
#include <string>

#include "runtime/content_digest.h"

namespace kl {

// One record of a work file: 8192 words, 32768 bytes, 4096 items. The word
// count is even, so an item never straddles two records.
inline constexpr int32_t kWorkRecordWords = 8192;
inline constexpr int64_t kWorkRecordBytes = 4 * kWorkRecordWords;
inline constexpr int32_t kWorkRecordItems = kWorkRecordWords / 2;

enum WorkFileMode : int32_t {
  WORK_READ = 1,    // existing file, read only
  WORK_WRITE = 2,   // created, or written over and cut at the close
  // Existing file read and rewritten in place (created when missing); a file
  // that ends inside a record grows to whole records, zero-filled.
  WORK_UPDATE = 3,
};

// Values of the error cell of open_work_file / open_scratch_file.
enum WorkOpenError : int32_t {
  WORK_OPEN_OK = 0,
  WORK_OPEN_READ_FAILED = 1,   // mode 1: the file cannot be opened
  WORK_OPEN_WRITE_FAILED = 2,  // modes 2 and 3 cannot open or create; or a bad mode or no name
};

// An item: 8 bytes, two consecutive words of the record (little endian on
// disk, as the host stores them). It holds one double, two ints or 8
// characters.
struct WorkItem {
  int32_t words[2] = {0, 0};
};
WorkItem item_from_double(double x);
WorkItem item_from_words(int32_t first, int32_t second);
double item_double(const WorkItem& item);

// The messages and the one status that set the two files apart.
struct WorkFileReports {
  int32_t read_open_status;  // status_code after a failed open for reading (0: left alone)
  int32_t write_failed;      // insert: the unit layer's error code
  int32_t read_failed;       // insert: the unit layer's error code
  int32_t step_back_failed;  // insert: the unit layer's error code
  int32_t close_failed;      // insert: the unit number
  bool close_reports_code;   // the close message also takes the close's error code
};

// A buffered work file. Closed: unit -1, both switches off.
struct WorkFileBuffer {
  int32_t unit = -1;
  // One record of the file; words [0, valid_words) came from the file when
  // the record was read, the rest is zero (or what puts stored there).
  int32_t words[kWorkRecordWords] = {};
  // Words [zero_from, kWorkRecordWords) of the buffer are zero: nothing has
  // been stored there since the buffer was made.
  int32_t zero_from = 0;
  // Index (from 0) of the next word to use; even, 0 to kWorkRecordWords.
  int32_t position = 0;
  // Error cell of the last record read: 0, 1 for a failed read, -(k + 1) for
  // a short read of k bytes (-1 at the end of the file, and in update mode
  // for any short read: the file ends inside the record).
  int32_t read_error = 0;
  // Words of the buffer that the last record read delivered.
  int32_t valid_words = 0;
  // The end of the file met by the last record read has been reported (it
  // is reported once, at the first item asked for past it).
  bool end_reported = false;
  bool reading = false;  // modes 1 and 3
  bool writing = false;  // modes 2 and 3
  // Mode 2 writes over an existing file: it ends where the writing stopped.
  bool cut_at_close = false;
  // Name the unit was opened under: a unit closed behind this file's back
  // (and perhaps reused for another file) is not taken for this one.
  std::string name;
  // The fingerprint of the bytes written, taken as they go out, and whether
  // they are the file's whole content: mode 2 writes the file from its
  // first record, one record after the other, and cuts it where the
  // writing stopped. A file that reaches past its first part is not taken:
  // a part file an earlier, longer file left would follow it.
  ContentDigest written;
  bool written_whole = false;
  const WorkFileReports* reports = nullptr;
};
extern WorkFileBuffer work_file_buffer;
extern WorkFileBuffer scratch_file_buffer;

// File name of the current problem: its stem, ".", and the extension of the
// file-name table by its slot number (a third character that is blank is
// dropped: "lp " gives ".lp"). Case is kept as given. The problem name is
// not changed. An unknown slot gives "".
std::string make_work_file_name(int extension_slot);
// The same with an extension of up to three characters given by the caller
// (for extensions outside the table, such as "so0").
std::string make_work_file_name(const char* extension);

// The routines over either file. Failures are reported here (messages,
// status_code STATUS_FILE_ERROR for transfer failures); the caller only ends
// its operation.

// Opens name in mode (WorkFileMode); error receives a WorkOpenError. A file
// still open in this buffer is closed first (written out as by
// close_buffered_file). Modes 1 and 3 read the first record.
void open_buffered_file(WorkFileBuffer& file, const char* name, int32_t mode, int32_t& error);
// The next item; read_error := the error cell of the record it came from
// (nonzero: the item is not data of the file). An item past the end of the
// file is reported once per record; a closed file gives read error 1.
void get_buffered_item(WorkFileBuffer& file, WorkItem& item, int32_t& read_error);
// Stores the item at the position; ignored while the file is not open for writing.
void put_buffered_item(WorkFileBuffer& file, const WorkItem& item);
// put_buffered_item for each of the n items in turn, a record's worth at a time.
void put_buffered_items(WorkFileBuffer& file, const WorkItem* items, int32_t n);
// Moves n items forward; in update mode the skipped items keep their stored bytes.
void skip_buffered_items(WorkFileBuffer& file, int64_t n);
// put_buffered_item n times with a zero item.
void pad_buffered_file(WorkFileBuffer& file, int64_t n);
// Writes the record in hand (whole) when writing and the position is above
// 0, then closes the unit. Closing a closed file does nothing.
void close_buffered_file(WorkFileBuffer& file);

void put_buffered_double(WorkFileBuffer& file, double x);
void put_buffered_words(WorkFileBuffer& file, int32_t first, int32_t second);
void get_buffered_double(WorkFileBuffer& file, double& x, int32_t& read_error);
void get_buffered_words(WorkFileBuffer& file, int32_t& first, int32_t& second, int32_t& read_error);

// The work file.
void open_work_file(const char* name, int32_t mode, int32_t& error);
// What open_work_file reports for a file that cannot be opened for
// reading, for a file the caller refuses to read; a file still open in the
// buffer is closed first.
void refuse_work_file(const char* name, int32_t& error);
void get_work_item(WorkItem& item, int32_t& read_error);
void put_work_item(const WorkItem& item);
void put_work_items(const WorkItem* items, int32_t n);
void skip_work_items(int64_t n);
void pad_work_file(int64_t n);
void close_work_file();

// The fingerprint (ContentDigest) of the file that the last close of the
// work or scratch file wrote whole in mode 2, when it was `name` and no file
// has been opened in either since; 0 otherwise. Taken once: the record is
// cleared.
uint64_t take_written_digest(const std::string& name);

// Bytes of the file open in the buffer, its part files included; -1 when
// none is open. A reader bounds the counts it reads by this before it
// allocates or loops by them.
int64_t buffered_file_bytes(const WorkFileBuffer& file);
int64_t work_file_bytes();

// The scratch file (a failed open for reading also sets status_code
// STATUS_REPORTED).
void open_scratch_file(const char* name, int32_t mode, int32_t& error);
void put_scratch_pair(int32_t first, int32_t second);
void pad_scratch_file(int64_t n);
void close_scratch_file();

}  // namespace kl

#endif
