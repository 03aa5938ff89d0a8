// The hypersparse solves give the dense passes' results (up to the dropped
// tiny values), with an exact nonzero list, on random sparse bases with
// update etas of either form; past their heap limits they fall back to a
// dense sweep and say so. On a real basis after updates, listed and dense
// solves taken in turn both solve the basis.
#include "factor/hypersparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "factor/factor_check.h"
#include "factor/invert.h"
#include "factor/solves.h"
#include "factor_fixture.h"
#include "problem/store.h"
#include "simplex/kernel.h"
#include "support/data_dir.h"
#include "support/temp_dir.h"

namespace {

using namespace kl;
using kltest::build_problem;
using kltest::choose_basis;

class Hypersparse : public kltest::FactorTest {};

// Appends a row eta (pivot row r, multiplier m, entries) below the invert
// part and links it into the chains of arrays 47 and 51, as the basis
// update does.
void append_row_eta(int32_t r, double m, const std::vector<std::pair<int32_t, double>>& entries) {
  const int32_t c = static_cast<int32_t>(entries.size());
  const int32_t t = eta_file.eta_capacity - eta_file.invert_part_size;
  OneBased<int32_t> rows = eta_row();
  OneBased<int32_t> links = u_row();
  OneBased<int32_t> owner = eta_next();
  OneBased<double> values = eta_value();
  OneBased<int32_t> heads47 = int_array(ARR_ROW_ETA_HEADS);
  OneBased<int32_t> heads51 = int_array(ARR_ROW_ETA_CHAINS);
  set_slot_low_word(t, c);
  rows[t] = r;
  auto link_at_end = [&](int32_t row, int32_t slot) {
    links[slot] = 0;
    if (heads51[row] == 0) {
      heads51[row] = slot;
      return;
    }
    int32_t s = heads51[row];
    while (links[s] != 0) s = links[s];
    links[s] = slot;
  };
  for (int32_t k = 0; k < c; ++k) {
    const int32_t slot = t - 1 - k;
    rows[slot] = entries[k].first;
    values[slot] = entries[k].second;
    owner[slot] = r;
    link_at_end(entries[k].first, slot);
  }
  const int32_t pivot = t - 1 - c;
  rows[pivot] = r;
  values[pivot] = m;
  owner[pivot] = 0;
  link_at_end(r, pivot);
  const int32_t bottom = t - 2 - c;
  set_slot_high_word(bottom, c);
  links[bottom] = heads47[r];
  heads47[r] = bottom;
  eta_file.invert_part_size += c + 2;
  ++eta_file.row_eta_count;
}

// Appends a product-form eta (pivot row r with 1 / alpha_r, entries alpha_i)
// below the invert part, as the product-form update writes it.
void append_product_form_eta(int32_t r, double alpha_r, const std::vector<std::pair<int32_t, double>>& entries) {
  const int32_t c = static_cast<int32_t>(entries.size());
  const int32_t t = eta_file.eta_capacity - eta_file.invert_part_size;
  set_slot_low_word(t, c);
  eta_row()[t - 1] = r;
  eta_value()[t - 1] = 1.0 / alpha_r;
  for (int32_t k = 0; k < c; ++k) {
    eta_row()[t - 2 - k] = entries[k].first;
    eta_value()[t - 2 - k] = entries[k].second;
  }
  set_slot_high_word(t - 2 - c, c);
  eta_file.invert_part_size += c + 2;
  ++eta_file.row_eta_count;
  ++eta_file.product_form_count;
}

// Random etas of either form: pivot row r, up to three other entries.
void add_random_etas(int count, bool product_form, std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> row(1, nrow);
  std::uniform_real_distribution<double> value(-0.5, 0.5);
  std::uniform_int_distribution<int> size(0, 3);
  for (int e = 0; e < count; ++e) {
    const int32_t r = row(rng);
    std::vector<std::pair<int32_t, double>> entries;
    const int n = size(rng);
    for (int k = 0; k < n; ++k) {
      const int32_t i = row(rng);
      bool used = i == r;
      for (const auto& p : entries) used |= p.first == i;
      if (!used) entries.push_back({i, value(rng)});
    }
    if (product_form)
      append_product_form_eta(r, 1.0 + value(rng), entries);
    else
      append_row_eta(r, 1.0 + value(rng), entries);
  }
}

std::vector<double> sparse_vector(int32_t n, int nonzeros, std::mt19937& rng) {
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  std::uniform_int_distribution<int32_t> row(0, n - 1);
  std::uniform_real_distribution<double> value(0.5, 2.0);
  for (int k = 0; k < nonzeros; ++k) v[row(rng)] = value(rng);
  return v;
}

// Every listed row is nonzero and every value of at least ZTETA is listed.
void expect_exact_list(const char* label) {
  const double drop = dcv(dc::ZTETA);
  std::vector<char> listed(static_cast<size_t>(nrow) + 1, 0);
  for (int32_t k = 1; k <= factor.work_vector_count; ++k) {
    const int32_t i = work_list()[k];
    EXPECT_FALSE(listed[i]) << label << " row " << i << " listed twice";
    listed[i] = 1;
  }
  for (int32_t i = 1; i <= nrow; ++i)
    EXPECT_EQ(listed[i] != 0, std::fabs(work_vector()[i]) >= drop) << label << " row " << i;
}

void finish_state(const char* label, int64_t& fallbacks_seen) {
  if (factor.work_vector_state == WV_CLEAR_ALL) {
    ++fallbacks_seen;
    sparsify_work_vector(dcv(dc::ZTETA));
  }
  expect_exact_list(label);
}

// Both orders of summation agree to rounding relative to the result's size.
double tolerance(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return 1e-13 * (1.0 + m);
}

struct Totals {
  int64_t fallbacks = 0;
  int64_t solves = 0;
};

void compare_on_random_vectors(std::mt19937& rng, Totals& totals) {
  const int densities[] = {1, 2, 3, 6, 12, 40};
  for (int nonzeros : densities) {
    const std::vector<double> b = sparse_vector(nrow, nonzeros, rng);
    factor.factor_dimension = nrow;

    kltest::load_work_vector(b);
    ftran_invert_part();
    ftran_update_part(work_vector());
    sparsify_work_vector(dcv(dc::ZTETA));
    const std::vector<double> dense_ftran = kltest::read_work_vector();

    kltest::load_work_vector(b);
    solve_with_factor_forward(work_vector(), work_list(), factor.work_vector_count);
    finish_state("forward", totals.fallbacks);
    solve_with_factor_backward(work_vector(), work_list(), factor.work_vector_count);
    finish_state("backward", totals.fallbacks);
    EXPECT_LT(kltest::max_difference(kltest::read_work_vector(), dense_ftran), tolerance(dense_ftran)) << nonzeros;

    kltest::load_work_vector(b);
    btran_update_part();
    btran_invert_part();
    sparsify_work_vector(dcv(dc::ZTETA));
    const std::vector<double> dense_btran = kltest::read_work_vector();

    kltest::load_work_vector(b);
    sparse_solve_heap_ordered();
    finish_state("U btran", totals.fallbacks);
    sparse_triangular_solve_heap();
    finish_state("invert btran", totals.fallbacks);
    EXPECT_LT(kltest::max_difference(kltest::read_work_vector(), dense_btran), tolerance(dense_btran)) << nonzeros;
    totals.solves += 4;
  }
}

TEST_F(Hypersparse, ResultsEqualTheDensePassesOnRandomBases) {
  std::mt19937 rng(424242);
  Totals totals;
  const int64_t before = hypersparse_stats.fallbacks;
  // The largest basis has a U FTRAN heap limit of at least 64, from which
  // that solve keeps its queue as bits instead of a heap.
  for (int32_t rows : {8, 50, 300, 1200, 4000}) {
    build_problem(rows, kltest::random_columns(rows, rows, 3, rng));
    choose_basis(kltest::random_basis(rows, rows, rows * 3 / 4, rng));
    invert_basis();
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
    if (rows == 4000) {
      EXPECT_GE(u_ftran_heap_limit(), 64);
    }
    for (int round = 0; round < 3; ++round) compare_on_random_vectors(rng, totals);
  }
  // Both the heap path and the dense fall-back were exercised.
  EXPECT_GT(totals.fallbacks, 0);
  EXPECT_LT(totals.fallbacks, totals.solves);
  EXPECT_EQ(hypersparse_stats.fallbacks - before, totals.fallbacks);
}

// Row etas belong to the invert part, product-form etas follow U: the
// hypersparse solves find either where the dense passes put them.
TEST_F(Hypersparse, UpdateEtasOfEitherFormAreFollowed) {
  for (const bool product_form : {false, true}) {
    SCOPED_TRACE(product_form ? "product form" : "row etas");
    std::mt19937 rng(99);
    Totals totals;
    for (int32_t rows : {20, 400}) {
      build_problem(rows, kltest::random_columns(rows, rows, 3, rng));
      choose_basis(kltest::random_basis(rows, rows, rows / 2, rng));
      invert_basis();
      ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
      add_random_etas(rows / 4, product_form, rng);
      for (int round = 0; round < 3; ++round) compare_on_random_vectors(rng, totals);
    }
    EXPECT_GT(totals.fallbacks, 0);
  }
}

// A forward solve that goes dense and is asked for its list in row order
// leaves to the bit the vector and list that its dense end followed by
// sparsify_work_vector(ZTETA) leaves, after a fall-back in the L etas (at
// once or midway) and at the start of the row etas alike; without a
// fall-back it is the plain solve.
TEST_F(Hypersparse, ForwardSolveInRowOrderEqualsTheDenseEndAndSift) {
  std::mt19937 rng(4711);
  int row_ordered = 0;
  // The vector and list after the solve, sifted where it left no valid list.
  const auto solve = [&](const std::vector<double>& b, DenseEnd end, std::vector<int32_t>& list) {
    kltest::load_work_vector(b);
    const int64_t before = hypersparse_stats.fallbacks;
    solve_with_factor_forward(work_vector(), work_list(), factor.work_vector_count, end);
    if (factor.work_vector_state == WV_CLEAR_ALL)
      sparsify_work_vector(dcv(dc::ZTETA));
    else if (hypersparse_stats.fallbacks > before)
      ++row_ordered;
    EXPECT_EQ(factor.work_vector_state, WV_LISTED);
    list.assign(work_list().data(), work_list().data() + factor.work_vector_count);
    return kltest::read_work_vector();
  };
  for (const bool row_etas : {false, true}) {
    for (int32_t rows : {50, 400, 1200}) {
      build_problem(rows, kltest::random_columns(rows, rows, 3, rng));
      choose_basis(kltest::random_basis(rows, rows, rows * 3 / 4, rng));
      invert_basis();
      ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
      if (row_etas) add_random_etas(rows / 4, false, rng);
      factor.factor_dimension = nrow;
      for (int nonzeros : {1, 3, 12, 40, 120}) {
        SCOPED_TRACE(::testing::Message() << rows << " rows, " << nonzeros << " nonzeros");
        const std::vector<double> b = sparse_vector(nrow, nonzeros, rng);
        std::vector<int32_t> expected_list, list;
        const std::vector<double> expected = solve(b, DenseEnd::kListInvalid, expected_list);
        const std::vector<double> solved = solve(b, DenseEnd::kListInRowOrder, list);
        EXPECT_EQ(list, expected_list);
        EXPECT_EQ(std::memcmp(solved.data(), expected.data(), solved.size() * sizeof(double)), 0);
      }
    }
  }
  EXPECT_GT(row_ordered, 0);
}

// The column of position j, dense by row.
std::vector<double> column_of(int32_t j) {
  std::vector<double> a(static_cast<size_t>(nrow), 0.0);
  if (j < store.first_col) {
    a[j - 1] = 1.0;
    return a;
  }
  OneBased<int32_t> start = int_array(ARR_COL_START);
  for (int32_t e = start[j]; e < start[j + 1]; ++e)
    a[int_array(ARR_ELEM_ROW)[e] - 1] += real_array(ARR_ELEM_VALUE)[e];
  return a;
}

// The work vector := e_r as the engines start a row of the inverse: the
// vector cleared as its state allows, then one listed entry.
void start_unit_row(int32_t r) {
  clear_work_vector();
  work_vector()[r] = 1.0;
  work_list()[1] = r;
  factor.work_vector_count = 1;
  factor.work_vector_state = WV_LISTED;
}

void finish_listed_solve() {
  if (factor.work_vector_state == WV_CLEAR_ALL || factor.work_vector_count < 0) sparsify_work_vector(dcv(dc::ZTETA));
}

// A real basis after a few updates of either form: every column and every
// row of the inverse, solved densely and through the lists in turn, solves
// the basis. A dense pass leaves the vector dense, so the unpack or unit
// vector that follows it starts clean rather than on the pass's leftovers.
TEST_F(Hypersparse, ListedAndDenseSolvesOfARealBasisAfterUpdates) {
  KLTEST_REQUIRE_DATA(file, "netlib/afiro.mps");
  kltest::TempDir dir;
  for (const int32_t ifftup : {1, 0}) {
    SCOPED_TRACE("IFFTUP " + std::to_string(ifftup));
    ASSERT_EQ(KLINPUT(file.c_str()), 0);
    ASSERT_EQ(KLSETPROB(dir.file("afiro").c_str()), 0);
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_IFFTUP, ifftup);
    KLSETICV(KLIC_ITRLIM, 8);
    ASSERT_EQ(KLMINIM("p"), 0);
    // Stopped by the iteration limit with the updates still in the file.
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
    ASSERT_EQ(factor.factor_permuted, 0);
    ASSERT_GE(eta_file.row_eta_count, 3);
    EXPECT_EQ(eta_file.product_form_count, ifftup == 0 ? eta_file.row_eta_count : 0);
    const double tolerance = 1e-10;
    for (int32_t j = 1; j <= nseq; ++j) {
      SCOPED_TRACE("column " + std::to_string(j));
      const std::vector<double> a = column_of(j);
      unpack_column(j);
      ftran_invert_part();
      ftran_update_part(work_vector());
      EXPECT_EQ(factor.work_vector_state, WV_CLEAR_ALL);
      const std::vector<double> dense = kltest::read_work_vector();
      EXPECT_LT(ftran_residual(a, dense), tolerance);
      unpack_column(j);
      solve_with_factor_forward(work_vector(), work_list(), factor.work_vector_count);
      finish_listed_solve();
      solve_with_factor_backward(work_vector(), work_list(), factor.work_vector_count);
      finish_listed_solve();
      expect_exact_list("column");
      const std::vector<double> listed = kltest::read_work_vector();
      EXPECT_LT(ftran_residual(a, listed), tolerance);
      EXPECT_LT(kltest::max_difference(listed, dense), tolerance);
    }
    for (int32_t r = 1; r <= nrow; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      std::vector<double> e(static_cast<size_t>(nrow), 0.0);
      e[r - 1] = 1.0;
      start_unit_row(r);
      btran_update_part();
      btran_invert_part();
      EXPECT_EQ(factor.work_vector_state, WV_CLEAR_ALL);
      const std::vector<double> dense = kltest::read_work_vector();
      EXPECT_LT(btran_residual(e, dense), tolerance);
      start_unit_row(r);
      sparse_solve_heap_ordered();
      finish_listed_solve();
      sparse_triangular_solve_heap();
      finish_listed_solve();
      expect_exact_list("row");
      EXPECT_LT(btran_residual(e, kltest::read_work_vector()), tolerance);
    }
  }
}

