// Random sequences of state changes driven through the exports, for the
// test of the save file: a sequence loads a problem (from arrays, or from
// the MPS or LP file the library writes of it, with and without spare
// room), then edits it, solves it in every way, stops and resumes searches
// and runs the analyses; everything follows from a seed alone, so that
// another process can build the same sequence and carry it on.
//
// After each step a run saves the state, restores it in a fresh library
// (KLFREEXO and KLINITLZ) and checks that the restore is accepted and that
// everything the query exports show reads back the same; the run then goes
// on from the restored state. At the end a finishing solve (limits lifted)
// must reach the status and the objective of the run that was never
// interrupted.
//
// Shared by the unit test and the program that restores in a new process
// (tests/save_probe); both use only the exports.
#ifndef KLSOL_TESTS_SUPPORT_SAVE_SEQUENCES_H
#define KLSOL_TESTS_SUPPORT_SAVE_SEQUENCES_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "klsol32.h"
#include "support/random_differential.h"

namespace klsave {

using kldiff::Random;
// The steps pass this value where a bound is meant to be infinite: as an upper bound in the
// add-columns step, and with either sign in the change-bounds step.
constexpr double kInf = 1e20;

// ---------------------------------------------------------------------------
// The library's output: the last lines are kept for the report of a fault.

inline std::deque<std::string>& last_lines() {
  // A static local of an inline function is one object for the whole program, so all source files
  // that include this header share the same list. It is made at the first call, and nothing here
  // empties it.
  static std::deque<std::string> lines;
  return lines;
}

// Runs as the library's output callback. The text is taken by its length, so it needs no
// terminating zero; the length must not be negative, because the cast to size_t would make it
// huge. A negative kind or a null text adds nothing to the list.
inline void keep_output(const char* text, int32_t length, int32_t kind) {
  if (kind < 0 || text == nullptr) return;
  std::deque<std::string>& lines = last_lines();
  lines.emplace_back(text, static_cast<size_t>(length));
  // One line comes in per call, so dropping one at most is enough: the 41st line pushes out the
  // first.
  if (lines.size() > 40) lines.pop_front();
}

// Joins the kept lines, oldest first. Starting or stopping the library does not clear them, so
// after a restart the tail may still begin with lines of the run before.
inline std::string output_tail() {
  std::string text;
  for (const std::string& line : last_lines()) text += "    | " + line + "\n";
  return text;
}

// The callback is registered after KLINITLZ has succeeded; on failure the function returns false
// with no callback set and nothing to undo.
inline bool start_library() {
  if (KLINITLZ(nullptr, nullptr) != 0) return false;
  KLDEFINEUOPENTRY(keep_output);
  return true;
}

// The library is freed before the callback is taken away, so keep_output is still registered while
// KLFREEXO runs.
inline void stop_library() {
  KLFREEXO();
  KLDEFINEUOPENTRY(nullptr);
}

// ---------------------------------------------------------------------------
// The state as the query exports show it: one entry per query, its status
// word and its values (doubles as exact hexadecimal).

using State = std::vector<std::pair<std::string, std::string>>;

// The status of the query is dropped. A query that fails without writing v gives 0, which the
// callers below treat as a count of nothing; read_state calls KLGETIPV itself where the status has
// to be recorded.
inline int32_t int_attribute(int32_t n) {
  int32_t v = 0;
  KLGETIPV(n, &v);
  return v;
}

inline double double_attribute(int32_t n) {
  double v = 0.0;
  KLGETDPV(n, &v);
  return v;
}

// Builds the text of one entry: the status, a colon, then the values, each after a blank. Status 0
// with the value 5 becomes "0: 5". Each operator returns the object itself, so a temporary can be
// filled in a chain and handed to add, which copies the text before the temporary ends.
class StateText {
 public:
  explicit StateText(int32_t status) : text_(std::to_string(status) + ":") {}
  StateText& operator<<(int32_t v) {
    text_ += " " + std::to_string(v);
    return *this;
  }
  // Hexadecimal output loses no bits, so two doubles with different bits in their value compare as
  // different, and so do 0.0 and -0.0. The longest finite value takes 24 characters; with the
  // blank and the terminating zero it fits the buffer easily.
  StateText& operator<<(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, " %a", v);
    text_ += buffer;
    return *this;
  }
  // The quotes make trailing blanks and empty strings visible in a report.
  StateText& operator<<(const std::string& v) {
    text_ += " '" + v + "'";
    return *this;
  }
  // Writes the elements one after another without their number. Where a length may vary, it has to
  // show through the values themselves or through another entry.
  template <class T>
  StateText& operator<<(const std::vector<T>& values) {
    for (const T& v : values) *this << v;
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Problem flags that say which work arrays and factor exist now: a restored
// problem has them rebuilt at its next use.
constexpr int32_t kDerivedProblemFlags = 0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x1000 | 0x4000;

// Rows or columns that the problem as loaded may have beyond those of its
// presolved form: more than the sequences here ever delete.
constexpr size_t kRoomBeyondCounts = 64;

inline State read_state() {
  // Entries are later compared by position, so their order must stay fixed. Some are added only
  // under conditions taken from the counts; two states with different counts can therefore have a
  // different number of entries.
  State s;
  const auto add = [&](const std::string& label, const StateText& t) { s.emplace_back(label, t.text()); };
  // 1023 and 1025 are the error and status of the previous call, not of
  // the problem.
  for (int32_t n = 1001; n <= 1031; ++n) {
    if (n == 1023 || n == 1025) continue;
    // Set anew for each query, so that a query that fails without writing shows 0 and not the
    // value of the query before it. The status goes into the entry as well: a query refused before
    // the save must be refused in the same way after it.
    int32_t v = 0;
    const int32_t status = KLGETIPV(n, &v);
    if (n == KLIA_PROBLEMFLAGS) v &= ~kDerivedProblemFlags;
    add("ipv " + std::to_string(n), StateText(status) << v);
  }
  for (int32_t n = 3001; n <= 3005; ++n) {
    int32_t v = 0;
    const int32_t status = KLGETIPV(n, &v);
    add("ipv " + std::to_string(n), StateText(status) << v);
  }
  for (const auto& [first, last] : {std::pair{2001, 2008}, std::pair{4001, 4005}})
    for (int32_t n = first; n <= last; ++n) {
      double v = 0.0;
      const int32_t status = KLGETDPV(n, &v);
      add("dpv " + std::to_string(n), StateText(status) << v);
    }
  for (int32_t n = 3001; n <= 3005; ++n) {
    // Zeroed so that the text ends properly even when the query writes nothing. An answer must fit
    // in 16 characters with its terminating zero.
    char v[16] = {};
    const int32_t status = KLGETCPV(n, v);
    add("cpv " + std::to_string(n), StateText(status) << std::string(v));
  }
  for (int32_t n = 1; n <= 147; ++n) {
    int32_t v = 0;
    const int32_t status = KLGETICV(n, &v);
    add("icv " + std::to_string(n), StateText(status) << v);
  }
  for (int32_t n = 1; n <= 81; ++n) {
    double v = 0.0;
    const int32_t status = KLGETDCV(n, &v);
    add("dcv " + std::to_string(n), StateText(status) << v);
  }
  for (int32_t n = 1; n <= 8; ++n) {
    char v[16] = {};
    const int32_t status = KLGETCCV(n, v);
    add("ccv " + std::to_string(n), StateText(status) << std::string(v));
  }
  char name[512] = {};
  // This relies on the C++17 rule that the left operand of << is evaluated before the right one:
  // KLGETPROB has filled the buffer by the time the string is made from it.
  add("problem name", StateText(KLGETPROB(name)) << std::string(name));

  const int32_t rows = int_attribute(KLIA_NROW);
  const int32_t cols = int_attribute(KLIA_NCOLS);
  // Reads a range of doubles, both ends included, hence count - 1. The buffer starts out as -7, so
  // an element the query leaves unwritten shows up as such. With a count of zero the query is not
  // called, and the entry holds status 0 and one mark.
  const auto reals = [&](const char* label, int32_t (*query)(double*, int32_t, int32_t), int32_t count) {
    std::vector<double> v(static_cast<size_t>(std::max(count, 1)), -7.0);
    const int32_t status = count > 0 ? query(v.data(), 0, count - 1) : 0;
    add(label, StateText(status) << v);
  };
  reals("objective", KLGETOBJ, cols);
  reals("lower bounds", KLGETBDL, cols);
  reals("upper bounds", KLGETBDU, cols);
  reals("right-hand sides", KLGETRHS, rows);
  reals("ranges", KLGETRNG, rows);
  const auto letters = [&](const char* label, int32_t (*query)(char*, int32_t, int32_t), int32_t count) {
    // One character more than the count, which leaves room for a terminating zero; whatever is not
    // written stays '?'.
    std::string v(static_cast<size_t>(std::max(count, 1)) + 1, '?');
    const int32_t status = count > 0 ? query(v.data(), 0, count - 1) : 0;
    add(label, StateText(status) << v);
  };
  letters("row types", KLGETROWTYPE, rows);
  letters("column types", KLGETCOLTYPE, cols);
  if (cols > 0) {
    std::vector<int32_t> starts(static_cast<size_t>(cols) + 1);
    int32_t count = 0;
    // Called first without index and value arrays and with size 0, to learn the number of
    // elements; the second call gets arrays of that size. Its status is the one recorded.
    KLGETCOLS(starts.data(), nullptr, nullptr, 0, &count, 0, cols - 1);
    std::vector<int32_t> index(static_cast<size_t>(std::max(count, 1)));
    std::vector<double> value(index.size());
    const int32_t status = KLGETCOLS(starts.data(), index.data(), value.data(), count, &count, 0, cols - 1);
    add("columns", StateText(status) << starts << index << value);
  }
  // Names are stored in units of 8 characters, and each is followed by one more character. With
  // two units a name takes 17 characters, so three rows need 51, plus one for the mark at the end.
  // The maximum guards against a reported width of 0.
  const int32_t name_length = 8 * std::max(int_attribute(KLIA_NAMEWORDS), 1) + 1;
  for (const auto& [type, count] : {std::pair{1, rows}, std::pair{2, cols}}) {
    if (count <= 0) continue;
    std::vector<char> names(static_cast<size_t>(count) * static_cast<size_t>(name_length) + 1, '?');
    const int32_t status = KLGETNAMES(type, names.data(), 0, count - 1);
    // The string is built from the whole buffer and not up to the first zero, so the padding and
    // the separators between names are compared too.
    add(type == 1 ? "row names" : "column names", StateText(status) << std::string(names.begin(), names.end()));
  }
  int32_t entities = 0, sets = 0;
  // With null arrays the call gives the two counts alone. They size the arrays of the second call,
  // and they are the entry's whole content when there are no entities and no sets or the call
  // fails.
  const int32_t global_status = KLGETGLOBAL(&entities, &sets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
  if (global_status == 0 && entities + sets > 0) {
    std::string types(static_cast<size_t>(entities) + 1, '?');
    std::vector<int32_t> columns(static_cast<size_t>(entities) + 1, -7);
    std::vector<double> limits(static_cast<size_t>(entities) + 1, -7.0);
    std::string set_types(static_cast<size_t>(sets) + 1, '?');
    // One start per set and one for the end make sets + 1; the further element keeps its mark.
    std::vector<int32_t> set_starts(static_cast<size_t>(sets) + 2, -7);
    // The number of set members is not asked for beforehand, so this is a bound that must hold.
    // make_problem puts a column in at most one set, which gives at most cols members where 4 *
    // cols + 4 are provided.
    const int32_t members = 4 * cols + 4;
    std::vector<int32_t> set_columns(static_cast<size_t>(members), -7);
    std::vector<double> set_refs(static_cast<size_t>(members), -7.0);
    const int32_t status = KLGETGLOBAL(&entities, &sets, types.data(), columns.data(), limits.data(),
                                       set_types.data(), set_starts.data(), set_columns.data(), set_refs.data());
    add("global entities", StateText(status) << types << columns << limits << set_types << set_starts
                                             << set_columns << set_refs);
    // Sized for one directive per entity and per set, with one element to spare. The number
    // returned in n is recorded in front of the arrays; elements beyond it keep their initial
    // values, so they compare equal.
    std::vector<int32_t> directive_columns(static_cast<size_t>(entities + sets) + 1);
    std::vector<int32_t> priorities(directive_columns.size());
    std::string directions(directive_columns.size(), '?');
    std::vector<double> up(directive_columns.size()), down(directive_columns.size());
    int32_t n = 0;
    const int32_t dir_status =
        KLGETDIR(&n, directive_columns.data(), priorities.data(), directions.data(), up.data(), down.data());
    add("directives", StateText(dir_status) << n << directive_columns << priorities << directions << up << down);
  } else {
    add("global entities", StateText(global_status) << entities << sets);
  }
  if (int_attribute(KLIA_NQELEM) > 0) {
    // The full square of coefficients, row by row: 7 columns give 49 values. Both (a, b) and (b,
    // a) are read, so a restore that loses the symmetry is seen. The status of the single queries
    // is not kept, hence the fixed 0 of the entry.
    std::vector<double> q;
    for (int32_t a = 0; a < cols; ++a)
      for (int32_t b = 0; b < cols; ++b) {
        double v = 0.0;
        KLGETQOBJ(a, b, &v);
        q.push_back(v);
      }
    add("quadratic objective", StateText(0) << q);
  }
  if (rows > 0 && cols > 0) {
    // A presolved problem answers in the terms of the problem as loaded,
    // which may have more rows and columns than the counts above: room for
    // them, and what is left over keeps its mark.
    const auto row_room = static_cast<size_t>(rows) + kRoomBeyondCounts;
    const auto col_room = static_cast<size_t>(cols) + kRoomBeyondCounts;
    std::vector<double> x(col_room, -7.0), slack(row_room, -7.0), dual(row_room, -7.0), dj(col_room, -7.0);
    const int32_t status = KLSOLUTION(x.data(), slack.data(), dual.data(), dj.data());
    add("solution", StateText(status) << x << slack << dual << dj);
    std::vector<int32_t> row_status(row_room, -7), col_status(col_room, -7);
    // Called on the state as it is, with or without a basis; the status recorded tells the cases
    // apart, and the marks show what was not written.
    const int32_t basis_status = KLGETBASIS(row_status.data(), col_status.data());
    add("basis", StateText(basis_status) << row_status << col_status);
  }
  return s;
}

// The entries that differ, at most `most` of them.
inline std::string state_differences(const State& before, const State& after, size_t most = 12) {
  // Stays empty when the states are equal, so an empty result can serve as the test for equality.
  std::string text;
  size_t shown = 0;
  // Entries are paired by position. When one state has an entry the other lacks, every pair after
  // that point has different labels and counts as a difference, so the first ones reported are the
  // ones to look at. The label printed is that of the state before.
  if (before.size() != after.size())
    text += "    " + std::to_string(before.size()) + " entries before, " + std::to_string(after.size()) + " after\n";
  for (size_t k = 0; k < std::min(before.size(), after.size()) && shown < most; ++k) {
    if (before[k] == after[k]) continue;
    ++shown;
    // Long entries are cut at 400 characters; two that first differ beyond that point look the
    // same in the report although they are not.
    text += "    " + before[k].first + "\n      before " + before[k].second.substr(0, 400) + "\n      after  " +
            after[k].second.substr(0, 400) + "\n";
  }
  return text;
}

// ---------------------------------------------------------------------------
// The problem a sequence loads.

enum class ProblemKind { kLp, kQp, kMip, kKnapsack, kQuadraticMip };

struct Problem {
  kldiff::Instance base;
  // Runs parallel to the entity types of base: an entity without a limit still has its 0 here, or
  // the limits after it would belong to the wrong entities.
  std::vector<double> limits;  // per entity of base
  std::string set_types;
  // The members of set k are set_columns[set_starts[k]] up to, but not including,
  // set_columns[set_starts[k + 1]]. The leading 0 is there from the start and make_problem appends
  // the end of each set, so there is one start more than there are sets.
  std::vector<int32_t> set_starts{0}, set_columns;
  std::vector<double> set_refs;
  // Decides in load_problem between the loaders with entities and sets and those without.
  bool global = false;
};

// A knapsack of general integers and binaries over a few rows, whose
// search takes some nodes: a search can be stopped in mid-course.
inline kldiff::Instance knapsack_instance(Random& g) {
  kldiff::Instance p;
  p.kind = kldiff::Kind::mip;
  const int n = g.between(9, 14);
  const int m = g.between(1, 3);
  std::vector<double> total(static_cast<size_t>(m), 0.0);
  p.columns.resize(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) {
      const double w = g.between(5, 30);
      p.columns[static_cast<size_t>(j)].push_back({i, w});
      // The weights are summed per row while the columns are made, because the right-hand sides
      // below depend on the totals.
      total[static_cast<size_t>(i)] += w;
    }
    // With a negative cost, a minimising solve gains by taking items, so the rows are what holds
    // it back.
    p.cost.push_back(-g.between(4, 40));
    p.lower.push_back(0.0);
    p.upper.push_back(g.chance(70) ? 1.0 : 3.0);
    // The conditional spans the whole right side: 'B' needs an upper bound of 1 and a won draw,
    // anything else is 'I'. A column with the bound 3 is therefore never binary, and no draw is
    // made for it.
    p.entity_types += p.upper.back() == 1.0 && g.chance(50) ? 'B' : 'I';
    p.entity_columns.push_back(j);
  }
  for (int i = 0; i < m; ++i) {
    p.row_types += 'L';
    // Half the total weight, rounded down, plus a half: a total of 51 gives 25.5. The weights are
    // whole numbers, so no point with all columns integer meets the row exactly.
    p.rhs.push_back(std::floor(total[static_cast<size_t>(i)] / 2.0) + 0.5);
    p.ranges.push_back(0.0);
  }
  return p;
}

inline Problem make_problem(Random& g, ProblemKind kind, bool maximise) {
  Problem p;
  // The size goes to the generated kinds; the knapsack draws its own.
  const kldiff::Size size{5, 7};
  switch (kind) {
    case ProblemKind::kLp:
      p.base = kldiff::generate(kldiff::Kind::lp, g.next(), size);
      break;
    case ProblemKind::kQp:
      p.base = kldiff::generate(kldiff::Kind::qp, g.next(), size);
      break;
    case ProblemKind::kKnapsack:
      p.base = knapsack_instance(g);
      break;
    case ProblemKind::kMip:
    case ProblemKind::kQuadraticMip:
      p.base = kldiff::generate(kind == ProblemKind::kMip ? kldiff::Kind::mip : kldiff::Kind::qp, g.next(), size);
      break;
  }
  // A quadratic objective convex for the sequence's sense (concave when it
  // maximises).
  if (p.base.maximise != maximise)
    for (auto& [a, b, v] : p.base.quadratic) v = -v;
  p.base.maximise = maximise;
  p.global = kind == ProblemKind::kMip || kind == ProblemKind::kKnapsack || kind == ProblemKind::kQuadraticMip;
  if (!p.global) return p;
  kldiff::Instance& b = p.base;
  // Every kind of entity: integer columns become partial integers or
  // semi-continuous (integer) columns now and then, and free continuous
  // columns join sets of both kinds.
  const int n = b.ncols();
  for (size_t e = 0; e < b.entity_types.size(); ++e) {
    const size_t j = static_cast<size_t>(b.entity_columns[e]);
    double limit = 0.0;
    if (g.chance(25)) {
      const char kinds[] = {'P', 'S', 'R'};
      // The type, both bounds and the limit change together: the lower bound becomes 0, the upper
      // 4 to 8 and the limit 1 to 3, so the limit lies strictly between the bounds.
      b.entity_types[e] = kinds[g.between(0, 2)];
      b.lower[j] = 0.0;
      b.upper[j] = g.between(4, 8);
      limit = g.between(1, 3);
    }
    // Pushed for changed and unchanged entities alike, which keeps limits as long as entity_types.
    p.limits.push_back(limit);
  }
  std::vector<int32_t> free_columns;
  for (int j = 0; j < n; ++j)
    if (!b.is_integer(j)) free_columns.push_back(j);
  while (free_columns.size() >= 2 && g.chance(60)) {
    // The set takes 2 or 3 columns, but no more than are left. From four free columns a set of
    // three leaves one, and the loop ends because a set needs two.
    const int members = std::min<int>(static_cast<int>(free_columns.size()), g.between(2, 3));
    p.set_types += g.chance(50) ? '1' : '2';
    for (int k = 0; k < members; ++k) {
      const int32_t j = free_columns.back();
      // Taking the column off the list is what keeps it from joining a second set.
      free_columns.pop_back();
      b.lower[static_cast<size_t>(j)] = 0.0;
      b.upper[static_cast<size_t>(j)] = g.between(1, 4);
      p.set_columns.push_back(j);
      // The references do not decrease within a set: the first member gets 1.0, 1.5 or 2.0, the
      // second 2.0, 2.5 or 3.0. Two neighbours can both get 2.0.
      p.set_refs.push_back(k + 1.0 + g.between(0, 2) * 0.5);
    }
    p.set_starts.push_back(static_cast<int32_t>(p.set_columns.size()));
  }
  // A search needs something to branch on.
  if (b.entity_types.empty() && p.set_types.empty()) {
    // No entity exists at this point, so column 0 cannot be listed twice. Its bounds and its limit
    // are set along with it, to keep all arrays in step.
    b.entity_types += 'I';
    b.entity_columns.push_back(0);
    b.lower[0] = 0.0;
    b.upper[0] = 5.0;
    p.limits.push_back(0.0);
  }
  return p;
}

// Picks one of four loaders by two questions: are there entities or sets, and is there a quadratic
// part. Returns the loader's status.
inline int32_t load_problem(const Problem& p, const std::string& name) {
  const kldiff::Instance& b = p.base;
  const kldiff::LoaderArrays a = kldiff::loader_arrays(b);
  // The three arrays start with one dummy element, and the terms are inserted in front of it, so
  // the arrays are never empty. A single term (0, 1, 2.0) gives {0, 0}, {1, 0} and {2.0, 0.0},
  // with nq = 1: the dummy is not counted.
  std::vector<int32_t> q1{0}, q2{0};
  std::vector<double> qv{0.0};
  for (const auto& [i, j, v] : b.quadratic) {
    q1.insert(q1.end() - 1, i);
    q2.insert(q2.end() - 1, j);
    qv.insert(qv.end() - 1, v);
  }
  const auto nq = static_cast<int32_t>(b.quadratic.size());
  const int32_t n = b.ncols(), m = b.nrows();
  if (!p.global) {
    if (nq > 0)
      return KLLOADQPROB(name.c_str(), n, m, a.types.data(), a.rhs.data(), a.ranges.data(), b.cost.data(),
                         a.starts.data(), nullptr, a.rows.data(), a.values.data(), b.lower.data(), b.upper.data(), nq,
                         q1.data(), q2.data(), qv.data());
    return KLLOADPROB(name.c_str(), n, m, a.types.data(), a.rhs.data(), a.ranges.data(), b.cost.data(),
                      a.starts.data(), nullptr, a.rows.data(), a.values.data(), b.lower.data(), b.upper.data());
  }
  // Copies with one element appended, so that a problem with sets but no entities, or the reverse,
  // still passes pointers to real storage.
  std::string entity_types = b.entity_types + '\0';
  std::vector<int32_t> entity_columns(b.entity_columns.begin(), b.entity_columns.end());
  entity_columns.push_back(0);
  std::vector<double> limits = p.limits;
  limits.push_back(0.0);
  std::string set_types = p.set_types + '\0';
  std::vector<int32_t> set_starts = p.set_starts, set_columns = p.set_columns;
  set_columns.push_back(0);
  std::vector<double> set_refs = p.set_refs;
  set_refs.push_back(0.0);
  // Counted on the arrays of the problem and not on the padded copies, so the padding is not
  // loaded as an entity or a set.
  const auto ne = static_cast<int32_t>(b.entity_types.size());
  const auto ns = static_cast<int32_t>(p.set_types.size());
  if (nq > 0)
    return KLLOADQGLOBAL(name.c_str(), n, m, a.types.data(), a.rhs.data(), a.ranges.data(), b.cost.data(),
                         a.starts.data(), nullptr, a.rows.data(), a.values.data(), b.lower.data(), b.upper.data(), nq,
                         q1.data(), q2.data(), qv.data(), ne, ns, entity_types.data(), entity_columns.data(),
                         limits.data(), set_types.data(), set_starts.data(), set_columns.data(), set_refs.data());
  return KLLOADGLOBAL(name.c_str(), n, m, a.types.data(), a.rhs.data(), a.ranges.data(), b.cost.data(),
                      a.starts.data(), nullptr, a.rows.data(), a.values.data(), b.lower.data(), b.upper.data(), ne, ns,
                      entity_types.data(), entity_columns.data(), limits.data(), set_types.data(), set_starts.data(),
                      set_columns.data(), set_refs.data());
}

// ---------------------------------------------------------------------------
// Steps.

enum class Op {
  // The order of these values is the order of the table in op_name, which is indexed by the value.
  // A new step has to go in at the same place in both.
  kLoad,
  kAddRows,
  kAddColumns,
  kDeleteRow,
  kDeleteColumn,
  kChangeBounds,
  kChangeCoefficient,
  kChangeObjective,
  kChangeRhs,
  kChangeRange,
  kChangeRowType,
  kChangeColumnType,
  kChangeQuadratic,
  kSolve,
  kStoppedLp,
  kStoppedSearch,
  kTimedSearch,
  kContinueSearch,
  kEndSearch,
  kRelaxationAfterSearch,
  kRange,
  kIis,
  kGoal,
  kDirectivesFile,
  kLoadDirectives,
  kAlter,
  kScale,
  kBasisFile,
};

inline const char* op_name(Op op) {
  static const char* const names[] = {"load",        "add rows",     "add columns",   "delete row",
                                      "delete column", "change bounds", "change coefficient",
                                      "change objective", "change rhs", "change range", "change row type",
                                      "change column type", "change quadratic", "solve", "stopped LP",
                                      "stopped search", "timed search", "continue search", "end search",
                                      "relaxation after search", "range", "IIS", "goal", "directives file",
                                      "load directives", "alter", "scale", "basis file"};
  return names[static_cast<int>(op)];
}

// A step carries its own seed, so what it draws does not depend on how many draws the steps before
// it made. That is what allows a run to be taken up at any step in another process.
struct Step {
  Op op;
  uint64_t seed;
};

struct Sequence {
  uint64_t seed = 0;
  bool maximise = false;
  std::vector<Step> steps;
};

// The steps of a sequence; timed searches (a second each) only when asked.
inline Sequence make_sequence(uint64_t seed, int longest, bool timed) {
  // Seeded by a mix of the seed: nearby seeds make unrelated sequences.
  Random g(Random(seed).next());
  Sequence s;
  s.seed = seed;
  s.maximise = g.chance(25);
  s.steps.push_back({Op::kLoad, g.next()});
  // Solves and searches come up more often than the rest, so that most
  // edits meet a solved or searched problem.
  static const Op kOps[] = {
      Op::kAddRows, Op::kAddColumns, Op::kDeleteRow, Op::kDeleteColumn, Op::kChangeBounds, Op::kChangeCoefficient,
      Op::kChangeObjective, Op::kChangeRhs, Op::kChangeRange, Op::kChangeRowType, Op::kChangeColumnType,
      Op::kChangeQuadratic, Op::kSolve, Op::kSolve, Op::kSolve, Op::kStoppedLp, Op::kStoppedSearch,
      Op::kStoppedSearch, Op::kContinueSearch, Op::kEndSearch, Op::kRelaxationAfterSearch, Op::kRange, Op::kIis,
      Op::kGoal, Op::kDirectivesFile, Op::kLoadDirectives, Op::kAlter, Op::kScale, Op::kBasisFile, Op::kTimedSearch};
  // The load is not counted: with a draw of 2 the loop runs until there are three steps, the load
  // and two more. The value of longest must be at least 2.
  const int steps = g.between(2, longest);
  while (static_cast<int>(s.steps.size()) <= steps) {
    const Op op = kOps[g.between(0, static_cast<int>(std::size(kOps)) - 1)];
    // A rejected draw takes no seed and is simply repeated. With the same seed, sequences with and
    // without timed searches agree up to the first one drawn, then part. A process that rebuilds a
    // sequence must therefore pass the same longest and timed.
    if (op == Op::kTimedSearch && !timed) continue;
    s.steps.push_back({op, g.next()});
  }
  return s;
}

// Names of rows (type 1) or columns (type 2), blanks trimmed.
inline std::vector<std::string> names_of(int32_t type) {
  const int32_t count = int_attribute(type == 1 ? KLIA_NROW : KLIA_NCOLS);
  std::vector<std::string> out;
  if (count <= 0) return out;
  const size_t length = static_cast<size_t>(8 * std::max(int_attribute(KLIA_NAMEWORDS), 1));
  // Name k starts at k * (length + 1). With a length of 8 the third name starts at 18.
  std::vector<char> names(static_cast<size_t>(count) * (length + 1) + 1, ' ');
  // A failed query gives an empty list although the problem has rows or columns, so callers check
  // the size of the list before they index it.
  if (KLGETNAMES(type, names.data(), 0, count - 1) != 0) return out;
  for (int32_t k = 0; k < count; ++k) {
    std::string name(names.data() + static_cast<size_t>(k) * (length + 1), length);
    // The count 2 makes the zero in the literal part of the set, so blanks and zeros are both
    // trimmed. For a name of nothing but these the search gives npos, npos + 1 is 0, and the whole
    // text is erased.
    name.erase(name.find_last_not_of(" \0", std::string::npos, 2) + 1);
    out.push_back(name);
  }
  return out;
}

// The stream is a temporary and is closed at the end of the statement, so the file is complete
// before the library is asked to read it.
inline void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Sleeps at each node, so that a search of a few nodes meets its time limit.
inline void slow_node(int32_t) { ::usleep(400000); }

// The kinds of problem a load step makes and how it loads them.
inline void load_step(Random& g, const std::string& stem, bool maximise) {
  // Linear problems and knapsacks are listed twice and so come up in two of seven draws each, the
  // other kinds in one.
  static const ProblemKind kKinds[] = {ProblemKind::kLp, ProblemKind::kLp, ProblemKind::kQp, ProblemKind::kMip,
                                       ProblemKind::kKnapsack, ProblemKind::kKnapsack, ProblemKind::kQuadraticMip};
  const ProblemKind kind = kKinds[g.between(0, static_cast<int>(std::size(kKinds)) - 1)];
  const Problem p = make_problem(g, kind, maximise);
  // Spare room now and then; the defaults (none) otherwise.
  if (g.chance(30)) {
    // The controls are set before the load that follows, and they stay set afterwards, so a reload
    // from a file below runs under them too.
    KLSETICV(KLIC_NRXTRA, g.between(1, 4));
    KLSETICV(KLIC_NCXTRA, g.between(1, 4));
    KLSETICV(KLIC_NMXTRA, g.between(4, 20));
    KLSETICV(KLIC_NGXTRA, g.between(1, 3));
  }
  if (g.chance(25)) KLSETICV(KLIC_IFPRES, 0);
  load_problem(p, stem);
  // From the files the library writes of it: the MPS reader makes the
  // entities of the BOUNDS section before the sets.
  const int how = g.between(0, 3);
  if (how == 1) {
    KLOUTPUT(stem.c_str(), "");
    KLINPUT((stem + ".mat").c_str());
  } else if (how == 2 && p.base.quadratic.empty()) {
    KLOUTPUT(stem.c_str(), "l");
    KLINPUT((stem + ".lp").c_str());
  }
}

inline void solve(bool maximise, const char* options) {
  if (maximise)
    KLMAXIM(options);
  else
    KLMINIM(options);
}

// Applies one step to the current problem. Indices and values come from
// the step's seed and the problem's sizes, so the step does the same to a
// restored problem as to the one saved.
inline void apply(const Sequence& s, const Step& step, const std::string& stem) {
  // The draws before the switch are made for every kind of step, so adding, removing or reordering
  // one changes what every existing seed does.
  Random g(step.seed);
  const int32_t rows = int_attribute(KLIA_NROW);
  const int32_t cols = int_attribute(KLIA_NCOLS);
  // Without rows there is no draw and the index is 0; the same goes for the columns. Since the
  // draws follow the sizes, a restored problem must have the same counts for the step to do the
  // same to it.
  const int32_t row = rows > 0 ? g.between(0, rows - 1) : 0;
  const int32_t col = cols > 0 ? g.between(0, cols - 1) : 0;
  // One step in ten solves against the sense of the sequence. The load and finish use the sense of
  // the sequence itself.
  const bool maximise = g.chance(10) ? !s.maximise : s.maximise;
  switch (step.op) {
    case Op::kLoad:
      load_step(g, stem, s.maximise);
      break;
    case Op::kAddRows: {
      const int n = g.between(1, 2);
      std::string types;
      std::vector<double> rhs, ranges, values;
      std::vector<int32_t> starts{0}, columns;
      for (int k = 0; k < n; ++k) {
        // 'L' is in the list twice and comes up in two of five draws. The free type 'N' is not in
        // it; an added row can become free through the step that changes row types.
        types += "LGELR"[g.between(0, 4)];
        rhs.push_back(g.between(-2, 12));
        ranges.push_back(g.between(1, 6));
        for (int e = g.between(1, 3); e > 0 && cols > 0; --e) {
          const int32_t c = g.between(0, cols - 1);
          // Only the part of the list from starts.back() on belongs to the current row, so a
          // column is refused twice in one row but allowed in several. A repeated draw still uses
          // up a turn: the draws 2, 2, 5 give a row of two elements.
          if (std::find(columns.begin() + starts.back(), columns.end(), c) != columns.end()) continue;
          columns.push_back(c);
          values.push_back(g.nonzero(4));
        }
        starts.push_back(static_cast<int32_t>(columns.size()));
      }
      // Padding for rows without any element; starts.back() was fixed before it and does not count
      // it.
      columns.push_back(0);
      values.push_back(0.0);
      KLADDROWS(n, starts.back(), types.c_str(), rhs.data(), ranges.data(), starts.data(), columns.data(),
                values.data());
      break;
    }
    case Op::kAddColumns: {
      const int n = g.between(1, 2);
      std::vector<double> cost, lower, upper, values;
      std::vector<int32_t> starts{0}, row_index;
      for (int k = 0; k < n; ++k) {
        cost.push_back(g.nonzero(5));
        // The lower bound is 0 or negative and the upper at least 1, so a new column starts with
        // bounds that do not cross.
        lower.push_back(g.chance(80) ? 0.0 : -g.between(1, 3));
        upper.push_back(g.chance(80) ? g.between(1, 8) : kInf);
        // Unlike the added rows, a new column may have no elements at all.
        for (int e = g.between(0, 3); e > 0 && rows > 0; --e) {
          const int32_t r = g.between(0, rows - 1);
          if (std::find(row_index.begin() + starts.back(), row_index.end(), r) != row_index.end()) continue;
          row_index.push_back(r);
          values.push_back(g.nonzero(4));
        }
        starts.push_back(static_cast<int32_t>(row_index.size()));
      }
      row_index.push_back(0);
      values.push_back(0.0);
      KLADDCOLS(n, starts.back(), cost.data(), starts.data(), row_index.data(), values.data(), lower.data(),
                upper.data());
      break;
    }
    case Op::kDeleteRow:
      // At least one row is left, and below at least two columns, so that later steps still have
      // something to work on. Each of these steps deletes a single row or column.
      if (rows > 1) KLDELROWS(1, &row);
      break;
    case Op::kDeleteColumn:
      if (cols > 2) KLDELCOLS(1, &col);
      break;
    case Op::kChangeBounds: {
      const char letter = "ULB"[g.between(0, 2)];
      // The value is drawn without regard to the other bound, so bounds can be asked to cross,
      // such as a lower bound of 2 on a column whose upper bound is 1.
      const double value = letter == 'U' ? (g.chance(85) ? g.between(1, 9) : kInf)
                           : letter == 'L' ? (g.chance(85) ? g.between(-2, 2) : -kInf)
                                           : g.between(0, 3);
      KLCHGBDS(1, &col, &letter, &value);
      break;
    }
    case Op::kChangeCoefficient:
      KLCHGCOF(row, col, g.chance(20) ? 0.0 : g.nonzero(5));
      break;
    case Op::kChangeObjective: {
      const int32_t which = g.chance(20) ? -1 : col;
      const double value = g.nonzero(6);
      KLCHGOBJ(1, &which, &value);
      break;
    }
    case Op::kChangeRhs: {
      const double value = g.between(-3, 12);
      KLCHGRHS(1, &row, &value);
      break;
    }
    case Op::kChangeRange: {
      const double value = g.between(0, 6);
      KLCHGRNG(1, &row, &value);
      break;
    }
    case Op::kChangeRowType: {
      // 'N' is what gives the goal step free rows to use as objectives.
      const char type = "LGENR"[g.between(0, 4)];
      KLCHGROWTYPE(1, &row, &type);
      break;
    }
    case Op::kChangeColumnType: {
      const char type = "IBC"[g.between(0, 2)];
      KLCHGCOLTYPE(1, &col, &type);
      break;
    }
    case Op::kChangeQuadratic:
      // Only the diagonal grows, so that a convex objective stays convex.
      if (int_attribute(KLIA_NQELEM) > 0) {
        double v = 0.0;
        KLGETQOBJ(col, col, &v);
        KLCHGQOBJ(col, col, v + g.between(1, 3));
      }
      break;
    case Op::kSolve: {
      // Not set back afterwards: the later solves run with it, so the control is one of the things
      // a restore has to bring back.
      if (g.chance(20)) KLSETICV(KLIC_IFPRES, g.between(0, 1));
      static const char* const kOptions[] = {"", "", "p", "d", "b", "l", "g", "g"};
      solve(maximise, kOptions[g.between(0, 7)]);
      break;
    }
    case Op::kStoppedLp: {
      int32_t kept = 0;
      // The limit is read before it is lowered and put back afterwards, so that the steps after
      // this one are not cut short as well.
      KLGETICV(KLIC_ITRLIM, &kept);
      KLSETICV(KLIC_ITRLIM, g.between(0, 3));
      static const char* const kOptions[] = {"", "p", "d", "l"};
      solve(maximise, kOptions[g.between(0, 3)]);
      KLSETICV(KLIC_ITRLIM, kept);
      break;
    }
    case Op::kStoppedSearch: {
      const bool by_solutions = g.chance(30);
      // One of the two limits is set, to 1 to 4, and the same one is lifted below with the value
      // finish uses. The other is not touched.
      KLSETICV(by_solutions ? KLIC_MAXSOL : KLIC_MAXNOD, g.between(1, 4));
      // Half the time the search is started directly on whatever state the problem is in,
      // otherwise by way of a solve.
      if (g.chance(50))
        KLGLOBAL();
      else
        solve(maximise, "g");
      if (by_solutions)
        KLSETICV(KLIC_MAXSOL, 0);
      else
        KLSETICV(KLIC_MAXNOD, 100000000);
      break;
    }
    case Op::kTimedSearch:
      // A limit of one second of elapsed time, nodes that take 0.4 s each.
      KLSETICV(KLIC_CPUTIME, 0);
      KLSETICV(KLIC_MAXTIM, -1);
      // Set and removed within the step, so the callback does not have to survive a save, and
      // later searches are not slowed down. At 0.4 s a node, the third one passes the limit of one
      // second.
      KLDEFINEUCNENTRY(slow_node);
      solve(maximise, "g");
      KLDEFINEUCNENTRY(nullptr);
      KLSETICV(KLIC_MAXTIM, 0);
      KLSETICV(KLIC_CPUTIME, 1);
      break;
    case Op::kContinueSearch:
      // A small limit again, so the search can stop once more and be continued by another step of
      // this kind.
      KLSETICV(KLIC_MAXNOD, g.between(1, 6));
      KLGLOBAL();
      KLSETICV(KLIC_MAXNOD, 100000000);
      break;
    case Op::kEndSearch:
      KLINIGLOBAL();
      break;
    case Op::kRelaxationAfterSearch:
      solve(maximise, "l");
      break;
    case Op::kRange:
      KLRANGE();
      break;
    case Op::kIis:
      KLIIS("");
      break;
    case Op::kGoal: {
      // Goals on the rows that have a target, or on the free rows as
      // objectives; pre-emptive or weighted.
      const std::vector<std::string> names = names_of(1);
      std::string types(static_cast<size_t>(std::max(rows, 1)) + 1, ' ');
      if (rows > 0) KLGETROWTYPE(types.data(), 0, rows - 1);
      std::vector<std::string> targets, objectives;
      // The size of names is checked as well, because names_of gives an empty list when its query
      // fails.
      for (int32_t i = 0; i < rows && static_cast<size_t>(i) < names.size(); ++i)
        (types[static_cast<size_t>(i)] == 'N' ? objectives : targets).push_back(names[static_cast<size_t>(i)]);
      const bool weighted = g.chance(40);
      // The file answers the goal questions line by line: the mode, then the kind of goal, then
      // the lines for each goal, then a blank line. One weighted objective R1, maximised with
      // weight 2, gives the lines a, O, R1, max, 2 and the blank one.
      std::string answers = weighted ? "a\n" : "P\n";
      if (!objectives.empty() && g.chance(50)) {
        answers += "O\n";
        for (const std::string& name : objectives) {
          answers += name + "\n" + (g.chance(50) ? "max\n" : "min\n");
          if (!weighted) answers += g.chance(50) ? "p\n10\n" : "D\n2\n";
          else answers += std::to_string(g.between(1, 3)) + "\n";
        }
      } else {
        // Also taken when there are no free rows. Each target is kept with a chance of 70 in 100,
        // so the list may turn out empty.
        answers += "C\n";
        for (const std::string& name : targets) {
          if (!g.chance(70)) continue;
          answers += name + "\n";
          if (weighted) answers += std::to_string(g.nonzero(3)) + "\n";
        }
      }
      answers += "\n";
      write_text(stem + ".gol", answers);
      // The call passes no name; the file is named after stem, which load_step also gave as the
      // problem name. The same stem must therefore be used for all steps of a run.
      KLGOAL(nullptr, g.chance(50) ? "l" : "");
      break;
    }
    case Op::kDirectivesFile: {
      int32_t n = 0;
      // The first call asks for the number of directives. Without any, or on failure, the step
      // does nothing.
      if (KLGETDIR(&n, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 || n <= 0) break;
      std::vector<int32_t> columns(static_cast<size_t>(n));
      KLGETDIR(&n, columns.data(), nullptr, nullptr, nullptr, nullptr);
      const std::vector<std::string> names = names_of(2);
      std::string text;
      for (const int32_t c : columns) {
        // Columns without a known name are skipped before the draw, the others are kept with a
        // chance of 60 in 100.
        if (c < 0 || static_cast<size_t>(c) >= names.size() || !g.chance(60)) continue;
        const std::string& name = names[static_cast<size_t>(c)];
        switch (g.between(0, 2)) {
          case 0:
            text += " PR " + name + " " + std::to_string(g.between(1, 1000)) + "\n";
            break;
          case 1:
            text += " UP " + name + "\n";
            break;
          default:
            text += " DN " + name + "\n";
            break;
        }
      }
      write_text(stem + ".dir", text);
      KLDIRECTIVES(nullptr);
      break;
    }
    case Op::kLoadDirectives: {
      int32_t n = 0;
      if (KLGETDIR(&n, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 || n <= 0) break;
      std::vector<int32_t> priorities(static_cast<size_t>(n));
      std::string directions(static_cast<size_t>(n), 'N');
      std::vector<double> up(static_cast<size_t>(n)), down(static_cast<size_t>(n));
      for (int32_t k = 0; k < n; ++k) {
        priorities[static_cast<size_t>(k)] = g.between(1, 1000);
        directions[static_cast<size_t>(k)] = "UDN"[g.between(0, 2)];
        // Quarters from 0.25 to 5 are exact in binary.
        up[static_cast<size_t>(k)] = g.between(1, 20) / 4.0;
        down[static_cast<size_t>(k)] = g.between(1, 20) / 4.0;
      }
      KLLOADDIR(-1, nullptr, priorities.data(), directions.data(), up.data(), down.data());
      break;
    }
    case Op::kAlter: {
      const std::vector<std::string> row_names = names_of(1), col_names = names_of(2);
      // Both lists are indexed below by row and col, so a problem without rows or columns, or a
      // failed name query, ends the step here.
      if (row_names.empty() || col_names.empty()) break;
      const std::string& r = row_names[static_cast<size_t>(row)];
      std::string text = "NAME          ALTER\nCOLUMNS\n  MODIFY\n";
      text += "    " + col_names[static_cast<size_t>(col)] + "  " + r + "  " + std::to_string(g.nonzero(4)) + "\n";
      text += "    RHS  " + r + "  " + std::to_string(g.between(0, 9)) + "\nENDATA\n";
      write_text(stem + ".alt", text);
      // Set before KLALTER reads the file, and left set for the steps that follow.
      KLSETICV(KLIC_FREFMT, -1);
      KLALTER(stem.c_str());
      break;
    }
    case Op::kScale:
      KLSCALE(nullptr, nullptr);
      break;
    case Op::kBasisFile:
      // The basis is written in one of two ways and read back at once, always with empty options.
      KLBASISOUT(nullptr, g.chance(50) ? "t" : "");
      KLBASISIN(nullptr, "");
      break;
  }
}

// ---------------------------------------------------------------------------
// The end of a run: every limit lifted, the search (or the problem) solved
// to its end.

struct Outcome {
  int32_t status = 0;
  int32_t lp_status = 0;
  int32_t mip_status = 0;
  double objective = 0.0;
  double best_integer = 0.0;
};

inline Outcome finish(const Sequence& s) {
  // Lifted before anything else, so that a limit brought back by a restore, or left by a step,
  // cannot cut the final solve short.
  KLSETICV(KLIC_MAXNOD, 100000000);
  KLSETICV(KLIC_MAXSOL, 0);
  KLSETICV(KLIC_MAXTIM, 0);
  KLSETICV(KLIC_ITRLIM, 2147483647);
  Outcome o;
  const int32_t mip = int_attribute(KLIA_GLSTATUS);
  // With these two statuses a search is under way, and KLGLOBAL carries it on. A fresh solve would
  // start over and would not show whether the restored search can be resumed.
  if (mip == 3 || mip == 4) {
    o.status = KLGLOBAL();
  } else {
    // Uses the sense of the sequence, even if the last step solved in the other one.
    o.status = s.maximise ? KLMAXIM("g") : KLMINIM("g");
  }
  o.lp_status = int_attribute(KLIA_LPSTATUS);
  o.mip_status = int_attribute(KLIA_GLSTATUS);
  o.objective = double_attribute(KLDA_OBJVAL);
  o.best_integer = double_attribute(KLDA_DINTSL);
  return o;
}

// The tolerance is relative for large values and absolute below 1: 1000000 and 1000000.5 are
// close, as the allowance there is about 1, while 0 and 0.00001 are not. A comparison with a NaN
// gives false.
inline bool close(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// The same verdict and objective: the best integer solution's after a
// search that found one, the LP's after an optimal LP.
inline bool same_outcome(const Outcome& a, const Outcome& b) {
  // The three status words must agree exactly; the tolerance is for objectives alone.
  if (a.status != b.status || a.lp_status != b.lp_status || a.mip_status != b.mip_status) return false;
  if (a.mip_status == 4 || a.mip_status == 6) return close(a.best_integer, b.best_integer);
  if (a.lp_status == 1 && a.mip_status < 3) return close(a.objective, b.objective);
  // In all other cases, such as an infeasible problem, equal status words are enough, and the
  // objectives are not compared.
  return true;
}

inline std::string describe(const Outcome& o) {
  char text[160];
  std::snprintf(text, sizeof text, "status %d, LP status %d, search status %d, objective %.10g, best integer %.10g",
                o.status, o.lp_status, o.mip_status, o.objective, o.best_integer);
  return text;
}

inline std::string describe(const Sequence& s) {
  std::string text = "sequence " + std::to_string(s.seed) + (s.maximise ? " (maximise):" : ":");
  for (size_t k = 0; k < s.steps.size(); ++k) text += (k == 0 ? " " : ", ") + std::string(op_name(s.steps[k].op));
  return text;
}

// An outcome as one line of text, exactly, and back.
inline std::string outcome_line(const Outcome& o) {
  char text[200];
  // Hexadecimal doubles let parse_outcome recover the exact values. The order of the fields is the
  // order in which it reads them.
  std::snprintf(text, sizeof text, "%d %d %d %a %a", o.status, o.lp_status, o.mip_status, o.objective, o.best_integer);
  return text;
}

inline Outcome parse_outcome(const std::string& line) {
  Outcome o;
  char* at = nullptr;
  // Each call leaves at behind the number it has read, and the next one starts there. Nothing is
  // reported for a short line: missing fields become 0, so an empty line gives an outcome of
  // zeros.
  o.status = static_cast<int32_t>(std::strtol(line.c_str(), &at, 10));
  o.lp_status = static_cast<int32_t>(std::strtol(at, &at, 10));
  o.mip_status = static_cast<int32_t>(std::strtol(at, &at, 10));
  o.objective = std::strtod(at, &at);
  o.best_integer = std::strtod(at, &at);
  return o;
}

// The run that is never interrupted, in a fresh library.
inline Outcome uninterrupted_run(const Sequence& s, const std::string& stem) {
  start_library();
  // The same steps as in the interrupted run, but with no save between them, which makes the
  // result the reference for same_outcome. The steps write files under stem, so runs going on at
  // the same time need different ones.
  for (const Step& step : s.steps) apply(s, step, stem);
  const Outcome o = finish(s);
  stop_library();
  return o;
}

}  // namespace klsave

#endif
