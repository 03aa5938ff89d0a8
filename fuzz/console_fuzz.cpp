// Fuzz target of the console command loop: the input is a script of command
// lines, run by KLCONTROL in a fresh session, in a scratch directory that
// holds a few small problems to load and solve and the files that the
// directives, goal and alter commands read (fuzz/console_files), which the
// library does not write itself.
//
// The harness keeps a run bounded and inside the scratch directory: it
// refuses scripts with a '/' (every file name then names a file of the
// scratch directory), longer than kMaxInput, or that set the iteration
// limit, which it caps itself, or ask for huge spare counts. The console entry is its own, never standard
// input, and the end of the script is the end of input.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "klsol32.h"
#include "scratch.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int32_t kIterationCap = 2000;
// Spare counts of at most this many digits.
constexpr size_t kSpareDigits = 5;
// A barrier memory budget of at most this many digits of megabytes.
constexpr size_t kMemmaxDigits = 3;
constexpr size_t kPassDigits = 2;

// The small problems placed in the scratch directory, relative to the data
// set, and the diet problem of the examples.
constexpr const char* kDataProblems[] = {"netlib/afiro.mps", "regress/rr.mps",     "regress/fx.mps",
                                         "sample/exmip1.mps", "infeas/itest2.mps", "qp/hs21.qps"};

std::string_view script;
size_t next_line = 0;

// The console entry: the lines of the script, then the end of input. Page
// breaks go on.
void read_script_line(char* line, int32_t* length) {
  if (*length == 0) return;
  if (next_line >= script.size()) {
    *length = -1;
    return;
  }
  size_t end = script.find('\n', next_line);
  if (end == std::string_view::npos) end = script.size();
  const auto count = static_cast<int32_t>(end - next_line);
  if (count > *length) {
    *length = count;
    return;
  }
  std::memcpy(line, script.data() + next_line, static_cast<size_t>(count));
  *length = count;
  next_line = end + 1;
}

// True when a line of the script could set the iteration limit, which the
// harness caps itself, or ask for more than kSpareCap spare rows, columns,
// elements or entities, or a barrier memory budget of gigabytes: every load
// (every barrier run) then allocates room for them, which is what the user
// asked and no fault. Command
// lines lose their blanks and match names in either case.
bool refused_script(const uint8_t* data, size_t size) {
  std::string squeezed;
  for (size_t k = 0; k < size; ++k) {
    if (data[k] > ' ') squeezed.push_back(static_cast<char>(std::toupper(data[k])));
  }
  if (squeezed.find("ITRLIM") != std::string::npos) return true;
  // The barrier takes the whole MEMMAX budget (megabytes) as its factor
  // space, and a negative one leaves it to INTMAX's two gigabytes.
  struct Bound {
    const char* name;
    size_t digits;
    bool negative_refused;
  };
  const Bound bounds[] = {{"NRXTRA", kSpareDigits, false},
                          {"NCXTRA", kSpareDigits, false},
                          {"NMXTRA", kSpareDigits, false},
                          {"NGXTRA", kSpareDigits, false},
                          {"MEMMAX", kMemmaxDigits, true},
                          // Presolve rounds and passes, and scaling's
                          // minimum-maximum sweeps, run as many times as asked.
                          {"NRPASS", kPassDigits, false},
                          {"NPPASS", kPassDigits, false},
                          {"NDPASS", kPassDigits, false},
                          {"SSV004", kPassDigits, false}};
  for (const Bound& bound : bounds) {
    const std::string name = bound.name;
    for (size_t at = squeezed.find(name); at != std::string::npos; at = squeezed.find(name, at + 1)) {
      size_t k = at + name.size();
      if (k >= squeezed.size() || squeezed[k] != '=') continue;
      ++k;
      if (k < squeezed.size() && (squeezed[k] == '+' || squeezed[k] == '-')) {
        if (squeezed[k] == '-' && bound.negative_refused) return true;
        ++k;
      }
      while (k < squeezed.size() && squeezed[k] == '0') ++k;
      size_t digits = 0;
      while (k + digits < squeezed.size() && std::isdigit(static_cast<unsigned char>(squeezed[k + digits]))) ++digits;
      if (digits > bound.digits) return true;
    }
  }
  return false;
}

std::string data_dir() {
  const char* from_env = std::getenv("KLSOL_DATA");
  if (from_env != nullptr && from_env[0] != '\0') return from_env;
  return KLSOL_DATA_DEFAULT;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  klfuzz::Scratch& scratch = klfuzz::Scratch::instance();
  scratch.enter(argc, argv);
  scratch.keep(klfuzz::fs::path(KLSOL_SOURCE_DIR) / "examples" / "diet.mps");
  for (const char* problem : kDataProblems) scratch.keep(klfuzz::fs::path(data_dir()) / problem);
  std::error_code error;
  for (const auto& entry :
       klfuzz::fs::directory_iterator(klfuzz::fs::path(KLSOL_SOURCE_DIR) / "fuzz" / "console_files", error))
    scratch.keep(entry.path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || std::memchr(data, '/', size) != nullptr || refused_script(data, size)) return -1;
  klfuzz::Input input;
  script = std::string_view(reinterpret_cast<const char*>(data), size);
  next_line = 0;
  klfuzz::Session session;
  KLSETICV(KLIC_ITRLIM, kIterationCap);
  KLCONTROL(read_script_line);
  return 0;
}
