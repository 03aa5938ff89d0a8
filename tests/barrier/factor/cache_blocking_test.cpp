#include "barrier/factor/cache_blocking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "barrier/factor/factor_fixture.h"
#include "barrier/factor/update_kernels.h"
#include "runtime/cache_size.h"

namespace {

using kltest::FactorCase;

// `cols` structural columns that all hold rows 1..rows (identical lists),
// then the rows, which fill in completely: one independent run and one
// fundamental run.
FactorCase identical_columns(int32_t cols, int32_t rows) {
  kltest::SparseColumns a;
  a.rows_count = rows;
  a.cols_count = cols;
  for (int32_t j = 0; j < cols; ++j) {
    for (int32_t r = 0; r < rows; ++r) {
      a.rows.push_back(r);
      a.values.push_back(1.0 + r + j);
    }
    a.starts.push_back(static_cast<int32_t>(a.rows.size()));
  }
  FactorCase fc;
  fc.sys = kltest::make_barrier_system(a, nullptr, (cols + rows) * (cols + rows) + 1000);
  fc.diagonal.assign(static_cast<size_t>(cols + rows) + 1, 1.0);
  std::vector<int32_t> order;
  for (int32_t p = 1; p <= cols + rows; ++p) order.push_back(p);
  EXPECT_TRUE(kltest::lay_out_structure(fc, order));
  kltest::prepare_work(fc);
  return fc;
}

std::vector<std::pair<int32_t, int32_t>> blocks(const FactorCase& fc, int32_t from, int32_t to) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t k = from; k <= to; ++k) {
    const int32_t end = fc.supernode_end[static_cast<size_t>(k)];
    if (end == 0) continue;
    out.emplace_back(k, end);
    k = end;
  }
  return out;
}

TEST(BarrierCacheBlocking, FirstLevelRowsFromTheCacheKeys) {
  struct Case {
    int32_t l1_cache, l1_loop, rows, loop_after;
  };
  const Case cases[] = {
      {32, 8, 447, 8},          // ⌊⌊32768/9⌋/8⌋ - 8
      {0, 8, 2147483647, 8},    // unknown: no chunking
      {-1, 8, 2147483647, 8},
      {1, 8, 2147483647, 8},    // 14 - 8 = 6 is not above L1_LOOP
      {32, 0, 2040, 1},         // L1_LOOP 0 becomes 1: ⌊⌊32768/2⌋/8⌋ - 8
  };
  for (const Case& c : cases) {
    FactorCase fc = identical_columns(3, 2);
    fc.sys.params.L1_CACHE = c.l1_cache;
    fc.sys.params.L1_LOOP = c.l1_loop;
    kltest::block_for_cache(fc);
    EXPECT_EQ(fc.sys.params.l1_block_rows, c.rows) << "L1_CACHE " << c.l1_cache;
    EXPECT_EQ(fc.sys.params.L1_LOOP, c.loop_after);
  }
}

// 33 columns with identical 8-entry lists: W2 = 128 doubles, so the
// independent run (S = 9·t + 10) is cut into blocks of 10 computed columns,
// which become 8, and a last block of 9 that fits. The 8 rows that follow
// fill in completely and form one fundamental block.
TEST(BarrierCacheBlocking, RunsAreCutToTheLevelTwoLimit) {
  FactorCase fc = identical_columns(33, 8);
  fc.sys.params.L2_CACHE = 1;
  fc.sys.params.L1_CACHE = -1;
  fc.sys.params.SSUPNODE = 4;
  fc.sys.params.PSUPNODE = 4;
  kltest::block_for_cache(fc);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 8}, {9, 16}, {17, 24}, {25, 33}, {34, 41}};
  EXPECT_EQ(blocks(fc, 1, 41), expected);
  EXPECT_EQ(fc.supernode_mark[1], -8);
  EXPECT_EQ(fc.supernode_mark[30], -33);
  EXPECT_EQ(fc.supernode_mark[34], 41);
  EXPECT_EQ(fc.supernode_mark[41], 41);
  for (int32_t p = 1; p <= 41; ++p) EXPECT_EQ(fc.pivot_rank[static_cast<size_t>(p)], p);
}