TEST_F(Hypersparse, SlackBasisReturnsItsInputWithACleanList) {
  build_problem(6, {{{1, 1.0}}});
  invert_basis();
  std::vector<double> b(6, 0.0);
  b[2] = 3.0;
  b[4] = 1e-15;  // below ZTETA: dropped from the list and zeroed
  kltest::load_work_vector(b);
  sparse_solve_heap_ordered();
  sparse_triangular_solve_heap();
  EXPECT_EQ(factor.work_vector_state, WV_LISTED);
  ASSERT_EQ(factor.work_vector_count, 1);
  EXPECT_EQ(work_list()[1], 3);
  EXPECT_EQ(work_vector()[3], 3.0);
  EXPECT_EQ(work_vector()[5], 0.0);
  kltest::load_work_vector(b);
  solve_with_factor_forward(work_vector(), work_list(), factor.work_vector_count);
  solve_with_factor_backward(work_vector(), work_list(), factor.work_vector_count);
  ASSERT_EQ(factor.work_vector_count, 1);
  EXPECT_EQ(work_list()[1], 3);
}

TEST_F(Hypersparse, TooManyStartRowsFallBackAtOnce) {
  std::mt19937 rng(5);
  build_problem(100, kltest::random_columns(100, 100, 2, rng));
  std::vector<int32_t> basic;
  for (int32_t j = 0; j < 100; ++j) basic.push_back(kltest::column_position(j));
  choose_basis(basic);
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  ASSERT_GT(eta_file.u_column_count, 0);
  std::vector<double> b(100, 1.0);
  kltest::load_work_vector(b);
  sparse_solve_heap_ordered();
  EXPECT_EQ(factor.work_vector_state, WV_CLEAR_ALL);
  EXPECT_EQ(factor.work_vector_count, -1);
  sparsify_work_vector(dcv(dc::ZTETA));
  sparse_triangular_solve_heap();
  if (factor.work_vector_state == WV_CLEAR_ALL) sparsify_work_vector(dcv(dc::ZTETA));
  EXPECT_LT(btran_residual(b, kltest::read_work_vector()), 1e-10);
}

