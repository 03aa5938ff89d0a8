// A census of the verdicts the library gives on generated LPs. Each
// instance is solved by the ten settings a caller chooses among (default,
// p, d, b and b with CROSS 0; presolve on and off), each solve in a child
// process with no iteration limit set and a watchdog on its processor time,
// and by the HiGHS peer. The census prints, per setting, how many answers
// were optimal, infeasible, unbounded, unfinished (and errors: a status word
// not 0), hangs and crashes; then the answers of each class that matters,
// with their seeds for replay:
//   - unfinished where the peer and the independent check show an optimum:
//     the peer says optimal, and either one of our settings is optimal at
//     the peer's objective (within 1e-6 relative) with a vector that passes
//     the check, or the peer's own vector passes it;
//   - wrong verdicts: ours optimal, infeasible or unbounded against what
//     the generator's construction makes certain (kldiff::against_promise),
//     or, where the construction says nothing of it, against the peer's
//     verdict or objective, unless the check shows the peer wrong (our
//     vector holds where the peer says infeasible or reaches a better
//     objective; the peer's vector does not hold);
//   - optima whose vector fails the independent check (kldiff::check_vector:
//     bounds and rows to ZTOLZE, the rounding of their terms allowed);
//   - unfinished where the peer says infeasible (the peer standing in for
//     an exact solve), and infeasible where a point is known to hold every
//     row: the construction promises one, or the peer's optimum passes the
//     check. A verdict belongs to the problem: both counts are to be 0;
//   - instances whose settings do not all give the same verdict (of
//     optimal, infeasible and unbounded), the settings that answered so
//     listed, whatever the peer says.
// It never fails: the exit code is 0 whatever it finds, but for bad
// arguments.
//
//   verdict_census_bench [--count N] [--first SEED] [--kinds LIST] [--jobs J] [--build-label TEXT]
//                        [--cpu SECONDS] [--highs PROGRAM] [--no-peer] [--show SEED:KIND]
//                        [--files FOLDERS] [--show-file PATH]
//
// --kinds is a comma list of KIND or KIND:ROWSxCOLS (KIND lp or
// scaled_lp; the size the generators' default, {7,9}, when left out); the
// default mix is lp,lp:8x10,scaled_lp,scaled_lp:8x10. --count instances in
// all (default 3400) are dealt to the kinds in turn: instance k is of the
// kind k mod K, seed first + k / K (--first, default 1). --jobs processes
// (default 4) share the instances; --cpu is the watchdog's processor time
// per solve (default 2 s); --highs names the peer's program (default
// /work/shared/peers/highs/bin/highs; --no-peer or a missing program leaves
// it out, and with it the classes that need it); --build-label is printed
// in the heading. --show SEED:KIND prints one instance and every answer.
//
// --files takes the census over the public sets instead: a comma list of
// folders of the data set (KLSOL_DATA, else the build's; say
// netlib,qp,infeas), every .mps and .qps file in them an instance, the
// problem as the library reads it, the published answer in place of the
// construction (the optima of objectives.csv; infeasible for the folder
// infeas), the watchdog 60 s unless --cpu says otherwise. The check holds
// the rows and bounds there (a file may carry an objective constant that
// the exports' copy of the problem leaves out). --show-file PATH prints
// one file's answers.
//
// Any build of the library: the program links libklsol32.so dynamically,
// found through its run path, which LD_LIBRARY_PATH overrides. To count the
// verdicts of another build, put that build's folder first:
//   LD_LIBRARY_PATH=/work/base-adfa/build/bin build/bin/verdict_census_bench --build-label adfa221
// The library reads its message file from beside itself, so the other
// build's messages go with it; the program uses the exports of the public
// header alone, which that build has too.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "klsol32.h"
#include "support/child_process.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"
#include "support/watched_solves.h"

