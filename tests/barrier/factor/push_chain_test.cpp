#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "barrier/factor/push_factor.h"

namespace {

// A chain of `count` targets whose first lists `rows`; target j lists
// rows[j..]. The block's update columns go to the rows `wanted` (a subset of
// rows starting with rows[0..count-2], the chain's own rows).
struct ChainCase {
  int32_t count;
  std::vector<int32_t> rows;
  std::vector<int32_t> wanted;
};

struct Chain {
  std::vector<int32_t> index;   // row of each entry, as the factor's index
  std::vector<double> value;    // the factor's values (entry 0 unused)
  std::vector<int32_t> first;   // first entry of target j
  std::vector<int32_t> wanted;  // 1-based: wanted[1..after]
  std::vector<double> packed;   // the packed update columns
  std::vector<double> diagonal;
  int32_t after = 0;
};

// Targets are laid out apart with spare entries between them, so that an
// entry of the wrong target or beyond a list shows in the comparison.
Chain make_chain(const ChainCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(-2.0, 2.0);
  Chain ch;
  const int32_t len = static_cast<int32_t>(c.rows.size());
  const int32_t stride = len + 3;
  ch.index.assign(static_cast<size_t>(1 + c.count * stride), -1);
  ch.value.resize(ch.index.size());
  for (double& v : ch.value) v = val(rng);
  for (int32_t j = 0; j < c.count; ++j) {
    const int32_t at = 2 + j * stride;
    ch.first.push_back(at);
    for (int32_t i = j; i < len; ++i) ch.index[static_cast<size_t>(at + i - j)] = c.rows[static_cast<size_t>(i)];
  }
  ch.after = static_cast<int32_t>(c.wanted.size());
  ch.wanted.push_back(-1);
  ch.wanted.insert(ch.wanted.end(), c.wanted.begin(), c.wanted.end());
  for (int32_t j = 0; j < c.count; ++j)
    for (int32_t i = 0; i <= ch.after - j; ++i) ch.packed.push_back(val(rng));
  for (int32_t j = 0; j < c.count; ++j) ch.diagonal.push_back(val(rng));
  return ch;
}

// What the chain must give: target j's entry of row wanted[j + i] takes
// column j's value i, found by a plain search of its own list.
void reference(Chain& ch, const ChainCase& c) {
  const int32_t len = static_cast<int32_t>(c.rows.size());
  size_t p = 0;
  for (int32_t j = 0; j < c.count; ++j) {
    ch.diagonal[static_cast<size_t>(j)] += ch.packed[p];
    for (int32_t i = 1; i <= ch.after - j; ++i) {
      const int32_t row = ch.wanted[static_cast<size_t>(j + i)];
      const int32_t at = ch.first[static_cast<size_t>(j)];
      for (int32_t e = at; e < at + len - j; ++e) {
        if (ch.index[static_cast<size_t>(e)] == row)
          ch.value[static_cast<size_t>(e)] += ch.packed[p + static_cast<size_t>(i)];
      }
    }
    p += static_cast<size_t>(ch.after - j + 1);
  }
}

void expect_same_bits(const Chain& got, const Chain& want, const std::string& what) {
  for (size_t e = 0; e < want.value.size(); ++e)
    ASSERT_EQ(std::bit_cast<uint64_t>(got.value[e]), std::bit_cast<uint64_t>(want.value[e])) << what << " entry " << e;
  for (size_t j = 0; j < want.diagonal.size(); ++j)
    ASSERT_EQ(std::bit_cast<uint64_t>(got.diagonal[j]), std::bit_cast<uint64_t>(want.diagonal[j]))
        << what << " diagonal " << j;
}

// One walk of the first target's list for the whole chain adds every
// update to the entry a search of each target's own list finds, and gives
// the same bits as a walk per target.
TEST(BarrierPushChain, OneWalkForTheChainMatchesAWalkPerTarget) {
  const std::vector<ChainCase> cases = {
      {1, {3, 5, 8, 9, 12}, {5, 9, 12}},
      {1, {3, 5}, {}},
      {2, {7, 9}, {7}},
      {3, {4, 6, 7, 10, 11, 15, 20}, {4, 6, 10, 15}},
      {4, {10, 11, 12, 13, 14, 15}, {10, 11, 12, 13, 14, 15}},
      {5, {2, 4, 6, 8, 9, 10, 12, 30}, {2, 4, 6, 8, 12, 30}},
      {8, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43}, {2, 3, 5, 7, 11, 13, 17, 23, 31, 41, 43}},
      {8, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7}},
      {kl::kMaxChain,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 21, 22, 25},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 25}},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const ChainCase& c = cases[n];
    SCOPED_TRACE("case " + std::to_string(n));
    const int32_t len = static_cast<int32_t>(c.rows.size());
    Chain want = make_chain(c, static_cast<uint32_t>(7 + n));
    reference(want, c);

    Chain chain = make_chain(c, static_cast<uint32_t>(7 + n));
    kl::add_chain_updates(c.count, chain.after, chain.wanted.data(), chain.index.data(), chain.first[0],
                          chain.first[0] + len - 1, chain.first.data(), chain.packed.data(), chain.value.data(),
                          chain.diagonal.data());
    expect_same_bits(chain, want, "chain");

    Chain single = make_chain(c, static_cast<uint32_t>(7 + n));
    size_t p = 0;
    for (int32_t j = 0; j < c.count; ++j) {
      const size_t jj = static_cast<size_t>(j);
      kl::add_chain_updates(1, single.after - j, single.wanted.data() + j, single.index.data(), single.first[jj],
                            single.first[jj] + len - j - 1, single.first.data() + j, single.packed.data() + p,
                            single.value.data(), single.diagonal.data() + j);
      p += static_cast<size_t>(single.after - j + 1);
    }
    expect_same_bits(single, want, "one target at a time");
  }
}

}  // namespace