// The rows with U entries, by the lowest slot of their entries (their own
// record skipped), highest first.
std::vector<int32_t> rows_by_lowest_u_entry() {
  std::vector<std::pair<int32_t, int32_t>> by_slot;
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t head = int_array(ARR_U_CHAINS)[i];
    const int32_t first = head >= 0 ? head : eta_row()[-head];
    if (first > 0) by_slot.push_back({first, i});
  }
  std::sort(by_slot.rbegin(), by_slot.rend());
  std::vector<int32_t> rows;
  for (const auto& entry : by_slot) rows.push_back(entry.second);
  return rows;
}

// afiro stopped by the iteration limit after a few primal iterations, with
// their row etas still in the factor and U records moved by the updates.
void stop_afiro_with_row_etas(const std::string& file, kltest::TempDir& dir) {
  ASSERT_EQ(KLINPUT(file.c_str()), 0);
  ASSERT_EQ(KLSETPROB(dir.file("afiro").c_str()), 0);
  KLSETICV(KLIC_IFPRES, 0);
  KLSETICV(KLIC_IFFTUP, 1);
  KLSETICV(KLIC_ITRLIM, 8);
  ASSERT_EQ(KLMINIM("p"), 0);
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  ASSERT_GE(eta_file.row_eta_count, 3);
}

