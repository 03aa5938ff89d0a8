/*
 * Keeps the option flags and the command line in globals; setters fill them, and command_argument
 * cuts out the pending part on demand.
 */
#include "runtime/options.h"

#include <cstring>

namespace kl {

uint8_t option_flags[26] = {};
CommandLine command_line;

// Flags accumulate over calls until clear_option_letters runs.
void set_option_letters(const char* text) {
  if (text == nullptr) return;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') option_flags[*c - 'a'] = 1;
}

void clear_option_letters() { std::memset(option_flags, 0, sizeof option_flags); }

void set_command_argument(const char* text) {
  command_line.text = text != nullptr ? text : "";
  command_line.joined.clear();
  command_line.length = static_cast<int32_t>(command_line.text.size());
  command_line.position = 1;
}

std::string command_argument() {
  const int32_t first = command_line.position - 1;
  // Setting length below position empties the argument even while text still holds characters.
  if (first < 0 || command_line.length <= first || static_cast<std::size_t>(first) >= command_line.text.size())
    return std::string();
  const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(command_line.length), command_line.text.size());
  // Position 3 with length 5 gives first 2, end 5: three characters.
  return command_line.text.substr(static_cast<std::size_t>(first), end - static_cast<std::size_t>(first));
}

}  // namespace kl
