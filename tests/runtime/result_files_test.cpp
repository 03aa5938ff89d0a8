// The result files under a problem's name (NAME.sol, NAME.rng, NAME.so0 ...)
// are read only when the current run wrote them. A file left by an earlier
// process, by the run before a load, by a run that wrote none, or by
// another problem of the same name must read as in a folder that never held
// one: every reader gives the status and the output it gives there.
#include "runtime/result_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/fixglobal_command.h"
#include "console/psx_command.h"
#include "files/solution_report.h"
#include "klsol32.h"
#include "runtime/frame.h"
#include "runtime/work_files.h"
#include "support/library_session.h"

namespace {

namespace fs = std::filesystem;

// Two integers whose sum must be 1.5: the relaxation is feasible, no
// integer point is, and the search has to branch to find out.
constexpr const char* kStem = "stale";
constexpr const char* kMps =
    "NAME          STALE\n"
    "ROWS\n"
    " N  COST\n"
    " E  HALF\n"
    " L  CAP\n"
    "COLUMNS\n"
    "    MARKER    'MARKER'     'INTORG'\n"
    "    X         COST      1.0          HALF      2.0\n"
    "    X         CAP       1.0\n"
    "    Y         COST      2.0          HALF      2.0\n"
    "    MARKER    'MARKER'     'INTEND'\n"
    "    Z         COST      1.0          CAP       1.0\n"
    "RHS\n"
    "    RHS       HALF      3.0          CAP       4.0\n"
    "BOUNDS\n"
    " UP BND       X         3.0\n"
    " UP BND       Y         3.0\n"
    " UP BND       Z         5.0\n"
    "ENDATA\n";

std::string file_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a reader gave: its status word and what it wrote or read.
struct Reading {
  int32_t status = 0;
  std::string output;
  bool operator==(const Reading&) const = default;
};

// The text files KLTOASC wrote, by name.
std::string text_files() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    for (const char* prefix : {".hd", ".as"})
      if (entry.path().extension().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + ":\n" + file_text(name);
  return text;
}

template <class T> std::string values(const std::vector<T>& v) {
  std::string text;
  for (const T& x : v) text += " " + std::to_string(x);
  return text;
}

struct Reader {
  const char* name;
  std::function<Reading()> read;
};

// Every way a caller or a console command reads the solution or range file.
std::vector<Reader> readers() {
  const auto internal = [](void (*body)()) {
    kl::status_code = kl::STATUS_OK;
    body();
    return Reading{kl::status_code, ""};
  };
  return {
      {"KLSOLUTION",
       [] {
         std::vector<double> x(8, -7.0), slack(8, -7.0), dual(8, -7.0), dj(8, -7.0);
         const int32_t status = KLSOLUTION(x.data(), slack.data(), dual.data(), dj.data());
         return Reading{status, values(x) + values(slack) + values(dual) + values(dj)};
       }},
      {"KLGETBASIS",
       [] {
         std::vector<int32_t> rows(8, -7), columns(8, -7);
         const int32_t status = KLGETBASIS(rows.data(), columns.data());
         return Reading{status, values(rows) + values(columns)};
       }},
      {"KLGETINF",
       [] {
         int32_t counts[4] = {-7, -7, -7, -7};
         const int32_t status =
             KLGETINF(&counts[0], &counts[1], &counts[2], &counts[3], nullptr, nullptr, nullptr, nullptr);
         return Reading{status, values(std::vector<int32_t>(counts, counts + 4))};
       }},
      {"KLFPRINT", [] { return Reading{KLFPRINT(), file_text(std::string(kStem) + ".prt")}; }},
      {"KLTOASC", [] { return Reading{KLTOASC(nullptr, "e"), text_files()}; }},
      {"KLOMNIOUT", [] { return Reading{KLOMNIOUT(), ""}; }},
      {"KLRANGE", [] { return Reading{KLRANGE(), ""}; }},
      {"KLROWRANGE",
       [] {
         std::vector<double> a(8, -7.0), b(8, -7.0), c(8, -7.0), d(8, -7.0);
         const int32_t status = KLROWRANGE(a.data(), b.data(), c.data(), d.data());
         return Reading{status, values(a) + values(b) + values(c) + values(d)};
       }},
      {"KLFRPRINT", [] { return Reading{KLFRPRINT(), file_text(std::string(kStem) + ".rrt")}; }},
      {"KLRTOASC", [] { return Reading{KLRTOASC(nullptr, nullptr), file_text(std::string(kStem) + ".rsc")}; }},
      {"PRINT", [=] { return internal(kl::print_solution_screen); }},
      {"RPRINT", [=] { return internal(kl::print_ranging_screen); }},
      {"?PSXSOL", [=] { return internal([] { kl::psx_command(kl::PSX_SOLUTION); }); }},
      {"FIXGLOBAL",
       [=] {
         Reading r = internal(kl::fixglobal_command);
         // What it fixed shows in the bounds.
         std::vector<double> lower(3, -7.0), upper(3, -7.0);
         KLGETBDL(lower.data(), 0, 2);
         KLGETBDU(upper.data(), 0, 2);
         r.output = values(lower) + values(upper);
         return r;
       }},
  };
}

// Result and text files the readers write, which a clean folder has none of.
void remove_result_files() {
  std::vector<fs::path> gone;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().stem() == kStem && entry.path().extension() != ".mps") gone.push_back(entry.path());
  for (const fs::path& path : gone) fs::remove(path);
}

