// Every run ends with its answer. Generated problems of the families on
// which runs were seen never to end (badly scaled LPs of four sizes, boxed
// QPs, QPs translated far from the origin) are solved by every method,
// presolve on and off, with no iteration limit set, as a caller who sets
// none has it, the ten solves of a seed one after another in a child
// process (a new one after a solve that crashes or spins). A watchdog ends
// a solve that takes more than a second of processor time (these problems
// take milliseconds), and the test fails naming the family, the seed and
// the method. Each answer is judged as well: an optimum must pass the
// independent check of kldiff::check_vector (bounds and rows to ZTOLZE, with
// the rounding of their terms allowed), and no verdict may go against what
// the construction makes certain (kldiff::against_promise: a feasible
// point, a contradiction, a ray, or an optimum known by construction).
// An "unfinished" answer is counted, not failed: the runs must end, and
// the census in bench/verdict_census_bench counts how often they end so.
//
// CI runs the seeds named below and the first seeds of each family. The
// long round runs by hand (it carries the label `full`):
//   KLSOL_EVERY_RUN_ENDS=1000 build/bin/klsol_tests --gtest_filter=EveryRunEnds.LongRound
// solves seeds 1..1000 of each of the six families by the ten settings
// (60,000 solves) in KLSOL_EVERY_RUN_ENDS_JOBS processes (default 4), from
// seed KLSOL_EVERY_RUN_ENDS_FIRST (default 1), over the families whose
// name holds KLSOL_EVERY_RUN_ENDS_FAMILY (say "scaled_lp {8,10}"; default
// all), and prints the figures by family and setting with the seeds of
// every run that failed. `random_differential_bench --kind KIND --rows R
// --cols C --show SEED` prints an instance and what every method answers
// under an iteration limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"
#include "support/watched_solves.h"

namespace {

using kldiff::Kind;
using kldiff::Size;
using klwatch::Ending;

struct Family {
  Kind kind;
  Size size;
};

// The families of the hunt, in the order the figures print.
const std::vector<Family>& families() {
  static const std::vector<Family> list = {
      {Kind::scaled_lp, {4, 5}},   {Kind::scaled_lp, {8, 10}}, {Kind::scaled_lp, {15, 20}},
      {Kind::scaled_lp, {30, 40}}, {Kind::boxed_qp, {7, 9}},   {Kind::translated_qp, {7, 9}},
  };
  return list;
}

std::string family_name(const Family& f) {
  return std::string(kldiff::kind_name(f.kind)) + " {" + std::to_string(f.size.max_rows) + "," +
         std::to_string(f.size.max_cols) + "}";
}

// A run of a few milliseconds that takes a second spins; a child that
// blocks instead is ended by the wall clock.
constexpr double kCpuSecondsAllowed = 1.0;
constexpr unsigned kWallSecondsAllowed = 30;

// One solve as the round keeps it.
struct WatchedRun {
  size_t family = 0;
  uint64_t seed = 0;
  std::string method;
  Ending ending = Ending::no_process;
  kldiff::Verdict verdict = kldiff::Verdict::error;
  double cpu_seconds = 0;
  std::string check_fault;  // an optimum that fails the independent check
  std::string against;      // a verdict against the construction
  std::string note;         // the status words; for a hang, the clock that ended it

  bool failed() const { return ending != Ending::answered || !check_fault.empty() || !against.empty(); }

