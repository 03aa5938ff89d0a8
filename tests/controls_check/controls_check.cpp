// Holds the control reference (src/runtime/controls.txt) against everything
// else that states a control's number, name, start-up value or range: the
// header's KLIC_/KLDC_/KLCC_ constants, the internal ic/dc/cc numbers, the
// library's name and start-up tables, the range checks the set exports and
// the console apply, and docs/CONTROLS.md, which is written from the
// reference by this program.
//
//   klsol_controls_check TABLE HEADER CONTROLS_H DOC   check; exit 1 on any disagreement
//   klsol_controls_check TABLE --write-doc DOC         rewrite the document
//
// The names, start-up values and ranges come from the library itself (its
// tables once set_control_startup_values has run, and the range checks the
// set exports call), so the check sees what callers get. The numbers do not:
// the header's KLIC_/KLDC_/KLCC_ constants and the ic/dc/cc numbers of
// runtime/controls.h are read from those two files by pattern ("NAME = n"
// and "inline constexpr int NAME = n;"), since a program cannot list the
// constants a header defines. A table name that no matching line defines
// fails as missing; a constant written in another form is not seen.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/controls.h"

namespace {

// One row of the control table. The cells stay as the text that was typed, so the document can
// print them unchanged, and each check parses the ones it needs.
struct Control {
  // Counted from 1 over the whole file, comment lines included, so that a message leads to the
  // row.
  int line = 0;
  std::string kind;  // int, double, char
  int number = 0;
  std::string name;  // "-": none
  std::string group;
  std::string startup;
  std::string range;
  std::string console;  // "-": not reachable by a typed name
  std::string meaning;
};

// Position ties the two arrays together: document() takes the heading of kGroups[g] from
// kGroupTitles[g], and their order is the order of the sections. A new group needs an entry at the
// same place in both.
const char* const kGroups[] = {"simplex", "barrier", "presolve", "search", "cuts", "files", "log", "other"};
const char* const kGroupTitles[] = {"Simplex", "Barrier", "Presolve", "Global search", "Cuts", "Files and loads",
                                    "Log and output", "Other"};

// Shared by all the checks, which add a message and go on instead of stopping. main prints the
// list and takes the exit code from whether it is empty; when the document is to be written, one
// entry is enough to prevent it.
std::vector<std::string> failures;

void fail(const std::string& text) { failures.push_back(text); }

// Strips blanks only; tabs and other white space stay part of the cell. A text of nothing but
// blanks gives an empty one, and "  5 " has its first and last other character at 2, so one
// character is kept.
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Binary mode keeps the line ends as they are in the file, which the byte-for-byte comparison in
// check_document relies on.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

std::string where(const Control& c) { return c.kind + " control " + std::to_string(c.number) + " " + c.name; }

std::vector<Control> read_table(const std::string& path) {
  std::vector<Control> table;
  std::ifstream in(path);
  if (!in) {
    fail("cannot read " + path);
    return table;
  }
  std::string line;
  // The count goes up in the loop header, so that skipped and rejected lines are counted too.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    // getline yields no cell after a final '|' with nothing behind it, so a row ending right there
    // has seven cells and is refused below. With a blank after the '|' the row has eight, and
    // check_table_shape reports the empty meaning.
    std::stringstream s(line);
    // The meaning is last and may hold no '|', so eight cells exactly.
    for (std::string cell; std::getline(s, cell, '|');) cells.push_back(trim(cell));
    // The rejected row leaves a gap in the numbers, so the next control of its kind is reported as
    // out of order as well.
    if (cells.size() != 8) {
      fail(path + ":" + std::to_string(number) + ": expected 8 cells separated by '|'");
      continue;
    }
    Control c;
    c.line = number;
    c.kind = cells[0];
    // atoi turns a cell without a leading number into 0. Numbering starts at 1, so such a row ends
    // up in the order check rather than being refused here.
    c.number = std::atoi(cells[1].c_str());
    c.name = cells[2];
    c.group = cells[3];
    c.startup = cells[4];
    c.range = cells[5];
    c.console = cells[6];
    c.meaning = cells[7];
    table.push_back(c);
  }
  return table;
}

