#include "runtime/result_files.h"

#include <vector>

#include "runtime/content_digest.h"
#include "runtime/controls.h"
#include "runtime/startup.h"
#include "runtime/units.h"
#include "runtime/work_files.h"

namespace kl {

namespace {

// 0 stands for no file: a fingerprint (ContentDigest) is never 0.
constexpr uint64_t kDigestMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kNoDigest = 0;

// The fingerprint of a file's bytes, its part files included, read by
// records as the work files are; kNoDigest when it cannot be read. A file
// that exists, empty or not, never gets kNoDigest.
uint64_t file_digest(const std::string& name) {
  if (name.empty()) return kNoDigest;
  int32_t unit = -1;
  int32_t error = 0;
  open_unit_read(name.c_str(), unit, kWorkRecordBytes, error);
  if (error != 0) return kNoDigest;
  std::vector<unsigned char> record(static_cast<std::size_t>(kWorkRecordBytes));
  ContentDigest digest;
  bool readable = true;
  for (;;) {
    int32_t code = 0;
    read_unit_record(unit, record.data(), code);
    if (code > 0) {
      readable = false;
      break;
    }
    digest.add(record.data(), code == 0 ? kWorkRecordBytes : -(static_cast<int64_t>(code) + 1));
    if (code != 0) break;
  }
  close_unit(unit, error);
  return readable ? digest.value() : kNoDigest;
}

double& digest_slot(ResultFile file) {
  return dcv(file == ResultFile::kSolution ? dslot::kSolutionFileDigest : dslot::kRangeFileDigest);
}

uint64_t digest_of(double slot) { return slot > 0.0 ? static_cast<uint64_t>(slot) & kDigestMask : kNoDigest; }

// Copy d with its bytes, as it enters the fingerprint of the lot.
uint64_t copy_term(int32_t d) {
  return scramble_bits(file_digest(numbered_copy_name(d)) ^ scramble_bits(static_cast<uint64_t>(d) + 1)) & kDigestMask;
}

// Set while a run is under way, by the outermost ResultRun.
bool run_under_way = false;

}  // namespace

std::string result_file_name(ResultFile file) {
  return make_work_file_name(file == ResultFile::kSolution ? EXT_SOL : EXT_RNG);
}

void claim_result_file(ResultFile file) {
  // The writers' fingerprint, taken as the bytes went out, is the file as
  // it was closed: another process that rewrites it from then on makes it
  // no longer the run's. Only a file not written whole is read back.
  const std::string name = result_file_name(file);
  uint64_t digest = take_written_digest(name);
  if (digest == kNoDigest) digest = file_digest(name);
  digest_slot(file) = static_cast<double>(digest);
}

void disown_result_file(ResultFile file) { digest_slot(file) = 0.0; }

void disown_result_files() {
  disown_result_file(ResultFile::kSolution);
  disown_result_file(ResultFile::kRange);
  dcv(dslot::kNumberedCopyCount) = 0.0;
  dcv(dslot::kNumberedCopyDigest) = 0.0;
}

bool result_file_is_current(ResultFile file) {
  const uint64_t owned = digest_of(digest_slot(file));
  return owned != kNoDigest && file_digest(result_file_name(file)) == owned;
}

void open_result_file(ResultFile file, int32_t& error) {
  const std::string name = result_file_name(file);
  if (!result_file_is_current(file)) {
    refuse_work_file(name.c_str(), error);
    return;
  }
  open_work_file(name.c_str(), WORK_READ, error);
}

std::string numbered_copy_name(int32_t d) {
  std::string name = make_work_file_name(EXT_SOL);
  if (name.size() >= 3) name.resize(name.size() - 3);
  // The copies take the case of the solution file's extension.
  const bool upper = !name.empty() && name.back() == '.' && make_work_file_name(EXT_SOL).back() == 'L';
  name += upper ? "SO" : "so";
  name += std::to_string(d);
  return name;
}

void release_numbered_copy(int32_t d) {
  const int32_t count = static_cast<int32_t>(dcv(dslot::kNumberedCopyCount));
  if (d < 0 || d >= count) return;
  const uint64_t lot = digest_of(dcv(dslot::kNumberedCopyDigest)) ^ copy_term(d);
  dcv(dslot::kNumberedCopyDigest) = static_cast<double>(lot);
}

void claim_numbered_copy(int32_t d) {
  if (d < 0) return;
  const int32_t count = static_cast<int32_t>(dcv(dslot::kNumberedCopyCount));
  const uint64_t lot = digest_of(dcv(dslot::kNumberedCopyDigest)) ^ copy_term(d);
  dcv(dslot::kNumberedCopyDigest) = static_cast<double>(lot);
  if (d >= count) {
    // Copies are written in turn from 0, so none is skipped; one that was
    // would read as a missing file and fail the lot.
    dcv(dslot::kNumberedCopyCount) = static_cast<double>(d + 1);
  }
}

int32_t current_numbered_copies() {
  const int32_t count = static_cast<int32_t>(dcv(dslot::kNumberedCopyCount));
  if (count <= 0) return 0;
  uint64_t lot = 0;
  for (int32_t d = 0; d < count; ++d) lot ^= copy_term(d);
  return lot == digest_of(dcv(dslot::kNumberedCopyDigest)) ? count : 0;
}

ResultRun::ResultRun(bool continues_search) noexcept : outer_(!run_under_way) {
  if (!outer_) return;
  run_under_way = true;
  if (continues_search) return;
  disown_result_files();
  clear_barrier_attributes();
}

ResultRun::~ResultRun() {
  if (outer_) run_under_way = false;
}

}  // namespace kl