// A column whose list alone is over budget is a block of one, marked only
// when the minimum size is 1; two identical columns form an independent
// block when SSUPNODE <= 2.
TEST(BarrierCacheBlocking, MinimumSizesDecideTheMarks) {
  for (int32_t minimum : {1, 2, 3}) {
    FactorCase fc = identical_columns(2, 200);
    fc.sys.params.L2_CACHE = 1;  // 128 doubles: a list of 200 is over any budget
    fc.sys.params.SSUPNODE = minimum;
    kltest::block_for_cache(fc);
    if (minimum == 1) {
      EXPECT_EQ(fc.supernode_end[1], 1);
      EXPECT_EQ(fc.supernode_mark[1], -1);
    } else {
      EXPECT_EQ(fc.supernode_end[1], 0);
    }
    FactorCase small = identical_columns(2, 3);
    small.sys.params.SSUPNODE = minimum;
    kltest::block_for_cache(small);
    EXPECT_EQ(small.supernode_end[1], minimum <= 2 ? 2 : 0) << "SSUPNODE " << minimum;
    EXPECT_EQ(small.supernode_mark[2], minimum <= 2 ? -2 : 0);
  }
  FactorCase one = identical_columns(2, 3);
  one.sys.params.pivot_count = 1;
  kltest::block_for_cache(one);
  EXPECT_EQ(one.supernode_end[1], 0);
  EXPECT_EQ(one.pivot_rank[2], 0);  // a position without a rank
}

TEST(BarrierCacheBlocking, PushChoiceFollowsTheEntriesOutsideBlocks) {
  struct Case {
    int32_t pushfact, l2_cache, after;
  };
  // Two columns with 3-entry lists and rows that form a block: the 6 column
  // entries lie outside blocks when SSUPNODE is 3.
  const Case cases[] = {
      {-3, 0, 3}, {-2, 512, 2}, {0, 0, 0},  {1, 512, 1}, {2, 512, 1},
      {4, 512, 3}, {1, 0, 2},   {4, 0, 4},  {3, -1, 3},  {2, -5, 1},
  };
  for (const Case& c : cases) {
    FactorCase fc = identical_columns(2, 3);
    fc.sys.params.SSUPNODE = 3;
    fc.sys.params.PUSHFACT = c.pushfact;
    fc.sys.params.L2_CACHE = c.l2_cache;
    kltest::block_for_cache(fc);
    EXPECT_EQ(fc.supernode_end[1], 0);
    EXPECT_EQ(fc.sys.params.PUSHFACT, c.after) << c.pushfact << " with L2_CACHE " << c.l2_cache;
  }
}

