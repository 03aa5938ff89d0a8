// The text file stack and the writing of the output file's lines. The
// message system copies its lines into the output file, so this sits below
// it: a write failure goes straight to the sink. Opening, reading and
// closing the files, which report through messages, are in text_io.cpp.
#include "runtime/text_io.h"

#include <cstdint>
#include <cstring>

#include "runtime/platform.h"
#include "runtime/sink.h"
#include "runtime/units.h"

namespace kl {

TextFileStack text_file_stack;

namespace {

constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr const char* kWriteFailureText = "? 83 Fatal error on write to file";

// Writes the output buffer; on a failure the fixed text goes straight to the
// sink (not through the message line, which copies into this very file),
// every unit is closed and the output file is forgotten.
bool flush_output_buffer() {
  TextFileStack& s = text_file_stack;
  int32_t error = 0;
  write_unit_bytes(s.output_unit, s.output, s.output_position, error);
  s.output_position = 0;
  if (error == 0) return true;
  write_message_text_kind1(kWriteFailureText, static_cast<int32_t>(std::strlen(kWriteFailureText)));
  int32_t close_error = 0;
  close_all_units(close_error);
  clear_interrupt();
  s.output_level = 0;
  s.output_unit = -1;
  return false;
}

}  // namespace

void write_text_line(const char* text, int32_t n) {
  TextFileStack& s = text_file_stack;
  if (s.output_level == 0) return;
  if (text == nullptr || n < 0) n = 0;
  const char ending[2] = {static_cast<char>(kCarriageReturn), static_cast<char>(kLineFeed)};
  for (int32_t i = 0; i < n + 2; ++i) {
    s.output[s.output_position++] = static_cast<unsigned char>(i < n ? text[i] : ending[i - n]);
    if (s.output_position == kTextOutputBuffer && !flush_output_buffer()) return;
  }
}

void copy_line_to_output_file(const char* text, int32_t n, int32_t& fault) {
  fault = 0;
  if (text_file_stack.output_level != 0) write_text_line(text, n);
}

void reset_text_files() {
  TextFileStack& s = text_file_stack;
  s.depth = 0;
  for (TextInputLevel& level : s.input) {
    level.unit = -1;
    level.filled = 0;
    level.position = 0;
  }
  s.output_level = 0;
  s.output_unit = -1;
  s.output_position = 0;
}

}  // namespace kl
