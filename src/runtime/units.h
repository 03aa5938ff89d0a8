// The unit file layer: a table of 20 units over low-level descriptors. A
// file of fixed-length records continues in part files NAME.1, NAME.2, ...
// when it grows past the largest size one part may hold.
#ifndef KLSOL_RUNTIME_UNITS_H
#define KLSOL_RUNTIME_UNITS_H

#include <cstdint>
#include <string>

namespace kl {

inline constexpr int kUnitCount = 20;
inline constexpr int kMaxParts = 50;  // part 0 (the file itself) to 49

enum UnitKind : int32_t {
  UNIT_FREE = 0,
  UNIT_WORDS = 2,    // stream, counts in 2-byte words
  UNIT_RECORDS = 3,  // fixed-length records
  UNIT_BYTES = 4,    // byte stream
};

struct Unit {
  int32_t kind = UNIT_FREE;
  int32_t open_flags = 0;
  int64_t record_length = 0;
  int64_t records_per_part = 0;
  int64_t bytes_per_part = 0;
  int32_t descriptor = -1;  // of the current part file
  // Where the current descriptor's file offset stands, in bytes; -1 when
  // unknown. Records are mostly read and written one after another, and a
  // seek to where the offset already stands is a system call for nothing.
  int64_t descriptor_offset = -1;
  // A seek to a record asked for and not yet made, in bytes; -1 when none.
  // A record transfer reads or writes there in one system call instead of
  // a seek and a transfer; a byte or word transfer makes the seek first.
  int64_t pending_offset = -1;
  int32_t parts[kMaxParts] = {};  // descriptors + 1 (0: not open)
  int64_t last_record = 0;  // last record of the current part file
  std::string name;
  int64_t position = 1;  // next record to read or write, from 1
};
extern Unit unit_table[kUnitCount];

// Largest part: 2^31 - 1 bytes. Tests lower it to exercise part files.
extern int64_t unit_part_bytes;

// Error cells: 0 success, 1 failure, negative for short transfers as noted.
void open_unit_read(const char* name, int32_t& unit, int64_t length, int32_t& error);
void open_unit_update(const char* name, int32_t& unit, int64_t length, int32_t& error);
void create_unit(const char* name, int32_t& unit, int64_t length, int32_t& error);
// As create_unit, but an existing file keeps its contents until they are
// written over: the file is replaced in place and cut_unit_at_position ends
// it where the writing stopped. Truncating a file to nothing and writing it
// anew costs the file system more than writing over it: it frees every
// block and takes new ones, and some flush the rewritten file at its close.
void open_unit_overwrite(const char* name, int32_t& unit, int64_t length, int32_t& error);
// A record file that belongs to this unit alone: created (or emptied) under
// name when no open unit, of this process or another, holds that name, else
// under name followed by "-<process id>-<k>". The unit holds its file by an
// exclusive lock until it is closed, so that a search's node and cut files
// are never emptied, written or read by another search on a problem of the
// same name. taken receives the name used.
void create_private_unit(const char* name, int32_t& unit, int64_t length, std::string& taken, int32_t& error);
// The same for a byte-stream file (a scratch file written and read back in
// one call).
void create_private_unit_bytes(const char* name, int32_t& unit, std::string& taken, int32_t& error);
// Opens such a file again for update; error 1 when another unit holds it.
void open_private_unit_update(const char* name, int32_t& unit, int64_t length, int32_t& error);
void open_unit_read_words(const char* name, int32_t& unit, int32_t& error);
void open_unit_update_words(const char* name, int32_t& unit, int32_t& error);
void create_unit_words(const char* name, int32_t& unit, int32_t& error);
void open_unit_read_bytes(const char* name, int32_t& unit, int32_t& error);
void create_unit_bytes(const char* name, int32_t& unit, int32_t& error);

// Record transfers (kind 3). A short transfer of k bytes gives -(k + 1).
void read_unit_record(int32_t unit, void* buffer, int32_t& error);
void write_unit_record(int32_t unit, const void* buffer, int32_t& error);
// As write_unit_record, for a record whose bytes from data_bytes on are
// zero: those are written without reading the buffer there.
void write_unit_record_zero_tail(int32_t unit, const void* buffer, int64_t data_bytes, int32_t& error);
void read_unit_records(int32_t unit, void* buffer, int32_t count, int32_t& error);
void write_unit_records(int32_t unit, const void* buffer, int32_t count, int32_t& error);
void seek_unit_record(int32_t unit, int64_t record, int32_t& error);
void skip_unit_records(int32_t unit, int64_t n, int32_t& error);
// Ends the file of a record unit at its position: of the file and its
// continuations NAME.1, NAME.2, ..., the one the position lies in ends
// before that record, and every earlier one that is open stays full.
// Error 1 when a file could not be cut.
void cut_unit_at_position(int32_t unit, int32_t& error);
void set_unit_record_length(int32_t unit, int64_t length);

// Stream transfers.
void read_unit_words(int32_t unit, void* buffer, int64_t n, int32_t& error);   // short: -(k + 1)
void write_unit_words(int32_t unit, const void* buffer, int64_t n, int32_t& error);
void read_unit_bytes(int32_t unit, void* buffer, int64_t n, int32_t& error);   // short: -k
void write_unit_bytes(int32_t unit, const void* buffer, int64_t n, int32_t& error);
void rewind_unit(int32_t unit, int32_t& error);
void seek_unit_byte(int32_t unit, int64_t offset, int32_t& error);
void seek_unit_end(int32_t unit);

void close_unit(int32_t unit, int32_t& error);
void close_all_units(int32_t& error);
// After a file error, before it is reported: every unit closed and the
// interrupt flag cleared.
void flush_message_output();
int32_t remove_file_parts(const char* name);
int32_t rename_file(const char* old_name, const char* new_name);

// Start-up: all units free (nothing is closed).
void reset_unit_table();

}  // namespace kl

#endif
