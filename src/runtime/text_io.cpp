// Text files over byte-stream units and console lines: opening, reading and
// closing the files, with their reports through the message system. The
// message system copies its lines into the output file, so the text file
// stack and the writing of output lines are below it, in text_output.cpp;
// the number fields and text utilities are in text_fields.cpp.
#include "runtime/text_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "klsol/message_ids.h"
#include "runtime/call_nesting.h"
#include "runtime/callbacks.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/sink.h"
#include "runtime/units.h"

namespace kl {

namespace {

constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kEndOfFileMark = 26;  // ctrl-Z
// The console entry is given a buffer of our own at least this large, so an
// entry written for a longer line than the caller's cannot overrun it.
constexpr const char* kEndOfInputText = "?EOF on read: fatal\n";
constexpr const char* kPagePrompt = "type c/r to continue, anything else to finish ";

void report_close_failure(int32_t unit, int32_t error) {
  begin_message(MSG_CLOSE_FAILED);
  insert_message_int(unit);
  insert_message_int(error);
  emit_message();
}

// Refills the buffer of an input level. Returns false at the end of the file
// (nothing read, or a failed read). A short read is closed by a ctrl-Z, which
// the buffer always has room for since the read asked for the whole buffer.
bool refill_input(TextInputLevel& level) {
  int32_t error = 0;
  read_unit_bytes(level.unit, level.buffer, kTextInputBuffer, error);
  level.position = 0;
  if (error == 0) {
    level.filled = kTextInputBuffer;
  } else if (error < 0) {
    level.filled = -error;
    level.buffer[level.filled++] = kEndOfFileMark;
  } else {
    level.filled = 0;
    return false;
  }
  return true;
}

void emit_heading(int32_t n) {
  begin_message(n);
  emit_message();
}

}  // namespace

bool close_unit_reporting(int32_t unit) {
  int32_t error = 0;
  close_unit(unit, error);
  if (error != 0) report_close_failure(unit, error);
  return error == 0;
}

// ---------------------------------------------------------------------------
// Text input

void open_text_input(const char* name, int32_t& error) {
  TextFileStack& s = text_file_stack;
  if (s.depth >= kTextInputDepth) {
    error = 2;
    begin_message(MSG_OPEN_WRITE_FAILED);
    fetch_message_text(MSG_TOO_MANY_INPUT_FILES);
    insert_message_string(name);
    emit_message();
    return;
  }
  int32_t unit = -1;
  int32_t open_error = 0;
  open_unit_read_bytes(name, unit, open_error);
  if (open_error != 0) {
    error = 1;
    begin_message(MSG_OPEN_READ_FAILED);
    insert_message_string(name);
    emit_message();
    return;
  }
  TextInputLevel& level = s.input[++s.depth];
  level.unit = unit;
  level.filled = 0;
  level.position = 0;
  error = 0;
}

void read_text_line_whole(std::string& line, int32_t& error) {
  TextFileStack& s = text_file_stack;
  line.clear();
  error = -1;
  if (s.depth < 1) return;
  TextInputLevel& level = s.input[s.depth];
  if (level.position < 0) {
    // The last line went out without a line feed; this call reports the end.
    level.position = 0;
    level.filled = 0;
    return;
  }
  error = 0;
  bool end_of_file = false;
  for (;;) {
    if (level.position >= level.filled && !refill_input(level)) {
      end_of_file = true;
      break;
    }
    // The plain characters up to the next line feed, carriage return or
    // ctrl-Z go over in one piece.
    const unsigned char* buffer = level.buffer;
    int32_t end = level.position;
    while (end < level.filled && buffer[end] != kLineFeed && buffer[end] != kCarriageReturn &&
           buffer[end] != kEndOfFileMark) {
      ++end;
    }
    line.append(reinterpret_cast<const char*>(buffer) + level.position, static_cast<size_t>(end - level.position));
    level.position = end;
    if (end >= level.filled) continue;
    const unsigned char c = buffer[level.position++];
    if (c == kLineFeed) break;
    if (c == kCarriageReturn) continue;
    end_of_file = true;  // ctrl-Z
    break;
  }
  if (end_of_file) {
    level.filled = 0;
    level.position = 0;
    if (line.empty()) {
      error = -1;
      return;
    }
    level.position = -1;
  }
}

void read_text_line(char* line, int32_t& count, int32_t& error) {
  std::string whole;
  read_text_line_whole(whole, error);
  count = static_cast<int32_t>(std::min<size_t>(whole.size(), kTextLineMax));
  std::memcpy(line, whole.data(), static_cast<size_t>(count));
  if (whole.size() > static_cast<size_t>(kTextLineMax)) {
    begin_message(MSG_LINE_TOO_LONG);
    insert_message_int(kTextLineMax);
    emit_message();
  }
}

void close_text_input() {
  TextFileStack& s = text_file_stack;
  if (s.depth < 1) {
    begin_message(MSG_CLOSE_FAILED);
    insert_message_int(-1);
    emit_message();
    return;
  }
  TextInputLevel& level = s.input[s.depth];
  int32_t error = 0;
  close_unit(level.unit, error);
  if (error != 0) report_close_failure(level.unit, error);
  level.unit = -1;
  level.filled = 0;
  level.position = 0;
  --s.depth;
}

// ---------------------------------------------------------------------------
// Text output

void open_text_output(const char* name, int32_t& error) {
  TextFileStack& s = text_file_stack;
  error = 0;
  int32_t unit = -1;
  int32_t create_error = 1;
  if (s.output_level == 0) create_unit_bytes(name, unit, create_error);
  if (create_error == 0) {
    s.output_level = 1;
    s.output_unit = unit;
    s.output_position = 0;
    return;
  }
  // The caller learns of the failure through the error cell as well as the
  // status, so it does not go on writing into a file that is not open.
  error = 1;
  set_message_mode(0);
  begin_message(MSG_OPEN_WRITE_FAILED);
  insert_message_string(name);
  emit_message();
  status_code = STATUS_FILE_ERROR;
}

void close_text_output() {
  TextFileStack& s = text_file_stack;
  if (s.output_level == 0) {
    begin_message(MSG_CLOSE_FAILED);
    insert_message_int(-2);
    emit_message();
    return;
  }
  if (s.output_position > 0) {
    int32_t error = 0;
    write_unit_bytes(s.output_unit, s.output, s.output_position, error);
    s.output_position = 0;
    if (error != 0) {
      set_message_mode(0);
      begin_message(MSG_WRITE_FAILED);
      emit_message();
    }
  }
  int32_t error = 0;
  close_unit(s.output_unit, error);
  if (error != 0) report_close_failure(s.output_unit, error);
  s.output_level = 0;
  s.output_unit = -1;
}

// ---------------------------------------------------------------------------
// Console

bool read_console_stream(std::FILE* in, std::FILE* out, char* line, int32_t capacity, int32_t& length) {
  length = 0;
  std::fputs(">", out);
  std::fflush(out);
  const int32_t keep = capacity < kConsoleLineMax ? capacity : kConsoleLineMax;
  bool any = false;
  bool line_feed = false;
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') {
      line_feed = true;
      break;
    }
    if (length < keep) line[length++] = static_cast<char>(c);
  }
  if (!any) {
    std::fputs(kEndOfInputText, out);
    std::fflush(out);
    return false;
  }
  if (line_feed && length > 0 && line[length - 1] == '\r') --length;
  return true;
}