// A U BTRAN whose listed rows overflow its heap at once goes dense from the
// record of their lowest entry slot: the records below gather only zeros, so
// the result is the full dense pass's to the bit, on random bases and on a
// real one whose U the updates have changed (zeroed entries, records moved
// to the end). Rows whose entries lie high leave most records out; random
// rows with entries may start near the first record.
TEST_F(Hypersparse, DenseUBtranFromTheListedRowsEqualsTheFullPass) {
  std::mt19937 rng(31);
  const auto compare = [&](const std::vector<int32_t>& rows, const char* label) {
    std::vector<double> b(static_cast<size_t>(nrow), 0.0);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int32_t i : rows) b[i - 1] = value(rng);
    kltest::load_work_vector(b);
    ASSERT_GT(factor.work_vector_count, u_btran_heap_limit()) << label;
    btran_u_file(work_vector());
    const std::vector<double> full = kltest::read_work_vector();
    kltest::load_work_vector(b);
    sparse_solve_heap_ordered();
    EXPECT_EQ(factor.work_vector_state, WV_CLEAR_ALL) << label;
    const std::vector<double> from = kltest::read_work_vector();
    for (size_t i = 0; i < full.size(); ++i)
      EXPECT_EQ(std::memcmp(&full[i], &from[i], sizeof(double)), 0) << label << " row " << i + 1;
    sparsify_work_vector(dcv(dc::ZTETA));
  };
  const auto compare_both = [&]() {
    const size_t count = static_cast<size_t>(u_btran_heap_limit()) + 3;
    std::vector<int32_t> rows = rows_by_lowest_u_entry();
    ASSERT_GE(rows.size(), count);
    compare(std::vector<int32_t>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count)), "high entries");
    std::shuffle(rows.begin(), rows.end(), rng);
    compare(std::vector<int32_t>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count)), "random rows");
  };
  for (int32_t rows : {50, 300}) {
    build_problem(rows, kltest::random_columns(rows, rows, 3, rng));
    choose_basis(kltest::random_basis(rows, rows, rows * 3 / 4, rng));
    invert_basis();
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
    ASSERT_GT(eta_file.u_column_count, u_btran_heap_limit() + 3);
    compare_both();
  }
  KLTEST_REQUIRE_DATA(file, "netlib/afiro.mps");
  kltest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(stop_afiro_with_row_etas(file, dir));
  compare_both();
}