namespace {

using kldiff::Answer;
using kldiff::Instance;
using kldiff::Shape;
using kldiff::Verdict;
using klwatch::Ending;

struct Family {
  kldiff::Kind kind = kldiff::Kind::lp;
  kldiff::Size size;
  std::string name;
};

// The wall clock a solve may take beyond its processor time: a child that
// blocks is ended too.
constexpr unsigned kWallSeconds = 60;
// The processor time a solve of a file of the public sets may take unless
// --cpu says otherwise: the largest take seconds.
constexpr double kFileCpuSeconds = 60;

struct Options {
  std::vector<std::string> files;           // the public sets' files, when the census is over them
  std::map<std::string, double> published;  // their published optima, by name
  long count = 3400;
  uint64_t first = 1;
  std::vector<Family> families;
  int jobs = 4;
  std::string label;
  double cpu_seconds = 2.0;
  std::string highs = "/work/shared/peers/highs/bin/highs";
  bool peer = true;
};

// A family from KIND or KIND:ROWSxCOLS; nothing for one not known.
std::optional<Family> family_of(const std::string& text) {
  Family f;
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  // The census counts the settings of an LP.
  const std::optional<kldiff::Kind> known = kldiff::kind_of(kind);
  if (known != kldiff::Kind::lp && known != kldiff::Kind::scaled_lp) return std::nullopt;
  f.kind = *known;
  if (colon != std::string::npos &&
      std::sscanf(text.c_str() + colon + 1, "%dx%d", &f.size.max_rows, &f.size.max_cols) != 2)
    return std::nullopt;
  f.name = kind + " {" + std::to_string(f.size.max_rows) + "," + std::to_string(f.size.max_cols) + "}";
  return f;
}

// ---------------------------------------------------------------------------
// The peer.

// The instance as free MPS for the peer, every number to 17 digits (the
// library's writer rounds values within ZTOLZE of zero, which changes these
// LPs), minimising: a maximised instance goes with its costs negated.
std::string exact_mps(const Instance& p) {
  std::ostringstream s;
  s.precision(17);
  s << "NAME census\nROWS\n N  OBJ\n";
  for (int i = 0; i < p.nrows(); ++i) {
    const char t = p.row_types[static_cast<size_t>(i)];
    s << " " << (t == 'R' ? 'L' : t) << "  R" << i << "\n";
  }
  s << "COLUMNS\n";
  const double sense = p.maximise ? -1.0 : 1.0;
  for (int j = 0; j < p.ncols(); ++j) {
    s << "    C" << j << " OBJ " << sense * p.cost[static_cast<size_t>(j)] << "\n";
    for (const auto& [r, v] : p.columns[static_cast<size_t>(j)]) s << "    C" << j << " R" << r << " " << v << "\n";
  }
  s << "RHS\n";
  for (int i = 0; i < p.nrows(); ++i)
    if (p.row_types[static_cast<size_t>(i)] != 'N')
      s << "    RHS R" << i << " " << p.rhs[static_cast<size_t>(i)] << "\n";
  s << "RANGES\n";
  for (int i = 0; i < p.nrows(); ++i)
    if (p.row_types[static_cast<size_t>(i)] == 'R')
      s << "    RNG R" << i << " " << std::fabs(p.ranges[static_cast<size_t>(i)]) << "\n";
  s << "BOUNDS\n";
  for (int j = 0; j < p.ncols(); ++j) {
    const double lo = p.lower[static_cast<size_t>(j)], up = p.upper[static_cast<size_t>(j)];
    if (lo <= -kldiff::kInf && up >= kldiff::kInf) {
      s << " FR BND C" << j << "\n";
    } else if (lo == up) {
      s << " FX BND C" << j << " " << lo << "\n";
    } else {
      if (lo <= -kldiff::kInf)
        s << " MI BND C" << j << "\n";
      else
        s << " LO BND C" << j << " " << lo << "\n";
      if (up < kldiff::kInf) s << " UP BND C" << j << " " << up << "\n";
    }
  }
  s << "ENDATA\n";
  return s.str();
}

struct PeerAnswer {
  bool answered = false;  // a verdict could be read
  Answer answer;          // the vector with it when optimal
  std::string status;     // the model status as printed
};

// The value after "label:" on the line that starts with label.
std::optional<std::string> field(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(label, 0) == 0) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  return std::nullopt;
}

