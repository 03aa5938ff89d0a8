// Fuzz target of the save-file restore: the input is a save file. Its header
// is stamped with the input's own payload length and checksum, so that every
// mutation reaches the checks of the contents instead of the checksum's. A
// small problem is loaded and solved first; KLRESTORE then either refuses the
// file (and that problem must still solve) or restores it, and the restored
// state goes through a solve, the global search, or a save and restore round
// trip and the barrier, as the payload's checksum picks.
//
// Seeds are save files the library writes itself: at start the target saves
// a few small problems in several states (as loaded, solved, presolved and
// stopped, in mid-search, after the barrier) into the first corpus directory
// it is given, unless they are there already.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "klsol32.h"
#include "scratch.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kHeaderBytes = 32;

// A control above its cap (or below 0 when negative_too) is set to the cap.
void cap(int32_t control, int32_t most, bool negative_too = false) {
  int32_t value = 0;
  if (KLGETICV(control, &value) == KL_STATUS_OK && (value > most || (negative_too && value < 0)))
    KLSETICV(control, most);
}

// The caps of every solve: a restored file brings its own controls. The
// barrier takes the whole MEMMAX budget (megabytes; a negative one leaves it
// to INTMAX's two gigabytes) as its factor space, and presolve and the
// search make room for the spare rows, columns, elements, fill and entities
// the controls ask for, as the user asked. Presolve runs every round NRPASS
// asks for while IEFILL is above 0, changed or not, and passes up to NPPASS
// and NDPASS while bounds still tighten. Scaling runs the minimum-maximum
// sweep exactly SSV004 times.
void caps() {
  cap(KLIC_MEMMAX, 256, true);
  for (const int32_t spare : {KLIC_NRXTRA, KLIC_NCXTRA, KLIC_NMXTRA, KLIC_NEXTRA, KLIC_NGXTRA}) cap(spare, 99999);
  for (const int32_t passes : {KLIC_NRPASS, KLIC_NPPASS, KLIC_NDPASS, KLIC_SSV004}) cap(passes, 20);
  KLSETICV(KLIC_ITRLIM, 500);
  KLSETICV(KLIC_MAXNOD, 20);
  KLSETICV(KLIC_MAXTIM, 5);
  KLSETICV(KLIC_MAXITER, 60);
}