namespace {

// The host's console entry runs as a user entry: the exports it may call
// are those of the output entry (it is asked from anywhere in a command),
// and the command it is called from keeps its status words and option
// letters whatever those calls set.
void call_console_entry(char* line, int32_t& length) {
  const UserEntryCall in_entry(USER_ENTRY_OUTPUT);
  user_entries.console.function(line, &length);
}

}  // namespace

bool read_console_text(std::string& raw) {
  const auto& entry = user_entries.console;
  if (entry.enabled == 0 || entry.function == nullptr) {
    char line[kConsoleLineMax];
    int32_t length = 0;
    if (!read_console_stream(stdin, stdout, line, kConsoleLineMax, length)) return false;
    raw.assign(line, static_cast<std::size_t>(length));
    return true;
  }
  std::vector<char> buffer(static_cast<std::size_t>(kConsoleEntryLimit));
  int32_t room = kConsoleEntryRoom;
  // An entry that keeps asking for more than it was given is cut off after
  // a few rounds rather than followed without end.
  constexpr int kMaxRounds = 4;
  for (int round = 1;; ++round) {
    int32_t length = room;
    call_console_entry(buffer.data(), length);
    if (length < 0) return false;
    if (length > kConsoleEntryLimit) {
      // The line is taken and refused, and the input goes on: a script
      // is not ended by one line. Only an entry that asks for more than a
      // line could ever need ends it.
      int32_t taken = length;
      if (length <= kConsoleEntryRefusable) {
        std::vector<char> refused(static_cast<std::size_t>(length));
        call_console_entry(refused.data(), taken);
        if (taken < 0) return false;
      }
      if (taken > length || length > kConsoleEntryRefusable) {
        begin_message(MSG_CONSOLE_LINE_TOO_LONG);
        insert_message_value12(std::max(length, taken));
        insert_message_int(kConsoleEntryLimit);
        emit_message();
        return false;
      }
      begin_message(MSG_CONSOLE_LINE_REFUSED);
      insert_message_value12(length);
      insert_message_int(kConsoleEntryLimit);
      emit_message();
      raw.clear();
      return true;
    }
    if (length <= room || round == kMaxRounds) {
      raw.assign(buffer.data(), static_cast<std::size_t>(length <= room ? length : room));
      return true;
    }
    room = length;
  }
}