TEST(BarrierUpdateKernels, KernelsComputeTheStatedSums) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (int32_t loop : {4, 8}) {
    kl::barrier_params params;
    params.L2_LOOP = loop;
    const kl::UpdateKernels kernels = kl::select_update_kernels(params);
    for (int32_t sources = 0; sources <= 11; ++sources) {
      for (int32_t len : {0, 1, 7, 8, 9, 19}) {
        const int32_t first = 3, last = first + sources - 1, offset = 2, back = 3;
        std::vector<double> values(2000), pinv(40);
        for (double& v : values) v = val(rng);
        for (double& v : pinv) v = val(rng);
        std::vector<int32_t> cursor(40, 0);
        for (int32_t s = first; s <= last; ++s) cursor[static_cast<size_t>(s)] = 10 + 60 * (s - first) + back;
        auto v = [&](int32_t s, int32_t i) { return values[static_cast<size_t>(cursor[static_cast<size_t>(s)] + i)]; };
        auto p = [&](int32_t s) { return pinv[static_cast<size_t>(s)]; };

        std::vector<double> target(static_cast<size_t>(len) + 1), want(target.size());
        for (size_t t = 0; t < target.size(); ++t) want[t] = target[t] = val(rng);
        double acc = 0.25, want_acc = 0.25;
        for (int32_t s = first; s <= last; ++s) {
          const double mu = -p(s) * v(s, offset);
          want_acc += mu * v(s, offset);
          for (int32_t t = 0; t < len; ++t) want[static_cast<size_t>(t)] += mu * v(s, offset + 1 + t);
        }
        kernels.column(len, first, last, pinv.data(), values.data(), cursor.data(), target.data(), &acc, offset);
        EXPECT_NEAR(acc, want_acc, 1e-13);
        for (size_t t = 0; t < target.size(); ++t) EXPECT_NEAR(target[t], want[t], 1e-13);

        for (size_t t = 0; t < target.size(); ++t) want[t] = target[t] = val(rng);
        for (int32_t s = first; s <= last; ++s) {
          const double mu = -v(s, -back) * p(s);
          for (int32_t t = 0; t < len; ++t) want[static_cast<size_t>(t)] += mu * v(s, 1 + t);
        }
        kernels.chunk(len, first, last, back, 1, cursor.data(), values.data(), target.data(), pinv.data());
        for (size_t t = 0; t < target.size(); ++t) EXPECT_NEAR(target[t], want[t], 1e-13);

        const int32_t ncols = std::min(len, 3);
        std::vector<double> buffer(200, 99.0), packed;
        for (int32_t c = 0; c <= ncols; ++c)
          for (int32_t t = 0; t <= len - c; ++t) {
            double sum = 0.0;
            for (int32_t s = first; s <= last; ++s) sum -= p(s) * v(s, offset + c) * v(s, offset + c + t);
            packed.push_back(sum);
          }
        kl::update_block(0, len, ncols, kl::UpdateSources{first, last, pinv.data(), values.data(), cursor.data()},
                         buffer.data(), offset);
        for (size_t i = 0; i < packed.size(); ++i) EXPECT_NEAR(buffer[i], packed[i], 1e-13);
        EXPECT_EQ(buffer[packed.size()], 99.0);
      }
    }
  }
}

// Source columns first.. of `stride` values each, about one value in nine
// zero so that some terms are -0, and their pivot inverses.
struct SourceColumns {
  SourceColumns(std::mt19937& rng, int32_t count, int32_t first, int32_t stride)
      : values(static_cast<size_t>(stride * (count + 1))),
        pinv(static_cast<size_t>(count) + 4),
        cursor(static_cast<size_t>(count) + 4, 0) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (double& v : values) v = rng() % 9 == 0 ? 0.0 : val(rng);
    for (double& v : pinv) v = val(rng);
    for (int32_t s = first; s < first + count; ++s) cursor[static_cast<size_t>(s)] = 1 + stride * (s - first);
  }
  std::vector<double> values, pinv;
  std::vector<int32_t> cursor;
};

// Targets of a dense triangle filled at random, one spare value after each
// to catch writes past its end, and what the column kernel gives them.
struct TriangleTargets {
  TriangleTargets(std::mt19937& rng, const kl::UpdateKernels& kernels, int32_t len, int32_t count, int32_t first,
                  int32_t last, const std::vector<double>& pinv, const std::vector<double>& values,
                  const std::vector<int32_t>& cursor, int32_t offset)
      : targets(static_cast<size_t>(count)), diagonals(static_cast<size_t>(count)) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (int32_t j = 0; j < count; ++j) {
      for (int32_t t = 0; t <= len - j; ++t) targets[static_cast<size_t>(j)].push_back(val(rng));
      diagonals[static_cast<size_t>(j)] = val(rng);
    }
    want = targets;
    want_diagonals = diagonals;
    for (int32_t j = 0; j < count; ++j) {
      kernels.column(len - j, first, last, pinv.data(), values.data(), cursor.data(),
                     want[static_cast<size_t>(j)].data(), &want_diagonals[static_cast<size_t>(j)], offset + j);
      target_bases.push_back(targets[static_cast<size_t>(j)].data());
      diagonal_bases.push_back(&diagonals[static_cast<size_t>(j)]);
    }
  }
  std::vector<std::vector<double>> targets, want;
  std::vector<double> diagonals, want_diagonals;
  std::vector<double*> target_bases, diagonal_bases;
};