// The listed U BTRAN as its queue must take it: the U records by rising
// position, in each the entries of listed rows by rising slot, each taken
// into the head (x_h -= x_i e_i), which is listed at its first one and, once
// its record is done, zeroed when below 0.1 ZTETA; then the listed values
// below ZTETA dropped from the list. `list` holds the start rows on entry.
std::vector<double> u_btran_by_rising_slots(std::vector<double> x, std::vector<int32_t>& list) {
  const double drop = dcv(dc::ZTETA);
  OneBased<int32_t> labels = u_row();
  OneBased<double> values = eta_value();
  std::vector<char> listed(static_cast<size_t>(nrow) + 1, 0);
  for (int32_t i : list) listed[static_cast<size_t>(i)] = 1;
  for (int32_t a = kUSentinelRecord; a != eta_file.u_last_record;) {
    a += slot_low_word(a);
    const int32_t h = labels[a];
    double& head = x[static_cast<size_t>(h - 1)];
    bool taken = false;
    for (int32_t s = a + 1; s <= a + slot_low_word(a - 1); ++s) {
      const int32_t i = labels[s];
      if (values[s] == 0.0 || !listed[static_cast<size_t>(i)]) continue;
      head -= x[static_cast<size_t>(i - 1)] * values[s];
      taken = true;
      if (!listed[static_cast<size_t>(h)]) {
        listed[static_cast<size_t>(h)] = 1;
        list.push_back(h);
      }
    }
    if (taken && std::fabs(head) < 0.1 * drop) head = 0.0;
  }
  std::vector<int32_t> kept;
  for (int32_t i : list) {
    double& v = x[static_cast<size_t>(i - 1)];
    if (std::fabs(v) < drop) {
      v = 0.0;
      continue;
    }
    kept.push_back(i);
  }
  list = kept;
  return x;
}

