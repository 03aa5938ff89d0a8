#include "factor/solves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "factor/basis.h"
#include "factor/hypersparse.h"
#include "factor/invert.h"
#include "problem/scaling.h"
#include "factor/simplex_state.h"
#include "problem/quadratic_terms.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"

namespace kl {

// ---------------------------------------------------------------------------
// Dense pieces, shared with the fall-backs of the hypersparse solves.
//
// The loops over a record's entries are unrolled: the records are many and
// short, so the loop's own instructions weigh. Unrolling keeps every sum in
// the order written, so results do not change by a bit.

namespace {

// Column-layout etas between two boundaries, from the top down: each is a
// scatter from its pivot row.
void ftran_column_etas(OneBased<double> x, int32_t top_boundary, int32_t bottom) {
  OneBased<int32_t> rows = eta_row();
  OneBased<double> values = eta_value();
  for (int32_t t = top_boundary; t > bottom;) {
    const int32_t count = slot_low_word(t);
    const int32_t pivot = t - 1;
    const int32_t r = rows[pivot];
    if (!high_word_zero(x[r])) {
      const double xr = x[r] * values[pivot];
      x[r] = xr;
#pragma GCC unroll 4
      for (int32_t s = pivot - 1; s >= pivot - count; --s) x[rows[s]] -= xr * values[s];
    }
    t = t - 2 - count;
  }
}

}  // namespace

void ftran_invert_records_from(OneBased<double> x, int32_t top_boundary) {
  ftran_column_etas(x, top_boundary, invert_records_bottom());
}

void ftran_row_etas_from(OneBased<double> x, int32_t top_boundary) {
  if (row_eta_records() == 0) return;
  OneBased<int32_t> rows = eta_row();
  OneBased<double> values = eta_value();
  const int32_t bottom = eta_file.eta_capacity - eta_file.invert_part_size;
  for (int32_t t = top_boundary; t > bottom;) {
    const int32_t count = slot_low_word(t);
    const int32_t r = rows[t];
    double sum = 0.0;
#pragma GCC unroll 4
    for (int32_t s = t - 1; s >= t - count; --s) sum += values[s] * x[rows[s]];
    const int32_t pivot = t - 1 - count;
    x[r] = (x[r] - sum) * values[pivot];
    t = t - 2 - count;
  }
}

void ftran_row_etas(OneBased<double> x) { ftran_row_etas_from(x, invert_records_bottom()); }

void btran_row_etas_from(OneBased<double> x, int32_t bottom_boundary, double drop_tolerance) {
  if (row_eta_records() == 0) return;
  OneBased<int32_t> rows = eta_row();
  OneBased<double> values = eta_value();
  const int32_t top = invert_records_bottom();
  for (int32_t b = bottom_boundary; b < top;) {
    const int32_t count = slot_high_word(b);
    const int32_t pivot = b + 1;
    const int32_t r = rows[pivot];
    if (!high_word_zero(x[r])) {
      const double xr = x[r] * values[pivot];
      if (drop_tolerance > 0.0 && std::fabs(xr) < drop_tolerance) {
        x[r] = 0.0;
      } else {
        x[r] = xr;
#pragma GCC unroll 4
        for (int32_t s = b + 2; s <= b + 1 + count; ++s) x[rows[s]] -= xr * values[s];
      }
    }
    b = b + 2 + count;
  }
}

namespace {

// Column-layout etas between two boundaries, from the bottom up: each is a
// dot product into its pivot row.
void btran_column_etas(OneBased<double> x, int32_t bottom_boundary, int32_t top) {
  OneBased<int32_t> rows = eta_row();
  OneBased<double> values = eta_value();
  for (int32_t b = bottom_boundary; b < top;) {
    const int32_t count = slot_high_word(b);
    double sum = 0.0;
#pragma GCC unroll 4
    for (int32_t s = b + 1; s <= b + count; ++s) sum += values[s] * x[rows[s]];
    const int32_t pivot = b + count + 1;
    const int32_t r = rows[pivot];
    x[r] = (x[r] - sum) * values[pivot];
    b = b + count + 2;
  }
}

}  // namespace

void btran_invert_records_from(OneBased<double> x, int32_t bottom_boundary) {
  btran_column_etas(x, bottom_boundary, eta_file.eta_capacity);
}

void ftran_product_form_etas(OneBased<double> x) {
  if (eta_file.product_form_count == 0) return;
  ftran_column_etas(x, invert_records_bottom(), eta_file.eta_capacity - eta_file.invert_part_size);
}

void btran_product_form_etas(OneBased<double> x) {
  if (eta_file.product_form_count == 0) return;
  btran_column_etas(x, eta_file.eta_capacity - eta_file.invert_part_size, invert_records_bottom());
}

void btran_u_file(OneBased<double> x) {
  if (eta_file.u_column_count > 0) btran_u_file_from(x, kUSentinelRecord + slot_low_word(kUSentinelRecord));
}

void btran_u_file_from(OneBased<double> x, int32_t first_record) {
  OneBased<int32_t> labels = u_row();
  OneBased<double> values = eta_value();
  for (int32_t a = first_record;; a += slot_low_word(a)) {
    const int32_t count = slot_low_word(a - 1);
    double sum = 0.0;
#pragma GCC unroll 4
    for (int32_t s = a + 1; s <= a + count; ++s) sum += values[s] * x[labels[s]];
    x[labels[a]] -= sum;
    if (a == eta_file.u_last_record) return;
  }
}

// ---------------------------------------------------------------------------
// The four passes. Each leaves the work vector dense: its nonzero list, if
// any, no longer describes it.

void ftran_invert_part() {
  OneBased<double> x = work_vector();
  ftran_invert_records_from(x, eta_file.eta_capacity);
  ftran_row_etas(x);
  factor.work_vector_state = WV_CLEAR_ALL;
}

void ftran_update_part(OneBased<double> vector) {
  OneBased<int32_t> labels = u_row();
  OneBased<double> values = eta_value();
  int32_t a = eta_file.u_last_record;
  for (int32_t k = 0; k < eta_file.u_column_count; ++k) {
    const int32_t count = slot_low_word(a - 1);
    const double xh = vector[labels[a]];
    if (xh != 0.0) {
#pragma GCC unroll 4
      for (int32_t s = a + 1; s <= a + count; ++s) vector[labels[s]] -= xh * values[s];
    }
    a -= slot_high_word(a - 1);
  }
  ftran_product_form_etas(vector);
  if (vector.data() == work_vector().data()) factor.work_vector_state = WV_CLEAR_ALL;
}

void btran_update_part() {
  OneBased<double> x = work_vector();
  btran_product_form_etas(x);
  btran_u_file(x);
  factor.work_vector_state = WV_CLEAR_ALL;
}

void btran_invert_part() {
  OneBased<double> x = work_vector();
  btran_row_etas_from(x, eta_file.eta_capacity - eta_file.invert_part_size, 0.0);
  btran_invert_records_from(x, invert_records_bottom());
  factor.work_vector_state = WV_CLEAR_ALL;
}

// ---------------------------------------------------------------------------
// Product-form configuration: the passes above already apply the update
// etas where they belong, so these are the full solves under other names.

void eta_backward_pass() {
  ftran_invert_part();
  ftran_update_part(work_vector());
}

void btran_product_form() {
  btran_update_part();
  btran_invert_part();
}

void basis_solve_work_vector() {
  ftran_invert_part();
  ftran_update_part(work_vector());
}

void basis_btran_work_vector() {
  btran_update_part();
  btran_invert_part();
}

// ---------------------------------------------------------------------------
// Work-vector services.

namespace {

// The sift_blocks_* functions take blocks of eight from row 1 on, while
// whole: a block whose bits are all clear is passed over; in any other,
// an entry stays when the high word of its magnitude is above `below` (the
// least kept word less one, at least 0, so a zero high word never stays)
// and otherwise leaves as +0, and the kept rows are listed rising. They
// return the first row past the blocks.
constexpr int32_t kSiftBlock = 8;

// One row of the sift, without branches: whether an entry stays is as good
// as random. A zero high word is a zero or a denormal; both leave as exact
// zeros so that the list holds every nonzero.
inline void sift_row(OneBased<double> x, OneBased<int32_t> list, int32_t& count, int32_t i, uint32_t limit) {
  const uint32_t high = magnitude_high_word(x[i]);
  const bool keep = high != 0 && high >= limit;
  x[i] = keep ? x[i] : 0.0;
  list[count + 1] = i;
  count += keep ? 1 : 0;
}

#if defined(__SSE2__)
// Two entries to a register: a block's zero test and, for a block with a
// nonzero, its keep test and clearing take a few instructions each, and
// only the kept entries cost one more to list. A high word is at most
// 0x7fffffff, so the signed compare with one below the least kept word
// (at least 1: a zero high word never stays) is the keep test.
int32_t sift_blocks_narrow(OneBased<double> x, OneBased<int32_t> list, int32_t& count, int32_t dimension,
                           uint32_t below) {
  const __m128i magnitude = _mm_set1_epi64x(0x7fffffff);
  const __m128i least = _mm_set1_epi32(static_cast<int32_t>(below));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 1;
  for (; i + kSiftBlock - 1 <= dimension; i += kSiftBlock) {
    double* block = &x[i];
    __m128i v[4];
    for (int32_t k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * k));
    const __m128i any = _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xffff) continue;
    uint32_t kept = 0;
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i high = _mm_and_si128(_mm_srli_epi64(v[k], 32), magnitude);
      // The test lands in each entry's low half; copied to its high half it
      // masks the whole entry.
      const __m128i stays = _mm_shuffle_epi32(_mm_cmpgt_epi32(high, least), _MM_SHUFFLE(2, 2, 0, 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 2 * k), _mm_and_si128(v[k], stays));
      kept |= static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(stays))) << (2 * k);
    }
    for (; kept != 0; kept &= kept - 1) list[++count] = i + std::countr_zero(kept);
  }
  return i;
}
#else
int32_t sift_blocks_narrow(OneBased<double> x, OneBased<int32_t> list, int32_t& count, int32_t dimension,
                           uint32_t below) {
  int32_t i = 1;
  for (; i + kSiftBlock - 1 <= dimension; i += kSiftBlock) {
    uint64_t bits = 0;
    for (int32_t k = 0; k < kSiftBlock; ++k) bits |= std::bit_cast<uint64_t>(x[i + k]);
    if (bits == 0) continue;
    for (int32_t k = 0; k < kSiftBlock; ++k) sift_row(x, list, count, i + k, below + 1);
  }
  return i;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// For each pattern of kept entries in a block, their offsets in the block
// rising (the rest of the eight never counted).
struct KeptOffsets {
  alignas(32) int32_t at[256][kSiftBlock];
};
constexpr KeptOffsets make_kept_offsets() {
  KeptOffsets t{};
  for (int32_t m = 0; m < 256; ++m) {
    int32_t n = 0;
    for (int32_t k = 0; k < kSiftBlock; ++k)
      if ((m >> k) & 1) t.at[m][n++] = k;
  }
  return t;
}
constexpr KeptOffsets kKeptOffsets = make_kept_offsets();

// Four entries to a register, the 64-bit compare taking the high word in
// place, and a block's kept rows listed by one store of the eight offsets
// its pattern gives (the list has room: at most the rows before the block
// are listed, so the store ends within the block's rows) and a count of
// its bits, instead of a step per kept row whose number follows no pattern.
__attribute__((target("avx2,popcnt"))) int32_t sift_blocks_avx2(OneBased<double> x, OneBased<int32_t> list,
                                                                 int32_t& count, int32_t dimension, uint32_t below) {
  const __m256i magnitude = _mm256_set1_epi64x(0x7fffffff);
  const __m256i least = _mm256_set1_epi64x(static_cast<int64_t>(below));
  int32_t listed = count;
  int32_t i = 1;
  for (; i + kSiftBlock - 1 <= dimension; i += kSiftBlock) {
    double* block = &x[i];
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 4));
    const __m256i any = _mm256_or_si256(v0, v1);
    if (_mm256_testz_si256(any, any) != 0) continue;
    const __m256i stays0 = _mm256_cmpgt_epi64(_mm256_and_si256(_mm256_srli_epi64(v0, 32), magnitude), least);
    const __m256i stays1 = _mm256_cmpgt_epi64(_mm256_and_si256(_mm256_srli_epi64(v1, 32), magnitude), least);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block), _mm256_and_si256(v0, stays0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 4), _mm256_and_si256(v1, stays1));
    const uint32_t kept = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(stays0))) |
                          static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(stays1))) << 4;
    const __m256i offsets = _mm256_load_si256(reinterpret_cast<const __m256i*>(kKeptOffsets.at[kept]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(&list[listed + 1]), _mm256_add_epi32(offsets, _mm256_set1_epi32(i)));
    listed += std::popcount(kept);
  }
  count = listed;
  return i;
}

