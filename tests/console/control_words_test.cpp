// Control words: NAME shows a control, NAME=value sets it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/command_loop.h"
#include "console/control_words.h"
#include "klsol32.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

// Feeds single command lines to the control-word code and checks what each leaves behind: the
// control's value, its set flag, the status word and the captured messages. Each test plants a
// known value straight in the global control tables, calls word(), then reads the tables and the
// capture back. The capture is cleared at the start of word(), so only_line() speaks of the latest
// word alone. The tables keep their contents between words, so the value loops plant the starting
// value again for each case.
class ControlWords : public kltest::LibrarySession {
 protected:
  // Runs one control word as the command loop would; returns unknown.
  int32_t word(const std::string& line) {
    kltest::captured_lines().clear();
    // Must come before set_or_show_control, which is handed no text and works on the command line
    // that this reduction leaves in shared state.
    kl::reduce_command_line(line.data(), static_cast<int32_t>(line.size()));
    kl::status_code = kl::STATUS_OK;
    // Neither result the tests expect (0 known, 1 unknown), so a call that left the argument
    // untouched would show up.
    int32_t unknown = -1;
    kl::set_or_show_control(unknown);
    return unknown;
  }

  // Any count but one gives a text such as "<0 lines>", so a failed comparison shows the count and
  // an empty capture is never indexed.
  std::string only_line() {
    const auto lines = kltest::text_lines();
    return lines.size() == 1 ? lines[0].text : "<" + std::to_string(lines.size()) + " lines>";
  }

  static std::string rhsnam() { return std::string(kl::character_controls[kl::cc::RHSNAM], 8); }
};

// A refused value still belongs to a known name: word() gives 0 and the status stays OK, so the
// message is the sign of the refusal.
TEST_F(ControlWords, IntegerValues) {
  struct Case {
    const char* line;
    int32_t value;      // the control afterwards
    const char* refusal;  // message of a refused value, or ""
  } cases[] = {
      {"itrlog=50", 50, ""},
      {"ITRLOG = -7", -7, ""},
      {"ITRLOG=+8", 8, ""},
      {"ITRLOG=", 100, "No value after \"=\", control unchanged: ITRLOG="},
      {"ITRLOG=5 6", 100, "Blank inside the value, control unchanged: ITRLOG=5 6"},
      {"ITRLOG = 5  6", 100, "Blank inside the value"},
      {"ITRLOG = +5", 5, ""},
      {"ITRLOG=-2147483648", INT32_MIN, ""},
      {"ITRLOG=12X", 100, "Not a valid integer, control unchanged: ITRLOG=12X"},
      {"ITRLOG=2147483648", 100, "Not a valid integer"},
      {"ITRLOG=-", 100, "Not a valid integer"},
      {"ITRLOG='5'", 100, "Not a valid integer"},
  };
  for (const auto& c : cases) {
    // No accepted value in the table is 100, so finding 100 afterwards proves the line changed
    // nothing.
    kl::icv(kl::ic::ITRLOG) = 100;
    // Read afresh for each case, because every accepted value raises the flag by one and the rise
    // carries over to the next case.
    const int32_t flag = kl::integer_set_flags[kl::ic::ITRLOG];
    EXPECT_EQ(word(c.line), 0) << c.line;
    EXPECT_EQ(kl::icv(kl::ic::ITRLOG), c.value) << c.line;
    EXPECT_EQ(kl::status_code, kl::STATUS_OK) << c.line;
    if (c.refusal[0] == '\0') {
      EXPECT_TRUE(kltest::text_lines().empty()) << c.line;
      EXPECT_EQ(kl::integer_set_flags[kl::ic::ITRLOG], flag + 1) << c.line;
    } else {
      EXPECT_NE(only_line().find(c.refusal), std::string::npos) << c.line << ": " << only_line();
      EXPECT_EQ(kl::integer_set_flags[kl::ic::ITRLOG], flag) << c.line;
    }
  }
}

