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
// reason.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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

struct DataSymbol {
  std::string file;  // the object or program that defines it
  std::string name;  // mangled
  std::string section;
  uint64_t value = 0;
  uint64_t size = 0;
};

// The defined symbols of the files, by nm's System V format: a header line
// per file, then "name|value|class|type|size|line|section".
bool read_data_symbols(const std::vector<std::string>& files, std::vector<DataSymbol>& out) {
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
      if (!mutable_section(fields[6]) || fields[0].rfind("DW.ref.", 0) == 0) continue;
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

// "unit | name | reason" lines; # starts a comment line.
bool read_process_wide(const std::string& path, std::map<std::pair<std::string, std::string>, Listed>& listed,
                       int& faults) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int number = 0;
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
    listed[{trim(line.substr(0, bar1)), trim(line.substr(bar1 + 3, bar2 - bar1 - 3))}] =
        Listed{trim(line.substr(bar2 + 3)), number};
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
  if (objects.empty() || !read_data_symbols(objects, in_objects) ||
      !read_data_symbols({program_file()}, in_program)) {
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
    if (s.section.rfind(".t", 0) == 0) continue;  // a thread's copy has no fixed address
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
  return faults == 0 ? 0 : 1;
}
