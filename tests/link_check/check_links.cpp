// The link-level layer check: which translation unit of the library calls
// or reads which, from the symbols their objects define and leave undefined.
// The include check cannot see a call up made through a forward
// declaration; this one sees every reference the linker resolves.
//
//   klsol_link_check OBJECTS LAYERS RECORD [--show N]
//
// OBJECTS lists the library's object files, one a line; LAYERS is
// tests/check_layers.cmake, whose allowed_<floor> lists say which floor may
// reach which; RECORD (tests/link_check/upward_calls.txt) lists the calls
// that still go up or sideways, "from.cpp -> to.cpp" under a comment giving
// the reason, and the size of the largest strongly connected component of
// translation units ("largest_component N"). The check fails when a call
// not in the record goes up, when a recorded one is no longer made, or when
// the largest component differs from the record: the record only shrinks.
//
// The recorded calls up join the floors into one component; the cycles
// inside a floor hide in it. The summary also gives the largest component
// with the recorded calls left out, and --show N prints each such component
// of more than N units: its units and the calls between them, with the
// symbols behind each, which is where to look for the call that closes it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "link_check/object_names.h"

namespace {

using link_check::demangle;
using link_check::unit_of;

// The floor of a path relative to src/, as the include check reckons it.
std::string floor_of(const std::string& unit) {
  if (unit.rfind("api/session/", 0) == 0) return "session";
  return unit.substr(0, unit.find('/'));
}

struct Symbols {
  std::vector<std::string> defined;
  std::vector<std::string> undefined;
};

// Global definitions and undefined references of the objects, by nm's
// portable format with the file named on each line ("file: name type ...").
// Weak definitions (inline functions and templates, emitted wherever they
// are used) own nothing. One nm reads many objects: a process per object
// costs more than the reading.
bool read_symbols(const std::vector<std::string>& objects, std::map<std::string, Symbols>& out) {
  const size_t batch = 64;
  for (size_t first = 0; first < objects.size(); first += batch) {
    std::string command = "nm -P -A";
    for (size_t k = first; k < std::min(objects.size(), first + batch); ++k) command += " '" + objects[k] + "'";
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      const std::string text(line);
      const size_t colon = text.find(": ");
      if (colon == std::string::npos) continue;
      std::istringstream fields(text.substr(colon + 2));
      std::string name, type;
      if (!(fields >> name >> type) || type.size() != 1) continue;
      Symbols& s = out[text.substr(0, colon)];
      const char t = type[0];
      if (t == 'U') {
        s.undefined.push_back(name);
      } else if (t == 'T' || t == 'D' || t == 'B' || t == 'R' || t == 'C' || t == 'G' || t == 'S' || t == 'u') {
        s.defined.push_back(name);
      }
    }
    if (pclose(pipe) != 0) return false;
  }
  return true;
}

// allowed_<floor> lists of the include check.
std::map<std::string, std::set<std::string>> read_floors(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::set<std::string>> floors;
  const std::regex entry(R"re(^set\(allowed_(\w+) "([^"]*)"\))re");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    std::set<std::string>& reach = floors[m[1]];
    std::istringstream list(m[2].str());
    std::string floor;
    while (std::getline(list, floor, ';'))
      if (!floor.empty()) reach.insert(floor);
  }
  return floors;
}

struct Record {
  std::set<std::pair<std::string, std::string>> edges;
  long largest_component = -1;
};

Record read_record(const std::string& path) {
  std::ifstream in(path);
  Record record;
  std::string line;
  const std::regex edge(R"(^\s*(\S+)\s*->\s*(\S+)\s*$)");
  const std::regex largest(R"(^\s*largest_component\s+(\d+)\s*$)");
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::smatch m;
    if (std::regex_match(line, m, edge)) {
      record.edges.insert({m[1], m[2]});
    } else if (std::regex_match(line, m, largest)) {
      record.largest_component = std::stol(m[1]);
    }
  }
  return record;
}

