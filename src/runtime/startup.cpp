#include "runtime/startup.h"

#include <cstdio>
#include <string>

#include "runtime/options.h"
#include "runtime/problem_name.h"
#include "runtime/arrays.h"
#include "runtime/callbacks.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/platform.h"
#include "runtime/sink.h"
#include "runtime/state_registry.h"
#include "runtime/text_io.h"
#include "runtime/units.h"

namespace kl {

LibraryDirectories library_directory;

const char kCharacterTable[38] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ+- ,\"=*?><";

const char* const kFileExtensions[24] = {
    "",    "mat", "sol", "rng", "bif", "hdr", "asc", "bss", "wrk", "glb", "prt", "dir",
    "alt", "svf", "rsc", "rrt", "cpt", "mps", "ana", "ctp", "gol", "rec", "lp ", "qps",
};

void set_library_directory(const char* directory, bool given) {
  std::string kalmir;
  if (!read_environment_text("KALMIR", kalmir)) kalmir.clear();
  library_directory.second = kalmir;
  std::string module;
  if (!module_directory(module)) module.clear();
  library_directory.first = module;
  if (given && (directory == nullptr || directory[0] == '\0')) given = false;
  if (given) {
    library_directory.second = library_directory.first;
    library_directory.first = directory;
  } else if (!library_directory.second.empty()) {
    std::swap(library_directory.first, library_directory.second);
  }
  library_directory.started_by_host = true;
}

namespace {

// Clears the user entries and fills the tables every later call reads; the
// subsystems above the runtime reset their records through the registry.
void init_common_data() {
  reset_user_entries();
  set_control_startup_values();
  set_search_control_defaults();
  reset_problem_name();
  clear_option_letters();
  set_processor_timing(icv(ic::CPUTIME) != 0);
  command_line = CommandLine{};
  reset_array_registry();
  run_state_event(StateEvent::kStartup);
}

// The failure texts went to the output entries and the option log; a host
// that has neither would see STATUS_FATAL and nothing else, so it gets one
// line on standard error saying where the file was looked for.
void report_missing_message_file() {
  if (user_entries.uop.enabled != 0 || user_entries.uopvb.enabled != 0 || option_log.state != LOG_NONE) return;
  std::string places = library_directory.first.empty() ? "the current directory" : library_directory.first;
  if (!library_directory.second.empty()) places += " and " + library_directory.second;
  std::fprintf(stderr, "%s: message file %s not found or unreadable in %s\n", library_identification(),
               kMessageFileName, places.c_str());
  std::fflush(stderr);
}

}  // namespace

void check_size_controls() {
  int32_t counters[10] = {};
  if (icv(ic::M_R) > icv(ic::M_C)) counters[1] = 1;
  if (icv(ic::NGEMAX) > icv(ic::M_C)) counters[6] = 1;
  bool reported = false;
  for (int32_t k = 1; k <= 9; ++k) {
    if (counters[k] == 0) continue;
    begin_message(MSG_SIZE_CONTROLS);
    insert_message_int(counters[k]);
    insert_message_int(k);
    emit_message();
    reported = true;
  }
  if (reported) status_code = STATUS_FATAL;
}

void initialise_library() {
  status_code = STATUS_OK;
  error_number = 0;
  set_fpu_mode(1);
  init_common_data();
  set_control_defaults();
  library_initialised = true;
  reset_unit_table();
  reset_text_files();
  reset_message_state();

  std::string path;
  if (open_message_file(kMessageFileName, library_directory.first, library_directory.second, path) != 0) {
    status_code = STATUS_FATAL;
    error_number = MSG_MESSAGE_FILE_UNUSABLE;
    report_missing_message_file();
    return;
  }
  set_message_mode(0);
  set_message_zero_tolerance(dcv(dc::ZTOLPZ));
  print_startup_banner();
  if (status_code == STATUS_FATAL) return;
  check_size_controls();
  if (status_code != STATUS_OK) return;
  run_state_event(StateEvent::kStarted);
  set_fpu_mode(1);
}

int32_t start_library(const char* directory) {
  // A second start-up without a shutdown would strand the first one's
  // arrays and files; release them first. The host is told while its
  // output entries and the message file are still those of the first start:
  // its problem and settings are gone although the call succeeds.
  if (library_initialised) {
    begin_message(MSG_LIBRARY_RESTARTED);
    emit_message();
    end_of_call();
    free_library();
  }
  save_host_fpu_environment();
  set_library_directory(directory, directory != nullptr);
  initialise_library();
  icv(ic::IFDBG) = 1;
  return status_code;
}

void free_library() {
  // The subsystems first: the search files, the factor, every slot's arrays
  // and save buffer, the solver records and the problem state.
  run_state_event(StateEvent::kShutdown);
  close_message_file();
  set_fpu_mode(0);
  release_kept_mappings();
  forget_memory_status();
  close_option_log();
  library_initialised = false;
  // The host gets back the floating-point environment it had before
  // start-up, not the library's own mode.
  restore_host_fpu_environment();
}

}  // namespace kl
