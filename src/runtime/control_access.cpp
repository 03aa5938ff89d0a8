// Bodies of the control and attribute get/set exports: range and argument
// checks, the set-flags, and the reports of a refused value.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"

namespace kl {

namespace {

// Reads and writes the numbered control and attribute tables on behalf of a caller, turning a bad
// number, a null pointer or an unsuitable value into a report instead of a table access. A body
// calls begin_body, checks the number before using it as an index, and only then touches a table.
// Setters look at the set-flag next and store last, so a refused call leaves both value and flag
// as they were. Outcomes travel through the shared error_number, error_value and status_code,
// which getipv also hands out as attributes.
constexpr int kFirstIntAttribute = 1001;
constexpr int kLastIntAttribute = 1000 + kIntAttributeCount;
constexpr int kFirstBarrierAttribute = 3001;
constexpr int kLastBarrierAttribute = 3005;
constexpr int kFirstDoubleAttribute = 2001;
constexpr int kLastDoubleAttribute = 2008;
constexpr int kFirstBarrierDoubleAttribute = 4001;
constexpr int kLastBarrierDoubleAttribute = 4005;
// Attribute 2001 is double_controls[OBJVAL]; the rest follow in order.
constexpr int kDoubleAttributeBase = dc::OBJVAL - kFirstDoubleAttribute;

constexpr int kAttrNrow = 1001;
constexpr int kAttrNseq = 1002;
constexpr int kAttrColumns = 1018;
constexpr int kAttrSpareRows = 1019;
constexpr int kAttrErrorNumber = 1023;
constexpr int kAttrStatus = 1025;

// No range check here: n must already lie in 1001..1031. Attribute 1001 is cell 1, and cell 0 is
// unused.
int32_t& int_attribute_cell(int n) { return integer_attributes[n - 1000]; }

// Copies an 8-character blank-padded word into out without its trailing
// blanks, NUL-terminated (out holds 9 bytes).
void copy_trimmed(const char* word, char* out) {
  // Only trailing blanks go: "  12.35 " comes out as seven characters with its leading blanks
  // kept, and an all-blank word gives an empty string.
  int len = 8;
  while (len > 0 && word[len - 1] == ' ') --len;
  std::memcpy(out, word, static_cast<size_t>(len));
  out[len] = '\0';
}

// A value the control cannot take: the error report's three words, then
// the message naming the control and the value.
void refuse_control_value(int32_t message, int32_t n, const std::string& setting, const std::string& allowed) {
  error_number = message;
  error_value = n;
  status_code = STATUS_REPORTED;
  emit_control_value_refusal(message, setting, allowed);
}

// Six significant digits, so the text may be rounded: 0.1234567 reads 0.123457. The longest result
// is far below 32 characters.
std::string real_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

void refuse_unsettable() {
  error_number = MSG_CONTROL_NOT_SETTABLE;
  status_code = STATUS_REPORTED;
  begin_message(MSG_CONTROL_NOT_SETTABLE);
  emit_message();
}

// Range check shared by the bodies; true when n is usable.
bool control_in_range(int32_t n, int count, const char* routine_name) {
  if (n >= 1 && n <= count) return true;
  report_error(MSG_BAD_CONTROL_NUMBER, n, routine_name);
  return false;
}

bool argument_present(const void* p, int32_t n, const char* routine_name) {
  if (p != nullptr) return true;
  report_error(MSG_NULL_ARGUMENT, n, routine_name);
  return false;
}

}  // namespace

void geticv(int32_t n, int32_t* out) {
  begin_body();
  if (!control_in_range(n, kIntControlCount, routine::kGeticv)) return;
  if (!argument_present(out, n, routine::kGeticv)) return;
  *out = integer_controls[n];
}

// The limit is the 81 controls, not the 132 cells of the store, so the internal values behind the
// controls can't be read by this route.
void getdcv(int32_t n, double* out) {
  begin_body();
  if (!control_in_range(n, kDoubleControlCount, routine::kGetdcv)) return;
  if (!argument_present(out, n, routine::kGetdcv)) return;
  *out = double_controls[n];
}

void getccv(int32_t n, char* out) {
  begin_body();
  if (!control_in_range(n, kCharControlCount, routine::kGetccv)) return;
  if (!argument_present(out, n, routine::kGetccv)) return;
  copy_trimmed(character_controls[n], out);
}

void seticv(int32_t n, int32_t value) {
  begin_body();
  if (!control_in_range(n, kIntControlCount, routine::kSeticv)) return;
  // A negative flag marks a locked control, such as 66 with its -2; it is tested before the value,
  // so the lock is what gets reported.
  if (integer_set_flags[n] < 0) {
    refuse_unsettable();
    return;
  }
  std::string allowed;
  // Zero means the value suits. For LENDBL, 300 is refused with allowed set to "1 to 255".
  if (const int32_t message = check_int_control_value(n, value, allowed)) {
    refuse_control_value(message, n, std::string(kIntControlInfo[n].name) + "=" + std::to_string(value), allowed);
    return;
  }
  integer_set_flags[n] = 1;
  integer_controls[n] = value;
}

void setdcv(int32_t n, double value) {
  begin_body();
  if (!control_in_range(n, kDoubleControlCount, routine::kSetdcv)) return;
  if (double_set_flags[n] < 0) {
    refuse_unsettable();
    return;
  }
  std::string allowed;
  // A value that is not finite leaves allowed empty, and the message then shows the setting
  // without a range.
  if (const int32_t message = check_double_control_value(n, value, allowed)) {
    refuse_control_value(message, n, std::string(kDoubleControlInfo[n].name) + "=" + real_text(value), allowed);
    return;
  }
  double_set_flags[n] = 1;
  double_controls[n] = value;
}

void setccv(int32_t n, const char* text) {
  begin_body();
  if (!control_in_range(n, kCharControlCount, routine::kSetccv)) return;
  if (!argument_present(text, n, routine::kSetccv)) return;
  if (character_set_flags[n] < 0) {
    refuse_unsettable();
    return;
  }
  character_set_flags[n] = 1;
  // Text longer than 8 characters is cut without a report, and a terminator is not needed within
  // the first 8.
  const size_t len = strnlen(text, 8);
  // Blanks go in first so that a short text leaves nothing of the old value: "abc" is stored with
  // five blanks after it.
  std::memset(character_controls[n], ' ', 8);
  std::memcpy(character_controls[n], text, len);
}

void getipv(int32_t n, int32_t* out) {
  // The copies come first so that a caller can read the outcome of the
  // previous call before this one clears it.
  int_attribute_cell(kAttrErrorNumber) = error_number;
  int_attribute_cell(kAttrStatus) = status_code;
  // Derived anew on each call, whatever n is: with 100 for NSEQ, 30 for NROW and 10 spare rows,
  // the attribute reads 60.
  int_attribute_cell(kAttrColumns) =
      int_attribute_cell(kAttrNseq) - int_attribute_cell(kAttrNrow) - int_attribute_cell(kAttrSpareRows);
  begin_body();
  int32_t* cell = nullptr;
  if (n >= kFirstIntAttribute && n <= kLastIntAttribute) {
    cell = &int_attribute_cell(n);
  } else if (n >= kFirstBarrierAttribute && n <= kLastBarrierAttribute) {
    cell = &barrier_int_attributes[n - 3000];
  } else {
    report_error(MSG_BAD_CONTROL_NUMBER, n, routine::kGetipv);
    return;
  }
  if (!argument_present(out, n, routine::kGetipv)) return;
  *out = *cell;
}

void getdpv(int32_t n, double* out) {
  begin_body();
  double* cell = nullptr;
  if (n >= kFirstDoubleAttribute && n <= kLastDoubleAttribute) {
    // The base is 85 - 2001 = -1916, so 2001 reads slot 85 and 2008 slot 92.
    cell = &double_controls[n + kDoubleAttributeBase];
  } else if (n >= kFirstBarrierDoubleAttribute && n <= kLastBarrierDoubleAttribute) {
    cell = &barrier_double_attributes[n - 4000];
  } else {
    report_error(MSG_BAD_CONTROL_NUMBER, n, routine::kGetdpv);
    return;
  }
  if (!argument_present(out, n, routine::kGetdpv)) return;
  *out = *cell;
}

void getcpv(int32_t n, char* out) {
  begin_body();
  if (n < kFirstBarrierAttribute || n > kLastBarrierAttribute) {
    report_error(MSG_BAD_CONTROL_NUMBER, n, routine::kGetcpv);
    return;
  }
  if (!argument_present(out, n, routine::kGetcpv)) return;
  // Start-up fills these words with NULs rather than blanks; nothing is trimmed then, and the
  // caller still reads an empty string.
  copy_trimmed(character_attributes[n - 3000], out);
}

}  // namespace kl
