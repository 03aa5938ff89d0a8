// The column an unbounded verdict names, twice: KLGETUNB's index and the
// final message "unbounded: column NAME grows without limit". They must
// agree: the same column, or none in both (a slack's ray gives the plain
// message "unbounded" and -1).
#ifndef KLSOL_TESTS_SUPPORT_UNBOUNDED_COLUMN_H
#define KLSOL_TESTS_SUPPORT_UNBOUNDED_COLUMN_H

#include <cstdint>
#include <sstream>
#include <string>

#include "klsol32.h"
#include "support/output_capture.h"

namespace kltest {

// The name in the last unbounded-column message of the captured lines, or
// empty.
inline std::string unbounded_column_in_message() {
  const std::string key = "unbounded: column ";
  std::string name;
  for (const CapturedLine& line : captured_lines()) {
    const size_t at = line.text.find(key);
    if (at == std::string::npos) continue;
    std::istringstream rest(line.text.substr(at + key.size()));
    name.clear();
    rest >> name;
  }
  return name;
}

// What disagrees between KLGETUNB and the message, or empty.
inline std::string unbounded_column_disagreement() {
  int32_t index = -2;
  if (KLGETUNB(&index) != 0) return "KLGETUNB failed";
  const std::string name = unbounded_column_in_message();
  if (name.empty()) return index == -1 ? "" : "KLGETUNB names column " + std::to_string(index) + ", the message none";
  int32_t named = -2;
  if (KLGETINDEX(2, name.c_str(), &named) != 0) return "the message names " + name + ", no column of the problem";
  if (named != index)
    return "the message names " + name + " (index " + std::to_string(named) + "), KLGETUNB " + std::to_string(index);
  return "";
}

}  // namespace kltest

#endif
