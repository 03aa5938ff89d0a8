#include "runtime/wide_sum.h"

namespace kl {

namespace {

using AddProducts = void (*)(WideSum*, const int32_t*, const double*, int32_t, double);

void add_products_called(WideSum* sums, const int32_t* row, const double* value, int32_t count, double x) {
  for (int32_t k = 0; k < count; ++k) sums[row[k]].add_product(value[k], x);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop built for the instruction: the product's rounding error is
// exact either way, and the file is built without contraction, so the sums
// agree to the bit.
__attribute__((target("fma"))) void add_products_fused(WideSum* sums, const int32_t* row, const double* value,
                                                       int32_t count, double x) {
  for (int32_t k = 0; k < count; ++k) sums[row[k]].add_product(value[k], x);
}

AddProducts chosen_routine() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") ? add_products_fused : add_products_called;
}
#else
AddProducts chosen_routine() { return add_products_called; }
#endif

// Chosen as the library loads; a call before that (from another unit's
// start-up) chooses for itself.
const AddProducts chosen = chosen_routine();

[[gnu::noinline]] void add_products_unchosen(WideSum* sums, const int32_t* row, const double* value, int32_t count,
                                             double x) {
  chosen_routine()(sums, row, value, count, x);
}

}  // namespace

void add_products(WideSum* sums, const int32_t* row, const double* value, int32_t count, double x) {
  if (chosen != nullptr) return chosen(sums, row, value, count, x);
  add_products_unchosen(sums, row, value, count, x);
}

}  // namespace kl