// Every control once, in order, with a known kind and group and a meaning.
void check_table_shape(const std::vector<Control>& table) {
  const std::map<std::string, int> counts = {
      {"int", kl::kIntControlCount}, {"double", kl::kDoubleControlCount}, {"char", kl::kCharControlCount}};
  // A kind not met yet reads as 0. Its first control must therefore be number 1, and a kind
  // without rows is reported below as ending at 0.
  std::map<std::string, int> last;
  std::set<std::string> names;
  for (const Control& c : table) {
    const std::string at = "table line " + std::to_string(c.line) + ": ";
    if (!counts.count(c.kind)) {
      fail(at + "unknown kind '" + c.kind + "'");
      continue;
    }
    // The expected number follows the row just read, not a running count, so a single gap gives a
    // single message: with 1, 2, 4, 5 only the 4 is reported, because 5 then follows 4.
    if (c.number != last[c.kind] + 1) fail(at + c.kind + " control " + std::to_string(c.number) + " out of order");
    last[c.kind] = c.number;
    // One set serves all three kinds, so an integer and a double control cannot share a name
    // either. Controls without a name are left out, as "-" may repeat.
    if (c.name != "-" && !names.insert(c.name).second) fail(at + "name " + c.name + " given twice");
    bool known_group = false;
    for (const char* g : kGroups) known_group = known_group || c.group == g;
    if (!known_group) fail(at + "unknown group '" + c.group + "'");
    // The console cell is a yes or no in disguise: either the name again or "-". A control without
    // a name can therefore have only "-".
    if (c.console != "-" && c.console != c.name) fail(at + "console word differs from the name");
    if (c.meaning.empty()) fail(at + "no meaning");
  }
  for (const auto& [kind, count] : counts)
    if (last[kind] != count)
      fail("the table ends the " + kind + " controls at " + std::to_string(last[kind]) + ", the library has " +
           std::to_string(count));
}