// The listed U BTRAN takes the records' entries in the order above, to the
// bit and with the same list, whether its queue is a heap (a small factor)
// or bits under summary words (15000 rows and more); the rows of a start
// vector lie anywhere, so the pops run up through words and summaries that
// earlier solves left behind.
TEST_F(Hypersparse, ListedUBtranTakesTheEntriesByRisingSlotsWithEitherQueue) {
  std::mt19937 rng(77);
  for (int32_t rows : {3000, 16000}) {
    SCOPED_TRACE("rows " + std::to_string(rows));
    build_problem(rows, kltest::random_columns(rows, rows, 4, rng));
    choose_basis(kltest::random_basis(rows, rows, rows * 3 / 4, rng));
    invert_basis();
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
    factor.factor_dimension = nrow;
    if (rows == 16000) {
      EXPECT_GE(u_btran_heap_limit(), 20);  // the queue kept as bits
    }
    int32_t listed_solves = 0;
    std::uniform_int_distribution<int32_t> row(1, nrow);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<double> b(static_cast<size_t>(nrow), 0.0);
      const int nonzeros = 1 + trial % 6;
      for (int k = 0; k < nonzeros; ++k) b[static_cast<size_t>(row(rng) - 1)] = value(rng);
      kltest::load_work_vector(b);
      std::vector<int32_t> list(&work_list()[1], &work_list()[1] + factor.work_vector_count);
      const std::vector<double> expected = u_btran_by_rising_slots(b, list);
      sparse_solve_heap_ordered();
      if (factor.work_vector_state != WV_LISTED) {
        finish_listed_solve();
        continue;
      }
      ++listed_solves;
      const std::vector<double> solved = kltest::read_work_vector();
      for (size_t i = 0; i < solved.size(); ++i)
        ASSERT_EQ(std::memcmp(&expected[i], &solved[i], sizeof(double)), 0) << "trial " << trial << " row " << i + 1;
      ASSERT_EQ(factor.work_vector_count, static_cast<int32_t>(list.size())) << "trial " << trial;
      for (int32_t k = 1; k <= factor.work_vector_count; ++k)
        ASSERT_EQ(work_list()[k], list[static_cast<size_t>(k - 1)]) << "trial " << trial << " entry " << k;
    }
    EXPECT_GT(listed_solves, 30);
  }
}

