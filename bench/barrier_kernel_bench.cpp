// Times the dense update kernels of the barrier's supernodal factorisation
// on the shape that carries most of the work on large problems: a supernode
// of `sources` columns pushing its update onto the dense triangle of the
// `below` target columns under it (the push form's leading targets). The
// grouped kernel (update_columns, kColumnGroup targets at a time) runs at
// every vector width the processor has; the one-target column kernels
// (update_column_by4/by8) run over the same triangle for comparison.
//
//   barrier_kernel_bench [seconds per case]
//
// One line per case: kernel lanes below sources Gmadd/s, where a
// multiply-add is one source term of one target entry (the diagonal
// included), so the figure compares directly with the processor's peak of
// fused or paired multiply-adds. Each case repeats for the given seconds
// (default 0.3) and reports the mean.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "barrier/factor/update_kernels.h"
#include "runtime/cache_size.h"

namespace {

// A supernode of `sources` columns, each `below` + 1 rows long from the
// first target's diagonal on, and the `below` target columns of the triangle.
struct Triangle {
  Triangle(int32_t below, int32_t sources)
      : below(below),
        sources(sources),
        value(1 + static_cast<std::size_t>(sources) * (below + 1)),
        pivot_inverse(sources + 1, -0.5),
        cursor(sources + 1),
        target(static_cast<std::size_t>(below) * below),
        diagonal(below) {
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = 1.0 / static_cast<double>(i + 1);
    for (int32_t s = 1; s <= sources; ++s) cursor[s] = 1 + (s - 1) * (below + 1);
  }
  double multiply_adds() const {
    double count = 0.0;
    for (int32_t j = 0; j < below; ++j) count += static_cast<double>(sources) * (below - j);
    return count;
  }
  double* column(int32_t j) { return target.data() + static_cast<std::size_t>(j) * below; }
  kl::UpdateSources update_sources() const {
    return {1, sources, pivot_inverse.data(), value.data(), cursor.data()};
  }

  int32_t below;
  int32_t sources;
  std::vector<double> value;
  std::vector<double> pivot_inverse;
  std::vector<int32_t> cursor;
  std::vector<double> target;
  std::vector<double> diagonal;
};

// The whole triangle, Width targets at a time: update(count, targets,
// diagonals, j) takes targets j.. of it. Target j takes rows offset j on:
// its diagonal, then below - 1 - j rows.
template <int32_t Width, class Update>
void panel_pass(Triangle& t, Update update) {
  for (int32_t j = 0; j < t.below; j += Width) {
    const int32_t count = std::min(Width, t.below - j);
    double* targets[Width];
    double* diagonals[Width];
    for (int32_t c = 0; c < count; ++c) {
      targets[c] = t.column(j + c);
      diagonals[c] = &t.diagonal[j + c];
    }
    update(count, targets, diagonals, j);
  }
}

// Through update_triangle, kTrianglePanel targets at a time as the push
// factorisation gathers them.
void triangle_pass(Triangle& t, int32_t block_rows) {
  panel_pass<kl::kTrianglePanel>(t, [&](int32_t count, double** targets, double** diagonals, int32_t j) {
    kl::update_triangle(block_rows, t.below - 1 - j, count, t.update_sources(), targets, diagonals, j);
  });
}

void grouped_pass(Triangle& t, int32_t lanes) {
  panel_pass<kl::kColumnGroup>(t, [&](int32_t count, double** targets, double** diagonals, int32_t j) {
    kl::update_columns_at(lanes, t.below - 1 - j, count, t.update_sources(), targets, diagonals, j);
  });
}

void column_pass(Triangle& t, kl::UpdateColumnKernel kernel) {
  for (int32_t j = 0; j < t.below; ++j) {
    kernel(t.below - 1 - j, 1, t.sources, t.pivot_inverse.data(), t.value.data(), t.cursor.data(), t.column(j),
           &t.diagonal[j], j);
  }
}

template <class Pass>
double gmadd_per_second(Triangle& t, double seconds, Pass&& pass) {
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  int64_t passes = 0;
  do {
    pass();
    ++passes;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  return t.multiply_adds() * static_cast<double>(passes) / elapsed * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 0.3;
  const int32_t widest = kl::update_columns_widest_lanes();
  std::printf("kernel lanes below sources Gmadd/s\n");
  for (const int32_t sources : {32, 64, 128}) {
    for (const int32_t below : {256, 1024, 2048}) {
      Triangle t(below, sources);
      for (int32_t lanes = widest; lanes >= 2; lanes /= 2) {
        const double rate = gmadd_per_second(t, seconds, [&] { grouped_pass(t, lanes); });
        std::printf("grouped %d %d %d %.2f\n", lanes, below, sources, rate);
      }
      const int32_t l2_kb = kl::detect_l2_cache_kb();
      const int32_t block_rows = l2_kb < 1 ? 0 : l2_kb * 1024 / 4 / 8 / sources;
      const double triangle = gmadd_per_second(t, seconds, [&] { triangle_pass(t, block_rows); });
      std::printf("triangle %d %d %d %.2f\n", widest, below, sources, triangle);
      const double by4 = gmadd_per_second(t, seconds, [&] { column_pass(t, kl::update_column_by4); });
      std::printf("column_by4 - %d %d %.2f\n", below, sources, by4);
      const double by8 = gmadd_per_second(t, seconds, [&] { column_pass(t, kl::update_column_by8); });
      std::printf("column_by8 - %d %d %.2f\n", below, sources, by8);
      std::fflush(stdout);
    }
  }
  return 0;
}
