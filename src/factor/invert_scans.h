// Scans of the invert's working rows, which run to hundreds of elements in
// a large basis: SSE2 takes several elements at a compare where it is
// there, with the results of the plain loops described below to the bit.
#ifndef KLSOL_FACTOR_INVERT_SCANS_H
#define KLSOL_FACTOR_INVERT_SCANS_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kl {

// One element of the active matrix or of a pivoted row: the basis position
// of its column and its value.
struct InvertEntry {
  int32_t col;
  double value;
};

// Position of the first of the n elements in column col, n when none.
inline int32_t find_column(const InvertEntry* e, int32_t n, int32_t col) {
  int32_t k = 0;
#if defined(__SSE2__)
  static_assert(sizeof(InvertEntry) == 16 && offsetof(InvertEntry, col) == 0);
  const __m128i key = _mm_set1_epi32(col);
  for (; k + 4 <= n; k += 4) {
    const auto* p = reinterpret_cast<const __m128i*>(e + k);
    // Each element's column is its first word: the four gathered into one.
    const __m128i ab = _mm_unpacklo_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    const __m128i cd = _mm_unpacklo_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
    const __m128i cols = _mm_unpacklo_epi64(ab, cd);
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(cols, key)));
    if (mask != 0) return k + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  while (k < n && e[k].col != col) ++k;
  return k;
}

// Position of the first of the n values equal to v, n when none: a row in
// a column's pattern, which runs to hundreds of rows in a dense active part.
inline int32_t find_value(const int32_t* p, int32_t n, int32_t v) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi32(v);
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), key);
    const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 4)), key);
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(a)) | (_mm_movemask_ps(_mm_castsi128_ps(b)) << 4);
    if (mask != 0) return k + std::countr_zero(static_cast<unsigned>(mask));
  }
  if (k + 4 <= n) {
    const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), key);
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(a));
    if (mask != 0) return k + std::countr_zero(static_cast<unsigned>(mask));
    k += 4;
  }
#endif
  while (k < n && p[k] != v) ++k;
  return k;
}

// The scan "for k from 1 to m - 1: if |e[k].value| > largest, best := k and
// largest := |e[k].value|", best 0 when no element passes: the first element
// of the greatest magnitude, when that is above largest. The greatest
// magnitude first, two at a compare (a not-a-number element
// passes no test of the scan, and the maximum passes it over too), then its
// first element.
inline size_t first_largest(const InvertEntry* e, int32_t m, double& largest) {
  if (std::isnan(largest)) return 0;
  double peak = largest;
  int32_t k = 1;
#if defined(__SSE2__)
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  __m128d top0 = _mm_set1_pd(largest);
  __m128d top1 = top0;
  for (; k + 4 <= m; k += 4) {
    const __m128d v0 = _mm_loadh_pd(_mm_load_sd(&e[k].value), &e[k + 1].value);
    const __m128d v1 = _mm_loadh_pd(_mm_load_sd(&e[k + 2].value), &e[k + 3].value);
    // The second operand comes back when the first is not a number.
    top0 = _mm_max_pd(_mm_and_pd(v0, magnitude), top0);
    top1 = _mm_max_pd(_mm_and_pd(v1, magnitude), top1);
  }
  top0 = _mm_max_pd(top0, top1);
  peak = _mm_cvtsd_f64(_mm_max_sd(top0, _mm_unpackhi_pd(top0, top0)));
#endif
  for (; k < m; ++k) {
    const double a = std::fabs(e[k].value);
    if (a > peak) peak = a;
  }
  if (!(peak > largest)) return 0;
  k = 1;
  while (std::fabs(e[k].value) != peak) ++k;
  largest = peak;
  return static_cast<size_t>(k);
}

}  // namespace kl

#endif
