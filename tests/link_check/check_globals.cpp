// The check that every mutable global of the library is known: either the
// state registry holds it (a record a slot or the save file keeps, or one
// the solver reset resets) or it is listed as process-wide, with its reason.
// A global in neither place survives a change of problem unseen: the next
// problem's solve starts from what the last one left.
//
//   klsol_globals_check OBJECTS PROCESS_WIDE
//
// OBJECTS lists the library's object files, one a line; their mutable data
// symbols (in .data or .bss, thread-local ones too, function-local statics
// included) are the globals. This program links the library's objects, so
// its own registry holds every registration; the addresses the registry
// gives are matched to the symbols of this program's own file, and so to
// the objects' symbols by name. PROCESS_WIDE (process_wide_globals.txt)
// lists the others as "unit | name | reason", name as nm -C prints it. The
// check fails on a global in neither place, on a listed global that no
// longer exists or that the registry now knows, and on a listed one with no
// reason or with the reason of another line.
//
// A registered reset has to reset its record, too: each names a routine,
// which must be a function of the program, and on a record of plain bytes
// the routine must write every byte but padding, and write the bytes the
// record has in a fresh process after KLINITLZ (see ResetCheck). A
// registration alone would otherwise make a global known that nothing
// resets, and a reset to another value would start the next problem from a
// state no fresh process has.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "klsol32.h"
#include "link_check/object_names.h"
#include "runtime/state_registry.h"

// A symbol of this program whose address, against its value in the file,
// gives where the program was loaded.
extern "C" {
int klsol_globals_check_anchor = 0;
}

namespace {

using link_check::demangle;
using link_check::unit_of;

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Writable data: what a running library can change. Relocated read-only
// data (.data.rel.ro) is written only by the loader.
bool mutable_section(const std::string& section) {
  if (section.rfind(".data.rel.ro", 0) == 0) return false;
  return section.rfind(".data", 0) == 0 || section.rfind(".bss", 0) == 0 || section.rfind(".tdata", 0) == 0 ||
         section.rfind(".tbss", 0) == 0;
}

bool code_section(const std::string& section) { return section.rfind(".text", 0) == 0; }

struct DataSymbol {
  std::string file;  // the object or program that defines it
  std::string name;  // mangled
  std::string section;
  uint64_t value = 0;
  uint64_t size = 0;
};

// The defined symbols of the files, by nm's System V format: a header line
// per file, then "name|value|class|type|size|line|section". Mutable data,
// and with code the functions too.
bool read_symbols(const std::vector<std::string>& files, bool code, std::vector<DataSymbol>& out) {
  const size_t batch = 64;
  for (size_t first = 0; first < files.size(); first += batch) {
    std::string command = "nm -f sysv --defined-only";
    for (size_t k = first; k < std::min(files.size(), first + batch); ++k) command += " '" + files[k] + "'";
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string file;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      const std::string text(line);
      const std::string header = "Symbols from ";
      if (text.rfind(header, 0) == 0) {
        file = text.substr(header.size());
        file = trim(file);
        if (!file.empty() && file.back() == ':') file.pop_back();
        continue;
      }
      std::vector<std::string> fields;
      std::istringstream split(text);
      std::string field;
      while (std::getline(split, field, '|')) fields.push_back(trim(field));
      if (fields.size() < 7 || fields[0].empty() || fields[0] == "Name") continue;
      // DW.ref.* are the compiler's references for exception handling.
      const bool wanted = mutable_section(fields[6]) || (code && code_section(fields[6]) && fields[3] == "FUNC");
      if (!wanted || fields[0].rfind("DW.ref.", 0) == 0) continue;
      DataSymbol s;
      s.file = file;
      s.name = fields[0];
      s.section = fields[6];
      s.value = std::strtoull(fields[1].c_str(), nullptr, 16);
      s.size = fields[4].empty() ? 0 : std::strtoull(fields[4].c_str(), nullptr, 16);
      out.push_back(s);
    }
    if (pclose(pipe) != 0) return false;
  }
  return true;
}