uint32_t crc32(const uint8_t* data, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t k = 0; k < n; ++k) {
    c ^= data[k];
    for (int b = 0; b < 8; ++b) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A problem as the loaders take it, built column by column.
struct Problem {
  std::string row_types;
  std::vector<double> rhs, ranges, cost, lower, upper, values;
  std::vector<int32_t> starts{0}, rows;
  std::string entity_types;
  std::vector<int32_t> entity_columns;
  std::vector<double> limits;
  std::string set_types;
  std::vector<int32_t> set_starts{0}, set_columns;
  std::vector<double> set_refs;
  std::vector<int32_t> quad_col1, quad_col2;
  std::vector<double> quad_values;

  void row(char type, double b, double range = 0.0) {
    row_types.push_back(type);
    rhs.push_back(b);
    ranges.push_back(range);
  }
  void column(double c, double l, double u, std::vector<std::pair<int32_t, double>> elements) {
    cost.push_back(c);
    lower.push_back(l);
    upper.push_back(u);
    for (const auto& [r, v] : elements) {
      rows.push_back(r);
      values.push_back(v);
    }
    starts.push_back(static_cast<int32_t>(rows.size()));
  }
  int32_t load(const char* name) const {
    const auto ncols = static_cast<int32_t>(cost.size());
    const auto nrows = static_cast<int32_t>(row_types.size());
    return KLLOADQGLOBAL(name, ncols, nrows, row_types.data(), rhs.data(), ranges.data(), cost.data(),
                         starts.data(), nullptr, rows.data(), values.data(), lower.data(), upper.data(),
                         static_cast<int32_t>(quad_values.size()), quad_col1.data(), quad_col2.data(),
                         quad_values.data(), static_cast<int32_t>(entity_types.size()),
                         static_cast<int32_t>(set_types.size()), entity_types.data(), entity_columns.data(),
                         limits.data(), set_types.data(), set_starts.data(), set_columns.data(), set_refs.data());
  }
};

// Supplies and demands with a ranged row.
Problem transport() {
  Problem p;
  for (int i = 0; i < 3; ++i) p.row('L', 10.0 + 3 * i);
  for (int j = 0; j < 4; ++j) p.row('G', 4.0 + j);
  p.row('R', 30.0, 10.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) p.column(1.0 + (i * 7 + j * 3) % 5, 0.0, 1e20, {{i, 1.0}, {3 + j, 1.0}, {7, 1.0}});
  return p;
}

// A knapsack of binaries with an integer, a semi-continuous and a partial
// integer column and a set of the second kind.
Problem mixed() {
  Problem p;
  p.row('L', 60.5);
  p.row('G', 2.0);
  for (int j = 0; j < 14; ++j) {
    p.column(-(5.0 + (j * 53) % 29), 0.0, 1.0, {{0, 7.0 + (j * 37) % 23}});
    p.entity_types.push_back('B');
    p.entity_columns.push_back(j);
    p.limits.push_back(0.0);
  }
  p.column(-3.0, 0.0, 9.0, {{0, 4.0}, {1, 1.0}});
  p.column(-2.0, 0.0, 8.0, {{0, 3.0}, {1, 1.0}});
  p.column(-1.5, 0.0, 6.0, {{0, 2.5}, {1, 1.0}});
  const char kinds[] = {'I', 'S', 'P'};
  const double limit[] = {0.0, 2.0, 3.0};
  for (int k = 0; k < 3; ++k) {
    p.entity_types.push_back(kinds[k]);
    p.entity_columns.push_back(14 + k);
    p.limits.push_back(limit[k]);
  }
  p.set_types = "2";
  p.set_columns = {14, 15, 16};
  p.set_refs = {1.0, 2.0, 3.0};
  p.set_starts = {0, 3};
  return p;
}

// A convex quadratic objective over a few rows.
Problem quadratic() {
  Problem p;
  p.row('G', 2.0);
  p.row('L', 6.0);
  p.row('E', 1.0);
  p.column(-1.0, 0.0, 1e20, {{0, 1.0}, {1, 2.0}});
  p.column(-2.0, 0.0, 1e20, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
  p.column(0.5, -1.0, 4.0, {{1, 1.0}, {2, -1.0}});
  p.quad_col1 = {0, 0, 1, 2};
  p.quad_col2 = {0, 1, 1, 2};
  p.quad_values = {2.0, 0.5, 1.0, 1.0};
  return p;
}

std::string data_dir() {
  const char* from_env = std::getenv("KLSOL_DATA");
  if (from_env != nullptr && from_env[0] != '\0') return from_env;
  return KLSOL_DATA_DEFAULT;
}

// Saves the current problem under name and moves the file into the corpus.
void keep_save(const std::string& name, const klfuzz::fs::path& corpus) {
  if (KLSAVE() != KL_STATUS_OK) return;
  std::error_code error;
  klfuzz::fs::rename(name + ".svf", corpus / ("seed-" + name + ".svf"), error);
  if (error) klfuzz::fs::remove(name + ".svf", error);
}

void write_seeds(const klfuzz::fs::path& corpus) {
  klfuzz::Session session;
  // A small node table keeps the searches' files small.
  KLSETICV(KLIC_MXANOD, 64);
  // As loaded, solved, presolved and stopped by the iteration limit, after
  // the barrier.
  const Problem lp = transport();
  if (lp.load("lp-loaded") == 0) keep_save("lp-loaded", corpus);
  if (lp.load("lp-solved") == 0 && KLMINIM("") == 0) keep_save("lp-solved", corpus);
  KLSETICV(KLIC_ITRLIM, 1);
  if (lp.load("lp-presolved") == 0 && KLMINIM("") == 0) keep_save("lp-presolved", corpus);
  KLSETICV(KLIC_ITRLIM, 100000);
  if (lp.load("lp-barrier") == 0 && KLMAXIM("b") == 0) keep_save("lp-barrier", corpus);
  // In mid-search, with and without presolve, and finished.
  const Problem mip = mixed();
  KLSETICV(KLIC_MAXNOD, 6);
  if (mip.load("mip-search") == 0 && KLMINIM("g") == 0) keep_save("mip-search", corpus);
  KLSETICV(KLIC_IFPRES, 0);
  if (mip.load("mip-search-plain") == 0 && KLMINIM("g") == 0) keep_save("mip-search-plain", corpus);
  KLSETICV(KLIC_IFPRES, 1);
  KLSETICV(KLIC_MAXNOD, 100000);
  if (mip.load("mip-done") == 0 && KLMINIM("g") == 0) keep_save("mip-done", corpus);
  const Problem qp = quadratic();
  if (qp.load("qp-solved") == 0 && KLMINIM("") == 0) keep_save("qp-solved", corpus);
  // The data set's afiro and p0033 in the states where faults were found.
  std::error_code error;
  const std::string data = data_dir();
  klfuzz::fs::copy_file(data + "/netlib/afiro.mps", "afiro.mps", klfuzz::fs::copy_options::overwrite_existing, error);
  klfuzz::fs::copy_file(data + "/miplib3/p0033.mps", "p0033.mps", klfuzz::fs::copy_options::overwrite_existing, error);
  caps();
  if (KLINPUT("afiro") == 0) {
    keep_save("afiro", corpus);
    if (KLMAXIM("b") == 0) {
      KLSETPROB("afiro-barrier");
      keep_save("afiro-barrier", corpus);
    }
  }
  if (KLINPUT("p0033") == 0 && KLMINIM("") == 0 && KLGLOBAL() == 0) keep_save("p0033", corpus);
  klfuzz::fs::remove("afiro.mps", error);
  klfuzz::fs::remove("p0033.mps", error);
}

// The restored state at work: 0 solve, 1 global search, 2 save, restore and
// the barrier.
void work(int action) {
  caps();
  switch (action) {
    case 0:
      KLMINIM("");
      break;
    case 1:
      KLGLOBAL();
      break;
    default:
      if (KLSAVE() == KL_STATUS_OK && KLRESTORE("") == KL_STATUS_OK) {
        caps();
        KLMAXIM("b");
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  klfuzz::Scratch& scratch = klfuzz::Scratch::instance();
  scratch.enter(argc, argv);
  for (int k = 1; k < *argc; ++k) {
    const char* argument = (*argv)[k];
    std::error_code error;
    if (argument[0] == '-' || !klfuzz::fs::is_directory(argument, error)) continue;
    if (!klfuzz::fs::exists(klfuzz::fs::path(argument) / "seed-lp-loaded.svf", error)) write_seeds(argument);
    break;
  }
  scratch.clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  klfuzz::Scratch& scratch = klfuzz::Scratch::instance();
  scratch.clear();
  std::vector<uint8_t> file(data, data + size);
  uint32_t crc = 0;
  if (size >= kHeaderBytes) {
    const uint64_t payload = size - kHeaderBytes;
    for (int k = 0; k < 8; ++k) file[16 + static_cast<size_t>(k)] = static_cast<uint8_t>(payload >> (8 * k));
    crc = crc32(file.data() + kHeaderBytes, payload);
    for (int k = 0; k < 4; ++k) file[24 + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (8 * k));
  }
  klfuzz::Session session;
  caps();
  // The problem a refused file must leave in place.
  const Problem kept = transport();
  if (kept.load("input") != KL_STATUS_OK || KLMINIM("") != KL_STATUS_OK) std::abort();
  scratch.write("input.svf", file.data(), file.size());
  if (KLRESTORE("input") != KL_STATUS_OK) {
    caps();
    int32_t status = -1;
    if (KLMINIM("") != KL_STATUS_OK || KLGETIPV(KLIA_LPSTATUS, &status) != KL_STATUS_OK || status != 1) {
      std::fputs("klsol fuzz: the problem kept after a refused restore no longer solves\n", stderr);
      std::abort();
    }
    return 0;
  }
  work(static_cast<int>(crc % 3));
  return 0;
}
