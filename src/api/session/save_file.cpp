#include "api/session/save_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/session/save_file_check.h"
#include "api/session/slots.h"
#include "global/node_store.h"
#include "problem/matrix_storage.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/problem_name.h"
#include "runtime/state_registry.h"
#include "runtime/units.h"
#include "runtime/work_files.h"

namespace kl {

namespace {

constexpr const char* kSaveExtension = "svf";
// Extensions of the global search's node and cut files, in the order of
// search_work_files.
constexpr const char* kSearchFileExtensions[2] = {"glb", "ctp"};
// Bytes read from the save file at a time: a header that claims more than
// the file holds costs no more memory than the file itself.
constexpr size_t kReadChunkBytes = size_t{1} << 20;
// Array entry flags in the file.
constexpr uint32_t kArrayCurrent = 0x1;
constexpr uint32_t kArraySaved = 0x2;
constexpr uint32_t kArraySavedIsCurrent = 0x4;

// ---------------------------------------------------------------------------
// Little-endian field serialisers.

uint32_t crc32(const uint8_t* data, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t k = 0; k < 256; ++k) {
      uint32_t c = k;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[k] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t k = 0; k < n; ++k) c = table[(c ^ data[k]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

class Writer : public FieldVisitor {
 public:
  std::vector<uint8_t> bytes;

  void u(uint64_t v, int n) {
    for (int k = 0; k < n; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void field(char& v) override { u(static_cast<uint8_t>(v), 1); }
  void field(int32_t& v) override { u(static_cast<uint32_t>(v), 4); }
  void field(int64_t& v) override { u(static_cast<uint64_t>(v), 8); }
  void field(double& v) override { u(std::bit_cast<uint64_t>(v), 8); }
};

// Reads fields from a byte range; any read past the end marks the reader
// failed and yields zeros, so a parse runs to its end and is judged once.
class Reader : public FieldVisitor {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool failed = false;

  size_t left() const { return size_ - at_; }
  // Payload offset of the next field.
  size_t offset() const { return at_; }
  uint64_t u(int n) {
    if (failed || left() < static_cast<size_t>(n)) {
      failed = true;
      return 0;
    }
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v |= static_cast<uint64_t>(data_[at_ + static_cast<size_t>(k)]) << (8 * k);
    at_ += static_cast<size_t>(n);
    return v;
  }
  const uint8_t* take(size_t n) {
    if (failed || left() < n) {
      failed = true;
      return nullptr;
    }
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }
  void field(char& v) override { v = static_cast<char>(u(1)); }
  void field(int32_t& v) override { v = static_cast<int32_t>(static_cast<uint32_t>(u(4))); }
  void field(int64_t& v) override { v = static_cast<int64_t>(u(8)); }
  void field(double& v) override { v = std::bit_cast<double>(u(8)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A 32-bit word as eight hexadecimal digits.
std::string hex_word(uint32_t v) {
  char text[9] = {};
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// ---------------------------------------------------------------------------
// Arrays: each block as its 32-bit words, little-endian. The words of a
// double are written in memory order, so the file reads back the same values
// on the machine kind that wrote it (the library's save files do not move
// between machines of different byte order).

void write_block(Writer& w, const void* block) {
  const int64_t words = block_words(block);
  w.u(static_cast<uint64_t>(words), 8);
  const uint32_t* p = static_cast<const uint32_t*>(block);
  for (int64_t k = 0; k < words; ++k) w.u(p[k], 4);
}

// Blocks read from a file, not yet part of any problem.
struct ScratchBlocks {
  void* current[kMaxArrayId + 1] = {};
  void* saved[kMaxArrayId + 1] = {};

  ~ScratchBlocks() {
    for (int id = 0; id <= kMaxArrayId; ++id) {
      if (saved[id] != nullptr && saved[id] != current[id]) free_array(0, saved[id]);
      if (current[id] != nullptr) free_array(0, current[id]);
    }
  }
};

// The arrays of a file: those that move with a problem slot, and the set
// windows of a search, which a slot keeps with its search arrays and without
// which a restored search cannot branch on a set.
const std::vector<int32_t>& saved_array_ids() {
  static const std::vector<int32_t> ids = [] {
    std::vector<int32_t> v(kPersistentIds, kPersistentIds + kPersistentIdCount);
    v.push_back(ARR_SET_WINDOW);
    return v;
  }();
  return ids;
}

bool is_persistent_id(int64_t id) {
  for (const int32_t p : saved_array_ids())
    if (p == id) return true;
  return false;
}

// Reads one block; false with failed_id set when memory runs out, or with
// the reader's failed flag set and rule naming the fault for a short or
// inconsistent file.
bool read_block(Reader& r, void*& block, int32_t id, int32_t& failed_id, std::string& rule) {
  const size_t at = r.offset();
  const uint64_t words = r.u(8);
  if (r.failed || words == 0 || words > r.left() / 4) {
    rule = "array " + std::to_string(id) + " at payload byte " + std::to_string(at) + ": " +
           (r.failed ? std::string("its length runs past the payload")
                     : std::to_string(words) + " words, " + std::to_string(r.left() / 4) + " left in the payload");
    r.failed = true;
    return false;
  }
  if (allocate_array_keep_old(0, block, static_cast<int64_t>(words)) != 0) {
    block = nullptr;
    failed_id = id;
    return false;
  }
  uint32_t* p = static_cast<uint32_t*>(block);
  for (uint64_t k = 0; k < words; ++k) p[k] = static_cast<uint32_t>(r.u(4));
  return true;
}

// ---------------------------------------------------------------------------
// The global search's node and cut files: their records travel in the save
// file, so that a restored search continues from the nodes it had filed
// whatever happened to those files since.

// Records 1..count of a work file, as far as the file holds them.
SearchFileImage read_search_file(const std::string& name, int64_t record_bytes, int64_t count) {
  SearchFileImage image;
  if (name.empty() || record_bytes <= 0 || count <= 0) return image;
  int32_t unit = -1, error = 0;
  open_unit_read(name.c_str(), unit, record_bytes, error);
  if (error != 0) return image;
  std::vector<uint8_t> record(static_cast<size_t>(record_bytes));
  for (int64_t k = 1; k <= count; ++k) {
    seek_unit_record(unit, k, error);
    if (error == 0) read_unit_record(unit, record.data(), error);
    if (error != 0) break;
    image.records.insert(image.records.end(), record.begin(), record.end());
  }
  close_unit(unit, error);
  image.record_bytes = static_cast<uint64_t>(record_bytes);
  return image;
}

void write_search_files(Writer& w) {
  const int64_t counts[2] = {active_table.active_count, int64_t{node_cut_list_state.cut_file_next} - 1};
  const int64_t lengths[2] = {node_record_bytes, 4};
  for (int k = 0; k < 2; ++k) {
    const SearchFileImage image = read_search_file(search_work_files.names[k], lengths[k], counts[k]);
    w.u(image.record_bytes, 8);
    w.u(image.records.size(), 8);
    w.raw(image.records.data(), image.records.size());
  }
}

// False with rule naming the fault when the records run past the payload
// or are not whole records.
bool read_search_files(Reader& r, SearchFileImage (&images)[2], std::string& rule) {
  for (int k = 0; k < 2; ++k) {
    SearchFileImage& image = images[k];
    const size_t at = r.offset();
    image.record_bytes = r.u(8);
    const uint64_t n = r.u(8);
    if (r.failed || n > r.left() || (n > 0 && (image.record_bytes == 0 || n % image.record_bytes != 0))) {
      rule = std::string(k == 0 ? "node" : "cut") + " file records at payload byte " + std::to_string(at) + ": " +
             (r.failed || n > r.left() ? "they run past the payload"
                                       : std::to_string(n) + " bytes in records of " +
                                             std::to_string(image.record_bytes));
      r.failed = true;
      return false;
    }
    const uint8_t* p = r.take(n);
    image.records.assign(p, p + n);
  }
  return true;
}

// Re-creates the node and cut files of a restored search under the restored
// problem's name and leaves them open as the search's units. MSG_FILE_ERROR
// and STATUS_REPORTED when one cannot be written.
void recreate_search_files(const SearchFileImage (&images)[2]) {
  for (int k = 0; k < 2; ++k) {
    const SearchFileImage& image = images[k];
    if (image.record_bytes == 0) continue;
    const std::string name = make_work_file_name(kSearchFileExtensions[k]);
    std::string taken;
    int32_t unit = -1, error = 0;
    create_private_unit(name.c_str(), unit, static_cast<int64_t>(image.record_bytes), taken, error);
    const int32_t records = static_cast<int32_t>(image.records.size() / image.record_bytes);
    if (error == 0 && records > 0) write_unit_records(unit, image.records.data(), records, error);
    if (error != 0) {
      int32_t ignored = 0;
      if (unit >= 0) close_unit(unit, ignored);
      begin_message(MSG_FILE_ERROR);
      insert_message_chars(kSearchFileExtensions[k], 3);
      emit_message();
      status_code = STATUS_REPORTED;
      return;
    }
    search_work_files.units[k] = unit;
    search_work_files.names[k] = taken;
  }
}

// ---------------------------------------------------------------------------

// A damaged file's message names the rule that refused it ahead of the
// file.
void report_file(int32_t message, const std::string& name, const std::string& rule = std::string()) {
  begin_message(message);
  if (message == MSG_FILE_ERROR) {
    insert_message_chars(kSaveExtension, 3);
  } else {
    if (message == MSG_SAVE_FILE_DAMAGED) insert_message_string(rule.c_str());
    insert_message_string(name.c_str());
  }
  emit_message();
  status_code = STATUS_REPORTED;
}

// A file that is not there: message 5 gives its type, and a line of its
// own names the file looked for.
void report_unopened(const std::string& name) {
  report_file(MSG_FILE_ERROR, name);
  begin_message(MSG_OPEN_READ_FAILED);
  insert_message_string(name.c_str());
  emit_message();
}

void report_no_memory(int32_t id) {
  begin_message(MSG_ARRAY_NO_MEMORY);
  insert_message_int(id);
  emit_message();
  status_code = STATUS_REPORTED;
}

std::vector<uint8_t> build_payload() {
  Writer w;
  StateImage image(kKeptBySaveFile);
  image.own_block();
  image.capture();
  // Solver work arrays, row lists and the factor are not in the file: the
  // restored problem has them rebuilt.
  image.of(integer_attributes)[ATTR_PROBLEM_FLAGS - 1000] &=
      ~(PF_ROW_LISTS | PF_LU_ARRAYS | PF_WORK_ARRAYS | PF_FACTOR_VALID | PF_SOLUTION_CURRENT | PF_ROW_COPY);
  image.walk(w);
  w.u(static_cast<uint32_t>(problem_name.length), 4);
  w.u(problem_name.text.size(), 8);
  w.raw(problem_name.text.data(), problem_name.text.size());

  uint32_t count = 0;
  for (const int32_t id : saved_array_ids())
    if (array_registry[id][current_slot] != nullptr || saved_array_registry[id][current_slot] != nullptr) ++count;
  w.u(count, 4);
  for (const int32_t id : saved_array_ids()) {
    const void* block = array_registry[id][current_slot];
    const void* kept = saved_array_registry[id][current_slot];
    if (block == nullptr && kept == nullptr) continue;
    uint32_t flags = 0;
    if (block != nullptr) flags |= kArrayCurrent;
    if (kept != nullptr) flags |= kept == block ? kArraySavedIsCurrent : kArraySaved;
    w.u(static_cast<uint32_t>(id), 4);
    w.u(flags, 4);
    if (block != nullptr) write_block(w, block);
    if (kept != nullptr && kept != block) write_block(w, kept);
  }
  write_search_files(w);
  return std::move(w.bytes);
}

void save_to_file() {
  if (!require_problem()) return;
  // A program linked without a subsystem whose records the layout holds
  // cannot write a file the full library reads back.
  if (!state_registry_complete()) {
    report_file(MSG_FILE_ERROR, make_work_file_name(kSaveExtension));
    return;
  }
  // The column copy is the master that goes into the file.
  if ((problem_flags & PF_COLUMN_COPY) == 0 && (problem_flags & PF_ROW_COPY) != 0 &&
      (problem_flags & PF_WORK_ARRAYS) != 0) {
    build_column_copy();
  }
  const std::vector<uint8_t> payload = build_payload();
  Writer header;
  header.raw(kSaveFileMagic, sizeof kSaveFileMagic);
  header.u(kSaveFileVersion, 4);
  header.u(kSaveFileHeaderBytes, 4);
  header.u(payload.size(), 8);
  header.u(crc32(payload.data(), payload.size()), 4);
  header.u(0, 4);

  // Written beside the file and renamed over it once complete, so that a
  // save that fails part-way leaves the previous save file as it was.
  const std::string name = make_work_file_name(kSaveExtension);
  const std::string partial = name + "~";
  int32_t unit = -1, error = 0;
  create_unit_bytes(partial.c_str(), unit, error);
  if (error == 0) write_unit_bytes(unit, header.bytes.data(), static_cast<int64_t>(header.bytes.size()), error);
  if (error == 0) write_unit_bytes(unit, payload.data(), static_cast<int64_t>(payload.size()), error);
  int32_t close_error = 0;
  if (unit >= 0) close_unit(unit, close_error);
  if (error == 0 && close_error == 0 && rename_file(partial.c_str(), name.c_str()) == 0) return;
  remove_file_parts(partial.c_str());
  report_file(MSG_FILE_ERROR, name);
}

// Reads up to n bytes; returns how many the file held.
size_t read_bytes(int32_t unit, std::vector<uint8_t>& into, size_t n) {
  size_t got = 0;
  while (got < n) {
    const size_t step = std::min(kReadChunkBytes, n - got);
    const size_t at = into.size();
    into.resize(at + step);
    int32_t error = 0;
    read_unit_bytes(unit, into.data() + at, static_cast<int64_t>(step), error);
    if (error != 0) {
      const size_t short_count = error < 0 ? static_cast<size_t>(-static_cast<int64_t>(error)) : 0;
      into.resize(at + short_count);
      return got + short_count;
    }
    got += step;
  }
  return got;
}

// The whole restore but the commit: reads and checks the file into image,
// blocks and files. Returns 0, or the message to give (20 after
// failed_id is set; MSG_SAVE_FILE_DAMAGED with rule naming what refused the
// file and where).
int32_t read_save_file(const std::string& name, StateImage& image, std::string& name_text, int32_t& name_length,
                       ScratchBlocks& blocks, SearchFileImage (&files)[2], int32_t& failed_id, std::string& rule) {
  const auto damaged = [&rule](std::string why) {
    rule = std::move(why);
    return MSG_SAVE_FILE_DAMAGED;
  };
  int32_t unit = -1, error = 0;
  open_unit_read_bytes(name.c_str(), unit, error);
  if (error != 0) return MSG_OPEN_READ_FAILED;
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;
  const size_t header_got = read_bytes(unit, header, kSaveFileHeaderBytes);
  int32_t verdict = 0;
  if (header_got < sizeof kSaveFileMagic || std::memcmp(header.data(), kSaveFileMagic, sizeof kSaveFileMagic) != 0) {
    verdict = MSG_SAVE_FILE_FOREIGN;
  } else if (header_got < kSaveFileHeaderBytes) {
    verdict = damaged("the file ends at byte " + std::to_string(header_got) + " of its " +
                      std::to_string(kSaveFileHeaderBytes) + "-byte header");
  } else {
    Reader h(header.data() + sizeof kSaveFileMagic, header.size() - sizeof kSaveFileMagic);
    const uint64_t version = h.u(4);
    const uint64_t header_bytes = h.u(4);
    const uint64_t payload_bytes = h.u(8);
    const uint64_t checksum = h.u(4);
    if (version != kSaveFileVersion || header_bytes != kSaveFileHeaderBytes) {
      verdict = MSG_SAVE_FILE_FOREIGN;
    } else {
      const size_t got = read_bytes(unit, payload, static_cast<size_t>(payload_bytes));
      std::vector<uint8_t> extra;
      if (got != payload_bytes) {
        verdict = damaged("payload of " + std::to_string(got) + " bytes, the header gives " +
                          std::to_string(payload_bytes));
      } else if (const uint32_t crc = crc32(payload.data(), payload.size()); crc != checksum) {
        verdict = damaged("payload checksum " + hex_word(crc) + ", the header gives " +
                          hex_word(static_cast<uint32_t>(checksum)));
      } else if (read_bytes(unit, extra, 1) != 0) {
        // Nothing may follow the payload.
        verdict = damaged("bytes after the payload of " + std::to_string(payload_bytes) + " bytes");
      }
    }
  }
  int32_t ignored = 0;
  close_unit(unit, ignored);
  if (verdict != 0) return verdict;

  Reader r(payload.data(), payload.size());
  image.walk(r);
  if (r.failed)
    return damaged("the scalar records run past the payload of " + std::to_string(payload.size()) + " bytes");
  name_length = static_cast<int32_t>(r.u(4));
  const size_t name_at = r.offset();
  const uint64_t text_bytes = r.u(8);
  if (r.failed || text_bytes > r.left())
    return damaged("problem name at payload byte " + std::to_string(name_at) + " runs past the payload");
  const uint8_t* text = r.take(text_bytes);
  name_text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(text_bytes));
  // The length covers the stem and its ".", within the text: the work files
  // are named by it, and the stem is read back into the callers' buffers of
  // kProblemNameMax characters and its end.
  if (name_length < 1 || name_length > kProblemNameMax + 1 || static_cast<uint64_t>(name_length) > text_bytes)
    return damaged("problem name at payload byte " + std::to_string(name_at) + ": length " +
                   std::to_string(name_length) + " of a text of " + std::to_string(text_bytes) + " bytes");

  const size_t count_at = r.offset();
  const uint64_t count = r.u(4);
  if (r.failed || count > saved_array_ids().size())
    return damaged("array count at payload byte " + std::to_string(count_at) + ": " +
                   (r.failed ? std::string("past the payload")
                             : std::to_string(count) + ", at most " + std::to_string(saved_array_ids().size())));
  for (uint64_t k = 0; k < count; ++k) {
    const size_t entry_at = r.offset();
    const int64_t id = static_cast<int64_t>(r.u(4));
    const uint64_t flags = r.u(4);
    const bool saved_shared = (flags & kArraySavedIsCurrent) != 0;
    const std::string entry = "array entry " + std::to_string(k + 1) + " at payload byte " + std::to_string(entry_at);
    if (r.failed) return damaged(entry + ": past the payload");
    if (!is_persistent_id(id)) return damaged(entry + ": array " + std::to_string(id) + " is not one the file keeps");
    if (blocks.current[id] != nullptr || blocks.saved[id] != nullptr)
      return damaged(entry + ": array " + std::to_string(id) + " a second time");
    if (flags == 0 || (flags & ~uint64_t{7}) != 0 || ((flags & kArraySaved) != 0 && saved_shared) ||
        (saved_shared && (flags & kArrayCurrent) == 0))
      return damaged(entry + ": array " + std::to_string(id) + " with flags " + std::to_string(flags));
    const int32_t array_id = static_cast<int32_t>(id);
    if ((flags & kArrayCurrent) != 0 && !read_block(r, blocks.current[id], array_id, failed_id, rule))
      return failed_id != 0 ? MSG_ARRAY_NO_MEMORY : MSG_SAVE_FILE_DAMAGED;
    if ((flags & kArraySaved) != 0 && !read_block(r, blocks.saved[id], array_id, failed_id, rule))
      return failed_id != 0 ? MSG_ARRAY_NO_MEMORY : MSG_SAVE_FILE_DAMAGED;
    if (saved_shared) blocks.saved[id] = blocks.current[id];
  }
  if (!read_search_files(r, files, rule)) return MSG_SAVE_FILE_DAMAGED;
  if (r.left() != 0)
    return damaged(std::to_string(r.left()) + " bytes after the last record, at payload byte " +
                   std::to_string(r.offset()));

  return save_file_contents_sound(image, SavedArrays{blocks.current, blocks.saved}, files, rule)
             ? 0
             : MSG_SAVE_FILE_DAMAGED;
}

// Replaces the current problem by what was read. Only the re-created work
// arrays and search files can fail here; they are reported.
void commit_restore(StateImage& image, const std::string& name_text, int32_t name_length, ScratchBlocks& blocks,
                    const SearchFileImage (&files)[2]) {
  release_slot_derived_arrays();
  // The current problem's search files go with it; a restored search gets
  // its own back from the save file.
  problem_flags &= ~PF_KEEP_SEARCH_FILES;
  delete_global_work_files();
  for (int k = 0; k < 2; ++k) {
    if (search_work_files.units[k] >= 0) {
      int32_t ignored = 0;
      close_unit(search_work_files.units[k], ignored);
    }
    search_work_files.units[k] = -1;
    search_work_files.names[k].clear();
  }
  free_current_problem_arrays();
  for (int id = 1; id <= kMaxArrayId; ++id) {
    array_registry[id][current_slot] = blocks.current[id];
    saved_array_registry[id][current_slot] = blocks.saved[id];
    blocks.current[id] = nullptr;
    blocks.saved[id] = nullptr;
  }
  reload_array_cells();
  run_state_event(StateEvent::kProblemReplaced);
  image.commit();
  problem_name.text = name_text;
  problem_name.length = name_length;
  // A search file that cannot be written is reported; the problem is
  // restored all the same (its search then cannot continue).
  recreate_search_files(files);
  rebuild_slot_work_arrays();
}

void restore_from_file() {
  const std::string name = make_work_file_name(kSaveExtension);
  if (!state_registry_complete()) {
    report_file(MSG_FILE_ERROR, name);
    return;
  }
  // Scratch storage: large records and every block stay off the problem
  // until the whole file has been read and checked.
  auto image = std::make_unique<StateImage>(kKeptBySaveFile);
  image->own_block();
  std::string name_text;
  int32_t name_length = 0;
  ScratchBlocks blocks;
  SearchFileImage files[2];
  int32_t failed_id = 0;
  std::string rule;
  const int32_t verdict = read_save_file(name, *image, name_text, name_length, blocks, files, failed_id, rule);
  if (verdict == MSG_ARRAY_NO_MEMORY) {
    report_no_memory(failed_id);
    return;
  }
  if (verdict == MSG_OPEN_READ_FAILED) {
    report_unopened(name);
    return;
  }
  if (verdict != 0) {
    report_file(verdict, name, rule);
    return;
  }
  commit_restore(*image, name_text, name_length, blocks, files);
}

}  // namespace

void save_state() { save_restore_state(SAVE_STATE); }

void restore_state() { save_restore_state(RESTORE_STATE); }

void save_restore_state(int32_t mode) {
  begin_body();
  if (mode == RESTORE_STATE) {
    restore_from_file();
  } else {
    save_to_file();
  }
}

}  // namespace kl
