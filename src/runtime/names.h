// Name hashing: the table through which a problem-file reader adds and
// finds row and column names, listed names and integer keys while it reads.
//
// The table (name_hash) has entries 1..size, each a pair (next, value):
// value is the number a key stands for (0: entry free), next the following
// entry of the same chain (0: end). A key's home entry comes from its hash;
// a taken home entry sends the key to the lowest free entry, linked at the
// end of the home entry's chain (coalesced chaining).
//
// Keys are compared against their stores by value v:
// - row and column names: name_table (ARR_NAME_TABLE), the name of position
//   v; a value below the problem's first column is a row, any other a column;
// - listed names: the name list, slot v (written by the caller before the add);
// - integer keys: the key list, entry v.
// The table and the two lists are the reader's own (a NameHash it makes for
// its read), never a numbered array of the problem, so freeing the factor
// or the solver work arrays cannot release them, and nothing of one read is
// left for the next.
//
// A reader: makes a NameHash, allocate with the entries it needs, adds and
// finds (testing status_code after every add); the storage goes with the
// object.
#ifndef KLSOL_RUNTIME_NAMES_H
#define KLSOL_RUNTIME_NAMES_H

#include <cstdint>
#include <string>

namespace kl {

// Entries of the problem's name table (nseq + NCXTRA + 4 after a load, set
// by the loaders and kept with the problem); a reader sizes its table from
// it and from its own counts.
extern int32_t name_hash_size;
// 1 (the start-up value): adding a row or column name also writes the name
// into name_table at the value it receives. Readers that only look names up
// set it to 0 for their read.
extern int32_t store_new_names;
// The problem's first column position (store.first_col), installed by the
// problem store when the program starts, so that the runtime reads the word
// without calling above itself; 1 until then.
extern const int32_t* name_table_first_column;

// The internal form of a name: its characters up to the NUL (or the first
// length of a fixed field without one), blank padded to length; nothing
// after the NUL is read.
void build_name_key(const char* name, char* key, int32_t length);
// -1 when n >= 1 and the first n characters are equal, else 0.
int32_t compare_chars(const char* a, const char* b, int32_t n);

// One read's name hash, with its name list and key list.
class NameHash {
 public:
  NameHash() = default;
  ~NameHash();
  NameHash(const NameHash&) = delete;
  NameHash& operator=(const NameHash&) = delete;

  // An empty table of the given entries (replacing one allocated before);
  // false when the memory cannot be had or the count is not positive.
  bool allocate(int32_t entries);
  // Empties the table: every entry free, values handed out from 1 again.
  void reset_name_hash();

  // Results: the value of the name; a new value when absent (the
  // find_or_add routines) or 0 (the find routines). A full table makes an
  // add report MSG_NAME_HASH_FULL and STATUS_HASH_FULL and return 0: every
  // caller tests status_code after each add. All return 0 while no table is
  // allocated.
  int32_t find_or_add_row_name(const char* name);
  int32_t find_row_name(const char* name);
  int32_t find_or_add_column_name(const char* name);
  int32_t find_column_name(const char* name);
  // The name is in practice listed_name_slot(v) of the value v about to be
  // handed out, filled by the caller.
  int32_t find_or_add_listed_name(const char* name);
  int32_t find_listed_name(const char* name);
  int32_t find_hash_key(int32_t key);

  // The name list: count slots of 8 x name_words characters each, blank
  // padded (replacing the list before). false when the memory cannot be had.
  bool allocate_name_list(int32_t count);
  // Slot v (1-based) of the name list; null outside 1..count.
  char* listed_name_slot(int32_t v) const;

  // The key list: count integer keys; entry v holds the key of value v.
  bool allocate_key_list(int32_t count);
  // Key of value v; 0 outside the list.
  int32_t listed_key(int32_t v) const;

  // The numbers behind the routines, for the readers' diagnostics and tests.
  int32_t next_free_entry() const { return next_free_entry_; }
  int32_t next_value() const { return next_value_; }
  // Home entry of a row or column name, of a listed name, of an integer key.
  int32_t row_column_home_entry(const char* name);
  int32_t listed_name_home_entry(const char* name);
  int32_t key_home_entry(int32_t key) const;

 private:
  struct Entry {
    int32_t next;
    int32_t value;
  };
  enum class KeyKind { kRow, kColumn, kListed, kInteger };

  Entry& entry(int32_t e) { return static_cast<Entry*>(table_)[e - 1]; }
  int32_t size() const { return entries_; }
  int32_t home_of(int32_t h) const;
  void make_key(const char* name);
  bool key_matches(KeyKind kind, int32_t v, int32_t integer_key) const;
  void store_key(KeyKind kind, int32_t v, int32_t integer_key);
  void advance_next_free_entry();
  void report_table_full();
  int32_t find_key(KeyKind kind, int32_t home, int32_t integer_key, bool add);
  int32_t find_name(KeyKind kind, const char* name, bool add);

  void* table_ = nullptr;
  int32_t entries_ = 0;
  // Every entry below it is taken and it is itself free, or it exceeds the
  // size when every entry is taken.
  int32_t next_free_entry_ = 1;
  // The value the next new key receives.
  int32_t next_value_ = 1;
  void* name_list_ = nullptr;
  int32_t name_list_count_ = 0;
  int32_t name_list_slot_bytes_ = 0;
  void* key_list_ = nullptr;
  int32_t key_list_count_ = 0;
  // The key in its internal form: 8 x name_words characters, blank padded.
  std::string key_;
};

}  // namespace kl

#endif
