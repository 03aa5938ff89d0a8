// The PROBLEM command and the name argument of the file commands: the
// problem name taken from the command line, with a report when it is too
// long or loses its extension.
#include <string>

#include "klsol/message_ids.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/options.h"
#include "runtime/problem_name.h"

namespace kl {

namespace {

// Routine name printed by MSG_NAME_TOO_LONG for the PROBLEM command.
constexpr const char* kProblemRoutine = "problem ";

}  // namespace

int32_t parse_problem_name() {
  const std::string argument = command_argument();
  if (argument.size() > static_cast<std::size_t>(kProblemNameMax)) {
    report_error(MSG_NAME_TOO_LONG, kProblemNameMax, kProblemRoutine);
    return -1;
  }
  // Only a "." behind the last separator starts an extension: a dot in a
  // directory name belongs to the stem.
  const std::size_t cut = argument.find_last_of("/\\.");
  if (cut != std::string::npos && argument[cut] == '.') {
    problem_name.text = argument;
    problem_name.length = static_cast<int32_t>(cut + 1);
    return problem_name.length;
  }
  problem_name.text = argument + ".";
  problem_name.length = static_cast<int32_t>(argument.size() + 1);
  return 0;
}

void problem_command() {
  begin_body();
  const std::string argument = command_argument();
  if (parse_problem_name() > 0) {
    begin_message(MSG_PROBLEM_EXTENSION_DROPPED);
    insert_message_string(argument.c_str());
    emit_message();
  }
}

}  // namespace kl