// While it lives, the kernels (those selected while it lives, for the
// selected families) take their terms plain at the portable width, as on a
// processor without the fused multiply-add; with false, as this processor
// has them.
struct TermsAsOn {
  explicit TermsAsOn(bool plain) { kl::update_kernels_force_plain_terms(plain); }
  ~TermsAsOn() { kl::update_kernels_force_plain_terms(false); }
  TermsAsOn(const TermsAsOn&) = delete;
  TermsAsOn& operator=(const TermsAsOn&) = delete;
};

// The grouped kernel must give each target what the column kernel gives it,
// to the bit, at every vector width: the factorisation's results may not
// depend on how the targets were grouped nor on the processor. Source
// counts cross the kernel's chunk of sources, lengths its row steps (4, 8,
// 16 rows) and the group's triangle.
TEST(BarrierUpdateKernels, GroupedColumnsMatchTheColumnKernelExactly) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  kl::barrier_params params;
  for (const bool plain_terms : {false, true}) {
    const TermsAsOn terms(plain_terms);
    const kl::UpdateKernels kernels = kl::select_update_kernels(params);
    for (int32_t lanes = 2; lanes <= kl::update_columns_widest_lanes(); lanes *= 2) {
      for (int32_t sources : {0, 1, 3, 4, 5, 31, 32, 33, 70}) {
        for (int32_t len : {0, 2, 3, 4, 5, 7, 11, 12, 13, 22, 23, 24, 31, 40, 57}) {
          for (int32_t count = 1; count <= kl::kColumnGroup; ++count) {
            if (len < count - 1) continue;
            const int32_t first = 2, last = first + sources - 1, offset = 3;
            std::vector<double> values(static_cast<size_t>(200 * (sources + 1)));
            std::vector<double> pinv(static_cast<size_t>(sources) + 4);
            for (double& v : values) v = val(rng);
            for (double& v : pinv) v = val(rng);
            std::vector<int32_t> cursor(static_cast<size_t>(sources) + 4, 0);
            for (int32_t s = first; s <= last; ++s) cursor[static_cast<size_t>(s)] = 1 + 150 * (s - first);
            TriangleTargets tt(rng, kernels, len, count, first, last, pinv, values, cursor, offset);
            kl::update_columns_at(lanes, len, count,
                                  kl::UpdateSources{first, last, pinv.data(), values.data(), cursor.data()},
                                  tt.target_bases.data(), tt.diagonal_bases.data(), offset);
            SCOPED_TRACE(testing::Message() << "plain terms " << plain_terms << " lanes " << lanes
                                            << " sources " << sources << " len " << len << " count " << count);
            EXPECT_EQ(tt.targets, tt.want);
            EXPECT_EQ(tt.diagonals, tt.want_diagonals);
          }
        }
      }
    }
  }
}

