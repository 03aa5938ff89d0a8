// Fixed-field MPS text for fixtures written by the tests themselves.
#ifndef KLSOL_TESTS_SUPPORT_MPS_TEXT_H
#define KLSOL_TESTS_SUPPORT_MPS_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace kltest {

// The fields of one fixed-field MPS line, starting at columns 2, 5, 15, 25,
// 40 and 50; an empty field is left blank. No line end.
inline std::string mps_fields(const std::vector<std::string>& fields) {
  static const size_t kStarts[] = {1, 4, 14, 24, 39, 49};
  std::string line;
  for (size_t k = 0; k < fields.size() && k < 6; ++k) {
    if (fields[k].empty()) continue;
    line.resize(kStarts[k], ' ');
    line += fields[k];
  }
  return line;
}

// The same, as a whole line.
inline std::string mps_line(const std::vector<std::string>& fields) { return mps_fields(fields) + "\n"; }

}  // namespace kltest

#endif
