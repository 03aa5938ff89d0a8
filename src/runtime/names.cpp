// Name hashing with coalesced chaining over one reader's table.
#include "runtime/names.h"

#include <cstring>
#include <string>

#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/state_registry.h"

namespace kl {

// Finds or adds a name or integer key by hashing it to a home entry and following a chain, giving
// each new key the next consecutive number. The name lookups pass through find_name, which pads
// the text into key_, picks the hash for the kind and hands the home entry to find_key; integer
// keys go there directly. The entries hold no key text, so each match goes back to the store that
// holds the key. A table must be allocated before any add, and a name or key list before values
// are matched against it. Name width follows the shared name_words, and a full table is reported
// through the shared status_code.
int32_t name_hash_size = 0;
int32_t store_new_names = 1;
const int32_t* name_table_first_column = nullptr;

namespace {

int32_t key_length() { return 8 * (name_words > 0 ? name_words : 1); }

// h := 10 h + d in 32-bit two's complement, wrapping.
uint32_t shift_in(uint32_t h, int32_t d) { return h * 10u + static_cast<uint32_t>(d); }

// The signed cast gives bytes above 127 the same negative digit whether plain char is signed or
// not. A blank counts as -16, so padding affects the hash.
int32_t char_digit(char c) { return static_cast<int32_t>(static_cast<signed char>(c)) - '0'; }

// The V of default names adds nothing, so VVVVVV12 hashes to 12.
int32_t row_column_hash(const std::string& key) {
  const std::size_t words = key.size() / 8;
  uint32_t h = 0;
  // Characters in the same column of every word are summed before the shift. With one word, "R1"
  // gives 34, then 341, and six blanks of -16 bring it to 339222224.
  for (std::size_t j = 0; j < 8; ++j) {
    int32_t column_sum = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const char c = key[w * 8 + j];
      if (c != 'V') column_sum += char_digit(c);
    }
    h = shift_in(h, column_sum);
  }
  return static_cast<int32_t>(h);
}

// Here V counts as 38 and the words follow one another, so a name can have a different home entry
// than under row_column_hash.
int32_t listed_name_hash(const std::string& key) {
  uint32_t h = 0;
  for (char c : key) h = shift_in(h, char_digit(c));
  return static_cast<int32_t>(h);
}

int32_t key_hash(int32_t key) {
  const uint32_t bits = static_cast<uint32_t>(key);
  // Folding the halves and keeping 16 signed bits can turn a positive key negative: 40000 becomes
  // -25536. home_of takes the magnitude, so that is harmless.
  return static_cast<int16_t>(static_cast<uint16_t>((bits & 0xffffu) + (bits >> 16)));
}

// Name slot v of name_table, or null beyond its block.
const char* name_table_slot(int32_t v) {
  const char* block = name_array(ARR_NAME_TABLE);
  const int64_t slot_bytes = key_length();
  if (block == nullptr || v < 1 || v * slot_bytes > block_words(block) * 4) return nullptr;
  return block + (v - 1) * slot_bytes;
}

// A block of the reader's own, replacing the one it held.
bool allocate_store(void*& block, int32_t& count, int32_t new_count, int64_t words) {
  free_array(0, block);
  // Zeroed before the allocation, so after a failure the count-based bounds checks reject every
  // index.
  count = 0;
  if (new_count <= 0 || allocate_array(0, block, words) != 0) return false;
  count = new_count;
  return true;
}

}  // namespace

NameHash::~NameHash() {
  free_array(0, table_);
  free_array(0, name_list_);
  free_array(0, key_list_);
}

bool NameHash::allocate(int32_t entries) {
  if (!allocate_store(table_, entries_, entries, words_for_ints(2 * int64_t{entries}))) return false;
  reset_name_hash();
  return true;
}

void NameHash::reset_name_hash() {
  next_free_entry_ = 1;
  next_value_ = 1;
  // Cleared here so that a reset table always behaves as an empty one.
  if (table_ != nullptr) std::memset(table_, 0, sizeof(Entry) * static_cast<std::size_t>(entries_));
}

// (|h| mod size) + 1, with |h| taken unsigned so that h = -2^31 has one;
// 0 while there is no table.
int32_t NameHash::home_of(int32_t h) const {
  if (size() == 0) return 0;
  const uint32_t magnitude = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
  return static_cast<int32_t>(magnitude % static_cast<uint32_t>(size())) + 1;
}

void NameHash::make_key(const char* name) {
  key_.resize(static_cast<std::size_t>(key_length()));
  build_name_key(name, key_.data(), key_length());
}

bool NameHash::key_matches(KeyKind kind, int32_t v, int32_t integer_key) const {
  const int32_t first_col = name_table_first_column != nullptr ? *name_table_first_column : 1;
  // Rows and columns share the chains, so a row and a column may bear the same name. With first
  // column 101, value 100 is a row and 101 a column.
  if (kind == KeyKind::kRow && v >= first_col) return false;
  if (kind == KeyKind::kColumn && v < first_col) return false;
  switch (kind) {
    case KeyKind::kInteger:
      return v <= key_list_count_ && listed_key(v) == integer_key;
    case KeyKind::kListed: {
      // The list keeps the slot width it was allocated with. If name_words has changed since,
      // nothing matches, because comparing at the new width could run past a slot.
      const char* slot = listed_name_slot(v);
      return slot != nullptr && name_list_slot_bytes_ == key_length() &&
             compare_chars(key_.data(), slot, key_length()) != 0;
    }
    default: {
      const char* slot = name_table_slot(v);
      return slot != nullptr && compare_chars(key_.data(), slot, key_length()) != 0;
    }
  }
}

