// The two-double sums of a column's products: the routine the processor
// runs gives the bits of the sums taken term by term, and those hold the
// exact sum where one double loses it.
#include "runtime/wide_sum.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(WideSum, AColumnsProductsGiveTheBitsOfTheTermByTermSums) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  constexpr int32_t kRows = 7;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<kl::WideSum> by_terms(kRows), by_column(kRows);
    // Columns of entries many magnitudes apart, rows met more than once,
    // and products whose rounding error only a fused multiply-add shows.
    for (int column = 0; column < 6; ++column) {
      const double x = std::ldexp(mantissa(random), exponent(random));
      std::vector<int32_t> rows;
      std::vector<double> values;
      for (int k = 0; k < 9; ++k) {
        rows.push_back(static_cast<int32_t>(random() % kRows));
        values.push_back(std::ldexp(mantissa(random), exponent(random)));
      }
      if (column == 0) values[0] = std::numeric_limits<double>::denorm_min();
      for (size_t k = 0; k < rows.size(); ++k) by_terms[static_cast<size_t>(rows[k])].add_product(values[k], x);
      kl::add_products(by_column.data(), rows.data(), values.data(), static_cast<int32_t>(rows.size()), x);
    }
    for (int32_t i = 0; i < kRows; ++i) {
      const auto u = static_cast<size_t>(i);
      EXPECT_EQ(by_column[u].hi, by_terms[u].hi) << "trial " << trial << " row " << i;
      EXPECT_EQ(by_column[u].lo, by_terms[u].lo) << "trial " << trial << " row " << i;
    }
  }
}

TEST(WideSum, TheSumKeepsWhatOneDoubleLoses) {
  // (1 + eps)(1 - eps) - (1 - eps) = eps - eps^2, where one double rounds
  // the first product to 1 and ends at eps; and 1e16 + 1 - 1e16 = 1.
  kl::WideSum product;
  const double values[] = {1.0 + DBL_EPSILON, -1.0};
  const int32_t rows[] = {0, 0};
  kl::add_products(&product, rows, values, 2, 1.0 - DBL_EPSILON);
  EXPECT_EQ(product.value(), DBL_EPSILON - DBL_EPSILON * DBL_EPSILON);
  kl::WideSum cancel;
  const double big[] = {1e16, 1.0, -1e16};
  const int32_t same[] = {0, 0, 0};
  kl::add_products(&cancel, same, big, 3, 1.0);
  EXPECT_EQ(cancel.value(), 1.0);
}

}  // namespace