int32_t widest_sift_lanes() {
  static const int32_t lanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? 4 : 2;
  return lanes;
}
#endif

}  // namespace

void sparsify_work_vector_at(double tolerance, int32_t lanes) {
  OneBased<double> x = work_vector();
  OneBased<int32_t> list = work_list();
  const uint32_t limit = magnitude_high_word(tolerance);
  const int32_t dimension = factor.factor_dimension;
  int32_t count = 0;
  // Even a dense fall-back leaves most entries exact zeros: a block of
  // eight whose bits are all clear needs neither a store nor a list entry.
  const uint32_t below = std::max<uint32_t>(limit, 1) - 1;
  int32_t i;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (std::min(lanes, widest_sift_lanes()) >= 4)
    i = sift_blocks_avx2(x, list, count, dimension, below);
  else
#endif
    i = sift_blocks_narrow(x, list, count, dimension, below);
  for (; i <= dimension; ++i) sift_row(x, list, count, i, limit);
  factor.work_vector_count = count;
  factor.work_vector_state = WV_LISTED;
}

void sparsify_work_vector(double tolerance) { sparsify_work_vector_at(tolerance, 4); }

void clear_work_vector() {
  OneBased<double> x = work_vector();
  if (!x) return;
  if (factor.work_vector_state == WV_LISTED) {
    OneBased<int32_t> list = work_list();
    for (int32_t k = 1; k <= factor.work_vector_count; ++k) x[list[k]] = 0.0;
  } else if (factor.work_vector_state != WV_ZERO) {
    for (int32_t i = 1; i <= factor.factor_dimension; ++i) x[i] = 0.0;
  }
}

