// What a small solve costs beyond its arithmetic: a loop of solves of tiny
// problems in one process, with the time the process spends in the kernel
// (system calls, page faults) and the memory it keeps.
//
//   small_solve_loop_bench [-n rounds] [-d data folder] [-v] [case ...]
//
// Five cases, each in a session of its own: netlib afiro by the barrier
// (afiro-barrier), afiro by the dual (afiro-dual), miplib3 p0033 by the
// global search (p0033-global) and the QP qafiro by the default method
// (qafiro-default) and by the barrier (qafiro-barrier); naming cases runs
// only those. Each case reads
// its MPS file once, then loads the problem from arrays and solves it
// `rounds` times (1000 by default), so the loop holds the load and the
// solve with the files a solve writes by design (the solution file, the
// search's work files), but no reading of the problem file. Per case:
//
//   case rounds wall_s user_s system_s kernel_% faults_per_solve
//        rss_kb_first rss_kb_middle rss_kb_last objective differing_rounds
//
// kernel_% is system over user + system time of the loop. Where the kernel
// splits a process's time between user and system by sampling at its clock
// tick (4 ms on many systems), a loop of a thousand tiny solves spans a few
// dozen ticks and the share moves by several points from run to run: more
// rounds (-n 20000) give a steady figure. The resident
// sizes are read after the first round, after half the rounds and after
// the last, so a loop whose memory grows shows it; differing_rounds counts
// the rounds whose objective or status differs from the first round's.
// The data folder defaults to KLSOL_DATA, else the build's data folder.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "klsol32.h"