// The U FTRAN's dense fall-back equals to the bit the walk of the whole U
// chain by its links (heads below ZTETA zeroed, their records skipped), both
// when the listed rows overflow the heap at once and when the fill does so
// midway, on random bases and on a real one whose updates moved records to
// the end of the file.
TEST_F(Hypersparse, DenseUFtranFallBackEqualsTheChainWalk) {
  std::mt19937 rng(57);
  int32_t at_once = 0;
  int32_t midway = 0;
  const auto compare = [&](const char* label) {
    std::vector<int32_t> heads;
    for (int32_t i = 1; i <= nrow; ++i)
      if (int_array(ARR_U_CHAINS)[i] < 0) heads.push_back(i);
    ASSERT_GT(heads.size(), static_cast<size_t>(u_ftran_heap_limit()) + 3) << label;
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int32_t listed = 1; listed <= u_ftran_heap_limit() + 3; ++listed) {
      std::shuffle(heads.begin(), heads.end(), rng);
      std::vector<double> b(static_cast<size_t>(nrow), 0.0);
      for (int32_t k = 0; k < listed; ++k) b[heads[k] - 1] = value(rng);
      b[heads[0] - 1] = 1e-14;  // a listed head below ZTETA
      kltest::load_work_vector(b);
      solve_with_factor_backward(work_vector(), work_list(), factor.work_vector_count);
      if (factor.work_vector_state != WV_CLEAR_ALL) {
        finish_listed_solve();
        continue;
      }
      ++(listed > u_ftran_heap_limit() ? at_once : midway);
      const std::vector<double> walked = kltest::u_chain_walk(b);
      const std::vector<double> solved = kltest::read_work_vector();
      for (size_t i = 0; i < walked.size(); ++i)
        EXPECT_EQ(std::memcmp(&walked[i], &solved[i], sizeof(double)), 0) << label << " row " << i + 1;
      sparsify_work_vector(dcv(dc::ZTETA));
    }
  };
  for (int32_t rows : {60, 400, 4000}) {
    build_problem(rows, kltest::random_columns(rows, rows, 4, rng));
    choose_basis(kltest::random_basis(rows, rows, rows * 3 / 4, rng));
    invert_basis();
    ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
    if (rows == 4000) {
      EXPECT_GE(u_ftran_heap_limit(), 64);  // the queue kept as bits
    }
    compare("random");
  }
  KLTEST_REQUIRE_DATA(file, "netlib/afiro.mps");
  kltest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(stop_afiro_with_row_etas(file, dir));
  factor.factor_dimension = nrow;
  compare("afiro after updates");
  EXPECT_GT(at_once, 0);
  EXPECT_GT(midway, 0);
}

// A U FTRAN that falls back leaves its queue full; the listed solve after
// it starts from an empty queue, so it equals the chain walk to the bit
// (values below ZTETA +0) with exactly its nonzeros listed. On a factor
// whose queue is kept as bits, in turn with fall-backs both at once and
// midway.
TEST_F(Hypersparse, ListedUFtranAfterAFallBackEqualsTheChainWalk) {
  std::mt19937 rng(91);
  const int32_t rows = 4000;
  build_problem(rows, kltest::random_columns(rows, rows, 4, rng));
  choose_basis(kltest::random_basis(rows, rows, rows * 3 / 4, rng));
  invert_basis();
  ASSERT_NE(problem_flags & PF_FACTOR_VALID, 0);
  factor.factor_dimension = nrow;
  ASSERT_GE(u_ftran_heap_limit(), 64);  // the queue kept as bits
  const double drop = dcv(dc::ZTETA);
  std::vector<int32_t> heads;
  for (int32_t i = 1; i <= nrow; ++i)
    if (int_array(ARR_U_CHAINS)[i] < 0) heads.push_back(i);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  const auto start = [&](int32_t listed) {
    std::shuffle(heads.begin(), heads.end(), rng);
    std::vector<double> b(static_cast<size_t>(nrow), 0.0);
    for (int32_t k = 0; k < listed; ++k) b[static_cast<size_t>(heads[static_cast<size_t>(k)] - 1)] = value(rng);
    kltest::load_work_vector(b);
    return b;
  };
  int32_t checked = 0;
  int32_t fell_back = 0;
  for (int round = 0; round < 40; ++round) {
    const int32_t fill = round % 2 == 0 ? u_ftran_heap_limit() + 3 : u_ftran_heap_limit();
    start(fill);
    solve_with_factor_backward(work_vector(), work_list(), factor.work_vector_count);
    if (factor.work_vector_state == WV_CLEAR_ALL) ++fell_back;
    finish_listed_solve();
    const std::vector<double> b = start(1 + round % 3);
    solve_with_factor_backward(work_vector(), work_list(), factor.work_vector_count);
    if (factor.work_vector_state != WV_LISTED) {
      finish_listed_solve();
      continue;
    }
    ++checked;
    expect_exact_list("after a fall-back");
    const std::vector<double> walked = kltest::u_chain_walk(b);
    for (size_t i = 0; i < walked.size(); ++i) {
      const double expected = std::fabs(walked[i]) < drop ? 0.0 : walked[i];
      const double solved = work_vector()[static_cast<int32_t>(i) + 1];
      ASSERT_EQ(std::memcmp(&expected, &solved, sizeof(double)), 0) << "round " << round << " row " << i + 1;
    }
  }
  EXPECT_GT(fell_back, 20);
  EXPECT_GT(checked, 20);
}