// The peer on the model file; p gives the sense and the number of columns.
// The vector is read by position: the peer keeps the columns in the order
// of the file.
PeerAnswer run_peer(const std::string& model, const Instance& p, const std::string& highs, const std::string& folder) {
  PeerAnswer peer;
  const std::string options = folder + "/peer.opt", solution = folder + "/peer.sol", out = folder + "/peer.out";
  std::ofstream(options) << "threads = 1\n";
  std::filesystem::remove(solution);
  const std::string command = "timeout 600 " + highs + " --model_file " + model + " --options_file " + options +
                              " --solution_file " + solution + " >" + out + " 2>&1";
  if (std::system(command.c_str()) == -1) return peer;
  const std::string text = kldiff::read_file(out);
  const std::optional<std::string> status = field(text, "Model status");
  if (!status) return peer;
  peer.status = *status;
  peer.answer.method = "HiGHS";
  const double sense = p.maximise ? -1.0 : 1.0;
  if (*status == "Optimal") {
    const std::optional<std::string> objective = field(text, "Objective value");
    if (!objective) return peer;
    peer.answer.verdict = Verdict::optimal;
    peer.answer.objective = sense * std::strtod(objective->c_str(), nullptr);
    // The vector: the lines after "# Columns N" of the primal values.
    std::istringstream in(kldiff::read_file(solution));
    std::string line;
    while (std::getline(in, line) && line.rfind("# Columns", 0) != 0) {
    }
    peer.answer.x.assign(static_cast<size_t>(p.ncols()), 0.0);
    for (int j = 0; j < p.ncols() && std::getline(in, line); ++j) {
      std::istringstream words(line);
      std::string name;
      double v = 0;
      if (!(words >> name >> v)) {
        peer.answer.x.clear();
        break;
      }
      peer.answer.x[static_cast<size_t>(j)] = v;
    }
  } else if (*status == "Infeasible") {
    peer.answer.verdict = Verdict::infeasible;
  } else if (*status == "Unbounded") {
    peer.answer.verdict = Verdict::unbounded;
  } else {
    // "Primal infeasible or unbounded", a limit, an error: no verdict here.
    peer.answer.verdict = Verdict::unfinished;
  }
  peer.answered = true;
  return peer;
}

PeerAnswer ask_peer(const Instance& p, const std::string& highs, const std::string& folder) {
  const std::string model = folder + "/peer.mps";
  std::ofstream(model) << exact_mps(p);
  return run_peer(model, p, highs, folder);
}

// ---------------------------------------------------------------------------
// One instance: the peer's answer and every setting's, judged.

struct SettingResult {
  Ending ending = Ending::no_process;
  Verdict verdict = Verdict::error;
  double objective = 0;
  bool check_passed = false;  // optimal answers: the vector passes the check
  bool against_construction = false;
};

struct InstanceResult {
  size_t family = 0;
  uint64_t seed = 0;
  kldiff::Promise promise = kldiff::Promise::none;
  bool maximise = false;  // the instance's sense, for the comparison of objectives
  bool peer_answered = false;
  Verdict peer_verdict = Verdict::error;
  double peer_objective = 0;
  bool peer_check_passed = false;  // an optimal peer's vector passes our check
  std::vector<SettingResult> settings;
};

// One line: family, seed, promise, sense, the peer's answer, then five
// fields per setting.
std::string encode(const InstanceResult& r) {
  std::string s = std::to_string(r.family) + " " + std::to_string(r.seed) + " " +
                  std::to_string(static_cast<int>(r.promise)) + (r.maximise ? " 1 " : " 0 ") +
                  (r.peer_answered ? "1 " : "0 ") + std::to_string(static_cast<int>(r.peer_verdict)) + " " +
                  klwatch::number_text(r.peer_objective) + (r.peer_check_passed ? " 1" : " 0");
  for (const SettingResult& t : r.settings)
    s += " " + std::to_string(static_cast<int>(t.ending)) + " " + std::to_string(static_cast<int>(t.verdict)) + " " +
         klwatch::number_text(t.objective) + (t.check_passed ? " 1" : " 0") + (t.against_construction ? " 1" : " 0");
  return s + "\n";
}

std::optional<InstanceResult> decode(const std::string& line, size_t settings) {
  std::istringstream in(line);
  InstanceResult r;
  int promise = 0, maximise = 0, answered = 0, verdict = 0, passed = 0;
  if (!(in >> r.family >> r.seed >> promise >> maximise >> answered >> verdict) ||
      !klwatch::read_number(in, r.peer_objective) || !(in >> passed))
    return std::nullopt;
  r.promise = static_cast<kldiff::Promise>(promise);
  r.maximise = maximise != 0;
  r.peer_answered = answered != 0;
  r.peer_verdict = static_cast<Verdict>(verdict);
  r.peer_check_passed = passed != 0;
  for (size_t k = 0; k < settings; ++k) {
    SettingResult t;
    int ending = 0, against = 0;
    if (!(in >> ending >> verdict) || !klwatch::read_number(in, t.objective) || !(in >> passed >> against))
      return std::nullopt;
    t.ending = static_cast<Ending>(ending);
    t.verdict = static_cast<Verdict>(verdict);
    t.check_passed = passed != 0;
    t.against_construction = against != 0;
    r.settings.push_back(t);
  }
  return r;
}