struct Listed {
  std::string reason;
  int line = 0;
};

// "unit | name | reason" lines; # starts a comment line. A reason copied
// from another line says nothing of its own global, so it is refused.
bool read_process_wide(const std::string& path, std::map<std::pair<std::string, std::string>, Listed>& listed,
                       int& faults) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int number = 0;
  std::map<std::string, int> line_of_reason;
  while (std::getline(in, line)) {
    ++number;
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const size_t bar1 = line.find(" | ");
    const size_t bar2 = bar1 == std::string::npos ? std::string::npos : line.find(" | ", bar1 + 3);
    if (bar2 == std::string::npos || trim(line.substr(bar2 + 3)).empty()) {
      std::cout << path << ":" << number << ": wants \"unit | name | reason\"\n";
      ++faults;
      continue;
    }
    const std::string reason = trim(line.substr(bar2 + 3));
    const auto [first, fresh] = line_of_reason.emplace(reason, number);
    if (!fresh) {
      std::cout << path << ":" << number << ": the reason of line " << first->second
                << " again; give each global a reason of its own\n";
      ++faults;
    }
    listed[{trim(line.substr(0, bar1)), trim(line.substr(bar1 + 3, bar2 - bar1 - 3))}] = Listed{reason, number};
  }
  return true;
}

struct Interval {
  uint64_t first;
  uint64_t end;
};

void add_interval(const void* live, size_t bytes, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(live);
  static_cast<std::vector<Interval>*>(context)->push_back(Interval{at, at + std::max<size_t>(bytes, 1)});
}

// The symbol of this program's file that holds a value, or null.
const DataSymbol* symbol_at(const std::vector<DataSymbol>& symbols, uint64_t value, bool code) {
  for (const DataSymbol& s : symbols) {
    // Code, or data at a fixed address (a thread's copy has none).
    const bool kind = code ? code_section(s.section) : s.section.rfind(".t", 0) != 0;
    if (kind && value >= s.value && value < s.value + std::max<uint64_t>(s.size, 1)) return &s;
  }
  return nullptr;
}

// A record of plain bytes as a fresh process holds it after KLINITLZ,
// padding left out: what every reset must put back.
using StartupBytes = std::map<const void*, std::vector<unsigned char>>;

std::vector<unsigned char> bytes_of(const kl::StateReset& r) {
  const auto* at = static_cast<const unsigned char*>(r.live);
  std::vector<unsigned char> bytes(at, at + r.bytes);
  r.clear_padding(bytes.data(), bytes.size());
  return bytes;
}

StartupBytes startup_bytes() {
  StartupBytes bytes;
  kl::each_state_reset(
      [](const kl::StateReset& r, void* out) {
        if (r.plain && r.live != nullptr) (*static_cast<StartupBytes*>(out))[r.live] = bytes_of(r);
      },
      &bytes);
  return bytes;
}

// Every registered reset names a routine of this program, and on a record
// of plain bytes the routine puts back the bytes a fresh start has,
// whatever the record held: it is run once over each of two patterns and
// must leave the start-up bytes both times. A routine that leaves a byte as
// it found it does not reset it; one that writes another value than
// start-up's leaves the next problem a state a fresh process never has.
// Records that are not plain bytes (containers) are named only.
class ResetCheck {
 public:
  ResetCheck(const std::vector<DataSymbol>& program, const std::map<std::string, std::string>& unit_of_name,
             uint64_t slide, const StartupBytes& startup)
      : program_(program), unit_of_name_(unit_of_name), slide_(slide), startup_(startup) {}