bool read_console_line(char* line, int32_t capacity, int32_t& length) {
  length = 0;
  if (capacity < 0) capacity = 0;
  std::string raw;
  if (!read_console_text(raw)) return false;
  length = static_cast<int32_t>(std::min<std::size_t>(raw.size(), static_cast<std::size_t>(capacity)));
  std::memcpy(line, raw.data(), static_cast<std::size_t>(length));
  return true;
}

namespace {

// The answer at a page break: non-zero stops the report. A registered
// console entry is asked with no room (its page-break call), so a scripted
// console never loses a command line to a pager prompt.
int32_t page_break_answer() {
  const auto& entry = user_entries.console;
  if (entry.enabled != 0 && entry.function != nullptr) {
    char unused[1] = {0};
    int32_t length = 0;
    call_console_entry(unused, length);
    return length;
  }
  char answer[kConsoleLineMax];
  int32_t length = 0;
  // With no more input there is nobody to continue for: finish the report.
  if (!read_console_stream(stdin, stdout, answer, kConsoleLineMax, length)) return 1;
  return length;
}

}  // namespace

void report_search_status(int32_t section, int32_t& stop) {
  stop = 0;
  if (text_file_stack.output_level == 0) {
    write_message_text(kPagePrompt, static_cast<int32_t>(std::strlen(kPagePrompt)));
    stop = page_break_answer();
    if (stop != 0) return;
  }
  switch (section) {
    case 2:
      emit_heading(MSG_SOLUTION_HEAD_COLS);
      break;
    case 3:
      emit_heading(MSG_SOLUTION_HEAD_ROWS_SECTION);
      emit_heading(MSG_SOLUTION_HEAD_ROWS);
      break;
    case 4:
      emit_heading(MSG_SOLUTION_HEAD_COLS_SECTION);
      emit_heading(MSG_SOLUTION_HEAD_COLS);
      break;
    case 5:
    case 6:
    case 7:
    case 8:
      if (section == 7) emit_heading(MSG_SOLUTION_HEAD_ROWS_SECTION);
      if (section == 8) emit_heading(MSG_SOLUTION_HEAD_COLS_SECTION);
      emit_heading(MSG_RANGE_HEAD_RANGING);
      emit_heading(section == 5 || section == 7 ? MSG_RANGE_HEAD_ROWS : MSG_RANGE_HEAD_COLUMNS);
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      if (section == 11) emit_heading(MSG_SOLUTION_HEAD_ROWS_SECTION);
      if (section == 12) emit_heading(MSG_SOLUTION_HEAD_COLS_SECTION);
      emit_heading(MSG_RANGE_HEAD_LIMITS);
      emit_heading(section == 9 || section == 11 ? MSG_RANGE_HEAD_ROW_LIMITS : MSG_RANGE_HEAD_COL_LIMITS);
      break;
    default:
      emit_heading(MSG_SOLUTION_HEAD_ROWS);
      break;
  }
}

}  // namespace kl
