// A small convex QP loaded through KLLOADQPROB: two columns in [0, 10]
// under one row x1 + x2 <= 10, costs -4 and -2, Q = [2 0.5; 0.5 1]. A
// state with a quadratic objective for tests of what keeps or restores one.
#ifndef KLSOL_TESTS_SUPPORT_SMALL_QP_H
#define KLSOL_TESTS_SUPPORT_SMALL_QP_H

#include <cstdint>
#include <string>

#include "klsol32.h"

namespace kltest {

inline int32_t load_small_qp(const std::string& name) {
  const char types[] = "L";
  const double rhs[] = {10};
  const double costs[] = {-4, -2};
  const int32_t starts[] = {0, 1, 2};
  const int32_t rows[] = {0, 0};
  const double values[] = {1, 1};
  const double lower[] = {0, 0};
  const double upper[] = {10, 10};
  const int32_t q1[] = {0, 0, 1};
  const int32_t q2[] = {0, 1, 1};
  const double qv[] = {2, 0.5, 1};
  return KLLOADQPROB(name.c_str(), 2, 1, types, rhs, nullptr, costs, starts, nullptr, rows, values, lower, upper, 3,
                     q1, q2, qv);
}

}  // namespace kltest

#endif
