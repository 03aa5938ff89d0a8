// Dense update kernels: each group of sources shares one pass over the
// target, so the target is read and written once per group rather than once
// per source; rows go eight at a time, then singly. The grouped column
// kernel turns this around for consecutive targets of a dense triangle: the
// targets stay in registers and each source is read once per group of
// targets; the triangle kernel takes the rows in blocks, so that a block of
// the sources is read from cache by every group after the first.
#include "barrier/factor/update_kernels.h"

#include <algorithm>
#include <type_traits>
#include <vector>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "runtime/platform.h"
#endif

namespace kl {
namespace {

// Four and eight doubles in one vector value. Loads and stores go through
// memcpy: the factor's columns have no alignment, and attributes on a
// vector type would be lost as a template argument.
typedef double Lane4 __attribute__((vector_size(32)));
typedef double Lane8 __attribute__((vector_size(64)));

// How a term m·x joins its sum: Terms::add(sum, m, x). Every kernel takes
// every term the same way, so that the results do not depend on which
// kernel or vector width took a sum. Where the processor has a fused
// multiply-add, every build takes the fused form (one rounding per term,
// and one instruction where there were two); elsewhere a multiply, then an
// add. The fused builds carry the processor's target, where the lanes below
// become vector instructions.
struct PlainTerms {
  static inline __attribute__((always_inline)) void add(double& sum, double m, double x) { sum = sum + m * x; }
  template <class Lane>
  static inline __attribute__((always_inline)) void add(Lane& sum, double m, const Lane& x) {
    sum = sum + m * x;
  }
};

struct FusedTerms {
  static inline __attribute__((always_inline)) void add(double& sum, double m, double x) {
    sum = __builtin_fma(m, x, sum);
  }
  template <class Lane>
  static inline __attribute__((always_inline)) void add(Lane& sum, double m, const Lane& x) {
    for (int i = 0; i < static_cast<int>(sizeof(Lane) / sizeof(double)); ++i) sum[i] = __builtin_fma(m, x[i], sum[i]);
  }
};

// Set by tests to run the plain builds on a processor with the fused form.
bool plain_terms_forced = false;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KL_FUSED_TERMS 1
// The vector builds' fused terms, one instruction per vector (the
// lane-wise builtin is not vectorised); single terms as FusedTerms. They
// carry their build's target, so they are inlined only into it: the builds
// that use them are flattened.
struct FusedTerms256 : FusedTerms {
  using FusedTerms::add;
  static inline __attribute__((target("avx2,fma"))) void add(Lane4& sum, double m, const Lane4& x) {
    sum = _mm256_fmadd_pd(_mm256_set1_pd(m), x, sum);
  }
};

struct FusedTerms512 : FusedTerms {
  using FusedTerms::add;
  static inline __attribute__((target("avx512f"))) void add(Lane8& sum, double m, const Lane8& x) {
    sum = _mm512_fmadd_pd(_mm512_set1_pd(m), x, sum);
  }
};

bool fused_terms() { return processor_has_fused_multiply_add() && !plain_terms_forced; }
#else
bool fused_terms() { return false; }
#endif

// target[t] += Σ_g mu[g]·src[g][t] for t = 0..len-1.
template <int G, class Terms>
inline __attribute__((always_inline)) void sweep_rows(int32_t len, const double* const (&src)[G],
                                                       const double (&mu)[G], double* target) {
  int32_t t = 0;
  for (; t + 8 <= len; t += 8) {
    double r0 = target[t], r1 = target[t + 1], r2 = target[t + 2], r3 = target[t + 3];
    double r4 = target[t + 4], r5 = target[t + 5], r6 = target[t + 6], r7 = target[t + 7];
    for (int g = 0; g < G; ++g) {
      const double* v = src[g] + t;
      const double f = mu[g];
      Terms::add(r0, f, v[0]);
      Terms::add(r1, f, v[1]);
      Terms::add(r2, f, v[2]);
      Terms::add(r3, f, v[3]);
      Terms::add(r4, f, v[4]);
      Terms::add(r5, f, v[5]);
      Terms::add(r6, f, v[6]);
      Terms::add(r7, f, v[7]);
    }
    target[t] = r0;
    target[t + 1] = r1;
    target[t + 2] = r2;
    target[t + 3] = r3;
    target[t + 4] = r4;
    target[t + 5] = r5;
    target[t + 6] = r6;
    target[t + 7] = r7;
  }
  for (; t < len; ++t) {
    double r = target[t];
    for (int g = 0; g < G; ++g) Terms::add(r, mu[g], src[g][t]);
    target[t] = r;
  }
}

template <int G, class Terms>
inline __attribute__((always_inline)) void column_group(int32_t len, int32_t s, const double* pivot_inverse,
                                                         const double* factor_value, const int32_t* factor_cursor,
                                                         double* target, double& diagonal, int32_t offset) {
  const double* src[G];
  double mu[G];
  for (int g = 0; g < G; ++g) {
    const double* v = factor_value + factor_cursor[s + g] + offset;
    mu[g] = -pivot_inverse[s + g] * v[0];
    Terms::add(diagonal, mu[g], v[0]);
    src[g] = v + 1;
  }
  sweep_rows<G, Terms>(len, src, mu, target);
}

template <int G, class Terms>
inline __attribute__((always_inline)) void chunk_group(int32_t len, int32_t s, int32_t back, int32_t ahead,
                                                        const int32_t* factor_cursor, const double* factor_value,
                                                        double* target, const double* pivot_inverse) {
  const double* src[G];
  double mu[G];
  for (int g = 0; g < G; ++g) {
    const double* v = factor_value + factor_cursor[s + g];
    mu[g] = -v[-back] * pivot_inverse[s + g];
    src[g] = v + ahead;
  }
  sweep_rows<G, Terms>(len, src, mu, target);
}

void clear_packed_block(int32_t len, int32_t ncols, double* buffer) {
  int64_t size = 0;
  for (int32_t c = 0; c <= ncols; ++c) size += static_cast<int64_t>(len) - c + 1;
  for (int64_t i = 0; i < size; ++i) buffer[i] = 0.0;
}

// Runs group over the sources first..last, Top at a time, then in halving
// widths down to one: every source is taken once, in rank order.
template <int Top, class Group>
void over_source_groups(int32_t first, int32_t last, Group&& group) {
  int32_t s = first;
  for (; s + Top - 1 <= last; s += Top) group(std::integral_constant<int, Top>{}, s);
  if constexpr (Top > 1) over_source_groups<Top / 2>(s, last, group);
}

template <int Top, class Terms>
inline __attribute__((always_inline)) void update_column_family(int32_t len, int32_t first, int32_t last,
                                                                  const double* pivot_inverse,
                                                                  const double* factor_value,
                                                                  const int32_t* factor_cursor, double* target,
                                                                  double* diagonal, int32_t offset) {
  double sum = *diagonal;
  over_source_groups<Top>(first, last, [&](auto width, int32_t s) {
    column_group<decltype(width)::value, Terms>(len, s, pivot_inverse, factor_value, factor_cursor, target, sum,
                                                offset);
  });
  *diagonal = sum;
}

template <int Top, class Terms>
inline __attribute__((always_inline)) void update_chunk_family(int32_t len, int32_t first, int32_t last,
                                                                 int32_t back, int32_t ahead,
                                                                 const int32_t* factor_cursor,
                                                                 const double* factor_value, double* target,
                                                                 const double* pivot_inverse) {
  over_source_groups<Top>(first, last, [&](auto width, int32_t s) {
    chunk_group<decltype(width)::value, Terms>(len, s, back, ahead, factor_cursor, factor_value, target, pivot_inverse);
  });
}

template <class Lane>
inline __attribute__((always_inline)) void load_lane(Lane& v, const double* p) {
  __builtin_memcpy(&v, p, sizeof v);
}

template <class Lane>
inline __attribute__((always_inline)) void store_lane(double* p, const Lane& v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Sources whose multipliers the grouped kernel forms at once.
constexpr int32_t kSourceChunk = 64;

// Rows of a chunk of sources copied out in strips of kPanelStrip rows:
// strip k holds the strip's rows of each source in turn, so that a row step
// reads a run or two of consecutive memory rather than a separate column
// per source, which the processor's prefetchers cannot follow. `first` is
// the row, counted as the group counts its rows, that strip 0 begins with.
constexpr int32_t kPanelStrip = 8;
// Groups of targets that a block's panel must serve to repay its copying
// (the copy reads the separate columns once; with few groups that read
// costs about what the panel saves).
constexpr int32_t kPanelGroups = 16;
struct SourcePanel {
  const double* data = nullptr;
  int32_t first = 0;
  int32_t sources = 0;
  const double* strips(int32_t row) const {
    return data + static_cast<int64_t>((row - first) / kPanelStrip) * sources * kPanelStrip;
  }
};

// update_columns for a full group of J targets, over the group's rows lo..hi-1
// (row r of the group is row offset + r; target j holds rows j + 1 on). With
// lo = 0 the call also takes the diagonals and the triangle of rows 1..J-1;
// otherwise lo >= J, and the diagonals and that triangle are another call's.
// The multipliers of up to kSourceChunk sources are formed once for all the
// group's targets; then rows go W·Vectors at a time (W doubles per Lane), the
// group's targets held in registers while the sources stream by, so that
// each source value loaded serves J targets. Every sum still runs over the
// sources in rank order, each term taken by Terms as in the column kernel,
// whichever calls share a target's rows.
template <int32_t J, class Lane, int32_t W, int32_t Vectors, class Terms, bool Packed = false>
inline __attribute__((always_inline)) void columns_group(int32_t len, const UpdateSources& sources,
                                                          double* const* targets, double* const* diagonals,
                                                          int32_t offset, int32_t lo, int32_t hi,
                                                          const SourcePanel& panel = {}) {
  const int32_t first = sources.first;
  const int32_t last = sources.last;
  const double* pivot_inverse = sources.pivot_inverse;
  const double* factor_value = sources.factor_value;
  const int32_t* factor_cursor = sources.factor_cursor;
  static_assert(!Packed || (J % W == 0 && W == kPanelStrip));
  constexpr int32_t kStep = W * Vectors;
  const bool head = lo == 0;
  double* target[J];
  for (int32_t j = 0; j < J; ++j) target[j] = targets[j];
  // Rows from offset + J on belong to every target of the group; target j's
  // value for row offset + r is target[j][r - j - 1]. Common row q is row
  // offset + J + q.
  const int32_t q_begin = head ? 0 : lo - J;
  const int32_t q_end = std::min(hi, len + 1) - J;
  // The targets' first two row steps, fetched while the multipliers are
  // formed: the row steps fetch only two steps ahead of themselves.
  for (int32_t q = q_begin; q < q_begin + 2 * kStep && q + kStep <= q_end; q += kStep) {
    for (int32_t j = 0; j < J; ++j) {
      for (int32_t u = 0; u < Vectors; ++u) __builtin_prefetch(target[j] + (J - j - 1 + q + W * u), 1);
    }
  }
  for (int32_t s0 = first; s0 <= last; s0 += kSourceChunk) {
    const int32_t n = std::min(kSourceChunk, last - s0 + 1);
    const double* src[kSourceChunk];
    double mu[kSourceChunk][J];
    if constexpr (J == W) {
      // One vector per target holds its diagonal (element j) and its rows
      // of the triangle above the common rows (elements j + 1 on); each
      // source's rows 0..J-1 are one vector, which also gives its
      // multipliers. Elements below j are not used.
      Lane top[J];
      if (head) {
        for (int32_t j = 0; j < J; ++j) {
          double start[W] = {};
          start[j] = *diagonals[j];
          for (int32_t r = j + 1; r < J; ++r) start[r] = target[j][r - j - 1];
          load_lane(top[j], start);
        }
      }
      for (int32_t i = 0; i < n; ++i) {
        const double* v = factor_value + factor_cursor[s0 + i] + offset;
        src[i] = v;
        Lane x;
        load_lane(x, v);
        const Lane m = -pivot_inverse[s0 + i] * x;
        store_lane(mu[i], m);
        if (head) {
          for (int32_t j = 0; j < J; ++j) Terms::add(top[j], m[j], x);
        }
      }
      if (head) {
        for (int32_t j = 0; j < J; ++j) {
          *diagonals[j] = top[j][j];
          for (int32_t r = j + 1; r < J; ++r) target[j][r - j - 1] = top[j][r];
        }
      }
    } else {
      // The diagonals go back to memory after each chunk rather than staying
      // in registers through the row steps, which need every vector register
      // for the tile (held there, they pushed sums of the tile onto the stack).
      double sum[J] = {};
      if (head) {
        for (int32_t j = 0; j < J; ++j) sum[j] = *diagonals[j];
      }
      for (int32_t i = 0; i < n; ++i) {
        const double* v = factor_value + factor_cursor[s0 + i] + offset;
        src[i] = v;
        for (int32_t j = 0; j < J; ++j) mu[i][j] = -pivot_inverse[s0 + i] * v[j];
        if (head) {
          for (int32_t j = 0; j < J; ++j) Terms::add(sum[j], mu[i][j], v[j]);
        }
      }
      if (head) {
        for (int32_t j = 0; j < J; ++j) *diagonals[j] = sum[j];
      }
      // The triangle above the common rows, held in a local array while the
      // sources go by (sources outermost, as in the row steps below).
      if (head) {
        double top[J][J] = {};
        for (int32_t j = 0; j + 1 < J; ++j) {
          for (int32_t r = j + 1; r < J; ++r) top[j][r] = target[j][r - j - 1];
        }
        for (int32_t i = 0; i < n; ++i) {
          const double* x = src[i];
          for (int32_t j = 0; j + 1 < J; ++j) {
            const double m = mu[i][j];
            for (int32_t r = j + 1; r < J; ++r) Terms::add(top[j][r], m, x[r]);
          }
        }
        for (int32_t j = 0; j + 1 < J; ++j) {
          for (int32_t r = j + 1; r < J; ++r) target[j][r - j - 1] = top[j][r];
        }
      }
    }
    int32_t q = q_begin;
    // The panel strip of row J + q; strips follow one another.
    const double* strips = Packed ? panel.strips(J + q) : nullptr;
    for (; q + kStep <= q_end; q += kStep, strips += Packed ? Vectors * W * panel.sources : 0) {
      Lane acc[J][Vectors];
      // The targets' rows two steps on, fetched ahead for writing: a step
      // runs too long for the processor to reach the next step's loads.
      if (q + 3 * kStep <= q_end) {
        const int64_t ahead = static_cast<int64_t>(q) + 2 * kStep;
        for (int32_t j = 0; j < J; ++j) {
          for (int32_t u = 0; u < Vectors; ++u) __builtin_prefetch(target[j] + (J - j - 1 + W * u) + ahead, 1);
        }
      }
      for (int32_t j = 0; j < J; ++j) {
        for (int32_t u = 0; u < Vectors; ++u) {
          load_lane(acc[j][u], target[j] + (J - j - 1 + q + W * u));
        }
      }
      for (int32_t i = 0; i < n; ++i) {
        Lane row[Vectors];
        if constexpr (Packed) {
          for (int32_t u = 0; u < Vectors; ++u) load_lane(row[u], strips + (u * panel.sources + i) * W);
        } else {
          const double* x = src[i] + J + q;
          for (int32_t u = 0; u < Vectors; ++u) load_lane(row[u], x + W * u);
        }
        for (int32_t j = 0; j < J; ++j) {
          const double m = mu[i][j];
          for (int32_t u = 0; u < Vectors; ++u) Terms::add(acc[j][u], m, row[u]);
        }
      }
      for (int32_t j = 0; j < J; ++j) {
        for (int32_t u = 0; u < Vectors; ++u) {
          store_lane(target[j] + (J - j - 1 + q + W * u), acc[j][u]);
        }
      }
    }
    for (; Vectors > 1 && q + W <= q_end; q += W, strips += Packed ? W * panel.sources : 0) {
      Lane acc[J];
      for (int32_t j = 0; j < J; ++j) load_lane(acc[j], target[j] + (J - j - 1 + q));
      for (int32_t i = 0; i < n; ++i) {
        Lane row;
        load_lane(row, Packed ? strips + i * W : src[i] + J + q);
        for (int32_t j = 0; j < J; ++j) Terms::add(acc[j], mu[i][j], row);
      }
      for (int32_t j = 0; j < J; ++j) store_lane(target[j] + (J - j - 1 + q), acc[j]);
    }
    // Fewer than W rows remain.
    const int32_t rest = q_end - q;
    if (rest > 0 && Packed) {
      // The strip may be read whole (past the panel's rows it holds zeros):
      // one vector step, of which only the first `rest` values go back.
      Lane acc[J];
      for (int32_t j = 0; j < J; ++j) {
        double start[W] = {};
        for (int32_t r = 0; r < rest; ++r) start[r] = target[j][J - j - 1 + q + r];
        load_lane(acc[j], start);
      }
      for (int32_t i = 0; i < n; ++i) {
        Lane row;
        load_lane(row, strips + i * W);
        for (int32_t j = 0; j < J; ++j) Terms::add(acc[j], mu[i][j], row);
      }
      for (int32_t j = 0; j < J; ++j) {
        double out[W];
        store_lane(out, acc[j]);
        for (int32_t r = 0; r < rest; ++r) target[j][J - j - 1 + q + r] = out[r];
      }
    } else if (rest > 0) {
      double tail[J][W] = {};
      for (int32_t j = 0; j < J; ++j) {
        for (int32_t r = 0; r < rest; ++r) tail[j][r] = target[j][J - j - 1 + q + r];
      }
      for (int32_t i = 0; i < n; ++i) {
        const double* x = src[i] + J + q;
        for (int32_t j = 0; j < J; ++j) {
          const double m = mu[i][j];
          for (int32_t r = 0; r < rest; ++r) Terms::add(tail[j][r], m, x[r]);
        }
      }
      for (int32_t j = 0; j < J; ++j) {
        for (int32_t r = 0; r < rest; ++r) target[j][J - j - 1 + q + r] = tail[j][r];
      }
    }
  }
}

// One group of `count` targets (4 or kColumnGroup; 1 in the vector builds);
// the builds below differ only in vector width and tile, never in the
// operations.
// A build may read the sources through `panel` (first..last then being its
// chunk) or ignore it: the values are the same.
using ColumnsGroup = void (*)(int32_t count, int32_t len, const UpdateSources& sources, double* const* targets,
                              double* const* diagonals, int32_t offset, int32_t lo, int32_t hi,
                              const SourcePanel& panel);

// Any group as groups of four targets; a group's rows from lo >= count on
// are rows from lo - j >= 4 on of its four at j.
template <class Lane, int32_t W, int32_t Vectors, class Terms>
inline __attribute__((always_inline)) void columns_group_by_fours(int32_t count, int32_t len,
                                                                   const UpdateSources& sources,
                                                                   double* const* targets, double* const* diagonals,
                                                                   int32_t offset, int32_t lo, int32_t hi) {
  for (int32_t j = 0; j < count; j += 4) {
    columns_group<4, Lane, W, Vectors, Terms>(len - j, sources, targets + j, diagonals + j, offset + j,
                                              lo == 0 ? 0 : lo - j, hi - j);
  }
}

void columns_group_portable(int32_t count, int32_t len, const UpdateSources& sources, double* const* targets,
                            double* const* diagonals, int32_t offset, int32_t lo, int32_t hi, const SourcePanel&) {
  // Sixteen registers of two doubles.
  columns_group_by_fours<Lane4, 4, 1, PlainTerms>(count, len, sources, targets, diagonals, offset, lo, hi);
}

// The column and chunk kernels of both families: the plain builds here,
// the fused ones below; column_family and chunk_family pick the build the
// processor allows (see fused_terms).
template <int Top>
void column_family_plain(int32_t len, int32_t first, int32_t last, const double* pivot_inverse,
                         const double* factor_value, const int32_t* factor_cursor, double* target, double* diagonal,
                         int32_t offset) {
  update_column_family<Top, PlainTerms>(len, first, last, pivot_inverse, factor_value, factor_cursor, target,
                                        diagonal, offset);
}

template <int Top>
void chunk_family_plain(int32_t len, int32_t first, int32_t last, int32_t back, int32_t ahead,
                        const int32_t* factor_cursor, const double* factor_value, double* target,
                        const double* pivot_inverse) {
  update_chunk_family<Top, PlainTerms>(len, first, last, back, ahead, factor_cursor, factor_value, target,
                                       pivot_inverse);
}

#if defined(KL_FUSED_TERMS)
__attribute__((target("fma"), flatten)) void columns_group_portable_fused(int32_t count, int32_t len,
                                                                         const UpdateSources& sources,
                                                                         double* const* targets,
                                                                         double* const* diagonals, int32_t offset,
                                                                         int32_t lo, int32_t hi, const SourcePanel&) {
  columns_group_by_fours<Lane4, 4, 1, FusedTerms>(count, len, sources, targets, diagonals, offset, lo, hi);
}

template <int Top>
__attribute__((target("fma"), flatten)) void column_family_fused(int32_t len, int32_t first, int32_t last,
                                                                 const double* pivot_inverse,
                                                                 const double* factor_value,
                                                                 const int32_t* factor_cursor, double* target,
                                                                 double* diagonal, int32_t offset) {
  update_column_family<Top, FusedTerms>(len, first, last, pivot_inverse, factor_value, factor_cursor, target,
                                        diagonal, offset);
}

template <int Top>
__attribute__((target("fma"), flatten)) void chunk_family_fused(int32_t len, int32_t first, int32_t last,
                                                                int32_t back, int32_t ahead,
                                                                const int32_t* factor_cursor,
                                                                const double* factor_value, double* target,
                                                                const double* pivot_inverse) {
  update_chunk_family<Top, FusedTerms>(len, first, last, back, ahead, factor_cursor, factor_value, target,
                                       pivot_inverse);
}

// 256-bit vector units, sixteen registers: four targets by two vectors of
// rows (eight targets by one vector ran more instructions); a single target
// by four vectors. Every processor with these units has the fused
// multiply-add.
__attribute__((target("avx2,fma"), flatten)) void columns_group_avx2(int32_t count, int32_t len,
                                                                    const UpdateSources& sources,
                                                                    double* const* targets, double* const* diagonals,
                                                                    int32_t offset, int32_t lo, int32_t hi,
                                                                    const SourcePanel&) {
  if (count == 1) {
    columns_group<1, Lane4, 4, 4, FusedTerms256>(len, sources, targets, diagonals, offset, lo, hi);
    return;
  }
  columns_group_by_fours<Lane4, 4, 2, FusedTerms256>(count, len, sources, targets, diagonals, offset, lo, hi);
}

// 512-bit vector units, thirty-two registers: eight targets (or four) by
// two vectors of eight rows; a single target by four vectors, so that four
// sums are under way at once.
__attribute__((target("avx512f"), flatten)) void columns_group_avx512(int32_t count, int32_t len,
                                                                     const UpdateSources& sources,
                                                                     double* const* targets,
                                                                     double* const* diagonals, int32_t offset,
                                                                     int32_t lo, int32_t hi,
                                                                     const SourcePanel& panel) {
  if (count == kColumnGroup && panel.data != nullptr) {
    columns_group<kColumnGroup, Lane8, 8, 2, FusedTerms512, true>(len, sources, targets, diagonals, offset, lo, hi,
                                                                  panel);
  } else if (count == kColumnGroup) {
    columns_group<kColumnGroup, Lane8, 8, 2, FusedTerms512>(len, sources, targets, diagonals, offset, lo, hi);
  } else if (count == 4) {
    columns_group<4, Lane8, 8, 2, FusedTerms512>(len, sources, targets, diagonals, offset, lo, hi);
  } else {
    columns_group<1, Lane8, 8, 4, FusedTerms512>(len, sources, targets, diagonals, offset, lo, hi);
  }
}

ColumnsGroup columns_group_at(int32_t lanes) {
  if (lanes >= 8) return columns_group_avx512;
  if (lanes >= 4) return columns_group_avx2;
  return fused_terms() ? columns_group_portable_fused : columns_group_portable;
}

// The wide builds take fused terms, so they serve only where the processor
// has the fused multiply-add (every processor with them has it).
int32_t widest_lanes() {
  static const int32_t lanes = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx2") ? 4 : 2;
  return fused_terms() ? lanes : 2;
}

UpdateColumnKernel column_family(int32_t top) {
  if (fused_terms()) return top == 4 ? column_family_fused<4> : column_family_fused<8>;
  return top == 4 ? column_family_plain<4> : column_family_plain<8>;
}

UpdateChunkKernel chunk_family(int32_t top) {
  if (fused_terms()) return top == 4 ? chunk_family_fused<4> : chunk_family_fused<8>;
  return top == 4 ? chunk_family_plain<4> : chunk_family_plain<8>;
}
#else
ColumnsGroup columns_group_at(int32_t) { return columns_group_portable; }

int32_t widest_lanes() { return 2; }

UpdateColumnKernel column_family(int32_t top) { return top == 4 ? column_family_plain<4> : column_family_plain<8>; }

UpdateChunkKernel chunk_family(int32_t top) { return top == 4 ? chunk_family_plain<4> : chunk_family_plain<8>; }
#endif

// Rows row_lo..row_hi-1 of the triangle (row_lo on a strip boundary) of
// sources s0..s0+n-1 into panel strips; a short last strip is filled out
// with zeros, so that a row step may read it whole.
void pack_sources(int32_t n, int32_t s0, int32_t row_lo, int32_t row_hi, const double* factor_value,
                  const int32_t* factor_cursor, int32_t offset, double* panel) {
  const int64_t stride = static_cast<int64_t>(n) * kPanelStrip;
  for (int32_t i = 0; i < n; ++i) {
    const double* x = factor_value + factor_cursor[s0 + i] + offset;
    double* out = panel + static_cast<int64_t>(i) * kPanelStrip;
    int32_t r = row_lo;
    for (; r + kPanelStrip <= row_hi; r += kPanelStrip, out += stride) {
      __builtin_memcpy(out, x + r, kPanelStrip * sizeof(double));
    }
    if (r < row_hi) {
      for (int32_t t = 0; t < kPanelStrip; ++t) out[t] = r + t < row_hi ? x[r + t] : 0.0;
    }
  }
}

// Scratch for the panels, kept per thread and grown as needed, its start
// on a cache line.
double* panel_buffer(int64_t size) {
  constexpr int64_t kLine = 64 / sizeof(double);
  thread_local std::vector<double> buffer;
  if (static_cast<int64_t>(buffer.size()) < size + kLine) buffer.resize(static_cast<size_t>(size + kLine));
  const auto address = reinterpret_cast<uintptr_t>(buffer.data());
  const auto skip = static_cast<int64_t>((64 - address % 64) % 64 / sizeof(double));
  return buffer.data() + skip;
}

}  // namespace

int32_t update_columns_widest_lanes() { return widest_lanes(); }

bool update_kernels_fused_terms() { return fused_terms(); }

void update_kernels_force_plain_terms(bool plain) { plain_terms_forced = plain; }

void update_columns_at(int32_t lanes, int32_t len, int32_t count, const UpdateSources& sources,
                       double* const* targets, double* const* diagonals, int32_t offset) {
  if (sources.first > sources.last) return;
  const int32_t width = std::min(lanes, widest_lanes());
  const ColumnsGroup group = columns_group_at(width);
  // Full groups first, then groups of four, then single targets; target j
  // always takes (len - j, offset + j) whichever group holds it.
  int32_t j = 0;
  for (const int32_t size : {kColumnGroup, 4}) {
    while (count - j >= size && len - j >= size - 1) {
      group(size, len - j, sources, targets + j, diagonals + j, offset + j, 0, len - j + 1, {});
      j += size;
    }
  }
  // Single targets: one row strip held in vector registers while the
  // sources stream by; the portable build keeps the column kernel.
  for (; j < count; ++j) {
    if (width >= 4) {
      group(1, len - j, sources, targets + j, diagonals + j, offset + j, 0, len - j + 1, {});
    } else {
      column_family(4)(len - j, sources.first, sources.last, sources.pivot_inverse, sources.factor_value,
                       sources.factor_cursor, targets[j], diagonals[j], offset + j);
    }
  }
}

void update_triangle_at(int32_t lanes, int32_t block_rows, int32_t len, int32_t count, const UpdateSources& sources,
                        double* const* targets, double* const* diagonals, int32_t offset) {
  if (sources.first > sources.last) return;
  const int32_t width = std::min(lanes, widest_lanes());
  const ColumnsGroup group = columns_group_at(width);
  // Full groups as update_columns_at forms them; the targets after them
  // are left to it.
  int32_t full = 0;
  while (count - full >= kColumnGroup && len - full >= kColumnGroup - 1) full += kColumnGroup;
  // Rows in blocks of block_rows (row offset + r is triangle row r), every
  // group started above a block's end taking its rows of the block, so that
  // one block of the sources serves all the groups while it is in cache. A
  // group's rows are cut at multiples of the widest row step from its first
  // common row (rows J on), so that only its last part has a short step.
  // With a block size, the widest vectors and enough groups in a block to
  // repay the copy, each chunk of the sources is copied into a panel once
  // per block, and every group reads it there.
  constexpr int32_t kRowAlign = 16;
  const bool pack = block_rows >= 1 && width >= kPanelStrip;
  if (block_rows < 1 || block_rows > len) block_rows = len + 1;
  block_rows = (block_rows + kRowAlign - 1) / kRowAlign * kRowAlign;
  for (int32_t top = 0; full > 0 && top <= len; top += block_rows) {
    const int32_t bottom = top + block_rows;
    // Group j's rows lo..hi-1 of the block (its rows, counted from its
    // diagonal); false when it has none.
    auto rows_of = [&](int32_t j, int32_t& lo, int32_t& hi) {
      const int32_t group_len = len - j;
      auto edge = [&](int32_t r) {
        const int32_t q = r - j - kColumnGroup;
        if (q <= 0) return kColumnGroup;
        return std::min(group_len + 1, kColumnGroup + q / kRowAlign * kRowAlign);
      };
      lo = j >= top ? 0 : edge(top);
      hi = bottom > len ? group_len + 1 : edge(bottom);
      return lo == 0 || lo < hi;
    };
    // The triangle rows below the groups' own triangles that the block's
    // groups take: they start on a strip boundary, as every group's common
    // rows do.
    int32_t row_lo = len + 1, row_hi = 0, groups = 0;
    for (int32_t j = 0; j < full && j < bottom; j += kColumnGroup) {
      int32_t lo = 0, hi = 0;
      if (!rows_of(j, lo, hi)) continue;
      row_lo = std::min(row_lo, j + std::max(lo, kColumnGroup));
      row_hi = std::max(row_hi, j + hi);
      ++groups;
    }
    if (!pack || groups < kPanelGroups) {
      for (int32_t j = 0; j < full && j < bottom; j += kColumnGroup) {
        int32_t lo = 0, hi = 0;
        if (!rows_of(j, lo, hi)) continue;
        group(kColumnGroup, len - j, sources, targets + j, diagonals + j, offset + j, lo, hi, {});
      }
      continue;
    }
    const int32_t strips = std::max(0, (row_hi - row_lo + kPanelStrip - 1) / kPanelStrip);
    for (int32_t s0 = sources.first; s0 <= sources.last; s0 += kSourceChunk) {
      const int32_t n = std::min(kSourceChunk, sources.last - s0 + 1);
      double* data = panel_buffer(static_cast<int64_t>(strips) * n * kPanelStrip);
      pack_sources(n, s0, row_lo, row_hi, sources.factor_value, sources.factor_cursor, offset, data);
      const UpdateSources chunk{.first = s0,
                                .last = s0 + n - 1,
                                .pivot_inverse = sources.pivot_inverse,
                                .factor_value = sources.factor_value,
                                .factor_cursor = sources.factor_cursor};
      for (int32_t j = 0; j < full && j < bottom; j += kColumnGroup) {
        int32_t lo = 0, hi = 0;
        if (!rows_of(j, lo, hi)) continue;
        group(kColumnGroup, len - j, chunk, targets + j, diagonals + j, offset + j, lo, hi,
              SourcePanel{.data = data, .first = row_lo - j, .sources = n});
      }
    }
  }
  if (full < count) {
    update_columns_at(lanes, len - full, count - full, sources, targets + full, diagonals + full, offset + full);
  }
}

void update_triangle(int32_t block_rows, int32_t len, int32_t count, const UpdateSources& sources,
                     double* const* targets, double* const* diagonals, int32_t offset) {
  update_triangle_at(widest_lanes(), block_rows, len, count, sources, targets, diagonals, offset);
}

void update_columns(int32_t len, int32_t count, const UpdateSources& sources, double* const* targets,
                    double* const* diagonals, int32_t offset) {
  update_columns_at(widest_lanes(), len, count, sources, targets, diagonals, offset);
}

void update_block_at(int32_t lanes, int32_t block_rows, int32_t len, int32_t ncols, const UpdateSources& sources,
                     double* buffer, int32_t offset) {
  if (sources.first > sources.last) {
    clear_packed_block(len, ncols, buffer);
    return;
  }
  // Column c of the block is target c of a dense triangle with its diagonal
  // at its first value; each panel's columns are cleared just before, so
  // that every sum starts from 0. When the rows make one block, a panel is
  // one group, still in cache from its clearing when it is updated.
  const int32_t panel = block_rows < 1 || block_rows > len ? kColumnGroup : kTrianglePanel;
  double* column = buffer;
  for (int32_t c0 = 0; c0 <= ncols; c0 += panel) {
    const int32_t count = std::min(panel, ncols + 1 - c0);
    double* targets[kTrianglePanel];
    double* diagonals[kTrianglePanel];
    for (int32_t j = 0; j < count; ++j) {
      const int32_t height = len - c0 - j + 1;
      for (int32_t t = 0; t < height; ++t) column[t] = 0.0;
      diagonals[j] = column;
      targets[j] = column + 1;
      column += height;
    }
    update_triangle_at(lanes, block_rows, len - c0, count, sources, targets, diagonals, offset + c0);
  }
}

void update_block(int32_t block_rows, int32_t len, int32_t ncols, const UpdateSources& sources, double* buffer,
                  int32_t offset) {
  update_block_at(widest_lanes(), block_rows, len, ncols, sources, buffer, offset);
}

void update_column_by4(int32_t len, int32_t first, int32_t last, const double* pivot_inverse,
                       const double* factor_value, const int32_t* factor_cursor, double* target, double* diagonal,
                       int32_t offset) {
  column_family(4)(len, first, last, pivot_inverse, factor_value, factor_cursor, target, diagonal, offset);
}

void update_column_by8(int32_t len, int32_t first, int32_t last, const double* pivot_inverse,
                       const double* factor_value, const int32_t* factor_cursor, double* target, double* diagonal,
                       int32_t offset) {
  column_family(8)(len, first, last, pivot_inverse, factor_value, factor_cursor, target, diagonal, offset);
}

void update_chunk_by4(int32_t len, int32_t first, int32_t last, int32_t back, int32_t ahead,
                      const int32_t* factor_cursor, const double* factor_value, double* target,
                      const double* pivot_inverse) {
  chunk_family(4)(len, first, last, back, ahead, factor_cursor, factor_value, target, pivot_inverse);
}

void update_chunk_by8(int32_t len, int32_t first, int32_t last, int32_t back, int32_t ahead,
                      const int32_t* factor_cursor, const double* factor_value, double* target,
                      const double* pivot_inverse) {
  chunk_family(8)(len, first, last, back, ahead, factor_cursor, factor_value, target, pivot_inverse);
}

UpdateKernels select_update_kernels(const barrier_params& params) {
  // The terms' form is settled here, once per factorisation, not per call.
  const int32_t top = params.L2_LOOP < 8 ? 4 : 8;
  return {column_family(top), chunk_family(top)};
}

}  // namespace kl