void get_eta_file_usage(int32_t& first, int32_t& second) {
  first = eta_file.u_file_end + eta_file.invert_part_size;
  second = 0;
}

// ---------------------------------------------------------------------------
// The exported solves.

namespace {

// Makes the factor valid and unpermuted; false when the invert failed.
bool factor_ready_for_user_solve() {
  if ((problem_flags & PF_FACTOR_VALID) != 0 && factor.factor_permuted == 0) return true;
  factor.factor_permuted = 0;
  invert_basis(InvertReason::kUserSolve);
  return status_code == STATUS_OK && (problem_flags & PF_FACTOR_VALID) != 0;
}

// Scale of the basic variable at position i for a solution value: 2^(e_j-64)
// for a structural, 2^(64-e_j) for a slack.
double basic_scale(int32_t i) {
  const int32_t j = int_array(ARR_BASIS_HEADER)[i];
  const double f = scale_power(scale_exponent(int_array(ARR_POS_STATUS)[j]));
  return j >= store.first_col ? f : 1.0 / f;
}

double row_scale(int32_t i) { return scale_power(scale_exponent(int_array(ARR_POS_STATUS)[i])); }

enum class SolveKind { kForward, kBackward };

void user_solve(double* vector, int32_t flag, SolveKind kind) {
  begin_body();
  if (!require_problem()) return;
  if (vector == nullptr) {
    report_error(MSG_NULL_ARGUMENT, 1, kind == SolveKind::kForward ? "ftran   " : "btran   ");
    return;
  }
  if (!factor_ready_for_user_solve()) return;
  OneBased<double> x = work_vector();
  clear_work_vector();
  const bool caller_form = flag == 0;
  for (int32_t i = 1; i <= nrow; ++i) {
    double v = vector[i - 1];
    if (caller_form) v *= kind == SolveKind::kForward ? row_scale(i) : basic_scale(i);
    x[i] = v;
  }
  factor.work_vector_state = WV_CLEAR_ALL;
  if (kind == SolveKind::kForward)
    basis_solve_work_vector();
  else
    basis_btran_work_vector();
  sparsify_work_vector(dcv(dc::ZTETA));
  if (caller_form) {
    OneBased<int32_t> list = work_list();
    for (int32_t k = 1; k <= factor.work_vector_count; ++k) {
      const int32_t i = list[k];
      x[i] *= kind == SolveKind::kForward ? basic_scale(i) : row_scale(i);
    }
  }
  for (int32_t i = 1; i <= nrow; ++i) vector[i - 1] = x[i];
  clear_work_vector();
  factor.work_vector_state = WV_ZERO;
}

}  // namespace

