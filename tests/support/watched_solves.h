// One solve of a generated instance (support/random_differential.h) in a
// child process under a watchdog, with no iteration limit set: the caller
// who sets none is the case, and a run that never ends is ended from
// outside and reported as a hang, a crash as a crash. The answer comes
// back whole (verdict, objective, vector, status words) for the caller to
// judge: kldiff::check_vector for an optimum, kldiff::against_promise for
// the verdict.
//
// Used by the test that every run ends (tests/differential) and by the
// verdict census in bench/; it needs nothing but the public header and the
// standard library.
#ifndef KLSOL_TESTS_SUPPORT_WATCHED_SOLVES_H
#define KLSOL_TESTS_SUPPORT_WATCHED_SOLVES_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/random_differential.h"

namespace klwatch {

enum class Ending { answered, hang, crash, no_process };

inline const char* ending_name(Ending e) {
  switch (e) {
    case Ending::answered:
      return "answered";
    case Ending::hang:
      return "hang";
    case Ending::crash:
      return "crash";
    default:
      return "no process";
  }
}

struct WatchedAnswer {
  kldiff::Answer answer;  // verdict error unless answered
  Ending ending = Ending::no_process;
  int signal = 0;          // the signal that ended a crash
  double cpu_seconds = 0;  // the child's processor time
};

// An answer as text and back: verdict, objective and the vector's length
// on the first line, the status words on the second, the vector on the
// third. Numbers go to 17 digits, which read back exactly, by printf and
// strtod, which also write and read back "inf" and "nan".
inline std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

inline bool read_number(std::istream& in, double& v) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  v = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

inline std::string encode(const kldiff::Answer& a) {
  std::string s = std::to_string(static_cast<int>(a.verdict)) + " " + number_text(a.objective) + " " +
                  std::to_string(a.x.size()) + "\n" + a.note + "\n";
  for (const double v : a.x) s += number_text(v) + " ";
  return s + "\n";
}

inline bool decode(const std::string& text, kldiff::Answer& a) {
  std::istringstream s(text);
  int verdict = 0;
  size_t n = 0;
  if (!(s >> verdict) || verdict < 0 || verdict > static_cast<int>(kldiff::Verdict::error) ||
      !read_number(s, a.objective) || !(s >> n))
    return false;
  a.verdict = static_cast<kldiff::Verdict>(verdict);
  std::getline(s, a.note);
  std::getline(s, a.note);
  a.x.assign(n, 0.0);
  for (double& v : a.x)
    if (!read_number(s, v)) return false;
  return true;
}

// How a child process ended: a watchdog's end is a hang, a signal's a
// crash.
inline Ending ending_of(const kltest::ChildReport& child) {
  if (!child.started) return Ending::no_process;
  if (child.timed_out) return Ending::hang;
  if (child.crashed) return Ending::crash;
  return Ending::answered;
}

// The answer a child's report carries; m names the method.
inline WatchedAnswer answer_of(const kltest::ChildReport& child, const kldiff::Method& m) {
  WatchedAnswer w;
  w.cpu_seconds = child.cpu_seconds;
  w.signal = child.signal;
  w.ending = ending_of(child);
  // An answer that does not read back is a child that died writing it.
  if (w.ending == Ending::answered && !decode(child.text, w.answer)) w.ending = Ending::crash;
  w.answer.method = m.name;
  return w;
}

// The answer body gives, in a child process under the watchdog; m names
// the method.
inline WatchedAnswer watch_answer(const std::function<kldiff::Answer()>& body, const kldiff::Method& m,
                                  const kltest::Watchdog& watchdog) {
  return answer_of(kltest::run_in_child([&] { return encode(body()); }, watchdog), m);
}

// The instance solved by the method in a child process under the watchdog,
// with no iteration limit; the problem is named `stem` (a path: its work
// files go there).
inline WatchedAnswer solve_watched(const kldiff::Instance& p, kldiff::Method m, const std::string& stem,
                                   const kltest::Watchdog& watchdog) {
  m.iterations = kldiff::kNoIterationLimit;
  return watch_answer([&] { return kldiff::solve(p, m, stem); }, m, watchdog);
}

// The instance solved by each method in turn, with no iteration limit, each
// solve under the watchdog as if in a child process of its own
// (kltest::run_steps_in_children: a child goes on to the next solve until
// one crashes or spins); the answers in the methods' order.
inline std::vector<WatchedAnswer> solve_each_watched(const kldiff::Instance& p, std::vector<kldiff::Method> methods,
                                                     const std::string& stem, const kltest::Watchdog& watchdog) {
  for (kldiff::Method& m : methods) m.iterations = kldiff::kNoIterationLimit;
  const std::vector<kltest::ChildReport> reports = kltest::run_steps_in_children(
      static_cast<int>(methods.size()),
      [&](int k) { return encode(kldiff::solve(p, methods[static_cast<size_t>(k)], stem)); }, watchdog);
  std::vector<WatchedAnswer> answers;
  for (size_t k = 0; k < methods.size(); ++k) answers.push_back(answer_of(reports[k], methods[k]));
  return answers;
}

// The settings a caller chooses among: every method of the kind with
// presolve on and off, the round trip through the MPS writer left out (it
// solves another problem: the writer rounds values within ZTOLZE of zero).
inline std::vector<kldiff::Method> settings(kldiff::Kind kind) {
  std::vector<kldiff::Method> list;
  for (const kldiff::Method& m : kldiff::methods(kind))
    if (!m.reread) list.push_back(m);
  return list;
}

}  // namespace klwatch

#endif