int32_t load() { return KLINPUT(kStem); }

// KLFREEXO and KLINITLZ, with the library's files found beside this
// program whatever the current directory.
void restart() {
  KLFREEXO();
  static const std::string here = fs::read_symlink("/proc/self/exe").parent_path().string();
  ASSERT_EQ(KLINITLZ(here.c_str(), nullptr), 0);
  KLDEFINEUOPENTRY(kltest::capture_plain);
  KLSETICV(KLIC_IFPRES, 0);
}

// Ways the folder comes to hold result files that are not the current
// run's; each leaves the library with a problem loaded.
struct Scenario {
  const char* name;
  std::function<void()> run;
};

std::vector<Scenario> scenarios() {
  const auto solved = [] {
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(KLMINIM("l"), 0);
    ASSERT_EQ(KLRANGE(), 0);
    // A numbered copy as a search with IPKEEP keeps them.
    fs::copy_file(std::string(kStem) + ".sol", std::string(kStem) + ".so0", fs::copy_options::overwrite_existing);
  };
  return {
      {"an earlier process's files",
       [=] {
         solved();
         restart();
         ASSERT_EQ(load(), 0);
       }},
      {"the files of the run before a load",
       [=] {
         solved();
         ASSERT_EQ(load(), 0);
       }},
      {"a search that finds no integer solution",
       [=] {
         solved();
         ASSERT_EQ(KLMINIM("g"), 0);
         int32_t solutions = -1;
         ASSERT_EQ(KLGETIPV(KLIA_NSOLS, &solutions), 0);
         ASSERT_EQ(solutions, 0);
       }},
      {"another problem of the same name",
       [=] {
         solved();
         int32_t slot = 0;
         ASSERT_EQ(KLSAVMAT(&slot), 0);
         ASSERT_EQ(load(), 0);
         const int32_t column = 2;
         const double cost = -3.0;
         ASSERT_EQ(KLCHGOBJ(1, &column, &cost), 0);
         ASSERT_EQ(KLMINIM("l"), 0);
         ASSERT_EQ(KLRANGE(), 0);
         ASSERT_EQ(KLRESMAT(slot), 0);
       }},
      {"a solve after ranging",
       [=] {
         solved();
         ASSERT_EQ(KLSETICV(KLIC_IFMEM, 4), 0);
         ASSERT_EQ(KLMINIM("l"), 0);
         ASSERT_EQ(KLSETICV(KLIC_IFMEM, 0), 0);
       }},
  };
}

class ResultFiles : public kltest::LibrarySessionInDir {
 protected:
  void SetUp() override {
    kltest::LibrarySessionInDir::SetUp();
    std::ofstream(std::string(kStem) + ".mps") << kMps;
    KLSETICV(KLIC_IFPRES, 0);
  }
};

TEST_F(ResultFiles, FilesTheRunDidNotWriteReadAsInACleanFolder) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    for (const Reader& reader : readers()) {
      SCOPED_TRACE(reader.name);
      Reading in_clean_folder;
      Reading with_files;
      for (const bool clean : {true, false}) {
        remove_result_files();
        scenario.run();
        if (HasFatalFailure()) return;
        if (clean) remove_result_files();
        (clean ? in_clean_folder : with_files) = reader.read();
        restart();
      }
      EXPECT_EQ(with_files.status, in_clean_folder.status);
      EXPECT_EQ(with_files.output, in_clean_folder.output);
    }
  }
}