// The whole text must be a number: "5x" stops strtoll at the x and fails. An empty text also
// leaves end at the terminator, so it needs its own test. Numbers too large for 64 bits come back
// as the nearest limit, which parse_int_range then refuses as outside 32 bits.
bool parse_int(const std::string& text, int64_t& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

// 'f' at the end: the value is held in single precision.
bool parse_double(const std::string& text, double& value) {
  // The suffix has to go before strtod, which would stop at it and make the text look malformed. A
  // text such as "inf" loses its last letter too and is refused as "in".
  std::string digits = text;
  const bool single = !digits.empty() && digits.back() == 'f';
  if (single) digits.pop_back();
  char* end = nullptr;
  value = std::strtod(digits.c_str(), &end);
  if (digits.empty() || *end != '\0') return false;
  // Rounding to float and back gives the very double that a single-precision constant becomes:
  // 0.1f turns into about 0.100000001490116, not 0.1. check_library compares with ==, so this step
  // decides whether such a value matches.
  if (single) value = static_cast<double>(static_cast<float>(value));
  return true;
}

// The limits are 64-bit so that a caller can form lowest - 1 and highest + 1 without overflow, yet
// both must fit in 32 bits. For "-5..10" the dots are found at 2, which gives -5 and 10.
bool parse_int_range(const std::string& text, int64_t& lowest, int64_t& highest) {
  if (text == "any") {
    lowest = INT32_MIN;
    highest = INT32_MAX;
    return true;
  }
  const auto dots = text.find("..");
  return dots != std::string::npos && parse_int(text.substr(0, dots), lowest) &&
         parse_int(text.substr(dots + 2), highest) && lowest <= highest && lowest >= INT32_MIN &&
         highest <= INT32_MAX;
}

// The value is narrowed to 32 bits, so the caller must pass one that fits; a larger one would be
// tested as some other number.
bool int_accepted(int n, int64_t value) {
  std::string allowed;
  return kl::check_int_control_value(n, static_cast<int32_t>(value), allowed) == 0;
}

bool double_accepted(int n, double value) {
  std::string allowed;
  return kl::check_double_control_value(n, value, allowed) == 0;
}

// Quotes let a value keep its outer blanks, which trim would take from a bare cell; eight
// characters and two quotes make the ten. Any other form returns an empty text, which cannot equal
// the eight characters it is compared with, so a malformed cell shows up as a wrong start-up
// value.
std::string char_startup(const std::string& text) {
  if (text == "blank") return std::string(8, ' ');
  if (text.size() == 10 && text.front() == '"' && text.back() == '"') return text.substr(1, 8);
  return "";
}

// Names, start-up values and ranges as the library holds and applies them.
void check_library(const std::vector<Control>& table) {
  kl::set_control_startup_values();
  for (const Control& c : table) {
    const int n = c.number;
    // The library's arrays are indexed from 1 by the number in the table, so the bounds test must
    // come before any lookup. A row it skips is not lost: check_table_shape, run before this, has
    // a message about a number outside the count.
    if (c.kind == "int" && n >= 1 && n <= kl::kIntControlCount) {
      // A control no typed name reaches carries a name that starts with
      // the character of code 3.
      const std::string expected = (c.console == "-" ? "\x03" : "") + (c.name == "-" ? "" : c.name);
      // With "-" in both cells the library must hold the single character of code 3; with a name
      // and "-" for the console, that character followed by the name.
      if (kl::kIntControlInfo[n].name != expected) fail(where(c) + ": the library's name differs");
      int64_t value = 0;
      if (!parse_int(c.startup, value) || value != kl::integer_controls[n])
        fail(where(c) + ": start-up value " + c.startup + " in the table, " +
             std::to_string(kl::integer_controls[n]) + " in the library");
      int64_t lowest = 0;
      int64_t highest = 0;
      // The range is probed only at its edges: for 0..5 the library must accept 0 and 5 and refuse
      // -1 and 6. A neighbour beyond the 32-bit limits cannot be passed, so that probe is left
      // out, and for "any" just the two extremes are tried.
      if (!parse_int_range(c.range, lowest, highest)) {
        fail(where(c) + ": range '" + c.range + "' is not 'any' or 'lo..hi'");
      } else if (!int_accepted(n, lowest) || !int_accepted(n, highest) ||
                 (lowest > INT32_MIN && int_accepted(n, lowest - 1)) ||
                 (highest < INT32_MAX && int_accepted(n, highest + 1))) {
        fail(where(c) + ": range " + c.range + " in the table is not what the library accepts");
      }
    } else if (c.kind == "double" && n >= 1 && n <= kl::kDoubleControlCount) {
      // Here the console cell must equal the name, so a named control of this kind cannot be
      // marked as reachable by number only.
      if (c.console != c.name || kl::kDoubleControlInfo[n].name != c.name)
        fail(where(c) + ": the library's name differs");
      double value = 0.0;
      // Exact equality is meant: the decimal text must round to the same double the library holds.
      if (!parse_double(c.startup, value) || value != kl::double_controls[n]) {
        char held[40];
        // Seventeen significant digits tell any two different doubles apart, so the message shows
        // a difference even in the last bit.
        std::snprintf(held, sizeof held, "%.17g", kl::double_controls[n]);
        fail(where(c) + ": start-up value " + c.startup + " in the table, " + held + " in the library");
      }
      const double huge = DBL_MAX;
      // Stays false for a range text other than the two forms below, so an unknown form is
      // reported too. For ">=0" the refused probe is the negative number closest to zero, which
      // leaves no gap under the limit.
      bool matches = false;
      if (c.range == "any")
        matches = double_accepted(n, -huge) && double_accepted(n, huge);
      else if (c.range == ">=0")
        matches = double_accepted(n, 0.0) && double_accepted(n, huge) && !double_accepted(n, -DBL_TRUE_MIN);
      if (!matches) fail(where(c) + ": range " + c.range + " in the table is not what the library accepts");
    } else if (c.kind == "char" && n >= 1 && n <= kl::kCharControlCount) {
      if (c.console != c.name || kl::kCharControlNames[n] != c.name) fail(where(c) + ": the library's name differs");
      // The length is given because exactly eight characters are compared, trailing blanks
      // included.
      if (char_startup(c.startup) != std::string(kl::character_controls[n], 8))
        fail(where(c) + ": start-up value " + c.startup + " in the table, \"" +
             std::string(kl::character_controls[n], 8) + "\" in the library");
      if (c.range != "text") fail(where(c) + ": range of a character control is 'text'");
    }
  }
}

// The constants NAME = number of one kind found by the pattern, against the
// table's named controls of that kind.
void check_constants(const std::vector<Control>& table, const std::string& kind, const std::string& text,
                     const std::regex& pattern, const std::string& source) {
  // Filled from the source text, then emptied by the table loop. What the table does not claim is
  // left at the end, so one pass finds both missing and surplus constants.
  std::map<std::string, int> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    if (!found.emplace(name, std::stoi((*it)[2])).second) fail(source + ": " + name + " defined twice");
  }
  for (const Control& c : table) {
    // A control without a name has nothing to look up; a constant defined for it would be left
    // over and reported at the end.
    if (c.kind != kind || c.name == "-") continue;
    const auto f = found.find(c.name);
    if (f == found.end())
      fail(source + " lacks " + where(c));
    else if (f->second != c.number)
      fail(source + " numbers " + where(c) + " as " + std::to_string(f->second));
    // Removed even when its number is wrong, or the same constant would be reported a second time
    // as unknown to the table.
    if (f != found.end()) found.erase(f);
  }
  for (const auto& [name, number] : found)
    fail(source + " has " + kind + " control " + name + " = " + std::to_string(number) + ", the table has not");
}