  std::string what() const {
    std::ostringstream s;
    if (ending == Ending::hang && note == "wall clock")
      s << "no end within " << kWallSecondsAllowed << " s of wall clock";
    else if (ending == Ending::hang)
      s << "no end within " << kCpuSecondsAllowed << " s of processor time";
    else if (ending == Ending::crash)
      s << "crashed (" << note << ")";
    else if (ending == Ending::no_process)
      s << "no child process could be had";
    else
      s << kldiff::verdict_name(verdict) << " (" << note << ")";
    if (!check_fault.empty()) s << "; the optimum fails the check:" << check_fault;
    if (!against.empty()) s << "; " << against;
    return s.str();
  }
};

// Every setting's solve of one seed of a family, judged.
std::vector<WatchedRun> hunt_seed(size_t family, uint64_t seed, const std::string& stem) {
  const Family& f = families()[family];
  const kldiff::Instance p = kldiff::generate(f.kind, seed, f.size);
  std::vector<WatchedRun> runs;
  const std::vector<kldiff::Method> settings = klwatch::settings(p.kind);
  const std::vector<klwatch::WatchedAnswer> answers =
      klwatch::solve_each_watched(p, settings, stem, kltest::Watchdog{kCpuSecondsAllowed, kWallSecondsAllowed});
  for (size_t k = 0; k < settings.size(); ++k) {
    const klwatch::WatchedAnswer& w = answers[k];
    WatchedRun r;
    r.family = family;
    r.seed = seed;
    r.method = settings[k].name;
    r.ending = w.ending;
    r.verdict = w.answer.verdict;
    r.cpu_seconds = w.cpu_seconds;
    r.note = w.ending == Ending::crash  ? "signal " + std::to_string(w.signal)
             : w.ending == Ending::hang ? (w.signal == SIGALRM ? "wall clock" : "processor time")
                                        : w.answer.note;
    if (w.ending == Ending::answered) {
      if (w.answer.verdict == kldiff::Verdict::optimal) r.check_fault = kldiff::check_vector(p, w.answer);
      r.against = kldiff::against_promise(p, w.answer);
    }
    runs.push_back(r);
  }
  return runs;
}

// A run as one line of text and back, for the long round's processes: its
// fields between tabs, none of which holds a tab or a line end.
std::string flat(std::string text) {
  std::replace(text.begin(), text.end(), '\t', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string encode(const WatchedRun& r) {
  std::ostringstream s;
  s << r.family << '\t' << r.seed << '\t' << flat(r.method) << '\t' << static_cast<int>(r.ending) << '\t'
    << static_cast<int>(r.verdict) << '\t' << r.cpu_seconds << '\t' << flat(r.check_fault) << '\t' << flat(r.against)
    << '\t' << flat(r.note) << '\n';
  return s.str();
}

std::vector<WatchedRun> decode(const std::string& text) {
  std::vector<WatchedRun> runs;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> field;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) field.push_back(f);
    field.resize(9);
    WatchedRun r;
    r.family = std::strtoul(field[0].c_str(), nullptr, 10);
    r.seed = std::strtoull(field[1].c_str(), nullptr, 10);
    r.method = field[2];
    r.ending = static_cast<Ending>(std::atoi(field[3].c_str()));
    r.verdict = static_cast<kldiff::Verdict>(std::atoi(field[4].c_str()));
    r.cpu_seconds = std::strtod(field[5].c_str(), nullptr);
    r.check_fault = field[6];
    r.against = field[7];
    r.note = field[8];
    if (r.family < families().size()) runs.push_back(r);
  }
  return runs;
}

// The seeds of every family among `chosen` (by index), shared out over
// `jobs` processes (one: this one, each solve still in a child of its own).
std::vector<WatchedRun> hunt(const std::vector<size_t>& chosen, const std::vector<uint64_t>& seeds, int jobs) {
  const auto share = [&](int job) {
    const kltest::TempDir dir;
    std::vector<WatchedRun> runs;
    size_t k = 0;
    for (const size_t family : chosen)
      for (const uint64_t seed : seeds)
        if (k++ % static_cast<size_t>(jobs) == static_cast<size_t>(job))
          for (WatchedRun& r : hunt_seed(family, seed, dir.file("hunt"))) runs.push_back(std::move(r));
    return runs;
  };
  if (jobs <= 1) return share(0);
  std::vector<WatchedRun> all;
  const std::vector<kltest::ChildReport> reports = kltest::run_in_children(jobs, [&](int job) {
    std::string text;
    for (const WatchedRun& r : share(job)) text += encode(r);
    return text;
  });
  for (size_t job = 0; job < reports.size(); ++job) {
    EXPECT_FALSE(reports[job].crashed) << "the process of share " << job << " of the round ended by signal "
                                       << reports[job].signal;
    for (WatchedRun& r : decode(reports[job].text)) all.push_back(std::move(r));
  }
  return all;
}

// The failed runs, a failure for each seed: its family, its settings and
// what each did, and the instance itself for the first few.
void report_failures(const std::vector<WatchedRun>& runs) {
  std::map<std::pair<size_t, uint64_t>, std::string> failed;
  for (const WatchedRun& r : runs)
    if (r.failed()) failed[{r.family, r.seed}] += "\n  by '" + r.method + "': " + r.what();
  int reported = 0;
  for (const auto& [key, lines] : failed) {
    const Family& f = families()[key.first];
    const std::string instance =
        reported < 3 ? "\n" + kldiff::describe(kldiff::generate(f.kind, key.second, f.size)) : std::string();
    ADD_FAILURE() << family_name(f) << " seed " << key.second << ":" << lines << instance;
    ++reported;
  }
}

std::vector<uint64_t> seed_range(uint64_t first, uint64_t count) {
  std::vector<uint64_t> seeds;
  for (uint64_t s = first; s < first + count; ++s) seeds.push_back(s);
  return seeds;
}

size_t family_index(Kind kind, Size size) {
  for (size_t k = 0; k < families().size(); ++k) {
    const Family& f = families()[k];
    if (f.kind == kind && f.size.max_rows == size.max_rows && f.size.max_cols == size.max_cols) return k;
  }
  return families().size();
}

void expect_every_run_ends(Kind kind, Size size, const std::vector<uint64_t>& seeds) {
  const size_t family = family_index(kind, size);
  ASSERT_LT(family, families().size());
  report_failures(hunt({family}, seeds, 1));
}

// The seeds on which runs never ended: 4519, 510, 2097, 8629 and 14726 by
// every method and presolve setting; a smaller, a larger and the largest
// size (3140 of the largest by the barrier, the dual that judged its
// crossover's infeasible point going round); a boxed QP.
TEST(EveryRunEnds, ScaledLpsThatLoopedEnd) {
  expect_every_run_ends(Kind::scaled_lp, {8, 10}, {4519, 510, 2097, 8629, 14726});
  expect_every_run_ends(Kind::scaled_lp, {4, 5}, {4387});
  expect_every_run_ends(Kind::scaled_lp, {15, 20}, {221});
  expect_every_run_ends(Kind::scaled_lp, {30, 40}, {331, 3140});
}

TEST(EveryRunEnds, BoxedQpThatLoopedEnds) { expect_every_run_ends(Kind::boxed_qp, {7, 9}, {2747}); }

// Scaled LPs of size {8,10} whose primal verdict went against the
// construction: "infeasible" on 1631 and 13840, unbounded by construction
// (a point holds every row and a column loosens every row it enters), and
// on 6899, feasible by construction.
TEST(EveryRunEnds, ScaledLpVerdictsFollowTheConstruction) {
  expect_every_run_ends(Kind::scaled_lp, {8, 10}, {1631, 13840, 6899});
}

// Translated QPs on which the primal's quadratic engine, going on from a
// refused optimum with its pricing tightened, took a flat direction whose
// reduced costs were a unit in the last place of gradients of 1e9 for a
// ray: "unbounded" at the known optimum, by p and d.
TEST(EveryRunEnds, TranslatedQpsRoundingIsNoRay) {
  expect_every_run_ends(Kind::translated_qp, {7, 9}, {2841, 3935});
}

// The first seeds of each family: some 18,000 solves of a millisecond or
// two of processor time each (a fork and a start of the library included)
// when every run ends.
TEST(EveryRunEnds, SmallestScaledLpsEnd) { expect_every_run_ends(Kind::scaled_lp, {4, 5}, seed_range(1, 300)); }
TEST(EveryRunEnds, SmallScaledLpsEnd) { expect_every_run_ends(Kind::scaled_lp, {8, 10}, seed_range(1, 400)); }
TEST(EveryRunEnds, LargerScaledLpsEnd) { expect_every_run_ends(Kind::scaled_lp, {15, 20}, seed_range(1, 300)); }
TEST(EveryRunEnds, LargestScaledLpsEnd) { expect_every_run_ends(Kind::scaled_lp, {30, 40}, seed_range(1, 200)); }
TEST(EveryRunEnds, BoxedQpsEnd) { expect_every_run_ends(Kind::boxed_qp, {7, 9}, seed_range(1, 300)); }
TEST(EveryRunEnds, TranslatedQpsEndAtTheirOptimum) {
  expect_every_run_ends(Kind::translated_qp, {7, 9}, seed_range(1, 300));
}

// The translated QPs' construction itself: left at the origin, where the
// data is small integers, every setting finds the optimum it was built
// with, so that a translated instance's failure is the translation's.
TEST(EveryRunEnds, TranslatedQpsAtTheOriginMeetTheirConstruction) {
  const kltest::TempDir dir;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const kldiff::Instance p = kldiff::generate_translated_qp(seed, {7, 9}, false);
    const std::vector<kldiff::Method> settings = klwatch::settings(p.kind);
    const std::vector<klwatch::WatchedAnswer> answers = klwatch::solve_each_watched(
        p, settings, dir.file("origin"), kltest::Watchdog{kCpuSecondsAllowed, kWallSecondsAllowed});
    for (size_t k = 0; k < settings.size(); ++k) {
      const kldiff::Method& m = settings[k];
      const klwatch::WatchedAnswer& w = answers[k];
      const std::string against = w.ending == Ending::answered ? kldiff::against_promise(p, w.answer) : "";
      const std::string fault = w.answer.verdict == kldiff::Verdict::optimal ? kldiff::check_vector(p, w.answer) : "";
      EXPECT_TRUE(w.ending == Ending::answered && w.answer.verdict == kldiff::Verdict::optimal && against.empty() &&
                  fault.empty())
          << "seed " << seed << " by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
          << kldiff::verdict_name(w.answer.verdict) << " " << w.answer.objective << " (" << w.answer.note << ") "
          << against << fault << "\n"
          << kldiff::describe(p);
    }
  }
}

