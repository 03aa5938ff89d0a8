// Solves of public problems whose outcome a caller can read, for the test
// that one process gives each solve the outcome a fresh process gives it,
// whatever it solved before (tests/data/solve_order_data_test.cpp), and
// for the program that runs one solve in a process of its own
// (tests/order_probe). Both use only the exports.
#ifndef KLSOL_TESTS_SUPPORT_SOLVE_ORDERS_H
#define KLSOL_TESTS_SUPPORT_SOLVE_ORDERS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "klsol32.h"

namespace klorder {

struct Job {
  const char* file;     // relative to the data set
  const char* options;  // of KLMINIM
  int32_t node_limit;   // MAXNOD, 0 for the start-up value
};

// Small problems by every method: the simplex engines, the barrier with its
// crossover, a QP (the barrier without one) and searches stopped by their
// node limit; enigma's search is the one whose iterations once depended on
// the LP solved before it.
inline const std::vector<Job>& jobs() {
  static const std::vector<Job> table = {
      {"netlib/afiro.mps", "", 0},       {"netlib/adlittle.mps", "p", 0}, {"netlib/blend.mps", "d", 0},
      {"netlib/sc50a.mps", "b", 0},      {"netlib/share2b.mps", "", 0},   {"qp/hs21.qps", "", 0},
      {"qp/genhs28.qps", "", 0},         {"miplib3/enigma.mps", "g", 1000}, {"miplib3/flugpl.mps", "g", 200},
      {"miplib3/p0033.mps", "g", 0},
  };
  return table;
}

inline std::string hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// Every problem attribute with the status of its query.
inline std::string attributes() {
  std::string out;
  for (int32_t n = 1001; n <= 1031; ++n) {
    // The error and status of the previous call, not of the problem.
    if (n == KLIA_ERRORCODE || n == KLIA_STATUS) continue;
    int32_t v = 0;
    const int32_t status = KLGETIPV(n, &v);
    out += " i" + std::to_string(n) + "=" + std::to_string(status) + "/" + std::to_string(v);
  }
  for (int32_t n = 3001; n <= 3005; ++n) {
    int32_t v = 0;
    const int32_t status = KLGETIPV(n, &v);
    out += " i" + std::to_string(n) + "=" + std::to_string(status) + "/" + std::to_string(v);
  }
  for (const auto& [first, last] : {std::pair{2001, 2008}, std::pair{4001, 4005}})
    for (int32_t n = first; n <= last; ++n) {
      double v = 0.0;
      const int32_t status = KLGETDPV(n, &v);
      out += " d" + std::to_string(n) + "=" + std::to_string(status) + "/" + hex(v);
    }
  for (int32_t n = 3001; n <= 3005; ++n) {
    char v[16] = {};
    const int32_t status = KLGETCPV(n, v);
    out += " c" + std::to_string(n) + "=" + std::to_string(status) + "/'" + v + "'";
  }
  return out;
}

// Room for the rows and columns of the problem as loaded: a search stopped
// in a presolved form answers in the loaded problem's terms.
constexpr int32_t kRoom = 4096;

// Loads the copy of a job's file at path and solves it; returns what a
// caller reads after the load and after the solve, one line each, doubles
// as exact hexadecimal. The library is started.
inline std::string solve(const Job& job, const std::string& path) {
  std::string out;
  KLSETICV(KLIC_MAXNOD, job.node_limit > 0 ? job.node_limit : 100000000);
  // Each call before the queries of what it left.
  const int32_t loaded = KLINPUT(path.c_str());
  out += "load " + std::to_string(loaded) + attributes() + "\n";
  const int32_t solved = KLMINIM(job.options);
  out += "solve " + std::to_string(solved) + attributes() + "\n";
  std::vector<double> x(kRoom, -7.0), slack(kRoom, -7.0), dual(kRoom, -7.0), dj(kRoom, -7.0);
  const int32_t read = KLSOLUTION(x.data(), slack.data(), dual.data(), dj.data());
  out += "solution " + std::to_string(read);
  for (const std::vector<double>* v : {&x, &slack, &dual, &dj})
    for (double value : *v) out += " " + hex(value);
  std::vector<int32_t> rows(kRoom, -7), columns(kRoom, -7);
  const int32_t basis = KLGETBASIS(rows.data(), columns.data());
  out += "\nbasis " + std::to_string(basis);
  for (const std::vector<int32_t>* v : {&rows, &columns})
    for (int32_t value : *v) out += " " + std::to_string(value);
  return out + "\n";
}

// What a caller reads right after start-up, one line.
inline std::string started() { return "start" + attributes() + "\n"; }

inline bool start_library() {
  if (KLINITLZ(nullptr, nullptr) != 0) return false;
  KLSETICV(KLIC_IFPMSG, 0);
  return true;
}

}  // namespace klorder

#endif