// The run's own files stay readable: after a switch of slots, and after a
// restore of the save file in a library started afresh; and when a file is
// changed behind the run's back, it is no longer the run's.
TEST_F(ResultFiles, TheRunsOwnFilesStayReadableUntilChanged) {
  const auto solution = [] {
    std::vector<double> x(3, -7.0);
    const int32_t status = KLSOLUTION(x.data(), nullptr, nullptr, nullptr);
    return Reading{status, values(x)};
  };
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(KLMINIM("l"), 0);
  const Reading solved = solution();
  ASSERT_EQ(solved.status, 0);

  int32_t slot = 0;
  ASSERT_EQ(KLSAVMAT(&slot), 0);
  std::ofstream("other.mps") << kMps;
  ASSERT_EQ(KLINPUT("other"), 0);
  ASSERT_EQ(KLMINIM("l"), 0);
  ASSERT_EQ(KLRESMAT(slot), 0);
  EXPECT_EQ(solution(), solved);

  ASSERT_EQ(KLSAVE(), 0);
  restart();
  ASSERT_EQ(KLRESTORE(kStem), 0);
  EXPECT_EQ(solution(), solved);

  // The same bytes written anew are still the run's; one byte changed is not.
  const std::string name = std::string(kStem) + ".sol";
  std::string bytes = file_text(name);
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(solution(), solved);
  bytes[bytes.size() / 2] ^= 1;
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(solution().status, kl::STATUS_FILE_ERROR);
}

// A result file is the run's as its writer wrote it: one rewritten by
// another process between the writer's close and the claim is not, and a
// claim reads no file for it. The solution file goes through the work file,
// the range file through the scratch file.
TEST_F(ResultFiles, AFileRewrittenBeforeTheClaimIsNotTheRuns) {
  ASSERT_EQ(load(), 0);
  const struct {
    kl::ResultFile file;
    void (*open)(const char*, int32_t, int32_t&);
    void (*close)();
  } cases[] = {{kl::ResultFile::kSolution, kl::open_work_file, kl::close_work_file},
               {kl::ResultFile::kRange, kl::open_scratch_file, kl::close_scratch_file}};
  for (const auto& c : cases) {
    const std::string name = kl::result_file_name(c.file);
    SCOPED_TRACE(name);
    for (const bool rewritten : {false, true}) {
      int32_t error = -1;
      c.open(name.c_str(), kl::WORK_WRITE, error);
      ASSERT_EQ(error, kl::WORK_OPEN_OK);
      kl::WorkFileBuffer& buffer = c.file == kl::ResultFile::kSolution ? kl::work_file_buffer : kl::scratch_file_buffer;
      for (int32_t k = 1; k <= 40; ++k) kl::put_buffered_double(buffer, 0.25 * k);
      c.close();
      if (rewritten) std::ofstream(name, std::ios::binary | std::ios::trunc) << "another process's file";
      kl::claim_result_file(c.file);
      EXPECT_EQ(kl::result_file_is_current(c.file), !rewritten);
    }
  }
}

// The barrier's figures (attributes 3001-3005 and 4001-4005) are those of
// the current run's barrier: a later simplex run, a load and a restart of
// the library clear them, as a process that never ran the barrier has them.
TEST_F(ResultFiles, BarrierFiguresAreTheCurrentRunsOnly) {
  const auto figures = [] {
    std::vector<double> v;
    for (int32_t n = 3001; n <= 3005; ++n) v.push_back(kltest::int_attribute_value(n));
    for (int32_t n = 4001; n <= 4005; ++n) {
      double x = 0.0;
      KLGETDPV(n, &x);
      v.push_back(x);
    }
    return v;
  };
  const std::vector<double> none(10, 0.0);
  struct Event {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Event> events = {
      {"a simplex run", [] { ASSERT_EQ(KLMINIM("l"), 0); }},
      {"a load", [] { ASSERT_EQ(load(), 0); }},
      {"a restart", restart},
  };
  for (const Event& event : events) {
    SCOPED_TRACE(event.name);
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(KLMINIM("lb"), 0);
    ASSERT_GT(kltest::int_attribute_value(KLIA_BARITER), 0);
    ASSERT_EQ(kltest::int_attribute_value(KLIA_BARCROSSOVER), 1);
    event.run();
    EXPECT_EQ(figures(), none);
  }
}

}  // namespace