void check_header(const std::vector<Control>& table, const std::string& path) {
  std::string text;
  if (!read_file(path, text)) return fail("cannot read " + path);
  // The prefix stays outside the captured group, so KLIC_ITRLOG is compared as ITRLOG, and it is
  // also what tells the three kinds apart. The word boundary keeps the pattern from starting
  // inside a longer identifier.
  check_constants(table, "int", text, std::regex(R"(\bKLIC_(\w+)\s*=\s*(\d+))"), path);
  check_constants(table, "double", text, std::regex(R"(\bKLDC_(\w+)\s*=\s*(\d+))"), path);
  check_constants(table, "char", text, std::regex(R"(\bKLCC_(\w+)\s*=\s*(\d+))"), path);
}

// The body of the first "namespace NAME {" block.
std::string namespace_block(const std::string& text, const std::string& name) {
  // The constants of the three namespaces are all written alike, so only the enclosing block tells
  // their kind. Without the opening line the result is empty and each named control of that kind
  // is reported as lacking; without the closing comment, spelled with two blanks, the block runs
  // to the end of the text.
  const auto start = text.find("namespace " + name + " {");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find("}  // namespace " + name, start) - start);
}

void check_internal_numbers(const std::vector<Control>& table, const std::string& path) {
  std::string text;
  if (!read_file(path, text)) return fail("cannot read " + path);
  // M_E_ stands for M_E, whose name the C library takes for a macro.
  const std::regex constant(R"(inline constexpr int (\w+?)_?\s*=\s*(\d+);)");
  // The name is matched lazily, which leaves a final underscore to the optional one behind it:
  // M_E_ is captured as M_E, and a name without one is captured whole.
  check_constants(table, "int", namespace_block(text, "ic"), constant, path + " (ic)");
  check_constants(table, "double", namespace_block(text, "dc"), constant, path + " (dc)");
  check_constants(table, "char", namespace_block(text, "cc"), constant, path + " (cc)");
}

std::string shown_startup(const Control& c) {
  if (c.kind == "char") return c.startup == "blank" ? "8 blanks" : "`" + c.startup + "`";
  // The empty test must come first, as back() may not be called on an empty text. A start-up value
  // of 0.1f is shown as "0.1 (single precision)".
  if (c.kind == "double" && !c.startup.empty() && c.startup.back() == 'f')
    return c.startup.substr(0, c.startup.size() - 1) + " (single precision)";
  return c.startup;
}

// Turns "0..5" into "0 to 5". A text of no known form, like "any", passes through unchanged;
// nothing is validated here.
std::string shown_range(const Control& c) {
  if (c.range == "text") return "8 characters";
  if (c.range == ">=0") return "0 or above";
  const auto dots = c.range.find("..");
  if (dots != std::string::npos) return c.range.substr(0, dots) + " to " + c.range.substr(dots + 2);
  return c.range;
}

