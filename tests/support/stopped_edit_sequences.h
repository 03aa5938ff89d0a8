// Random stop-edit-solve sequences driven through the exports: a problem is
// loaded, an optimisation is stopped part-way (by the iteration limit, a
// stop from the log's user entry, an interrupt, the time limit or the
// barrier's own iteration limit, with its crossover or without; by the
// default method, the dual, the primal or the barrier), the problem is
// edited in every way the exports offer, and it is solved to its end, all
// in one library session. The outcome must be the one a fresh load of the
// same problem, given the same edits and solved the same way, reaches: the
// same status words, the same objective, and a solution that holds the rows
// and bounds of the edited problem and is worth that objective.
//
// Everything follows from a seed and the problem: the edits name rows and
// columns of the problem as loaded (the caller's numbering, which the
// stopped run's presolved form does not share) and take their values from
// the problem as loaded, read before anything is solved; the rewrites read a
// value in the session, within the counts read there, and write it back,
// which must change nothing. A sequence that queries the stopped run reads
// the whole problem there too, which must be the problem as loaded.
#ifndef KLSOL_TESTS_SUPPORT_STOPPED_EDIT_SEQUENCES_H
#define KLSOL_TESTS_SUPPORT_STOPPED_EDIT_SEQUENCES_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "klsol32.h"
#include "runtime/platform.h"
#include "support/child_process.h"
#include "support/random_differential.h"