// ---------------------------------------------------------------------------
// The long round.

struct Figures {
  long solves = 0, optimal = 0, infeasible = 0, unbounded = 0, unfinished = 0, errors = 0;
  long hangs = 0, crashes = 0, check_faults = 0, against = 0;
  double most_cpu = 0;
};

void count(const WatchedRun& r, Figures& f) {
  ++f.solves;
  if (r.ending == Ending::hang) ++f.hangs;
  if (r.ending == Ending::crash || r.ending == Ending::no_process) ++f.crashes;
  if (r.ending == Ending::answered) {
    switch (r.verdict) {
      case kldiff::Verdict::optimal:
        ++f.optimal;
        break;
      case kldiff::Verdict::infeasible:
        ++f.infeasible;
        break;
      case kldiff::Verdict::unbounded:
        ++f.unbounded;
        break;
      case kldiff::Verdict::unfinished:
        ++f.unfinished;
        break;
      default:
        ++f.errors;
        break;
    }
    f.most_cpu = std::max(f.most_cpu, r.cpu_seconds);
  }
  if (!r.check_fault.empty()) ++f.check_faults;
  if (!r.against.empty()) ++f.against;
}

void print_figures(const std::vector<WatchedRun>& runs, double seconds) {
  std::map<std::pair<size_t, std::string>, Figures> by_setting;
  std::map<size_t, Figures> by_family;
  Figures all;
  for (const WatchedRun& r : runs) {
    count(r, by_setting[{r.family, r.method}]);
    count(r, by_family[r.family]);
    count(r, all);
  }
  const auto line = [](const std::string& family, const std::string& method, const Figures& f) {
    std::printf("%-22s %-20s %7ld %7ld %6ld %6ld %6ld %5ld %5ld %5ld %5ld %6ld %7.3f\n", family.c_str(), method.c_str(),
                f.solves, f.optimal, f.infeasible, f.unbounded, f.unfinished, f.errors, f.hangs, f.crashes,
                f.check_faults, f.against, f.most_cpu);
  };
  std::printf("%-22s %-20s %7s %7s %6s %6s %6s %5s %5s %5s %5s %6s %7s\n", "family", "setting", "solves", "optimal",
              "infeas", "unbdd", "unfin", "error", "hang", "crash", "check", "constr", "max cpu");
  for (const auto& [family, f] : by_family) {
    for (const auto& [key, g] : by_setting)
      if (key.first == family) line(family_name(families()[family]), key.second, g);
    line(family_name(families()[family]), "(all settings)", f);
  }
  line("every family", "(all settings)", all);
  std::printf(
      "solves %ld, hangs %ld, crashes %ld, optima failing the check %ld, verdicts against the construction %ld, "
      "unfinished %ld; %.0f s\n",
      all.solves, all.hangs, all.crashes, all.check_faults, all.against, all.unfinished, seconds);
  // The seeds of each class of failure, with the settings that failed.
  for (const char* what : {"hang", "crash", "check", "construction"}) {
    std::map<std::pair<size_t, uint64_t>, std::vector<std::string>> seeds;
    for (const WatchedRun& r : runs) {
      const bool in = (std::string(what) == "hang" && r.ending == Ending::hang) ||
                      (std::string(what) == "crash" && (r.ending == Ending::crash || r.ending == Ending::no_process)) ||
                      (std::string(what) == "check" && !r.check_fault.empty()) ||
                      (std::string(what) == "construction" && !r.against.empty());
      if (in) seeds[{r.family, r.seed}].push_back(r.method);
    }
    for (const auto& [key, methods] : seeds) {
      std::printf("%s: %s seed %llu by", what, family_name(families()[key.first]).c_str(),
                  static_cast<unsigned long long>(key.second));
      for (size_t k = 0; k < methods.size(); ++k) std::printf("%s '%s'", k ? "," : "", methods[k].c_str());
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

TEST(EveryRunEnds, LongRound) {
  const char* asked = std::getenv("KLSOL_EVERY_RUN_ENDS");
  if (asked == nullptr) GTEST_SKIP() << "KLSOL_EVERY_RUN_ENDS=<seeds of each family> runs the long round";
  const char* first = std::getenv("KLSOL_EVERY_RUN_ENDS_FIRST");
  const char* jobs = std::getenv("KLSOL_EVERY_RUN_ENDS_JOBS");
  const char* only = std::getenv("KLSOL_EVERY_RUN_ENDS_FAMILY");
  std::vector<size_t> chosen;
  for (size_t k = 0; k < families().size(); ++k)
    if (only == nullptr || family_name(families()[k]).find(only) != std::string::npos) chosen.push_back(k);
  ASSERT_FALSE(chosen.empty()) << "no family's name holds '" << only << "'";
  const auto began = std::chrono::steady_clock::now();
  const std::vector<WatchedRun> runs = hunt(
      chosen, seed_range(first != nullptr ? std::strtoull(first, nullptr, 10) : 1, std::strtoull(asked, nullptr, 10)),
      jobs != nullptr ? std::max(1, std::atoi(jobs)) : 4);
  print_figures(runs, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  long failed = 0;
  for (const WatchedRun& r : runs) failed += r.failed() ? 1 : 0;
  EXPECT_EQ(failed, 0) << "runs that hung, crashed, or answered against the check or the construction (listed above)";
}

}  // namespace
