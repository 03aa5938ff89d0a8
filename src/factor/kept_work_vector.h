#ifndef KLSOL_FACTOR_KEPT_WORK_VECTOR_H
#define KLSOL_FACTOR_KEPT_WORK_VECTOR_H

#include <cstdint>
#include <vector>

#include "factor/basis.h"
#include "problem/store.h"

namespace kl {

// The work vector, its nonzero list and state as the run left them, put
// back when the solves of a check or a certificate are done: postsolve and
// the solution queries read the duals there.
class KeptWorkVector {
 public:
  KeptWorkVector() : count_(factor.work_vector_count), state_(factor.work_vector_state) {
    OneBased<double> w = work_vector();
    OneBased<int32_t> list = work_list();
    values_.assign(static_cast<size_t>(nrow) + 1, 0.0);
    for (int32_t i = 1; i <= nrow; ++i) values_[static_cast<size_t>(i)] = w[i];
    for (int32_t k = 1; k <= count_; ++k) list_.push_back(list[k]);
  }
  ~KeptWorkVector() {
    OneBased<double> w = work_vector();
    OneBased<int32_t> list = work_list();
    for (int32_t i = 1; i <= nrow; ++i) w[i] = values_[static_cast<size_t>(i)];
    for (int32_t k = 1; k <= count_; ++k) list[k] = list_[static_cast<size_t>(k - 1)];
    factor.work_vector_count = count_;
    factor.work_vector_state = state_;
  }
  KeptWorkVector(const KeptWorkVector&) = delete;
  KeptWorkVector& operator=(const KeptWorkVector&) = delete;

 private:
  int32_t count_;
  int32_t state_;
  std::vector<double> values_;
  std::vector<int32_t> list_;
};

}  // namespace kl

#endif
