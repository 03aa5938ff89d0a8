#include "runtime/wide_sum.h"

#include "runtime/platform.h"

namespace kl {

namespace {

using AddProducts = void (*)(WideSum*, const int32_t*, const double*, int32_t, double);

[[gnu::noinline]] void add_products_called(WideSum* sums, const int32_t* row, const double* value, int32_t count,
                                           double x) {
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
#else
constexpr AddProducts add_products_fused = add_products_called;
#endif

// Chosen as the library loads; a call before that (from another unit's
// start-up) takes the one that runs everywhere.
const AddProducts chosen = processor_has_fused_multiply_add() ? add_products_fused : add_products_called;

}  // namespace

void add_products(WideSum* sums, const int32_t* row, const double* value, int32_t count, double x) {
  (chosen != nullptr ? chosen : add_products_called)(sums, row, value, count, x);
}

}  // namespace kl