// The vector's own worth as the objective an answer reports: a problem
// read from a file may carry an objective constant, which the instance as
// the exports give it leaves out, so the check holds the rows and bounds.
kldiff::Answer without_constant(const Instance& p, kldiff::Answer a) {
  if (!a.x.empty()) a.objective = kldiff::objective_at(p, a.x);
  return a;
}

// Every setting's answer on p (by `solve`) and the peer's (by `peer`, when
// asked), judged. from_file: the problem was read from a file (see
// without_constant).
InstanceResult census_of(const Options& o, const Instance& p, const std::function<PeerAnswer()>& peer_answer,
                         const std::function<klwatch::WatchedAnswer(const kldiff::Method&)>& solve, bool from_file,
                         bool print, const std::string& heading) {
  InstanceResult r;
  r.promise = kldiff::promise_of(p);
  r.maximise = p.maximise;
  const auto check = [&](const kldiff::Answer& a) {
    return kldiff::check_vector(p, from_file ? without_constant(p, a) : a);
  };
  if (print) std::printf("%s  construction: %s\n", heading.c_str(), kldiff::promise_name(r.promise));
  if (o.peer) {
    const PeerAnswer peer = peer_answer();
    r.peer_answered = peer.answered;
    r.peer_verdict = peer.answer.verdict;
    r.peer_objective = peer.answer.objective;
    if (peer.answer.verdict == Verdict::optimal && !peer.answer.x.empty())
      r.peer_check_passed = check(peer.answer).empty();
    if (print)
      std::printf("  HiGHS: %s %.17g, its vector %s\n", peer.status.c_str(), peer.answer.objective,
                  r.peer_check_passed ? "passes the check" : "fails the check or is missing");
  }
  for (const kldiff::Method& m : klwatch::settings(p.kind)) {
    const klwatch::WatchedAnswer w = solve(m);
    SettingResult t;
    t.ending = w.ending;
    t.verdict = w.answer.verdict;
    t.objective = w.answer.objective;
    const std::string fault = w.answer.verdict == Verdict::optimal ? check(w.answer) : "";
    t.check_passed = w.ending == Ending::answered && w.answer.verdict == Verdict::optimal && fault.empty();
    t.against_construction = w.ending == Ending::answered && !kldiff::against_promise(p, w.answer).empty();
    if (print && w.ending != Ending::answered)
      std::printf("  %-18s %s (%.2f s of processor time)\n", m.name.c_str(), klwatch::ending_name(w.ending),
                  w.cpu_seconds);
    else if (print)
      std::printf("  %-18s %s %.17g (%s)%s%s\n", m.name.c_str(), kldiff::verdict_name(w.answer.verdict),
                  w.answer.objective, w.answer.note.c_str(), fault.empty() ? "" : "; check:", fault.c_str());
    r.settings.push_back(t);
  }
  return r;
}

InstanceResult census_instance(const Options& o, size_t family, uint64_t seed, const std::string& folder, bool print) {
  const Family& f = o.families[family];
  const Instance p = kldiff::generate(f.kind, seed, f.size);
  InstanceResult r = census_of(
      o, p, [&] { return ask_peer(p, o.highs, folder); },
      [&](const kldiff::Method& m) {
        return klwatch::solve_watched(p, m, folder + "/census", kltest::Watchdog{o.cpu_seconds, kWallSeconds});
      },
      false, print, print ? kldiff::describe(p) : std::string());
  r.family = family;
  r.seed = seed;
  return r;
}

// A file of a public set: the problem as the library reads it, the
// answer the set publishes standing in for the construction (the optimum
// of objectives.csv; infeasible for the folder of infeasible LPs).
Instance file_problem(const std::string& path, const std::map<std::string, double>& published) {
  Instance p = kldiff::read_problem_file(path);
  const std::filesystem::path file(path);
  const auto known = published.find(file.stem().string());
  p.shape = Shape::random;
  if (file.parent_path().filename() == "infeas") {
    p.shape = Shape::infeasible;
  } else if (known != published.end()) {
    p.optimum = known->second;
  }
  return p;
}