// The key has been given value v: keep it in its store.
void NameHash::store_key(KeyKind kind, int32_t v, int32_t integer_key) {
  if (kind == KeyKind::kInteger) {
    if (v <= key_list_count_) static_cast<int32_t*>(key_list_)[v - 1] = integer_key;
  } else if (kind != KeyKind::kListed && store_new_names == 1) {
    if (char* slot = const_cast<char*>(name_table_slot(v))) std::memcpy(slot, key_.data(), key_.size());
  }
}

void NameHash::advance_next_free_entry() {
  do {
    ++next_free_entry_;
  } while (next_free_entry_ <= size() && entry(next_free_entry_).value != 0);
}

void NameHash::report_table_full() {
  begin_message(MSG_NAME_HASH_FULL);
  insert_message_int(size());
  emit_message();
  // Set after the message is sent, so callers see this status even if sending it set another.
  status_code = STATUS_HASH_FULL;
}

// Lookup and addition for every kind: returns the value of the key, a new
// value when add is true and the key is absent, else 0.
int32_t NameHash::find_key(KeyKind kind, int32_t home, int32_t integer_key, bool add) {
  if (home == 0) return 0;
  // Example with size 5: A and B have home 3, C has home 1. A takes entry 3; B is linked to free
  // entry 1. C finds B in its home, so it goes to entry 2 on the same chain, and the next free
  // entry becomes 4, since 3 is taken.
  int32_t e = home;
  if (entry(e).value == 0) {
    if (!add) return 0;
  } else {
    while (true) {
      if (key_matches(kind, entry(e).value, integer_key)) return entry(e).value;
      if (entry(e).next == 0) break;
      e = entry(e).next;
    }
    if (!add) return 0;
    // Full only when no entry is left: the add that takes the last one
    // still keeps its key.
    if (next_free_entry_ > size()) {
      report_table_full();
      return 0;
    }
    // Linked only after the full check, so a refused add leaves the table unchanged.
    entry(e).next = next_free_entry_;
    e = next_free_entry_;
  }
  entry(e).value = next_value_;
  // A key placed in its own home entry may also have taken the lowest free one, so this test
  // covers both paths.
  if (e == next_free_entry_) advance_next_free_entry();
  store_key(kind, next_value_, integer_key);
  return next_value_++;
}

int32_t NameHash::find_name(KeyKind kind, const char* name, bool add) {
  if (size() == 0) return 0;
  make_key(name);
  const int32_t hash = kind == KeyKind::kListed ? listed_name_hash(key_) : row_column_hash(key_);
  return find_key(kind, home_of(hash), 0, add);
}

int32_t NameHash::find_or_add_row_name(const char* name) { return find_name(KeyKind::kRow, name, true); }
int32_t NameHash::find_row_name(const char* name) { return find_name(KeyKind::kRow, name, false); }
int32_t NameHash::find_or_add_column_name(const char* name) { return find_name(KeyKind::kColumn, name, true); }
int32_t NameHash::find_column_name(const char* name) { return find_name(KeyKind::kColumn, name, false); }
int32_t NameHash::find_or_add_listed_name(const char* name) { return find_name(KeyKind::kListed, name, true); }
int32_t NameHash::find_listed_name(const char* name) { return find_name(KeyKind::kListed, name, false); }

int32_t NameHash::find_hash_key(int32_t key) {
  return find_key(KeyKind::kInteger, home_of(key_hash(key)), key, true);
}

bool NameHash::allocate_name_list(int32_t count) {
  // Always a multiple of 8, so the division by 4 below gives an exact word count.
  name_list_slot_bytes_ = key_length();
  if (!allocate_store(name_list_, name_list_count_, count, int64_t{count} * name_list_slot_bytes_ / 4)) return false;
  std::memset(name_list_, ' ', static_cast<std::size_t>(int64_t{count} * name_list_slot_bytes_));
  return true;
}

// A caller fills the slot for next_value() and then adds it. If the name was already known, the
// older value comes back and next_value() stays, so the same slot can be filled again.
char* NameHash::listed_name_slot(int32_t v) const {
  if (name_list_ == nullptr || v < 1 || v > name_list_count_) return nullptr;
  return static_cast<char*>(name_list_) + int64_t{v - 1} * name_list_slot_bytes_;
}

bool NameHash::allocate_key_list(int32_t count) {
  return allocate_store(key_list_, key_list_count_, count, words_for_ints(count));
}

// A result of 0 may also be a stored key of 0, which is why key_matches checks the count first.
int32_t NameHash::listed_key(int32_t v) const {
  if (key_list_ == nullptr || v < 1 || v > key_list_count_) return 0;
  return static_cast<int32_t*>(key_list_)[v - 1];
}

// Overwrites key_ but leaves the table alone.
int32_t NameHash::row_column_home_entry(const char* name) {
  make_key(name);
  return home_of(row_column_hash(key_));
}

int32_t NameHash::listed_name_home_entry(const char* name) {
  make_key(name);
  return home_of(listed_name_hash(key_));
}

int32_t NameHash::key_home_entry(int32_t key) const { return home_of(key_hash(key)); }

void build_name_key(const char* name, char* key, int32_t length) {
  int32_t i = 0;
  if (name != nullptr)
    for (; i < length && name[i] != '\0'; ++i) key[i] = name[i];
  for (; i < length; ++i) key[i] = ' ';
}

// The result is the reverse of memcmp: nonzero means equal, and a length below 1 never matches.
int32_t compare_chars(const char* a, const char* b, int32_t n) {
  if (n < 1) return 0;
  return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0 ? -1 : 0;
}

namespace {

const StateRegistration kNameRecords{{state_record(StateRecordId::kNameHashSize, kKeptByBoth, name_hash_size)}};

}  // namespace

}  // namespace kl