void ftran_user_vector(double* vector, int32_t flag) { user_solve(vector, flag, SolveKind::kForward); }

void btran_user_vector(double* vector, int32_t flag) { user_solve(vector, flag, SolveKind::kBackward); }

void btran_unit_row(int32_t r, double value) {
  clear_work_vector();
  work_vector()[r] = value;
  work_list()[1] = r;
  factor.work_vector_count = 1;
  factor.work_vector_state = WV_LISTED;
  if (icv(ic::IFFTUP) == 0) {
    basis_btran_work_vector();
  } else {
    sparse_solve_heap_ordered();
    if (factor.work_vector_state == WV_CLEAR_ALL)
      btran_invert_part();
    else
      sparse_triangular_solve_heap();
  }
  if (factor.work_vector_state == WV_CLEAR_ALL) sparsify_work_vector(dcv(dc::ZTETA));
}

void set_basic_costs() {
  OneBased<double> w = work_vector();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> marks = int_array(ARR_ROW_TYPE);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const bool use_costs = ninf == 0 || bigm_mode == 1;
  const bool quadratic = nqelem > 0 && ninf == 0;
  const double bigm = dcv(dc::BIGM);
  const double s = sense_factor;
  const int32_t dimension = factor.factor_dimension;
  for (int32_t i = 1; i <= dimension; ++i) {
    const int32_t b = header[i];
    double v = use_costs ? -s * cost[b] : 0.0;
    if ((marks[i] & RF_INFEAS_BELOW) != 0)
      v += bigm;
    else if ((marks[i] & RF_INFEAS_ABOVE) != 0)
      v -= bigm;
    if (quadratic && (static_cast<uint32_t>(status[b]) & PS_QUADRATIC) != 0) v -= s * quadratic_gradient(b);
    w[i] = v;
  }
  for (int32_t i = dimension + 1; i <= nrow; ++i) w[i] = 0.0;
  factor.work_vector_state = WV_CLEAR_ALL;
}

void btran_dense() { btran_product_form(); }

}  // namespace kl
