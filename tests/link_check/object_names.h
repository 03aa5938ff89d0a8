// Names shared by the checks that read the library's objects with nm.
#ifndef KLSOL_TESTS_LINK_CHECK_OBJECT_NAMES_H
#define KLSOL_TESTS_LINK_CHECK_OBJECT_NAMES_H

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace link_check {

// The translation unit of an object, relative to src/: CMake names the
// object after its source, ".../klsol_core.dir/src/simplex/kernel.cpp.o".
inline std::string unit_of(const std::string& object) {
  const std::string marker = "/src/";
  const size_t at = object.rfind(marker);
  if (at == std::string::npos) return object;
  std::string unit = object.substr(at + marker.size());
  if (unit.size() > 2 && unit.compare(unit.size() - 2, 2, ".o") == 0) unit.resize(unit.size() - 2);
  return unit;
}

inline std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace link_check

#endif