// The grouped block kernel must write the plain sums from 0 over the
// sources in rank order, each term fused or not as the kernels take it, to the bit
// (zeros compared by sign too), at every vector width, and nothing past the
// packed block. Lengths and column counts cross the row steps and the
// groups of kColumnGroup columns; source counts cross the
// source groups (1, 2, 4, 8) and the grouped kernel's chunk of sources.
// Some values are zero, so that some terms are -0.
TEST(BarrierUpdateKernels, GroupedBlockMatchesTheBlockKernelsExactly) {
  std::mt19937 rng(17);
  auto bits = [](const std::vector<double>& v) {
    std::vector<uint64_t> out;
    for (const double x : v) out.push_back(std::bit_cast<uint64_t>(x));
    return out;
  };
  for (const bool plain_terms : {false, true}) {
    const TermsAsOn terms(plain_terms);
    for (int32_t lanes = 2; lanes <= kl::update_columns_widest_lanes(); lanes *= 2) {
      for (int32_t sources : {0, 1, 2, 3, 5, 7, 8, 9, 31, 32, 33, 45}) {
        for (int32_t len : {0, 1, 2, 6, 7, 8, 9, 15, 16, 17, 18, 25, 41}) {
          for (int32_t ncols = 0; ncols <= len; ++ncols) {
            if (len > 18 && ncols % 4 != 1 && ncols != len) continue;
            const int32_t first = 2, last = first + sources - 1, offset = 3;
            const SourceColumns src(rng, sources, first, offset + len + 5);
            const std::vector<double>& values = src.values;
            const std::vector<double>& pinv = src.pinv;
            const std::vector<int32_t>& cursor = src.cursor;
            int64_t size = 0;
            for (int32_t c = 0; c <= ncols; ++c) size += len - c + 1;
            std::vector<double> plain, grouped(static_cast<size_t>(size) + 1, 7.0);
            auto v = [&](int32_t s, int32_t i) {
              return values[static_cast<size_t>(cursor[static_cast<size_t>(s)] + i)];
            };
            for (int32_t c = 0; c <= ncols; ++c) {
              for (int32_t t = 0; t <= len - c; ++t) {
                double sum = 0.0;
                for (int32_t s = first; s <= last; ++s) {
                  const double mu = -pinv[static_cast<size_t>(s)] * v(s, offset + c);
                  sum = kl::update_kernels_fused_terms() ? std::fma(mu, v(s, offset + c + t), sum)
                                                         : sum + mu * v(s, offset + c + t);
                }
                plain.push_back(sum);
              }
            }
            plain.push_back(7.0);
            // Whole blocks of rows, and blocks cut inside the groups' rows.
            for (const int32_t block_rows : {0, 5, 16}) {
              std::fill(grouped.begin(), grouped.end(), 7.0);
              kl::update_block_at(lanes, block_rows, len, ncols,
                                  kl::UpdateSources{first, last, pinv.data(), values.data(), cursor.data()},
                                  grouped.data(), offset);
              SCOPED_TRACE(testing::Message() << "plain terms " << plain_terms << " lanes " << lanes
                                              << " sources " << sources << " len " << len << " ncols " << ncols
                                              << " block_rows " << block_rows);
              EXPECT_EQ(bits(grouped), bits(plain));
            }
          }
        }
      }
    }
  }
}

// The triangle kernel must give each target what the column kernel gives
// it, to the bit, at every vector width and row block: the blocks cut the
// groups' rows at different places (inside the first group's triangle, at
// and off the row steps), the source counts cross the chunk of sources,
// and the target counts leave groups of four and single targets after the
// full groups. The widest shapes have enough groups per block for the
// sources to be read from a copied panel, with lengths off its strips.
// Some values are zero, so that some terms are -0.
TEST(BarrierUpdateKernels, TriangleMatchesTheColumnKernelExactly) {
  struct Shape {
    int32_t len, count, sources;
  };
  const Shape shapes[] = {{0, 1, 3},    {6, 7, 5},    {7, 8, 9},    {9, 10, 64},  {20, 16, 1},   {23, 21, 65},
                          {40, 41, 33}, {57, 30, 70}, {64, 64, 2},  {90, 19, 129}, {100, 101, 17},
                          {141, 142, 7}, {203, 150, 65}};
  std::mt19937 rng(23);
  kl::barrier_params params;
  for (const bool plain_terms : {false, true}) {
    const TermsAsOn terms(plain_terms);
    const kl::UpdateKernels kernels = kl::select_update_kernels(params);
    for (int32_t lanes = 2; lanes <= kl::update_columns_widest_lanes(); lanes *= 2) {
      for (const Shape& shape : shapes) {
        for (const int32_t block_rows : {0, 1, 3, 16, 17, 40, 1000}) {
          const int32_t len = shape.len, count = shape.count, sources = shape.sources;
          const int32_t first = 2, last = first + sources - 1, offset = 3;
          const SourceColumns src(rng, sources, first, offset + len + 4);
          TriangleTargets tt(rng, kernels, len, count, first, last, src.pinv, src.values, src.cursor, offset);
          kl::update_triangle_at(lanes, block_rows, len, count,
                                 kl::UpdateSources{first, last, src.pinv.data(), src.values.data(), src.cursor.data()},
                                 tt.target_bases.data(), tt.diagonal_bases.data(), offset);
          SCOPED_TRACE(testing::Message() << "plain terms " << plain_terms << " lanes " << lanes
                                          << " sources " << sources << " len " << len << " count " << count
                                          << " block_rows " << block_rows);
          auto bits = [](const std::vector<std::vector<double>>& columns) {
            std::vector<uint64_t> out;
            for (const auto& column : columns)
              for (const double x : column) out.push_back(std::bit_cast<uint64_t>(x));
            return out;
          };
          EXPECT_EQ(bits(tt.targets), bits(tt.want));
          EXPECT_EQ(bits({tt.diagonals}), bits({tt.want_diagonals}));
        }
      }
    }
  }
}