namespace klstop {

using kldiff::Instance;
using kldiff::Random;
constexpr double kInf = 1e20;

// ---------------------------------------------------------------------------
// How the first optimisation is stopped.

enum class Limit { kIterations, kLogEntry, kInterrupt, kTime, kBarrierIterations };

inline const char* limit_name(Limit limit) {
  switch (limit) {
    case Limit::kIterations:
      return "ITRLIM";
    case Limit::kLogEntry:
      return "stop from the log entry";
    case Limit::kInterrupt:
      return "interrupt";
    case Limit::kTime:
      return "MAXTIM";
    default:
      return "barrier MAXITER";
  }
}

// ---------------------------------------------------------------------------
// The edits.

enum class EditKind {
  kBounds,
  kObjective,
  kRhs,
  kRange,
  kRowType,
  kColumnType,
  kCoefficient,
  kCoefficients,
  kQuadratic,
  kAddRows,
  kAddRowsPresolved,
  kAddColumns,
  kDeleteRow,
  kDeleteColumn,
  kNames,
  kProtect,
  kRewrite,
};

inline const char* edit_name(EditKind kind) {
  static const char* const names[] = {"bounds",   "objective", "rhs",         "range",       "row type",
                                      "column type", "coefficient", "coefficients", "quadratic", "add rows",
                                      "add rows (presolved)", "add columns", "delete row", "delete column",
                                      "names", "protect", "rewrite"};
  return names[static_cast<int>(kind)];
}

struct Edit {
  EditKind kind;
  uint64_t seed;
  // An edit written out by a test: the call, in place of one drawn from the
  // seed; returns the status word.
  std::function<int32_t()> call = nullptr;
};

// Written-out edits: one bound of a column, and one column's cost.
inline Edit bound_edit(int32_t col, char letter, double value) {
  return {EditKind::kBounds, 0, [=] { return KLCHGBDS(1, &col, &letter, &value); }};
}
inline Edit cost_edit(int32_t col, double value) {
  return {EditKind::kObjective, 0, [=] { return KLCHGOBJ(1, &col, &value); }};
}

struct Sequence {
  uint64_t seed = 0;
  bool maximise = false;         // the problem's sense, the caller's to set
  bool presolve = true;          // IFPRES for both optimisations
  std::string stop_method;       // option letters of the stopped optimisation
  Limit limit = Limit::kIterations;
  int32_t amount = 0;            // iterations, log lines, or barrier iterations
  bool crossover = true;         // CROSS 0 for the stopped optimisation when false
  bool query_after_stop = false; // the solution and the problem read before the edits
  std::vector<Edit> edits;
  std::string final_method;      // option letters of the optimisation to the end
};

// The choices of a sequence; time limits (a second each) only when asked.
// Option l keeps an optimisation to the LP of a problem whose edits made it
// global. small: the problem takes a few iterations only, and the limits
// stay below them.
inline Sequence make_sequence(uint64_t seed, bool quadratic, bool timed, bool small) {
  Random g(Random(seed ^ 0x5707ed17ULL).next());
  Sequence s;
  s.seed = seed;
  s.presolve = g.chance(85);
  static const char* const kMethods[] = {"l", "dl", "pl", "bl"};
  s.stop_method = kMethods[g.between(0, 3)];
  const bool barrier = s.stop_method == "bl" || (quadratic && s.stop_method == "l");
  static const Limit kLimits[] = {Limit::kIterations, Limit::kIterations, Limit::kLogEntry, Limit::kInterrupt,
                                  Limit::kBarrierIterations, Limit::kTime};
  do {
    s.limit = kLimits[g.between(0, static_cast<int>(std::size(kLimits)) - 1)];
  } while ((s.limit == Limit::kTime && !timed) || (s.limit == Limit::kBarrierIterations && !barrier));
  static const int32_t kIterationLimits[] = {0, 1, 2, 3, 5, 10, 30};
  s.amount = s.limit == Limit::kBarrierIterations ? g.between(1, 6)
             : s.limit == Limit::kIterations      ? kIterationLimits[g.between(0, small ? 3 : 6)]
                                                  : g.between(1, small ? 3 : 20);
  s.query_after_stop = g.chance(30);
  static const EditKind kKinds[] = {
      EditKind::kBounds,       EditKind::kBounds,  EditKind::kObjective,   EditKind::kObjective,
      EditKind::kRhs,          EditKind::kRange,   EditKind::kRowType,     EditKind::kColumnType,
      EditKind::kCoefficient,  EditKind::kCoefficients, EditKind::kQuadratic, EditKind::kAddRows,
      EditKind::kAddColumns, EditKind::kDeleteRow, EditKind::kDeleteColumn,
      EditKind::kNames,        EditKind::kProtect, EditKind::kRewrite,  EditKind::kRewrite};
  for (int k = g.between(1, 3); k > 0; --k) {
    EditKind kind = kKinds[g.between(0, static_cast<int>(std::size(kKinds)) - 1)];
    if (kind == EditKind::kQuadratic && !quadratic) kind = EditKind::kObjective;
    s.edits.push_back({kind, g.next()});
  }
  static const char* const kFinal[] = {"l", "l", "dl", "pl", "bl"};
  s.final_method = kFinal[g.between(0, 4)];
  // A barrier stopped at its iteration limit without the crossover leaves
  // only its point, which postsolve maps back; with the crossover the stop
  // ends in a verdict. Drawn last, so that the rest of a seed's sequence
  // stays as it was.
  if (s.limit == Limit::kBarrierIterations && g.chance(50)) {
    s.crossover = false;
    s.amount = g.between(1, 3);
  }
  return s;
}

inline std::string describe(const Sequence& s) {
  std::string text = "sequence " + std::to_string(s.seed) + (s.maximise ? " (maximise" : " (minimise") +
                     (s.presolve ? ")" : ", IFPRES 0)") + ": stopped '" + s.stop_method + "' by " +
                     limit_name(s.limit) + " " + std::to_string(s.amount) + (s.crossover ? "" : " with CROSS 0") +
                     (s.query_after_stop ? ", solution read" : "") + "; edits:";
  for (size_t k = 0; k < s.edits.size(); ++k) text += (k == 0 ? " " : ", ") + std::string(edit_name(s.edits[k].kind));
  return text + "; then '" + s.final_method + "' to the end";
}

// ---------------------------------------------------------------------------
// The problem and its integer attributes as the query exports give them.
using kldiff::problem_attribute;
using kldiff::read_problem;

// Whether two readings of a problem agree, value for value.
inline bool same_problem(const Instance& a, const Instance& b) {
  return a.kind == b.kind && a.row_types == b.row_types && a.rhs == b.rhs && a.ranges == b.ranges &&
         a.columns == b.columns && a.cost == b.cost && a.lower == b.lower && a.upper == b.upper &&
         a.quadratic == b.quadratic;
}

// ---------------------------------------------------------------------------
// Applying the edits.

// What the edits draw on: the problem as loaded (read before anything was
// solved, so that it is the same for the stopped session and the fresh one)
// and the counts as the edits so far left them.
struct EditContext {
  Instance loaded;
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<double> diagonal;  // the quadratic diagonal as the edits left it, per column
  int names_given = 0;
};

inline EditContext edit_context(const Instance& loaded) {
  EditContext c;
  c.loaded = loaded;
  c.rows = loaded.nrows();
  c.cols = loaded.ncols();
  c.diagonal.assign(static_cast<size_t>(c.cols), 0.0);
  for (const auto& [a, b, v] : loaded.quadratic)
    if (a == b) c.diagonal[static_cast<size_t>(a)] = v;
  return c;
}

// A value of the problem as loaded, or `otherwise` for a row or column the
// edits added.
inline double loaded_value(const std::vector<double>& values, int32_t k, double otherwise) {
  return k >= 0 && static_cast<size_t>(k) < values.size() ? values[static_cast<size_t>(k)] : otherwise;
}

// A value near v: a share of it, a step off it, or a small integer when it
// is infinite or zero.
inline double near(Random& g, double v) {
  if (std::fabs(v) >= kInf || v == 0.0) return g.between(-2, 9);
  if (g.chance(50)) return v * g.between(2, 12) / 8.0;
  return v + g.nonzero(3) * std::max(1.0, std::fabs(v) / 8.0);
}

// Entries of a new row (columns < cols) or column (rows < rows), distinct.
inline void new_entries(Random& g, int32_t count, int32_t most, std::vector<int32_t>& index, std::vector<double>& value) {
  const size_t first = index.size();
  for (int e = g.between(1, most); e > 0 && count > 0; --e) {
    const int32_t k = g.between(0, count - 1);
    if (std::find(index.begin() + static_cast<std::ptrdiff_t>(first), index.end(), k) != index.end()) continue;
    index.push_back(k);
    value.push_back(g.nonzero(4));
  }
}

// A cost, a bound or a right-hand side read and written back, at an index
// drawn within the counts read now: the problem stays as it is. Returns the
// status word of the first call that fails, else the write's.
inline int32_t rewrite(Random& g) {
  const int32_t rows = problem_attribute(KLIA_NROW);
  const int32_t cols = problem_attribute(KLIA_NCOLS);
  const int what = g.between(0, 3);
  if (what == 3 && rows > 0) {
    const int32_t row = g.between(0, rows - 1);
    double value = 0.0;
    if (const int32_t status = KLGETRHS(&value, row, row); status != 0) return status;
    return KLCHGRHS(1, &row, &value);
  }
  if (cols <= 0) return 0;
  const int32_t col = g.between(0, cols - 1);
  double value = 0.0;
  if (what == 0) {
    if (const int32_t status = KLGETOBJ(&value, col, col); status != 0) return status;
    return KLCHGOBJ(1, &col, &value);
  }
  const char letter = what == 1 ? 'L' : 'U';
  if (const int32_t status = letter == 'L' ? KLGETBDL(&value, col, col) : KLGETBDU(&value, col, col); status != 0)
    return status;
  return KLCHGBDS(1, &col, &letter, &value);
}

// Applies one edit; returns the export's status word (KLADDROWS_PRE: its
// result code) and updates the counts the edit changed.
inline int32_t apply_edit(const Edit& edit, EditContext& c, bool maximise) {
  if (edit.call) return edit.call();
  Random g(edit.seed);
  const Instance& p = c.loaded;
  const int32_t row = c.rows > 0 ? g.between(0, c.rows - 1) : 0;
  const int32_t col = c.cols > 0 ? g.between(0, c.cols - 1) : 0;
  switch (edit.kind) {
    case EditKind::kBounds: {
      const char letter = "ULB"[g.between(0, 2)];
      const double lower = loaded_value(p.lower, col, 0.0), upper = loaded_value(p.upper, col, kInf);
      double value = 0.0;
      if (letter == 'U') {
        value = g.chance(15) ? kInf : near(g, upper < kInf ? upper : std::max(lower, 0.0) + 5.0);
      } else if (letter == 'L') {
        value = g.chance(15) ? -kInf : near(g, lower > -kInf ? lower : std::min(upper, 0.0) - 5.0);
      } else {
        value = kldiff::detail::bounded_value(g, lower, upper, false);
      }
      return KLCHGBDS(1, &col, &letter, &value);
    }
    case EditKind::kObjective: {
      const int32_t which = g.chance(15) ? -1 : col;
      const double value = which < 0 ? g.nonzero(20) : near(g, loaded_value(p.cost, col, 1.0));
      return KLCHGOBJ(1, &which, &value);
    }
    case EditKind::kRhs: {
      const double value = near(g, loaded_value(p.rhs, row, 0.0));
      return KLCHGRHS(1, &row, &value);
    }
    case EditKind::kRange: {
      const double value = std::fabs(near(g, loaded_value(p.rhs, row, 4.0))) * g.between(0, 4) / 4.0;
      return KLCHGRNG(1, &row, &value);
    }
    case EditKind::kRowType: {
      const char type = "LGENR"[g.between(0, 4)];
      return KLCHGROWTYPE(1, &row, &type);
    }
    case EditKind::kColumnType: {
      const char type = "IBC"[g.between(0, 2)];
      return KLCHGCOLTYPE(1, &col, &type);
    }
    case EditKind::kCoefficient:
      return KLCHGCOF(row, col, g.chance(20) ? 0.0 : g.nonzero(5));
    case EditKind::kCoefficients: {
      std::vector<int32_t> rows, cols;
      std::vector<double> values;
      for (int k = g.between(2, 3); k > 0; --k) {
        rows.push_back(g.between(0, std::max(c.rows, 1) - 1));
        cols.push_back(g.between(0, std::max(c.cols, 1) - 1));
        values.push_back(g.chance(20) ? 0.0 : g.nonzero(5));
      }
      return KLCHGMCOF(rows.data(), cols.data(), values.data(), static_cast<int32_t>(values.size()));
    }
    case EditKind::kQuadratic: {
      // Only the diagonal moves, away from zero in the direction of the
      // sense, so that the objective keeps its convexity.
      double& d = c.diagonal[static_cast<size_t>(col)];
      const double moved = d + (maximise ? -1.0 : 1.0) * g.between(1, 3);
      const int32_t status = KLCHGQOBJ(col, col, moved);
      if (status == 0) d = moved;
      return status;
    }
    case EditKind::kAddRows:
    case EditKind::kAddRowsPresolved: {
      const int n = g.between(1, 2);
      std::string types;
      std::vector<double> rhs, ranges, values;
      std::vector<int32_t> starts{0}, columns;
      for (int k = 0; k < n; ++k) {
        types += "LGELRN"[g.between(0, 5)];
        new_entries(g, c.cols, 3, columns, values);
        // A right-hand side the loaded problem's scale makes sense of.
        rhs.push_back(near(g, loaded_value(p.rhs, row, 4.0)) + g.between(0, 6));
        ranges.push_back(g.between(1, 6));
        starts.push_back(static_cast<int32_t>(columns.size()));
      }
      const int32_t count = starts.back();
      columns.push_back(0);
      values.push_back(0.0);
      const int32_t status =
          edit.kind == EditKind::kAddRows
              ? KLADDROWS(n, count, types.c_str(), rhs.data(), ranges.data(), starts.data(), columns.data(),
                          values.data())
              : KLADDROWS_PRE(n, count, types.c_str(), rhs.data(), ranges.data(), starts.data(), columns.data(),
                              values.data(), nullptr);
      if (status == 0) c.rows += n;
      return status;
    }
    case EditKind::kAddColumns: {
      const int n = g.between(1, 2);
      std::vector<double> cost, lower, upper, values;
      std::vector<int32_t> starts{0}, rows;
      for (int k = 0; k < n; ++k) {
        cost.push_back(g.nonzero(5));
        lower.push_back(g.chance(80) ? 0.0 : -g.between(1, 3));
        upper.push_back(g.chance(85) ? g.between(1, 8) : kInf);
        new_entries(g, c.rows, 3, rows, values);
        starts.push_back(static_cast<int32_t>(rows.size()));
      }
      const int32_t count = starts.back();
      rows.push_back(0);
      values.push_back(0.0);
      const int32_t status =
          KLADDCOLS(n, count, cost.data(), starts.data(), rows.data(), values.data(), lower.data(), upper.data());
      if (status == 0) {
        c.cols += n;
        c.diagonal.resize(static_cast<size_t>(c.cols), 0.0);
      }
      return status;
    }
    case EditKind::kDeleteRow: {
      if (c.rows <= 1) return 0;
      const int32_t status = KLDELROWS(1, &row);
      if (status == 0) --c.rows;
      return status;
    }
    case EditKind::kDeleteColumn: {
      if (c.cols <= 2) return 0;
      const int32_t status = KLDELCOLS(1, &col);
      if (status == 0) {
        --c.cols;
        c.diagonal.erase(c.diagonal.begin() + col);
      }
      return status;
    }
    case EditKind::kNames: {
      const int32_t type = g.chance(50) ? 1 : 2;
      const int32_t at = type == 1 ? row : col;
      const std::string name = (type == 1 ? "NR" : "NC") + std::to_string(++c.names_given) + "X" +
                               std::to_string(edit.seed % 1000);
      return KLADDNAMES(type, name.c_str(), at, at);
    }
    case EditKind::kProtect: {
      const int32_t rows[] = {row, g.between(0, std::max(c.rows, 1) - 1)};
      const int32_t cols[] = {col};
      return KLSETPFLAG(g.between(0, 2), g.between(0, 1), rows, cols);
    }
    case EditKind::kRewrite:
      return rewrite(g);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Stopping the first optimisation.

struct StopEntry {
  Limit limit = Limit::kIterations;
  int32_t calls_left = 0;
};

inline StopEntry& stop_entry() {
  static StopEntry entry;
  return entry;
}

// The log's user entry (the simplex's and the barrier's): at its n-th call
// it asks for a stop, raises an interrupt, or sleeps past the time limit.
inline int32_t stopping_entry() {
  StopEntry& e = stop_entry();
  if (e.calls_left <= 0 || --e.calls_left > 0) return 0;
  switch (e.limit) {
    case Limit::kLogEntry:
      return 1;
    case Limit::kInterrupt:
      std::raise(SIGINT);
      return 0;
    case Limit::kTime:
      // The calendar clock is read in whole seconds: a little over one
      // second crosses at least one.
      ::usleep(1100000);
      return 0;
    default:
      return 0;
  }
}

inline int32_t optimise(bool maximise, const std::string& options) {
  return maximise ? KLMAXIM(options.c_str()) : KLMINIM(options.c_str());
}

// The stopped optimisation, its limit set for it alone.
inline void stopped_optimisation(const Sequence& s) {
  constexpr int32_t kControls[] = {KLIC_ITRLIM, KLIC_MAXITER, KLIC_MAXTIM, KLIC_ITRLOG, KLIC_CPUTIME};
  int32_t kept[std::size(kControls)] = {};
  for (size_t k = 0; k < std::size(kControls); ++k) KLGETICV(kControls[k], &kept[k]);
  int32_t kept_crossover = 1;
  if (!s.crossover) {
    KLGETICV(KLIC_CROSS, &kept_crossover);
    KLSETICV(KLIC_CROSS, 0);
  }
  switch (s.limit) {
    case Limit::kIterations:
      KLSETICV(KLIC_ITRLIM, s.amount);
      break;
    case Limit::kBarrierIterations:
      KLSETICV(KLIC_MAXITER, s.amount);
      break;
    default:
      stop_entry() = StopEntry{s.limit, s.amount};
      KLSETICV(KLIC_ITRLOG, 1);
      KLDEFINEILENTRY(stopping_entry);
      KLDEFINEBLENTRY(stopping_entry);
      if (s.limit == Limit::kInterrupt) kl::arm_interrupt();
      if (s.limit == Limit::kTime) {
        KLSETICV(KLIC_CPUTIME, 0);
        KLSETICV(KLIC_MAXTIM, -1);
      }
      break;
  }
  optimise(s.maximise, s.stop_method);
  for (size_t k = 0; k < std::size(kControls); ++k) KLSETICV(kControls[k], kept[k]);
  if (!s.crossover) KLSETICV(KLIC_CROSS, kept_crossover);
  KLDEFINEILENTRY(nullptr);
  KLDEFINEBLENTRY(nullptr);
  stop_entry() = StopEntry{};
  if (s.limit == Limit::kInterrupt) {
    // An interrupt the run did not poll must not reach the next one.
    kl::clear_interrupt();
    std::signal(SIGINT, SIG_DFL);
  }
}

// ---------------------------------------------------------------------------
// One run of a sequence, and its outcome.

struct Outcome {
  bool stopped = false;     // the first optimisation ended unfinished
  bool presolved = false;   // and left the problem presolved
  bool read_as_loaded = true;  // what was read of the stopped run is the problem as loaded
  std::vector<int32_t> edit_statuses;
  int32_t status = -1;
  int32_t lp_status = 0;
  double objective = 0.0;
  std::vector<double> x;  // optimal outcomes only
  Instance problem;       // the edited problem, for optimal outcomes
};

inline void quiet(const char*, int32_t, int32_t) {}

// `load` loads the problem and returns its status word. stopped: the
// sequence's stopped optimisation runs before the edits (the fresh run
// leaves it out).
inline Outcome run(const Sequence& s, const std::function<int32_t()>& load, bool stopped) {
  Outcome o;
  KLFREEXO();
  if (KLINITLZ(nullptr, nullptr) != 0) return o;
  KLDEFINEUOPENTRY(quiet);
  if (load() != 0) {
    KLFREEXO();
    return o;
  }
  KLSETICV(KLIC_IFPRES, s.presolve ? 1 : 0);
  EditContext context = edit_context(read_problem());
  if (stopped) {
    stopped_optimisation(s);
    o.stopped = problem_attribute(KLIA_LPSTATUS) == 4;
    o.presolved = (problem_attribute(KLIA_PROBLEMFLAGS) & 0x2) != 0;
    if (s.query_after_stop) {
      std::vector<double> x(static_cast<size_t>(context.cols) + 1), slack(static_cast<size_t>(context.rows) + 1);
      std::vector<double> dual(slack.size()), dj(x.size());
      KLSOLUTION(x.data(), slack.data(), dual.data(), dj.data());
      o.read_as_loaded = same_problem(read_problem(), context.loaded);
    }
  }
  for (const Edit& edit : s.edits) o.edit_statuses.push_back(apply_edit(edit, context, s.maximise));
  o.status = optimise(s.maximise, s.final_method);
  o.lp_status = problem_attribute(KLIA_LPSTATUS);
  KLGETDPV(KLDA_OBJVAL, &o.objective);
  if (o.status == 0 && o.lp_status == 1) {
    o.problem = read_problem();
    o.x.assign(static_cast<size_t>(o.problem.ncols()) + 1, 0.0);
    KLSOLUTION(o.x.data(), nullptr, nullptr, nullptr);
    o.x.resize(static_cast<size_t>(o.problem.ncols()));
  }
  KLFREEXO();
  KLDEFINEUOPENTRY(nullptr);
  return o;
}

inline std::string describe(const Outcome& o) {
  char text[160];
  std::snprintf(text, sizeof text, "status %d, LP status %d, objective %.12g", o.status, o.lp_status, o.objective);
  std::string edits = "; edit statuses";
  for (const int32_t e : o.edit_statuses) edits += " " + std::to_string(e);
  return text + edits;
}

inline bool close(double a, double b) {
  return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// What is wrong with the stopped run's outcome against the fresh run's;
// empty when nothing is. A vector that breaks the edited problem where the
// fresh run's breaks it too (rows whose terms reach magnitudes where double
// rounding passes the check's tolerance) is no fault of the stop and the
// edits: `shared` then holds the description and the result is empty.
inline std::string compare(const Outcome& stopped, const Outcome& fresh, std::string& shared) {
  if (!stopped.read_as_loaded) return "the problem read after the stop is not the problem as loaded";
  if (stopped.edit_statuses != fresh.edit_statuses || stopped.status != fresh.status ||
      stopped.lp_status != fresh.lp_status)
    return "after the stop: " + describe(stopped) + "\n  fresh:          " + describe(fresh);
  if (stopped.status != 0 || stopped.lp_status != 1) return {};
  // The vector's own worth: the constant term of the objective cancels
  // between the two runs.
  const auto checked = [](const Outcome& o) {
    kldiff::Answer a;
    a.x = o.x;
    a.objective = kldiff::objective_at(o.problem, o.x);
    return std::pair{a.objective, kldiff::check_vector(o.problem, a)};
  };
  const auto [worth, fault] = checked(stopped);
  const auto [fresh_worth, fresh_fault] = checked(fresh);
  const std::string beside =
      fresh_fault.empty() ? " (the fresh one holds)" : " (the fresh one breaks it:" + fresh_fault + ")";
  std::string found;
  if (!fault.empty()) {
    found = "the solution after the stop breaks the edited problem:" + fault + beside;
  } else if (!close(stopped.objective, fresh.objective)) {
    found = "objective " + std::to_string(stopped.objective) + " after the stop, " + std::to_string(fresh.objective) +
            " fresh" + beside;
  } else if (!close(worth, fresh_worth)) {
    found = "the solution after the stop is worth " + std::to_string(worth) + ", the fresh one " +
            std::to_string(fresh_worth) + beside;
  }
  if (!fault.empty() && !fresh_fault.empty() && close(stopped.objective, fresh.objective)) {
    shared = found;
    return {};
  }
  return found;
}

// The figures of a round.
struct Figures {
  int sequences = 0;
  int crashes = 0;
  int hangs = 0;
  int mismatches = 0;
  int stopped = 0;    // sequences whose first optimisation ended unfinished
  int presolved = 0;  // and left the problem presolved for the edits
  int optimal = 0;    // sequences whose fresh run ended optimal
  int shared = 0;     // of them, those whose two vectors both break the edited problem
  std::string shared_faults;  // their descriptions, a line each
};

// The stopped run and the fresh run of s: the report of the outcome (a
// line of four flags, stopped, presolved, optimal and shared, then the
// description of a fault, or of a shared break after a tab).
inline std::string compare_runs(const Sequence& s, const std::function<int32_t()>& load) {
  const Outcome stopped = run(s, load, true);
  const Outcome fresh = run(s, load, false);
  const bool optimal = fresh.status == 0 && fresh.lp_status == 1;
  std::string shared;
  const std::string fault = compare(stopped, fresh, shared);
  return std::string{stopped.stopped ? '1' : '0', stopped.presolved ? '1' : '0', optimal ? '1' : '0',
                     shared.empty() ? '0' : '1', '\n'} +
         (shared.empty() ? fault : "\t" + shared);
}

// The figures from the report of compare_runs; returns its fault.
inline std::string count_report(const std::string& report, Figures& figures, const Sequence& s) {
  if (report.size() < 5 || report[4] != '\n') {
    ++figures.mismatches;
    return "the child process reported nothing";
  }
  figures.stopped += report[0] == '1' ? 1 : 0;
  figures.presolved += report[1] == '1' ? 1 : 0;
  figures.optimal += report[2] == '1' ? 1 : 0;
  if (report[3] == '1') {
    ++figures.shared;
    figures.shared_faults += describe(s) + "\n  " + report.substr(6) + "\n";
    return {};
  }
  const std::string fault = report.substr(5);
  if (!fault.empty()) ++figures.mismatches;
  return fault;
}

// The stopped run and the fresh run of s; in a child process when asked, so
// that a sequence that crashes the library is reported with its seed and
// the round goes on. Returns the description of a fault, empty when there
// is none, and counts the sequence in the figures.
inline std::string check_sequence(const Sequence& s, const std::function<int32_t()>& load, Figures& figures,
                                  bool in_a_child) {
  ++figures.sequences;
  if (!in_a_child) return count_report(compare_runs(s, load), figures, s);
  // Both runs of a sequence take seconds at most; one that takes minutes
  // hangs.
  constexpr unsigned kSecondsAllowed = 120;
  const kltest::ChildReport child = kltest::run_in_child([&] { return compare_runs(s, load); }, kSecondsAllowed);
  if (!child.started) return "no child process";
  if (child.crashed && child.signal == SIGALRM) {
    ++figures.hangs;
    return "the runs took more than " + std::to_string(kSecondsAllowed) + " s";
  }
  if (child.crashed) {
    ++figures.crashes;
    return "the run ended by signal " + std::to_string(child.signal);
  }
  return count_report(child.text, figures, s);
}

}  // namespace klstop

#endif
