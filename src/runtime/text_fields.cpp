// The number fields of the text layer and the small text utilities. They
// call nothing above the control tables and the frame's words, so the
// message system formats its inserts and its file names with them.
#include "runtime/text_io.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/controls.h"
#include "runtime/frame.h"

namespace kl {

namespace {

// Fraction digits that still add to a parsed real.
constexpr int kMaxFractionDigits = 24;
// Characters searched for the start of a real field.
constexpr int kRealFieldLead = 12;

}  // namespace

// ---------------------------------------------------------------------------
// Number fields

void format_int_field(int32_t k, char* field) {
  int32_t count = 0;
  // The field is 12 characters wide with no terminator, and its last digit sits at field[11]. For
  // k = -45 the digits fill 10 and 11, count is 2, the sign goes to 9 and blanks fill 0 to 8. An
  // int32_t has at most ten digits, so the sign always fits.
  format_int_digits_backward(k, field + 11, count);
  int32_t i = 11 - count;
  if (k < 0) field[i--] = '-';
  for (; i >= 0; --i) field[i] = ' ';
}

void format_int_2_digits(int32_t k, char* field) { format_int_zero_padded(k, 2, field); }

void format_int_4_digits(int32_t k, char* field) { format_int_zero_padded(k, 4, field); }

// Keeps only the low n digits and drops the sign: 123 with n = 2 gives 23, and 7 gives 07. No
// terminator is written.
void format_int_zero_padded(int32_t k, int32_t n, char* field) {
  int64_t v = std::llabs(static_cast<int64_t>(k));
  for (int32_t i = n - 1; i >= 0; --i) {
    field[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

void format_int_digits_backward(int32_t k, char* end, int32_t& count) {
  // Widened first, because the absolute value of the smallest int32_t does not fit in 32 bits.
  int64_t v = std::llabs(static_cast<int64_t>(k));
  count = 0;
  // The body runs at least once, so zero yields one digit.
  do {
    *(end - count) = static_cast<char>('0' + v % 10);
    ++count;
    v /= 10;
  } while (v != 0);
}

void format_hex8(uint32_t k, char* field) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    field[i] = kHexDigits[k & 0xF];
    k >>= 4;
  }
}

int32_t parse_int_field(const char* field) {
  int32_t i = 0;
  bool negative = false;
  if (field[0] == '+' || field[0] == '-') {
    negative = field[0] == '-';
    i = 1;
  }
  // Unsigned arithmetic: a field of 12 digits wraps instead of overflowing.
  uint32_t value = 0;
  // Characters that are not digits are skipped and do not end the number: "1 234" reads as 1234,
  // and a blank field as 0.
  for (; i < 12 && field[i] != '\0'; ++i) {
    if (field[i] >= '0' && field[i] <= '9') value = value * 10u + static_cast<uint32_t>(field[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

double parse_real_field(const char* field) {
  const int32_t width = icv(ic::LENDBL);
  const int32_t lead = width < kRealFieldLead ? width : kRealFieldLead;
  int32_t i = 0;
  while (i < lead && field[i] == ' ') ++i;
  if (i >= lead) return 0.0;
  // The width test comes first, so no character beyond the field is read. A blank ends the number
  // and whatever follows it is ignored.
  const auto ends_field = [&](int32_t j) { return j >= width || field[j] == '\0' || field[j] == ' '; };
  const auto is_digit = [&](int32_t j) { return field[j] >= '0' && field[j] <= '9'; };
  const auto is_exponent_letter = [&](int32_t j) {
    return field[j] == 'd' || field[j] == 'e' || field[j] == 'D' || field[j] == 'E';
  };
  // The 0.0 returned here looks like a parsed zero; only status_code tells the caller the field
  // was bad.
  const auto bad_field = [] {
    status_code = STATUS_REPORTED;
    return 0.0;
  };

  double sign = 1.0;
  if (field[i] == '+' || field[i] == '-') {
    if (field[i] == '-') sign = -1.0;
    ++i;
    while (i < width && field[i] == ' ') ++i;
    // A sign with nothing after it counts as zero, not as a bad field.
    if (i >= width || field[i] == '\0') return 0.0;
  }
  double value = 0.0;
  while (!ends_field(i) && field[i] != '.' && !is_exponent_letter(i)) {
    if (!is_digit(i)) return bad_field();
    value = value * 10.0 + (field[i] - '0');
    ++i;
  }
  if (!ends_field(i) && field[i] == '.') {
    ++i;
    int32_t k = 0;
    double scale = 1.0;
    while (!ends_field(i) && !is_exponent_letter(i)) {
      if (!is_digit(i)) return bad_field();
      // Digits past the limit are still checked but add nothing. For .25 the scale goes 0.1, 0.01
      // and adds 0.2, then 0.05.
      if (++k <= kMaxFractionDigits) {
        scale /= 10.0;
        value += (field[i] - '0') * scale;
      }
      ++i;
    }
  }
  if (!ends_field(i) && is_exponent_letter(i)) {
    ++i;
    int32_t exponent_sign = 1;
    if (i < width && (field[i] == '+' || field[i] == '-')) {
      if (field[i] == '-') exponent_sign = -1;
      ++i;
    }
    // Stays at or below 99999, since 9999 may still take one more digit, so it cannot overflow.
    // With no digits it stays 0, and 5E reads as 5.
    int32_t exponent = 0;
    while (!ends_field(i)) {
      if (!is_digit(i)) return bad_field();
      // Beyond this every double has overflowed or vanished anyway.
      if (exponent < 10000) exponent = exponent * 10 + (field[i] - '0');
      ++i;
    }
    value *= std::pow(10.0, exponent_sign * exponent);
  }
  return sign * value;
}

// ---------------------------------------------------------------------------
// Text utilities

void upper_case(char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

std::string make_path(const std::string& name, const std::string& directory) {
  std::string path = directory;
  // An empty directory gets no separator, which leaves the name relative to the current directory.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

void fill_blanks_200(char* buffer) { std::memset(buffer, ' ', 200); }

// A to Z give 1 to 26 and a to z give 27 to 52, so C is 3 and c is 29.
int32_t letter_class_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 27;
  return -1;
}

bool read_environment_text(const char* name, std::string& value) {
  if (name == nullptr) return false;
  const char* text = std::getenv(name);
  // On failure value keeps its old content, so callers clear it themselves; a variable set to
  // empty text counts as found.
  if (text == nullptr) return false;
  value = text;
  return true;
}

}  // namespace kl
