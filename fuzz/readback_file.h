// Fuzz target body of the readers of files the library reads back: basis, alter,
// directives, goal and barrier parameter files, and the binary solution and
// range files. KLSOL_FUZZ_READER names the kind. Each input is a file of
// that kind for a small mixed-integer problem loaded fresh in the scratch
// directory; after the reader has run (or refused the file) the problem
// must still solve, which shows that a refused file left it as loaded.
//
// Seeds are written by the library itself at start, into the first corpus
// directory when it is empty: the files its own writers produce for the
// problem (basis, solution and range files), and for the kinds it only
// reads, a few files of the layout its readers document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "scratch.h"

namespace {

namespace fs = klfuzz::fs;

// Every reader's input beyond this is only more of the same lines.
constexpr size_t kMaxInput = 1 << 16;
constexpr int32_t kIterationCap = 2000;
constexpr int32_t kNodeCap = 200;
constexpr int32_t kTimeCap = 10;  // seconds

// Rows of each type, a range, bounds, integers and a set: every record kind
// of the readers has something to name.
constexpr const char* kProblem =
    "NAME          RB\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    " E  MYEQN\n"
    " L  R4\n"
    "COLUMNS\n"
    "    MARKER                 'MARKER'                 'INTORG'\n"
    "    X1        COST         1.0   LIM1         1.0\n"
    "    X1        LIM2         1.0\n"
    "    X2        COST         2.0   LIM1         1.0\n"
    "    X2        MYEQN       -1.0\n"
    "    MARKER                 'MARKER'                 'INTEND'\n"
    "    X3        COST        -1.0   MYEQN        1.0\n"
    "    X3        R4           1.0\n"
    "    X4        COST         1.0   R4           1.0\n"
    "    X4        LIM2         1.0\n"
    "RHS\n"
    "    RHS       LIM1         4.0   LIM2         1.0\n"
    "    RHS       MYEQN        1.0   R4           8.0\n"
    "RANGES\n"
    "    RNG       R4           4.0\n"
    "BOUNDS\n"
    " UP BND       X1           4.0\n"
    " UP BND       X2           3.0\n"
    " LO BND       X3          -1.0\n"
    " UP BND       X3           9.0\n"
    "ENDATA\n";

enum class Kind { Basis, Alter, Directives, Goal, BarrierParams, Solution, Range };

Kind reader_kind() {
  const std::string name = KLSOL_FUZZ_READER;
  if (name == "basis") return Kind::Basis;
  if (name == "alter") return Kind::Alter;
  if (name == "directives") return Kind::Directives;
  if (name == "goal") return Kind::Goal;
  if (name == "barrier_params") return Kind::BarrierParams;
  if (name == "solution") return Kind::Solution;
  if (name == "range") return Kind::Range;
  std::fprintf(stderr, "klsol fuzz: unknown reader %s\n", name.c_str());
  std::abort();
}

// The file the reader of the kind opens for the problem RB.
const char* file_of(Kind kind) {
  switch (kind) {
    case Kind::Basis: return "RB.bss";
    case Kind::Alter: return "RB.alt";
    case Kind::Directives: return "RB.dir";
    case Kind::Goal: return "RB.gol";
    case Kind::BarrierParams: return "kalmir.par";
    case Kind::Solution: return "RB.sol";
    case Kind::Range: return "RB.rng";
  }
  return "";
}

// Loads the problem (a file kept in the scratch directory); false when it
// would not (which is the harness's fault).
bool load_problem() {
  KLSETICV(KLIC_ITRLIM, kIterationCap);
  KLSETICV(KLIC_MAXNOD, kNodeCap);
  KLSETICV(KLIC_MAXTIM, kTimeCap);
  if (KLINPUT("RB.mps") != KL_STATUS_OK) {
    std::fputs("klsol fuzz: the harness's problem does not load\n", stderr);
    std::abort();
  }
  return true;
}

// Every reader of the solution file, then of the range file.
void read_solution_file() {
  KLFPRINT();
  KLTOASC("", "");
  KLOMNIOUT();
  std::vector<double> x(64), slack(64), dual(64), reduced(64);
  KLSOLUTION(x.data(), slack.data(), dual.data(), reduced.data());
}

void read_range_file() {
  KLFRPRINT();
  KLRTOASC("", "");
  std::vector<double> a(64), b(64), c(64), d(64), e(64), f(64);
  KLROWRANGE(a.data(), b.data(), c.data(), d.data());
  KLCOLRANGE(a.data(), b.data(), c.data(), d.data(), e.data(), f.data());
}

void run_reader(Kind kind) {
  switch (kind) {
    case Kind::Basis:
      KLBASISIN("", "");
      KLBASISIN("", "t");
      break;
    case Kind::Alter:
      KLALTER("RB");
      break;
    case Kind::Directives:
      KLDIRECTIVES("");
      KLMINIM("g");
      break;
    case Kind::Goal:
      KLGOAL("", "");
      break;
    case Kind::BarrierParams:
      KLMINIM("b");
      break;
    case Kind::Solution:
      read_solution_file();
      break;
    case Kind::Range:
      read_range_file();
      break;
  }
}

// The solution and range files the library writes for the problem.
void write_library_files(Kind kind) {
  // Ranging needs the problem as loaded, not the presolved form that the
  // LP relaxation of an integer problem keeps for the search.
  if (kind == Kind::Range) KLSETICV(KLIC_IFPRES, 0);
  if (kind == Kind::Solution || kind == Kind::Range) KLMINIM("");
  if (kind == Kind::Range) KLRANGE();
}

void write_seed(const fs::path& directory, const std::string& name, const std::string& text) {
  std::ofstream(directory / name, std::ios::binary) << text;
}

void copy_seed(const fs::path& directory, const std::string& name, const char* file) {
  std::error_code error;
  fs::copy_file(file, directory / name, fs::copy_options::overwrite_existing, error);
}

// Seeds for the kind, written into directory.
void make_seeds(Kind kind, const fs::path& directory) {
  klfuzz::Session session;
  load_problem();
  switch (kind) {
    case Kind::Basis:
      KLMINIM("");
      KLBASISOUT("", "");
      copy_seed(directory, "written.bss", "RB.bss");
      KLBASISOUT("", "t");
      copy_seed(directory, "compact.bss", "RB.bss");
      KLBASISOUT("", "z");
      copy_seed(directory, "exchanged.bss", "RB.bss");
      break;
    case Kind::Alter:
      write_seed(directory, "sections.alt",
                 "NAME          RB\nCOLUMNS\n  MODIFY\n    X1        LIM1         2.0   **UP         3.0\n"
                 "    X4        RHS          5.0   COST         0.0\n    XNEW      LIM2         1.0\n"
                 "BOUNDS\n  MODIFY\n UP BND       X3           8.0\n LO BND       X4           1.0\nENDATA\n");
      write_seed(directory, "triplets.alt", "LIM1\nX1\n2.5\nR4\n**NT\nG\nLIM2\nX3\n0\n\n");
      break;
    case Kind::Directives:
      write_seed(directory, "entities.dir",
                 " PR X1        500\n UP X2\n DN X?\n PU *                       2.5\n PD X1"
                 "                       1e3\n MC LIM1\n");
      break;
    case Kind::Goal:
      write_seed(directory, "constraints.gol", "P\nC\nLIM2\nR4\n\n");
      write_seed(directory, "objectives.gol", "W\nO\nCOST\n1\nLIM1\n2\n\n");
      break;
    case Kind::BarrierParams:
      write_seed(directory, "keys.par",
                 "BEGIN_OPT\nMAXITER 50\nORDERING 2\nTOPT1=1d-8 ! comment\nPRESOLV YES\nSMETHOD1 3\n"
                 "ITERLOG 4\nEND_OPT\n");
      break;
    case Kind::Solution:
      KLMINIM("");
      copy_seed(directory, "minim.sol", "RB.sol");
      KLMINIM("b");
      copy_seed(directory, "barrier.sol", "RB.sol");
      break;
    case Kind::Range:
      write_library_files(kind);
      copy_seed(directory, "written.rng", "RB.rng");
      break;
  }
}

// The first corpus directory among the arguments, or empty.
fs::path first_corpus(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    if (argv[k][0] == '-') continue;
    std::error_code error;
    if (fs::is_directory(argv[k], error)) return argv[k];
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  klfuzz::Scratch& scratch = klfuzz::Scratch::instance();
  scratch.keep_text("RB.mps", kProblem);
  scratch.enter(argc, argv);
  const fs::path corpus = first_corpus(*argc, *argv);
  std::error_code error;
  if (!corpus.empty() && fs::is_empty(corpus, error)) {
    make_seeds(reader_kind(), corpus);
    scratch.clear();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const Kind kind = reader_kind();
  klfuzz::Scratch& scratch = klfuzz::Scratch::instance();
  scratch.clear();
  // One session for the run: a fresh load puts the problem, its controls
  // and the files read back in the state the input starts from.
  static klfuzz::Session session;
  KLSETDEFAULT();
  load_problem();
  // The input takes the place of the file the library would have written.
  scratch.write(file_of(kind), data, size);
  run_reader(kind);
  // Whatever the reader made of the file, the problem it leaves must solve.
  KLMINIM("");
  return 0;
}