namespace {

// Entity limits and set data stay empty: the problems of the loop have
// binaries and integers only. The quadratic objective is held as its upper
// triangle, one entry per pair of columns.
struct LoadedProblem {
  int32_t rows = 0, cols = 0;
  std::vector<char> row_types;
  std::vector<double> rhs, ranges, objective, lower, upper, values;
  std::vector<int32_t> starts, row_index;
  std::vector<char> entity_types;
  std::vector<int32_t> entity_columns;
  std::vector<int32_t> quad_col1, quad_col2;
  std::vector<double> quad_values;
};

// The quadratic objective, pair by pair: the problems of the loop are small.
bool read_back_quadratic(LoadedProblem& p) {
  for (int32_t j = 0; j < p.cols; ++j) {
    for (int32_t k = j; k < p.cols; ++k) {
      double q = 0.0;
      if (KLGETQOBJ(j, k, &q) != 0) return false;
      if (q == 0.0) continue;
      p.quad_col1.push_back(j);
      p.quad_col2.push_back(k);
      p.quad_values.push_back(q);
    }
  }
  return true;
}

// The problem the library holds, read back through the query exports.
bool read_back(LoadedProblem& p) {
  KLGETIPV(KLIA_NROW, &p.rows);
  KLGETIPV(KLIA_NCOLS, &p.cols);
  if (p.rows <= 0 || p.cols <= 0) return false;
  const auto rows = static_cast<size_t>(p.rows), cols = static_cast<size_t>(p.cols);
  p.row_types.assign(rows, ' ');
  p.rhs.assign(rows, 0.0);
  p.ranges.assign(rows, 0.0);
  p.objective.assign(cols, 0.0);
  p.lower.assign(cols, 0.0);
  p.upper.assign(cols, 0.0);
  p.starts.assign(cols + 1, 0);
  int32_t elements = 0;
  if (KLGETROWTYPE(p.row_types.data(), 0, p.rows - 1) != 0 || KLGETRHS(p.rhs.data(), 0, p.rows - 1) != 0 ||
      KLGETRNG(p.ranges.data(), 0, p.rows - 1) != 0 || KLGETOBJ(p.objective.data(), 0, p.cols - 1) != 0 ||
      KLGETBDL(p.lower.data(), 0, p.cols - 1) != 0 || KLGETBDU(p.upper.data(), 0, p.cols - 1) != 0 ||
      KLGETCOLS(p.starts.data(), nullptr, nullptr, 0, &elements, 0, p.cols - 1) != 0) {
    return false;
  }
  p.row_index.assign(static_cast<size_t>(elements), 0);
  p.values.assign(static_cast<size_t>(elements), 0.0);
  if (KLGETCOLS(p.starts.data(), p.row_index.data(), p.values.data(), elements, &elements, 0, p.cols - 1) != 0)
    return false;
  int32_t entities = 0, sets = 0;
  if (KLGETGLOBAL(&entities, &sets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 || sets != 0)
    return false;
  p.entity_types.assign(static_cast<size_t>(entities) + 1, ' ');
  p.entity_columns.assign(static_cast<size_t>(entities) + 1, 0);
  std::vector<double> limits(static_cast<size_t>(entities) + 1, 0.0);
  std::vector<int32_t> set_starts(1, 0);
  return KLGETGLOBAL(&entities, &sets, p.entity_types.data(), p.entity_columns.data(), limits.data(), nullptr,
                     set_starts.data(), nullptr, nullptr) == 0 &&
         read_back_quadratic(p);
}

int32_t load(const LoadedProblem& p, const std::string& path) {
  const auto entities = static_cast<int32_t>(p.entity_columns.size()) - 1;
  return KLLOADQGLOBAL(path.c_str(), p.cols, p.rows, p.row_types.data(), p.rhs.data(), p.ranges.data(),
                       p.objective.data(), p.starts.data(), nullptr, p.row_index.data(), p.values.data(),
                       p.lower.data(), p.upper.data(), static_cast<int32_t>(p.quad_values.size()),
                       p.quad_col1.data(), p.quad_col2.data(), p.quad_values.data(), entities, 0,
                       p.entity_types.data(), p.entity_columns.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

long resident_kb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

struct Case {
  const char* name;
  const char* file;  // under the data folder
  const char* options;
  bool global;  // the outcome is the search's: its status and best integer objective
};

void run_case(const Case& c, const std::string& folder, int rounds, bool verbose) {
  bench::Settings settings;
  settings.file = folder + "/" + c.file;
  settings.verbose = verbose;
  bench::Session session("small_solve_loop_bench", settings);
  LoadedProblem problem;
  if (!session.started() || KLINPUT(settings.file.c_str()) != 0 || !read_back(problem)) {
    std::printf("%s could not read %s\n", c.name, settings.file.c_str());
    return;
  }
  const std::string path = session.problem_path();
  long rss_first = 0, rss_middle = 0;
  double first_objective = 0.0;
  int32_t first_status = 0;
  int differing = 0;
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  for (int round = 1; round <= rounds; ++round) {
    int32_t status = load(problem, path) == 0 ? KLMINIM(c.options) : -1;
    double objective = 0.0;
    if (status == 0) {
      KLGETIPV(c.global ? KLIA_GLSTATUS : KLIA_LPSTATUS, &status);
      KLGETDPV(c.global ? KLDA_DINTSL : KLDA_OBJVAL, &objective);
    }
    if (round == 1) {
      first_status = status;
      first_objective = objective;
      rss_first = resident_kb();
    } else if (status != first_status || objective != first_objective) {
      ++differing;
    }
    if (round == rounds / 2) rss_middle = resident_kb();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  const long rss_last = resident_kb();
  const double user = seconds_of(after.ru_utime) - seconds_of(before.ru_utime);
  const double system = seconds_of(after.ru_stime) - seconds_of(before.ru_stime);
  const double faults = static_cast<double>(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt);
  std::printf("%-14s %5d %8.3f %8.3f %8.3f %6.1f %8.2f %8ld %8ld %8ld %.10g %d\n", c.name, rounds, wall, user, system,
              user + system > 0.0 ? 100.0 * system / (user + system) : 0.0, faults / rounds, rss_first, rss_middle,
              rss_last, first_objective, differing);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1000;
  bool verbose = false;
  const char* data = std::getenv("KLSOL_DATA");
  std::string folder = data != nullptr && data[0] != '\0' ? data : KLSOL_DATA_DEFAULT;
  std::vector<std::string> chosen;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "-n" && k + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++k]));
    } else if (argument == "-v") {
      verbose = true;
    } else if (argument == "-d" && k + 1 < argc) {
      folder = argv[++k];
    } else if (argument[0] != '-') {
      chosen.push_back(argument);
    } else {
      std::fprintf(stderr, "usage: small_solve_loop_bench [-n rounds] [-d data folder] [-v] [case ...]\n");
      return 2;
    }
  }
  const Case cases[] = {
      {"afiro-barrier", "netlib/afiro.mps", "b", false},
      {"afiro-dual", "netlib/afiro.mps", "d", false},
      {"p0033-global", "miplib3/p0033.mps", "g", true},
      {"qafiro-default", "qp/qafiro.qps", "", false},
      {"qafiro-barrier", "qp/qafiro.qps", "b", false},
  };
  std::printf("%-14s %5s %8s %8s %8s %6s %8s %8s %8s %8s %s\n", "case", "solves", "wall_s", "user_s", "system_s",
              "kern%", "flt/solv", "rss_kb1", "rss_kbM", "rss_kbN", "objective differing");
  for (const Case& c : cases) {
    if (chosen.empty() || std::find(chosen.begin(), chosen.end(), c.name) != chosen.end())
      run_case(c, folder, rounds, verbose);
  }
  return 0;
}