// Both the writing and the checking mode use this text, so changing a word of it makes the check
// fail until the document is written again.
std::string document(const std::vector<Control>& table) {
  std::ostringstream d;
  d << "# Control parameters\n\n"
       "<!-- Written from src/runtime/controls.txt by `klsol_controls_check --write-doc`;\n"
       "     the test controls_reference_matches_header fails when the two differ. -->\n\n"
       "The library is steered by numbered controls of three kinds: "
    << kl::kIntControlCount << " integer, " << kl::kDoubleControlCount << " double and " << kl::kCharControlCount
    << " character controls.\n"
       "A caller reads them with `KLGETICV`, `KLGETDCV` and `KLGETCCV` and sets them with\n"
       "`KLSETICV`, `KLSETDCV` and `KLSETCCV`, by the numbers `KLIC_...`, `KLDC_...` and\n"
       "`KLCC_...` of `include/klsol32.h`. The console program shows a control when its\n"
       "name is typed and sets it with `NAME=value`; a control marked \"by number only\" has\n"
       "no name the console knows. `KLSETDEFAULT` puts most controls back to their defaults.\n\n"
       "Default is the value at start-up (`KLINITLZ` then sets `IFDBG` to 1). Some controls\n"
       "are chosen by a load or a run unless the caller has set them; their meaning says so.\n"
       "Range is what a set accepts: \"any\" is any value of the kind (for a double, any\n"
       "finite number); a value outside the range is refused with message 974, a double that\n"
       "is not a finite number with message 314, and the control keeps its value. A character\n"
       "control takes the first eight characters of the text, padded with blanks; `KLGETCCV`\n"
       "returns it without its trailing blanks (an all-blank control reads as an empty text).\n";
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    d << "\n## " << kGroupTitles[g] << "\n\n"
      << "| Kind | No. | Name | Default | Range | Meaning |\n"
      << "|------|----:|------|---------|-------|---------|\n";
    // Rows are sorted by group, then kind, then table order, which is number order within a kind.
    // A control of an unknown group would appear in no section, one reason why the table's shape
    // is checked before writing.
    for (const char* kind : {"int", "double", "char"}) {
      for (const Control& c : table) {
        if (c.group != kGroups[g] || c.kind != kind) continue;
        const std::string name = c.name == "-" ? "(none)" : "`" + c.name + "`";
        d << "| " << c.kind << " | " << c.number << " | " << name << (c.console == "-" ? " (by number only)" : "")
          << " | " << shown_startup(c) << " | " << shown_range(c) << " | " << c.meaning << " |\n";
      }
    }
  }
  return d.str();
}

void check_document(const std::vector<Control>& table, const std::string& path) {
  std::string text;
  if (!read_file(path, text)) return fail("cannot read " + path);
  const std::string expected = document(table);
  // Equal bytes end the check. Otherwise both texts are read in step and only the first differing
  // line is reported, since one added line would shift all that follow.
  if (text == expected) return;
  std::istringstream have(text);
  std::istringstream want(expected);
  std::string a;
  std::string b;
  for (int line = 1;; ++line) {
    // Both streams advance before the comparison, so they stay on the same line number. If one
    // text stops early, its flag is false while the other's is true, and the message shows "(end)"
    // for it.
    const bool more_a = static_cast<bool>(std::getline(have, a));
    const bool more_b = static_cast<bool>(std::getline(want, b));
    if (a != b || more_a != more_b) {
      fail(path + ":" + std::to_string(line) + " differs from the table:\n  has:    " + (more_a ? a : "(end)") +
           "\n  wanted: " + (more_b ? b : "(end)") +
           "\n  (klsol_controls_check <table> --write-doc <doc> rewrites it)");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The two modes are told apart by argument count: four with the option in second place, five for
  // the check. Other calls get the usage text and exit code 2, distinct from the 1 of a failed
  // check.
  if (argc == 4 && std::strcmp(argv[2], "--write-doc") == 0) {
    const std::vector<Control> table = read_table(argv[1]);
    check_table_shape(table);
    // Opening the stream truncates the file, so a faulty table must be caught before this point
    // for the existing document to survive.
    if (failures.empty()) {
      std::ofstream out(argv[3], std::ios::binary);
      out << document(table);
      if (!out) fail(std::string("cannot write ") + argv[3]);
    }
  } else if (argc == 5) {
    const std::vector<Control> table = read_table(argv[1]);
    check_table_shape(table);
    // Each check runs whatever the ones before it found, so a single run lists all the
    // disagreements.
    check_library(table);
    check_header(table, argv[2]);
    check_internal_numbers(table, argv[3]);
    check_document(table, argv[4]);
  } else {
    std::fprintf(stderr,
                 "usage: %s TABLE HEADER CONTROLS_H DOC\n"
                 "       %s TABLE --write-doc DOC\n",
                 argv[0], argv[0]);
    return 2;
  }
  for (const std::string& f : failures) std::printf("%s\n", f.c_str());
  if (!failures.empty()) return 1;
  std::printf("the control reference, the header, the tables and the document agree\n");
  return 0;
}