InstanceResult census_file(const Options& o, size_t index, const std::string& folder, bool print) {
  const std::string& path = o.files[index];
  const Instance p = file_problem(path, o.published);
  const std::string stem = folder + "/census";
  InstanceResult r = census_of(
      o, p,
      [&] {
        // The peer reads a model by its extension: a .qps file goes to it
        // by a link named .mps.
        const std::filesystem::path model = folder + "/peer_model.mps";
        std::error_code ignored;
        std::filesystem::remove(model, ignored);
        std::filesystem::create_symlink(std::filesystem::absolute(path), model, ignored);
        return run_peer(model.string(), p, o.highs, folder);
      },
      [&](const kldiff::Method& m) {
        return klwatch::watch_answer(
            [&] {
              kldiff::Answer a;
              KLFREEXO();
              if (KLINITLZ(nullptr, nullptr) != 0) return a;
              KLDEFINEUOPENTRY(kldiff::quiet_output);
              if (KLINPUT(path.c_str()) != 0 || KLSETPROB(stem.c_str()) != 0) return a;
              kldiff::Method unlimited = m;
              unlimited.iterations = kldiff::kNoIterationLimit;
              a = kldiff::solve_loaded(p, unlimited);
              KLFREEXO();
              return a;
            },
            m, kltest::Watchdog{o.cpu_seconds, kWallSeconds + static_cast<unsigned>(o.cpu_seconds * 5)});
      },
      true, print,
      path + ": " + std::to_string(p.nrows()) + " rows, " + std::to_string(p.ncols()) + " columns" +
          (p.optimum ? ", published optimum " + klwatch::number_text(*p.optimum) : std::string()) + "\n");
  r.family = index;
  return r;
}

// ---------------------------------------------------------------------------
// The classes.

bool decisive(Verdict v) { return v == Verdict::optimal || v == Verdict::infeasible || v == Verdict::unbounded; }

bool same_objective(double a, double b) { return std::fabs(a - b) <= kldiff::objective_tolerance(b); }

// The peer's optimum shown by the check: its vector passes it, or one of
// our settings is optimal at its objective with a vector that passes it.
bool optimum_shown(const InstanceResult& r) {
  if (!r.peer_answered || r.peer_verdict != Verdict::optimal) return false;
  if (r.peer_check_passed) return true;
  for (const SettingResult& t : r.settings)
    if (t.check_passed && same_objective(t.objective, r.peer_objective)) return true;
  return false;
}

// Whether a decisive answer of ours is wrong, and why ("" when not).
std::string wrong(const InstanceResult& r, const SettingResult& t) {
  if (t.against_construction) return "construction";
  if (!r.peer_answered || !decisive(r.peer_verdict)) return "";
  // The construction decides where it is certain of the verdict at hand.
  const bool construction_speaks = (r.promise == kldiff::Promise::infeasible ||
                                    r.promise == kldiff::Promise::unbounded || r.promise == kldiff::Promise::optimal) ||
                                   (r.promise == kldiff::Promise::feasible && t.verdict == Verdict::infeasible);
  if (construction_speaks) return "";
  if (t.verdict == r.peer_verdict) {
    if (t.verdict != Verdict::optimal || same_objective(t.objective, r.peer_objective)) return "";
    // Two optima apart: the better one whose vector holds stands.
    const double sense = r.maximise ? -1.0 : 1.0;
    const bool ours_better = sense * (t.objective - r.peer_objective) < 0;
    if (ours_better && t.check_passed) return "";
    if (!ours_better && !r.peer_check_passed) return "";
    return "peer";
  }
  // Our point holds where the peer says infeasible (or unbounded: an
  // optimum it may have missed is ours to prove, and is not proved here).
  if (t.verdict == Verdict::optimal && t.check_passed && r.peer_verdict == Verdict::infeasible) return "";
  // The peer's vector does not hold where ours says infeasible.
  if (t.verdict == Verdict::infeasible && r.peer_verdict == Verdict::optimal && !r.peer_check_passed) return "";
  return "peer";
}

struct Counts {
  long optimal = 0, infeasible = 0, unbounded = 0, unfinished = 0, errors = 0, hangs = 0, crashes = 0;
  long unfinished_shown_optimal = 0, wrong_construction = 0, wrong_peer = 0, check_failed = 0;
  long unfinished_peer_infeasible = 0, infeasible_feasible = 0;
};