TEST_F(ControlWords, DoubleValues) {
  // A well-formed number of 2 + 30 + 1 = 33 characters, refused for its length alone.
  const std::string too_long = "ZTOLPV=0." + std::string(30, '0') + "1";
  struct Case {
    std::string line;
    double value;
    const char* refusal;
  } cases[] = {
      {"ZTOLPV=1e-7", 1e-7, ""},
      {"ztolpv = 1.5D+2", 150.0, ""},
      {"ztolpv = -1.5D+2", 0.5, "Control value out of range, control unchanged: ztolpv=-1.5D+2 (allowed: 0 or above)"},
      {"ZTOLPV=1e999", 0.5, "Not a valid real number"},
      {"ZTOLPV=", 0.5, "No value after \"=\", control unchanged: ZTOLPV="},
      {"ZTOLPV=1e-7 5", 0.5, "Blank inside the value, control unchanged: ZTOLPV=1e-7 5"},
      {"ZTOLPV=abc", 0.5, "Not a valid real number, control unchanged: ZTOLPV=abc"},
      {"ZTOLPV=1.2.3", 0.5, "Not a valid real number"},
      {too_long, 0.5, "Value longer than"},
  };
  for (const auto& c : cases) {
    kl::dcv(kl::dc::ZTOLPV) = 0.5;
    const int32_t flag = kl::double_set_flags[kl::dc::ZTOLPV];
    EXPECT_EQ(word(c.line), 0) << c.line;
    EXPECT_DOUBLE_EQ(kl::dcv(kl::dc::ZTOLPV), c.value) << c.line;
    EXPECT_EQ(kl::status_code, kl::STATUS_OK) << c.line;
    if (c.refusal[0] == '\0') {
      EXPECT_EQ(kl::double_set_flags[kl::dc::ZTOLPV], flag + 1) << c.line;
    } else {
      EXPECT_NE(only_line().find(c.refusal), std::string::npos) << c.line << ": " << only_line();
      EXPECT_EQ(kl::double_set_flags[kl::dc::ZTOLPV], flag) << c.line;
    }
  }
}

// Values are blank-filled or cut to eight characters and keep their case; an empty one blanks the
// control, where a numeric control refuses it.
TEST_F(ControlWords, CharacterValues) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"RHSNAM=B1", "B1      "},
      {"rhsnam=b1", "b1      "},
      {"RHSNAM=", "        "},
      {"RHSNAM='B1'", "        "},  // the copy stops at the first quote
      {"RHSNAM=ABCDEFGHIJ", "ABCDEFGH"},
      {"RHSNAM = R H S", "RHS     "},
  };
  for (const auto& c : cases) {
    // Fills all eight places, so letters left over by an incomplete blank fill would show.
    std::memcpy(kl::character_controls[kl::cc::RHSNAM], "OLDVALUE", 8);
    EXPECT_EQ(word(c.line), 0) << c.line;
    EXPECT_EQ(rhsnam(), c.value) << c.line;
  }
}

TEST_F(ControlWords, NameAloneShowsTheValue) {
  kl::icv(kl::ic::ITRLOG) = -42;
  EXPECT_EQ(word("ITRLOG"), 0);
  // Integers are shown right-aligned in 12 places: nine blanks, then "-42".
  EXPECT_EQ(only_line(), "         -42");
  std::memcpy(kl::character_controls[kl::cc::RHSNAM], "B1      ", 8);
  EXPECT_EQ(word("rhsnam"), 0);
  EXPECT_EQ(only_line(), "'B1      '");
  // A real below ZTOLPZ is still shown as it is; the zero tolerance of the
  // messages is ZTOLPZ again afterwards.
  kl::dcv(kl::dc::ZTOLPZ) = 1e-3;
  // Far below the tolerance of 1e-3 just set, so it would not appear as 1.00000E-09 if that
  // tolerance were applied to it.
  kl::dcv(kl::dc::ZTOLPV) = 1e-9;
  EXPECT_EQ(word("ZTOLPV"), 0);
  EXPECT_NE(only_line().find("1.00000E-09"), std::string::npos) << only_line();
  EXPECT_FLOAT_EQ(kl::message_line.zero_tolerance, 1e-3f);
  // Setting ZTOLPZ by a word must also reach the copy of the tolerance that the messages use.
  EXPECT_EQ(word("ZTOLPZ=2e-4"), 0);
  EXPECT_FLOAT_EQ(kl::message_line.zero_tolerance, 2e-4f);
}

TEST_F(ControlWords, UnknownNamesAreLeftToTheCaller) {
  kl::icv(kl::ic::ITRLOG) = 100;
  // A known name counts only when the whole word before "=" or the line end matches: ITRLOG5 is
  // not ITRLOG.
  for (const char* line : {"ITRLOGX=5", "NOSUCH", "ITRLOG5", "ITRLOG-5"}) {
    EXPECT_EQ(word(line), 1) << line;
    EXPECT_TRUE(kltest::text_lines().empty()) << line;
  }
  EXPECT_EQ(kl::icv(kl::ic::ITRLOG), 100);
}

TEST_F(ControlWords, UnsettableControlIsShownButNotSet) {
  kl::icv(kl::ic::ITRLOG) = 100;
  // A flag of -1 marks the control as not settable; a refused attempt must leave it at -1, since
  // counting it up would lose the mark.
  kl::integer_set_flags[kl::ic::ITRLOG] = -1;
  EXPECT_EQ(word("ITRLOG=5"), 0);
  EXPECT_EQ(only_line(), "This control cannot be set");
  EXPECT_EQ(kl::icv(kl::ic::ITRLOG), 100);
  EXPECT_EQ(kl::integer_set_flags[kl::ic::ITRLOG], -1);
  EXPECT_EQ(kl::status_code, kl::STATUS_OK);
  EXPECT_EQ(word("ITRLOG"), 0);
  EXPECT_EQ(only_line(), "         100");
}

}  // namespace
