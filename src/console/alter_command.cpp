// The ALTER command.
#include "console/alter_command.h"

#include <string>

#include "files/alter_file.h"
#include "klsol/message_ids.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/options.h"
#include "runtime/problem_name.h"
#include "runtime/text_io.h"
#include "runtime/work_files.h"
#include "solve/presolved_lp_release.h"

namespace kl {
namespace {

void report(int32_t message, int32_t status) {
  begin_message(message);
  emit_message();
  status_code = status;
}

// Opens NAME.alt, else the bare stem; false when neither opens, after the
// text layer's MSG_OPEN_READ_FAILED for the stem (STATUS_REPORTED).
bool open_alter_file() {
  problem_command();
  const std::string stem = get_problem_name();
  const std::string file = make_work_file_name("alt");
  int32_t error = 0;
  suspend_messages();
  open_text_input(file.c_str(), error);
  resume_messages();
  if (error != 0) {
    error = 0;
    open_text_input(stem.c_str(), error);
  }
  restore_problem_name();
  if (error != 0) status_code = STATUS_REPORTED;
  return error == 0;
}

}  // namespace

void alter_command() {
  begin_body();
  if (problem_state < PROBLEM_LOADED) {
    report(MSG_NO_PROBLEM, STATUS_REPORTED);
    return;
  }
  // The form a global search presolved is the search's own.
  if ((problem_flags & PF_PRESOLVED_GLOBAL) != 0) {
    report(MSG_PROBLEM_PRESOLVED, STATUS_OK);
    return;
  }

  save_problem_name();
  const bool from_file = !command_argument().empty();
  // A file that is not there leaves a stopped run's presolved form as it
  // is, able to go on.
  if (from_file && !open_alter_file()) return;
  const auto end = [&] {
    if (from_file) close_text_input();
    restore_problem_name();
  };
  // The changes are made to the problem as loaded, whose rows and columns
  // the file names, as the edit exports make theirs.
  if (!release_presolved_lp()) {
    end();
    return;
  }
  alter_prepare();
  // Without a file the changes are asked for: say so before the first
  // prompt, so a caller that meant to name a file knows why it is asked.
  if (status_code == STATUS_OK && !from_file) {
    begin_message(MSG_ALTER_FROM_CONSOLE);
    emit_message();
  }
  if (status_code == STATUS_OK) alter(from_file ? 1 : 0);
  end();
}

}  // namespace kl