  int run() {
    std::vector<kl::StateReset> resets;
    kl::each_state_reset([](const kl::StateReset& r, void* c) { static_cast<std::vector<kl::StateReset>*>(c)->push_back(r); },
                         &resets);
    for (const kl::StateReset& r : resets) check(r);
    std::cout << resets.size() << " resets: " << scribbled_ << " scribbled and put back";
    if (!not_plain_.empty()) {
      std::cout << ", " << not_plain_.size() << " not plain bytes, by name only:";
      for (const std::string& name : not_plain_) std::cout << " " << name;
    }
    std::cout << "; " << faults_ << " faults\n";
    return faults_;
  }

 private:
  void check(const kl::StateReset& r) {
    const std::string record = r.live == nullptr ? "a span that runs backwards" : record_name(r.live, r.bytes);
    if (r.run == nullptr) {
      fault("no routine resets " + record);
      return;
    }
    const DataSymbol* routine = symbol_at(program_, reinterpret_cast<uintptr_t>(r.run) - slide_, true);
    if (routine == nullptr || reinterpret_cast<uintptr_t>(r.run) - slide_ != routine->value) {
      fault("the routine named to reset " + record + " is not a function of the library");
      return;
    }
    const std::string by = demangle(routine->name);
    if (r.live == nullptr) {
      fault("the reset by " + by + " names " + record);
      return;
    }
    if (!r.plain) {
      not_plain_.push_back(record);
      return;
    }
    auto* bytes = static_cast<unsigned char*>(r.live);
    const std::vector<unsigned char> kept(bytes, bytes + r.bytes);
    std::vector<unsigned char> after[2];
    const unsigned char patterns[2] = {0x5a, 0xa5};
    for (int k = 0; k < 2; ++k) {
      std::memset(bytes, patterns[k], r.bytes);
      r.run();
      after[k] = bytes_of(r);
    }
    std::memcpy(bytes, kept.data(), r.bytes);
    ++scribbled_;
    const auto differ = std::mismatch(after[0].begin(), after[0].end(), after[1].begin());
    if (differ.first != after[0].end()) {
      fault("the reset by " + by + " leaves " + record + " as it was from byte " +
            std::to_string(differ.first - after[0].begin()));
      return;
    }
    const auto startup = startup_.find(r.live);
    if (startup == startup_.end() || startup->second.size() != after[0].size()) {
      fault("no start-up bytes of " + record);
      return;
    }
    const auto other = std::mismatch(after[0].begin(), after[0].end(), startup->second.begin());
    if (other.first != after[0].end())
      fault("the reset by " + by + " puts " + record + " to other bytes than start-up from byte " +
            std::to_string(other.first - after[0].begin()));
  }

  // "unit | name", with the bytes of a part of it.
  std::string record_name(const void* live, size_t bytes) const {
    const uint64_t at = reinterpret_cast<uintptr_t>(live) - slide_;
    const DataSymbol* s = symbol_at(program_, at, false);
    if (s == nullptr) return "an unnamed record";
    const auto unit = unit_of_name_.find(s->name);
    std::string name = (unit != unit_of_name_.end() ? unit->second + " | " : std::string()) + demangle(s->name);
    if (at != s->value || bytes != s->size)
      name += " (bytes " + std::to_string(at - s->value) + ".." + std::to_string(at - s->value + bytes - 1) + ")";
    return name;
  }

  void fault(const std::string& text) {
    std::cout << text << "\n";
    ++faults_;
  }

  const std::vector<DataSymbol>& program_;
  const std::map<std::string, std::string>& unit_of_name_;
  uint64_t slide_;
  const StartupBytes& startup_;
  int faults_ = 0;
  int scribbled_ = 0;
  std::vector<std::string> not_plain_;
};

