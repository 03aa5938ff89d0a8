// The invert's row scans give what the plain loops give, to the bit: the
// position of a column, the position of a row in a column's pattern, and
// the first element of the greatest magnitude
// with that magnitude, over rows of every length around the vector widths,
// with ties, signed zeros, denormals, infinities and values that are not
// numbers.
#include "factor/invert_scans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using kl::InvertEntry;

int32_t plain_find_column(const std::vector<InvertEntry>& row, int32_t col) {
  int32_t at = 0;
  const int32_t n = static_cast<int32_t>(row.size());
  while (at < n && row[static_cast<size_t>(at)].col != col) ++at;
  return at;
}

size_t plain_first_largest(const std::vector<InvertEntry>& row, int32_t m, double& largest) {
  size_t best = 0;
  for (int32_t k = 1; k < m; ++k) {
    const double a = std::fabs(row[static_cast<size_t>(k)].value);
    if (a > largest) {
      best = static_cast<size_t>(k);
      largest = a;
    }
  }
  return best;
}

// Values drawn from a small pool, so that ties and repeats are common.
std::vector<InvertEntry> random_row(std::mt19937& rng, int32_t n, bool specials) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double denormal = std::numeric_limits<double>::denorm_min();
  std::vector<double> pool = {1.0, -1.0, 2.5, -2.5, 0.5, 1e-12, -3.0, 3.0, 0.0, -0.0, denormal, -denormal};
  if (specials) {
    pool.push_back(nan);
    pool.push_back(-nan);
    pool.push_back(inf);
    pool.push_back(-inf);
  }
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int32_t> column(1, 3 * n + 4);
  std::vector<InvertEntry> row(static_cast<size_t>(n));
  for (InvertEntry& e : row) {
    e.col = column(rng);
    e.value = pool[pick(rng)];
  }
  return row;
}

TEST(InvertScans, FindColumnMatchesThePlainScan) {
  std::mt19937 rng(20261213);
  for (int32_t n = 0; n <= 37; ++n) {
    for (int trial = 0; trial < 40; ++trial) {
      const std::vector<InvertEntry> row = random_row(rng, n, false);
      // Every column present (repeats included) and a few absent ones.
      std::vector<int32_t> keys = {0, -1, 3 * n + 5};
      for (const InvertEntry& e : row) keys.push_back(e.col);
      for (int32_t key : keys)
        EXPECT_EQ(kl::find_column(row.data(), n, key), plain_find_column(row, key)) << "n " << n << " key " << key;
    }
  }
}

TEST(InvertScans, FindValueMatchesThePlainScan) {
  std::mt19937 rng(7151);
  for (int32_t n = 0; n <= 37; ++n) {
    for (int trial = 0; trial < 40; ++trial) {
      // Values from a small range, so that repeats are common: the first
      // of them is the one found.
      std::uniform_int_distribution<int32_t> value(1, std::max(1, n / 2 + 1));
      std::vector<int32_t> pattern(static_cast<size_t>(n));
      for (int32_t& v : pattern) v = value(rng);
      std::vector<int32_t> keys = {0, -1, n + 5};
      for (int32_t v : pattern) keys.push_back(v);
      for (int32_t key : keys) {
        int32_t plain = 0;
        while (plain < n && pattern[static_cast<size_t>(plain)] != key) ++plain;
        EXPECT_EQ(kl::find_value(pattern.data(), n, key), plain) << "n " << n << " key " << key;
      }
    }
  }
}

TEST(InvertScans, FirstLargestMatchesThePlainScanToTheBit) {
  std::mt19937 rng(4213);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> starts = {0.0, 0.5, 1.0, 2.5, 3.0, std::numeric_limits<double>::infinity(), nan};
  for (const bool specials : {false, true}) {
    for (int32_t m = 0; m <= 37; ++m) {
      for (int trial = 0; trial < 40; ++trial) {
        // The row holds one element past m, which neither scan may read.
        std::vector<InvertEntry> row = random_row(rng, m + 1, specials);
        row.back().value = 1e300;
        for (double start : starts) {
          double plain = start;
          double scanned = start;
          const size_t want = plain_first_largest(row, m, plain);
          const size_t got = kl::first_largest(row.data(), m, scanned);
          EXPECT_EQ(got, want) << "m " << m << " start " << start;
          EXPECT_EQ(std::bit_cast<uint64_t>(scanned), std::bit_cast<uint64_t>(plain))
              << "m " << m << " start " << start;
        }
      }
    }
  }
}

}  // namespace