TEST(BarrierCacheSize, SizesParseAndDetectionAnswers) {
  EXPECT_EQ(kl::parse_cache_size_kb("1024K\n"), 1024);
  EXPECT_EQ(kl::parse_cache_size_kb("2M"), 2048);
  EXPECT_EQ(kl::parse_cache_size_kb("524288"), 512);
  EXPECT_EQ(kl::parse_cache_size_kb("big"), -1);
  EXPECT_EQ(kl::parse_cache_size_kb(""), -1);
  EXPECT_GE(kl::detect_l2_cache_kb(), 1);
  // The plain reading says -1 for unknown; the detection falls back to 512.
  const int32_t read = kl::read_l2_cache_kb();
  EXPECT_TRUE(read == -1 || read > 0);
  EXPECT_EQ(kl::detect_l2_cache_kb(), read > 0 ? read : kl::kDefaultL2CacheKb);
}

}  // namespace

namespace {

// A fundamental run of 70000 rows, each list the next rank and the rest of
// the run (the lists share one array): its size, about T²/2 doubles, passes
// 2^31, and the first columns, each longer than the level-2 limit, are
// blocks of their own.
TEST(BarrierCacheBlocking, RunSizesPastTwoToThe31AreCounted) {
  const int32_t count = 70000;
  kl::barrier_params params;
  kl::set_barrier_defaults(params);
  params.col_count = 0;
  params.row_count = count;
  params.var_count = count;
  params.pivot_count = count;
  params.L1_CACHE = -1;
  params.L2_CACHE = 512;
  params.PSUPNODE = 1;
  std::vector<int32_t> index(static_cast<size_t>(count) + 1), first(index.size()), last(index.size()),
      order(index.size()), end(index.size()), rank(index.size()), mark(index.size());
  for (int32_t k = 1; k <= count; ++k) {
    order[static_cast<size_t>(k)] = k;
    index[static_cast<size_t>(k)] = k + 1;
    first[static_cast<size_t>(k)] = k;
    last[static_cast<size_t>(k)] = count - 1;
  }
  kl::block_supernodes_for_cache(params, first.data(), last.data(), index.data(), order.data(), end.data(),
                                 rank.data(), mark.data());
  EXPECT_EQ(end[1], 1);
  EXPECT_EQ(mark[1], 1);
  EXPECT_EQ(end[2], 2);
  // Every rank lies in a block of consecutive ranks.
  for (int32_t k = 1; k <= count;) {
    ASSERT_GE(end[static_cast<size_t>(k)], k) << "rank " << k;
    const int32_t e = end[static_cast<size_t>(k)];
    for (int32_t r = k; r <= e; ++r) ASSERT_EQ(end[static_cast<size_t>(r)], e);
    k = e + 1;
    if (k == count) break;  // a last single rank is left unmarked
  }
}

}  // namespace