// This program's file; nm reading /proc/self/exe would read nm.
std::string program_file() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: klsol_globals_check OBJECTS PROCESS_WIDE\n";
    return 2;
  }
  std::vector<std::string> objects;
  {
    std::ifstream in(argv[1]);
    std::string line;
    while (std::getline(in, line))
      if (!trim(line).empty()) objects.push_back(trim(line));
  }
  std::vector<DataSymbol> in_objects;
  std::vector<DataSymbol> in_program;
  if (objects.empty() || !read_symbols(objects, false, in_objects) || !read_symbols({program_file()}, true, in_program)) {
    std::cerr << "cannot read the symbols of " << argv[1] << " or of this program\n";
    return 2;
  }

  // The registry's addresses, moved to the values of this program's file.
  uint64_t anchor_value = 0;
  for (const DataSymbol& s : in_program)
    if (s.name == "klsol_globals_check_anchor") anchor_value = s.value;
  if (anchor_value == 0) {
    std::cerr << "this program's file has no symbol table\n";
    return 2;
  }
  const uint64_t slide = reinterpret_cast<uintptr_t>(&klsol_globals_check_anchor) - anchor_value;
  std::vector<Interval> known;
  kl::each_registered_global(&add_interval, &known);
  for (Interval& k : known) k.first -= slide, k.end -= slide;

  // A name is known when every symbol of that name in this program lies in
  // a registered record: a local name defined by two units is known only
  // when both are registered.
  std::map<std::string, std::pair<int, int>> covered;  // name -> (instances, registered)
  for (const DataSymbol& s : in_program) {
    // A thread's copy has no fixed address; code is not a global.
    if (s.section.rfind(".t", 0) == 0) continue;
    auto& c = covered[s.name];
    ++c.first;
    for (const Interval& k : known)
      if (s.value >= k.first && s.value < k.end) {
        ++c.second;
        break;
      }
  }
  auto registered = [&](const std::string& name) {
    const auto it = covered.find(name);
    return it != covered.end() && it->second.first > 0 && it->second.first == it->second.second;
  };

  int faults = 0;
  std::map<std::pair<std::string, std::string>, Listed> listed;
  if (!read_process_wide(argv[2], listed, faults)) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::set<std::pair<std::string, std::string>> seen;
  int count = 0, known_count = 0;
  for (const DataSymbol& s : in_objects) {
    // A guard variable belongs to the static it guards.
    std::string name = s.name;
    const bool guard = name.rfind("_ZGV", 0) == 0;
    if (guard) name = "_Z" + name.substr(4);
    const std::pair<std::string, std::string> key{unit_of(s.file), demangle(name)};
    if (guard || !seen.insert(key).second) continue;
    ++count;
    const bool in_registry = registered(name);
    const auto it = listed.find(key);
    if (in_registry) ++known_count;
    if (in_registry && it != listed.end()) {
      std::cout << "registered global also listed as process-wide, delete its line " << it->second.line << ": "
                << key.first << " | " << key.second << "\n";
      ++faults;
    } else if (!in_registry && it == listed.end()) {
      std::cout << "unregistered global: " << key.first << " | " << key.second
                << " (register how it is reset, or list it as process-wide with the reason)\n";
      ++faults;
    }
  }
  for (const auto& [key, entry] : listed)
    if (seen.count(key) == 0) {
      std::cout << "listed global no longer in the objects, delete its line " << entry.line << ": " << key.first
                << " | " << key.second << "\n";
      ++faults;
    }
  std::cout << count << " mutable globals: " << known_count << " known to the registry, "
            << count - known_count << " process-wide; " << faults << " faults\n";
  std::map<std::string, std::string> unit_of_name;
  for (const DataSymbol& s : in_objects) unit_of_name.emplace(s.name, unit_of(s.file));
  // The bytes of a fresh process after start-up, which the message file
  // beside this program makes possible.
  if (KLINITLZ(nullptr, nullptr) != 0) {
    std::cerr << "the library does not start here (its message file)\n";
    return 2;
  }
  const StartupBytes startup = startup_bytes();
  faults += ResetCheck(in_program, unit_of_name, slide, startup).run();
  KLFREEXO();
  return faults == 0 ? 0 : 1;
}