TEST(HeapLimits, GrowWithTheRowsAndStopAtOneThousand) {
  const int32_t saved = nrow;
  nrow = 10000;
  EXPECT_EQ(u_btran_heap_limit(), 15);
  EXPECT_EQ(invert_ftran_heap_limit(), 15);
  EXPECT_EQ(invert_btran_heap_limit(), 25);
  nrow = 2000000;
  EXPECT_EQ(u_btran_heap_limit(), 1000);
  EXPECT_EQ(invert_btran_heap_limit(), 1000);
  nrow = saved;
}

}  // namespace

// The sift keeps an entry by its magnitude's high word alone: one at least
// the tolerance's keeps its bits, any other (a denormal, a negative zero,
// one just below the tolerance) leaves as +0; the list holds the kept rows
// rising. Checked entry by entry on blocks of every mixture and on the rows
// past the last whole block, for tolerances including zero, with blocks of
// two and of four entries to a register.
TEST_F(Hypersparse, SiftKeepsByHighWordAndListsRising) {
  std::mt19937 rng(1213);
  const double tolerance = dcv(dc::ZTETA);
  const auto high_word = [](double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v) >> 32) & 0x7fffffffu; };
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double drop : {tolerance, 0.0, 1.0}) {
    // Same high word as the tolerance but smaller (kept), the next value
    // below its high word (dropped), denormals, zeros of either sign.
    const double same_word_smaller = std::bit_cast<double>(std::bit_cast<uint64_t>(drop) & ~uint64_t{0xffffffff});
    const double below = std::bit_cast<double>((std::bit_cast<uint64_t>(drop) & ~uint64_t{0xffffffff}) - 1);
    const double values[] = {0.0,  -0.0, 5e-324, -4e-320, drop, -drop, same_word_smaller, below, -below,
                             1.5,  -2e8, 1e-300, infinity, -infinity, 0.0, 0.0, 0.0,
                             std::numeric_limits<double>::quiet_NaN()};
    std::uniform_int_distribution<size_t> pick(0, std::size(values) - 1);
    for (int32_t rows : {7, 8, 29, 64}) {
      build_problem(rows, kltest::random_columns(rows, rows, 2, rng));
      choose_basis(kltest::random_basis(rows, rows, rows / 2, rng));
      invert_basis();
      ASSERT_EQ(factor.factor_dimension, rows);
      for (int round = 0; round < 30; ++round) {
        std::vector<double> v(static_cast<size_t>(rows), 0.0);
        // Some blocks stay all zero, some get one entry, some many.
        const int fill = round % 4 == 0 ? 1 : round % 4 == 1 ? rows / 3 : rows;
        std::uniform_int_distribution<int32_t> row(0, rows - 1);
        for (int k = 0; k < fill; ++k) v[static_cast<size_t>(row(rng))] = values[pick(rng)];
        // Runs of kept values fill whole blocks, now and then with one gap.
        if (round % 5 == 4) {
          for (size_t k = 0; k < v.size(); ++k) v[k] = k % 3 == 0 ? -2e8 : 1.5;
          if (round % 2 == 0) v[static_cast<size_t>(row(rng))] = below;
        }
        for (const int32_t lanes : {2, 4}) {
          kltest::load_work_vector(v);
          factor.work_vector_state = WV_CLEAR_ALL;
          sparsify_work_vector_at(drop, lanes);
          std::vector<int32_t> expected;
          for (int32_t i = 1; i <= rows; ++i) {
            const double in = v[static_cast<size_t>(i - 1)];
            const uint32_t high = high_word(in);
            const bool keep = high != 0 && high >= high_word(drop);
            if (keep) expected.push_back(i);
            const double out = work_vector()[i];
            EXPECT_EQ(std::bit_cast<uint64_t>(out), keep ? std::bit_cast<uint64_t>(in) : uint64_t{0})
                << "row " << i << " lanes " << lanes;
          }
          EXPECT_EQ(factor.work_vector_state, WV_LISTED);
          ASSERT_EQ(factor.work_vector_count, static_cast<int32_t>(expected.size()));
          for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(work_list()[static_cast<int32_t>(k) + 1], expected[k]) << "lanes " << lanes;
        }
      }
    }
  }
}