// A point is known to hold every row: the construction promises one, or
// the peer's optimal vector passes the check.
bool known_feasible(const InstanceResult& r) {
  if (r.promise == kldiff::Promise::feasible || r.promise == kldiff::Promise::optimal ||
      r.promise == kldiff::Promise::unbounded)
    return true;
  return r.peer_answered && r.peer_verdict == Verdict::optimal && r.peer_check_passed;
}

int run(const Options& o) {
  const size_t settings = klwatch::settings(kldiff::Kind::lp).size();
  const auto began = std::chrono::steady_clock::now();
  const auto share = [&](int job) {
    const kltest::TempDir dir;
    std::string text;
    if (!o.files.empty()) {
      for (size_t k = static_cast<size_t>(job); k < o.files.size(); k += static_cast<size_t>(o.jobs))
        text += encode(census_file(o, k, dir.path(), false));
      return text;
    }
    for (long k = job; k < o.count; k += o.jobs) {
      const size_t family = static_cast<size_t>(k) % o.families.size();
      const uint64_t seed = o.first + static_cast<uint64_t>(k) / o.families.size();
      text += encode(census_instance(o, family, seed, dir.path(), false));
    }
    return text;
  };
  std::vector<InstanceResult> results;
  for (const kltest::ChildReport& report : kltest::run_in_children(o.jobs, share)) {
    if (report.crashed) std::printf("a share of the census ended by signal %d\n", report.signal);
    std::istringstream lines(report.text);
    for (std::string line; std::getline(lines, line);)
      if (const auto r = decode(line, settings)) results.push_back(*r);
  }
  std::sort(results.begin(), results.end(), [](const InstanceResult& a, const InstanceResult& b) {
    return std::tie(a.family, a.seed) < std::tie(b.family, b.seed);
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  const std::vector<kldiff::Method> methods = klwatch::settings(kldiff::Kind::lp);
  std::vector<Counts> per(settings);
  Counts all;
  // The instances of each class: class -> family -> seed -> settings; the
  // files of the public sets in one group, by their index.
  std::map<std::string, std::map<size_t, std::map<uint64_t, std::vector<size_t>>>> listed;
  const bool files = !o.files.empty();
  long peer_optimal = 0, peer_infeasible = 0, peer_unbounded = 0, peer_other = 0, shown = 0;
  for (const InstanceResult& r : results) {
    if (r.peer_answered) {
      peer_optimal += r.peer_verdict == Verdict::optimal;
      peer_infeasible += r.peer_verdict == Verdict::infeasible;
      peer_unbounded += r.peer_verdict == Verdict::unbounded;
      peer_other += !decisive(r.peer_verdict);
    }
    const bool optimum = optimum_shown(r);
    shown += optimum;
    for (size_t k = 0; k < r.settings.size() && k < settings; ++k) {
      const SettingResult& t = r.settings[k];
      for (Counts* c : {&per[k], &all}) {
        if (t.ending == Ending::hang) {
          ++c->hangs;
        } else if (t.ending != Ending::answered) {
          ++c->crashes;
        } else {
          c->optimal += t.verdict == Verdict::optimal;
          c->infeasible += t.verdict == Verdict::infeasible;
          c->unbounded += t.verdict == Verdict::unbounded;
          c->unfinished += t.verdict == Verdict::unfinished;
          c->errors += t.verdict == Verdict::error;
        }
      }
      const auto note = [&](const std::string& what) {
        listed[what][files ? 0 : r.family][files ? r.family : r.seed].push_back(k);
      };
      if (t.ending == Ending::hang) note("hang");
      if (t.ending == Ending::crash || t.ending == Ending::no_process) note("crash");
      if (t.ending != Ending::answered) continue;
      if (t.verdict == Verdict::unfinished && optimum) {
        ++per[k].unfinished_shown_optimal;
        ++all.unfinished_shown_optimal;
        note("unfinished where the peer and the check show an optimum");
      }
      if (t.verdict == Verdict::unfinished && r.peer_answered && r.peer_verdict == Verdict::infeasible) {
        ++per[k].unfinished_peer_infeasible;
        ++all.unfinished_peer_infeasible;
        note("unfinished where the peer says infeasible");
      }
      if (t.verdict == Verdict::infeasible && known_feasible(r)) {
        ++per[k].infeasible_feasible;
        ++all.infeasible_feasible;
        note("infeasible where a point holds every row");
      }
      if (t.verdict == Verdict::optimal && !t.check_passed) {
        ++per[k].check_failed;
        ++all.check_failed;
        note("optimal failing the check");
      }
      if (decisive(t.verdict)) {
        const std::string why = wrong(r, t);
        if (why == "construction") {
          ++per[k].wrong_construction;
          ++all.wrong_construction;
          note("wrong verdict by the construction");
        } else if (why == "peer") {
          ++per[k].wrong_peer;
          ++all.wrong_peer;
          note("against the peer, the construction silent");
        }
      }
    }
    // One problem, one verdict: the settings that answered decisively
    // listed where they do not all say the same.
    bool split = false;
    Verdict first = Verdict::error;
    for (size_t k = 0; k < r.settings.size() && k < settings; ++k) {
      const SettingResult& t = r.settings[k];
      if (t.ending != Ending::answered || !decisive(t.verdict)) continue;
      if (first == Verdict::error) first = t.verdict;
      split |= t.verdict != first;
    }
    for (size_t k = 0; split && k < r.settings.size() && k < settings; ++k)
      if (r.settings[k].ending == Ending::answered && decisive(r.settings[k].verdict))
        listed["more than one verdict by the settings"][files ? 0 : r.family][files ? r.family : r.seed].push_back(k);
  }

  std::printf("verdict census%s%s: %zu instances x %zu settings", o.label.empty() ? "" : " of ", o.label.c_str(),
              results.size(), settings);
  if (files) {
    std::printf(", files of the public sets");
  } else {
    std::printf(", seeds from %llu, kinds", static_cast<unsigned long long>(o.first));
    for (const Family& f : o.families) std::printf(" %s", f.name.c_str());
  }
  std::printf("; watchdog %.1f s of processor time; %.0f s\n", o.cpu_seconds, seconds);
  if (o.peer)
    std::printf(
        "peer HiGHS: optimal %ld, infeasible %ld, unbounded %ld, no verdict %ld; optimum shown by the check on "
        "%ld instances\n",
        peer_optimal, peer_infeasible, peer_unbounded, peer_other, shown);
  else
    std::printf("peer: left out\n");
  std::printf("%-20s %7s %6s %6s %6s %5s %5s %5s %9s %7s %7s %6s %9s %10s\n", "setting", "optimal", "infeas", "unbdd",
              "unfin", "error", "hang", "crash", "unfin-opt", "wrong-c", "wrong-p", "check", "unfin-inf", "infeas-fea");
  const auto line = [](const std::string& name, const Counts& c) {
    std::printf("%-20s %7ld %6ld %6ld %6ld %5ld %5ld %5ld %9ld %7ld %7ld %6ld %9ld %10ld\n", name.c_str(), c.optimal,
                c.infeasible, c.unbounded, c.unfinished, c.errors, c.hangs, c.crashes, c.unfinished_shown_optimal,
                c.wrong_construction, c.wrong_peer, c.check_failed, c.unfinished_peer_infeasible,
                c.infeasible_feasible);
  };
  for (size_t k = 0; k < settings; ++k) line(methods[k].name, per[k]);
  line("all", all);
  std::printf(
      "unfin-opt: unfinished where the peer and the check show an optimum; wrong-c: a verdict the construction rules "
      "out; wrong-p: a verdict or optimum the peer's answer contradicts where the construction is silent; check: an "
      "optimum failing the check; unfin-inf: unfinished where the peer says infeasible; infeas-fea: infeasible where "
      "the construction or the peer's checked optimum shows a point that holds every row\n");
  for (const auto& [what, by_family] : listed) {
    for (const auto& [family, seeds] : by_family) {
      std::printf("%s, %s (%zu instances):", what.c_str(), files ? "public sets" : o.families[family].name.c_str(),
                  seeds.size());
      for (const auto& [seed, which] : seeds) {
        if (files)
          std::printf(" %s", std::filesystem::path(o.files[seed]).stem().c_str());
        else
          std::printf(" %llu", static_cast<unsigned long long>(seed));
        if (which.size() < settings) {
          std::printf("[");
          for (size_t k = 0; k < which.size(); ++k) std::printf("%s%s", k ? "," : "", methods[which[k]].name.c_str());
          std::printf("]");
        }
      }
      std::printf("\n");
    }
  }
  std::printf(
      "(an instance without settings in brackets: every setting; wrong-c on the public sets: against the "
      "published answer)\n");
  return 0;
}

// The public sets: the folder KLSOL_DATA names, else the build's.
std::filesystem::path data_folder() {
  const char* data = std::getenv("KLSOL_DATA");
  return data != nullptr && data[0] != '\0' ? data : KLSOL_DATA_DEFAULT;
}

// The .mps and .qps files of the comma list of folders of the data set,
// sorted within each folder.
std::vector<std::string> files_of(const std::filesystem::path& data, const std::string& list) {
  std::vector<std::string> files;
  std::istringstream folders(list);
  for (std::string folder; std::getline(folders, folder, ',');) {
    std::vector<std::string> found;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(data / folder, missing))
      if (entry.path().extension() == ".mps" || entry.path().extension() == ".qps") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The optima of objectives.csv (name,objective,...) of the data set and of
// each folder of the list.
std::map<std::string, double> published_optima(const std::filesystem::path& data, const std::string& list) {
  std::map<std::string, double> known;
  std::vector<std::filesystem::path> tables = {data / "objectives.csv"};
  std::istringstream folders(list);
  for (std::string folder; std::getline(folders, folder, ',');) tables.push_back(data / folder / "objectives.csv");
  for (const auto& table : tables) {
    std::istringstream lines(kldiff::read_file(table));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      const size_t comma = line.find(',');
      if (comma != std::string::npos) known[line.substr(0, comma)] = std::strtod(line.c_str() + comma + 1, nullptr);
    }
  }
  return known;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string show, files, show_file;
  bool cpu_given = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const bool has_value = k + 1 < argc;
    if (a == "--count" && has_value) {
      o.count = std::atol(argv[++k]);
    } else if (a == "--first" && has_value) {
      o.first = std::strtoull(argv[++k], nullptr, 10);
    } else if (a == "--kinds" && has_value) {
      std::istringstream list(argv[++k]);
      for (std::string item; std::getline(list, item, ',');) {
        const std::optional<Family> f = family_of(item);
        if (!f) {
          std::fprintf(stderr, "unknown kind %s (lp or scaled_lp, with :ROWSxCOLS or not)\n", item.c_str());
          return 2;
        }
        o.families.push_back(*f);
      }
    } else if (a == "--jobs" && has_value) {
      o.jobs = std::max(1, std::atoi(argv[++k]));
    } else if (a == "--build-label" && has_value) {
      o.label = argv[++k];
    } else if (a == "--cpu" && has_value) {
      o.cpu_seconds = std::atof(argv[++k]);
      cpu_given = true;
    } else if (a == "--highs" && has_value) {
      o.highs = argv[++k];
    } else if (a == "--no-peer") {
      o.peer = false;
    } else if (a == "--show" && has_value) {
      show = argv[++k];
    } else if (a == "--files" && has_value) {
      files = argv[++k];
    } else if (a == "--show-file" && has_value) {
      show_file = argv[++k];
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (o.families.empty())
    for (const char* f : {"lp", "lp:8x10", "scaled_lp", "scaled_lp:8x10"}) o.families.push_back(*family_of(f));
  struct stat peer_program {};
  if (o.peer && ::stat(o.highs.c_str(), &peer_program) != 0) {
    std::printf("the peer %s is not there: the census goes without it\n", o.highs.c_str());
    o.peer = false;
  }
  if (!files.empty() || !show_file.empty()) {
    const std::filesystem::path data = data_folder();
    o.published = published_optima(
        data, show_file.empty() ? files : std::filesystem::path(show_file).parent_path().filename().string());
    if (!cpu_given) o.cpu_seconds = kFileCpuSeconds;
    if (!show_file.empty()) {
      o.files = {show_file};
      const kltest::TempDir dir;
      census_file(o, 0, dir.path(), true);
      return 0;
    }
    o.files = files_of(data, files);
    if (o.files.empty()) {
      std::fprintf(stderr, "no .mps or .qps files in %s under %s\n", files.c_str(), data.c_str());
      return 2;
    }
  }
  if (!show.empty()) {
    const size_t colon = show.find(':');
    const std::optional<Family> f = family_of(colon == std::string::npos ? "lp" : show.substr(colon + 1));
    if (!f) {
      std::fprintf(stderr, "--show SEED:KIND, KIND as in --kinds\n");
      return 2;
    }
    o.families = {*f};
    const kltest::TempDir dir;
    census_instance(o, 0, std::strtoull(show.c_str(), nullptr, 10), dir.path(), true);
    return 0;
  }
  return run(o);
}
