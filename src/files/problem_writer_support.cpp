/*
 * Supplies the problem writers with names, sets and numbers taken from the loaded problem's global
 * arrays, which are only read here. A presolved position finds its name through the position map,
 * while its scale factor comes straight from its own status word. WrittenNames turns a list of
 * names into distinct ones in two passes, and report_rewritten_names takes the count and first
 * name it keeps.
 */
#include "files/problem_writer_support.h"

#include <charconv>
#include <cstring>

#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/messages.h"

namespace kl {

namespace {

constexpr int32_t kNameChars = 8;

// Trailing NULs are dropped like blanks, so an entry made up of nothing else gives an empty
// string.
std::string trimmed(const char* text, std::size_t n) {
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return std::string(text, n);
}

}  // namespace

double inverse_scale_of(int32_t p, bool stored) {
  if (stored) return 1.0;
  const int32_t e = scale_exponent(int_array(ARR_POS_STATUS)[p]);
  // The table is centred on kScaleBias (64): for e = 66 this picks index 62, or 2^-2, where
  // scale_of picks index 66, or 2^2.
  return scale_powers[static_cast<std::size_t>(2 * kScaleBias - e)];
}

double scale_of(int32_t p, bool stored) {
  if (stored) return 1.0;
  const int32_t e = scale_exponent(int_array(ARR_POS_STATUS)[p]);
  return scale_powers[static_cast<std::size_t>(e)];
}

bool writing_presolved_problem() { return (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0; }

std::string position_name(int32_t p) {
  int32_t slot = p;
  if (writing_presolved_problem()) {
    OneBased<int32_t> map = int_array(ARR_POSITION_MAP);
    // A zero map entry shifts the position by the difference in first columns: with 11 in the
    // original and 6 here, position 8 takes slot 13.
    if (map) slot = map[p] != 0 ? map[p] : p + original_problem.first_col - store.first_col;
  }
  const void* block = array_cells[ARR_NAME_TABLE];
  const int64_t length = static_cast<int64_t>(kNameChars) * name_words;
  // The whole entry must lie inside the block: with two name words, slot 3 covers bytes 32 to 47
  // and needs 48.
  if (block == nullptr || slot < 1 || slot * length > block_words(block) * 4) return std::string();
  return trimmed(static_cast<const char*>(block) + (slot - 1) * length, static_cast<std::size_t>(length));
}

std::string set_name(int32_t s) {
  const void* block = array_cells[ARR_SET_NAME];
  if (block == nullptr || s < 1 || int64_t{s} * kNameChars > block_words(block) * 4) return std::string();
  return trimmed(static_cast<const char*>(block) + static_cast<int64_t>(s - 1) * kNameChars, kNameChars);
}

std::vector<WrittenSet> written_sets(bool stored) {
  std::vector<WrittenSet> sets;
  if (nsets <= 0) return sets;
  OneBased<int32_t> entity_type = int_array(ARR_ENTITY_TYPE);
  OneBased<int32_t> entity_column = int_array(ARR_ENTITY_COLUMN);
  OneBased<int32_t> set_start = int_array(ARR_SET_START);
  OneBased<int32_t> member_column = int_array(ARR_SET_MEMBER_COLUMN);
  OneBased<double> member_ref = real_array(ARR_SET_MEMBER_REF);
  for (int32_t e = 1; e <= nglent; ++e) {
    const int32_t type = entity_type[e] & ENT_TYPE_MASK;
    if (type != ENT_SET1 && type != ENT_SET2) continue;
    const int32_t s = entity_column[e];
    if (s < 1 || s > nsets) continue;
    WrittenSet& set = sets.emplace_back();
    set.number = s;
    set.type = type;
    // set_start holds the index before a set's first member: starts 0 and 3 give members 1 to 3.
    for (int32_t m = set_start[s] + 1; m <= set_start[s + 1]; ++m) {
      const int32_t p = member_column[m];
      set.columns.push_back(p);
      set.refs.push_back(member_ref[m] * inverse_scale_of(p, stored));
    }
  }
  return sets;
}

std::string round_trip_number(double x) {
  // Negative zero also ends here; to_chars would give it as "-0".
  if (x == 0.0) return "0";
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

double written_objective_constant() {
  double constant = dcv(kObjectiveConstantSlot);
  if (writing_presolved_problem()) constant += dcv(kSecondObjectiveConstantSlot);
  return constant;
}

void WrittenNames::build(const std::vector<std::string>& names, Acceptable acceptable, Rewrite rewrite) {
  written_.assign(names.size(), std::string());
  rewritten_ = 0;
  first_rewritten_.clear();
  std::unordered_set<std::string> taken;
  std::vector<std::size_t> pending;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // A name given twice is rewritten the second time: a file that names
    // two rows alike cannot be read back.
    if (acceptable(names[k]) && taken.insert(names[k]).second) {
      written_[k] = names[k];
    } else {
      pending.push_back(k);
    }
  }
  for (const std::size_t k : pending) {
    const std::string base = rewrite(names[k]);
    std::string name = base;
    // A successful insert both finds the name free and reserves it: if "X" and "X~1" are taken,
    // "X~2" is written.
    for (int32_t n = 1; !taken.insert(name).second; ++n) name = base + "~" + std::to_string(n);
    written_[k] = name;
    if (rewritten_++ == 0) first_rewritten_ = names[k];
  }
}

void report_rewritten_names(int32_t count, const std::string& first) {
  if (count <= 0) return;
  begin_message(MSG_WRITER_NAMES_REWRITTEN);
  insert_message_int(count);
  // An empty name would leave a gap in the message.
  insert_message_string(first.empty() ? "(blank)" : first.c_str());
  emit_message();
}

}  // namespace kl