// Strongly connected components (Tarjan), each with more than one unit.
std::vector<std::vector<int>> components(const std::vector<std::set<int>>& out) {
  const int n = static_cast<int>(out.size());
  std::vector<int> index(n, -1), low(n, 0), stack;
  std::vector<bool> on_stack(n, false);
  std::vector<std::vector<int>> result;
  int next = 0;
  std::function<void(int)> visit = [&](int v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack[v] = true;
    for (int w : out[v]) {
      if (index[w] < 0) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack[w]) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<int> component;
    int w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack[w] = false;
      component.push_back(w);
    } while (w != v);
    if (component.size() > 1) result.push_back(component);
  };
  for (int v = 0; v < n; ++v)
    if (index[v] < 0) visit(v);
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  long show_above = -1;
  if (argc == 6 && std::string(argv[4]) == "--show") show_above = std::atol(argv[5]);
  if (argc != 4 && !(argc == 6 && show_above >= 0)) {
    std::cerr << "usage: klsol_link_check OBJECTS LAYERS RECORD [--show N]\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  std::vector<std::string> objects;
  std::string object;
  while (std::getline(list, object))
    if (!object.empty()) objects.push_back(object);
  std::map<std::string, Symbols> by_object;
  if (!read_symbols(objects, by_object)) {
    std::cerr << "nm could not read the objects\n";
    return 2;
  }
  std::vector<std::string> units;
  std::vector<Symbols> symbols;
  for (const std::string& path : objects) {
    units.push_back(unit_of(path));
    symbols.push_back(std::move(by_object[path]));
  }
  const auto floors = read_floors(argv[2]);
  const Record record = read_record(argv[3]);
  if (units.empty() || floors.empty() || record.largest_component < 0) {
    std::cerr << "no objects, no floors or no record read\n";
    return 2;
  }

  std::map<std::string, int> owner;
  for (size_t u = 0; u < units.size(); ++u)
    for (const std::string& name : symbols[u].defined) owner.emplace(name, static_cast<int>(u));

  // Edges between units with the symbols behind each, and the upward ones.
  std::vector<std::set<int>> out(units.size());
  std::map<std::pair<int, int>, std::set<std::string>> calls;
  std::map<std::pair<std::string, std::string>, std::set<std::string>> upward;
  for (size_t u = 0; u < units.size(); ++u) {
    const std::string from_floor = floor_of(units[u]);
    const auto reach = floors.find(from_floor);
    for (const std::string& name : symbols[u].undefined) {
      const auto it = owner.find(name);
      if (it == owner.end() || it->second == static_cast<int>(u)) continue;
      out[u].insert(it->second);
      calls[{static_cast<int>(u), it->second}].insert(name);
      const std::string to_floor = floor_of(units[it->second]);
      if (to_floor == from_floor || reach == floors.end() || !floors.count(to_floor) || reach->second.count(to_floor))
        continue;
      upward[{units[u], units[it->second]}].insert(demangle(name));
    }
  }

  int failures = 0;
  for (const auto& [edge, names] : upward) {
    if (record.edges.count(edge)) continue;
    ++failures;
    std::cout << "new call up or sideways: " << edge.first << " -> " << edge.second << " (" << floor_of(edge.first)
              << " may not reach " << floor_of(edge.second) << ")\n";
    for (const std::string& name : names) std::cout << "    " << name << "\n";
  }
  for (const auto& edge : record.edges) {
    if (upward.count(edge)) continue;
    ++failures;
    std::cout << "recorded call no longer made, delete its line: " << edge.first << " -> " << edge.second << "\n";
  }

  const auto parts = components(out);
  const size_t largest = parts.empty() ? 1 : parts.front().size();
  std::cout << units.size() << " translation units, " << upward.size() << " calls up or sideways between "
            << [&] {
                 std::set<std::pair<std::string, std::string>> pairs;
                 for (const auto& entry : upward) pairs.insert({floor_of(entry.first.first), floor_of(entry.first.second)});
                 return pairs.size();
               }()
            << " pairs of floors\n";
  std::cout << parts.size() << " strongly connected components of more than one unit\n";
  for (const auto& part : parts) {
    std::map<std::string, int> spanned;
    for (int v : part) ++spanned[floor_of(units[v])];
    std::cout << "  " << part.size() << " units over " << spanned.size() << " floors:";
    for (const auto& [floor, count] : spanned) std::cout << " " << floor << " " << count;
    std::cout << "\n";
  }

  std::vector<std::set<int>> inner = out;
  for (size_t u = 0; u < units.size(); ++u)
    std::erase_if(inner[u], [&](int v) { return record.edges.count({units[u], units[v]}) > 0; });
  const auto inner_parts = components(inner);
  std::cout << "without the recorded calls up the largest component has "
            << (inner_parts.empty() ? 1 : inner_parts.front().size()) << " units\n";
  for (const auto& part : inner_parts) {
    if (static_cast<long>(part.size()) <= show_above) continue;
    const std::set<int> members(part.begin(), part.end());
    std::cout << "\ncomponent of " << part.size() << " units:\n";
    for (int v : members) std::cout << "  " << units[v] << "\n";
    for (int v : members)
      for (int w : inner[v]) {
        if (!members.count(w)) continue;
        std::cout << "  " << units[v] << " -> " << units[w] << "\n";
        for (const std::string& name : calls[{v, w}]) std::cout << "      " << demangle(name) << "\n";
      }
  }

  if (static_cast<long>(largest) != record.largest_component) {
    ++failures;
    std::cout << "the largest component has " << largest << " units; the record says " << record.largest_component
              << (static_cast<long>(largest) < record.largest_component ? ": lower the record\n" : "\n");
  }
  return failures == 0 ? 0 : 1;
}
