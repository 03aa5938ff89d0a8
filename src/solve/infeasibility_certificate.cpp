#include "solve/infeasibility_certificate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "factor/basis.h"
#include "factor/kept_work_vector.h"
#include "factor/simplex_state.h"
#include "factor/solves.h"
#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/state_registry.h"
#include "runtime/wide_sum.h"

namespace kl {

InfeasibilityCertificateStats infeasibility_certificate_stats;

namespace {

// Steps of iterative refinement of a solve with B': the basis behind a
// verdict is often ill-conditioned, and the coefficients of y'A at its
// basic columns must come within the rounding of their targets, which one
// step usually brings; a second makes sure.
constexpr int32_t kRefinementSteps = 2;
// The optimisers price within their tolerances, which leaves multipliers
// of this share of the largest and less where a zero belongs (a phase-1
// reduced cost of 1e-11 on a column without an upper bound, a row price of
// the barrier that has not yet died away). A candidate that leans on an
// infinite limit or bound through them is judged again without them: the
// check is exact on whatever it judges, so the drop risks nothing.
constexpr double kNegligibleMultiplier = 1e-9;

// A candidate that leans on infinite bounds through at most this many
// nonbasic positions is repaired (each costs a refined solve with B);
// beyond it the judges re-solve. Up to this many repairs follow each
// other: a repair moves the other coefficients a little, and a position
// at an infinite bound that it tips over, or a coefficient the solves left
// above the rounding, is repaired by the next.
constexpr size_t kMaxRepairedPositions = 32;
constexpr int32_t kRepairRounds = 4;
// A pivot of the repair below this share of its column's largest entry
// makes the repair too large to be worth judging.
constexpr double kRepairPivotTolerance = 1e-7;

bool infinite(double bound) { return !(std::fabs(bound) < kInfinity); }

// Vectors by row (multipliers, targets, a column's entries, the values of
// a basis solve) hold nrow + 1 entries, entry 0 unused, and are read at a
// position only where that position is a row's slack: 1..nrow. The
// positions from nrow + 1 to first_col - 1 are spare rows (room for the cut
// rows a search adds, rows deleted), no part of the problem: no row, no
// multiplier, and a status word that is no basis's. A read or write at any
// other position, or of a vector of another size, mixes two numberings: it
// is counted in numbering_faults (the tests hold it at 0) and stops a build
// with checks, and reads 0 (writes nothing) rather than memory past the
// vector.
void numbering_fault(const char* what, int32_t p, size_t size) {
  ++infeasibility_certificate_stats.numbering_faults;
#ifndef NDEBUG
  std::fprintf(stderr, "infeasibility certificate: %s at position %d of a vector of %zu by row (%d rows)\n", what, p,
               size, nrow);
  std::abort();
#else
  (void)what;
  (void)p;
  (void)size;
#endif
}

bool row_position(const std::vector<double>& v, int32_t p, const char* what) {
  if (p >= 1 && p <= nrow && v.size() == static_cast<size_t>(nrow) + 1) return true;
  numbering_fault(what, p, v.size());
  return false;
}

double row_entry(const std::vector<double>& v, int32_t p) {
  return row_position(v, p, "a read") ? v[static_cast<size_t>(p)] : 0.0;
}

void add_to_row(std::vector<double>& v, int32_t p, double value) {
  if (row_position(v, p, "a write")) v[static_cast<size_t>(p)] += value;
}

double position_factor(OneBased<int32_t> status, int32_t p) {
  return scale_power(static_cast<uint32_t>(scale_exponent(status[p])));
}

// The rows and columns of the current problem in the caller's units, read
// once for both orientations.
struct CallerProblem {
  std::vector<double> row_factor;  // by row: stored row = caller row x factor
  std::vector<double> row_lower;   // activity limits, -+kInfinity when absent
  std::vector<double> row_upper;
  std::vector<double> row_terms;   // |rhs| + |slack bound|: what each limit sums
  std::vector<double> col_lower;   // by column position less first_col
  std::vector<double> col_upper;
  std::vector<double> col_factor;
};

// How far a value may pass a finite limit (caller's units) and still count
// as within it: ZTOLZE relative to max(1, |limit|), as the check of an
// optimum measures.
double feasibility_slack(double limit) {
  return dcv(dc::ZTOLZE) * std::max(1.0, std::fabs(limit));
}

CallerProblem read_caller_problem() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> rhs = real_array(ARR_RHS);
  CallerProblem c;
  const auto rows = static_cast<size_t>(nrow) + 1;
  c.row_factor.assign(rows, 1.0);
  c.row_lower.assign(rows, -kInfinity);
  c.row_upper.assign(rows, kInfinity);
  c.row_terms.assign(rows, 0.0);
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    const double f = position_factor(status, i);
    c.row_factor[u] = f;
    // The activity is the right-hand side less the slack: the slack's upper
    // bound gives the lower limit, its lower bound the upper one.
    double terms = std::fabs(rhs[i]);
    if (!infinite(upper[i])) {
      c.row_lower[u] = (rhs[i] - upper[i]) / f;
      terms += std::fabs(upper[i]);
    }
    if (!infinite(lower[i])) {
      c.row_upper[u] = (rhs[i] - lower[i]) / f;
      terms = std::max(terms, std::fabs(rhs[i]) + std::fabs(lower[i]));
    }
    c.row_terms[u] = terms / f;
  }
  const auto cols = static_cast<size_t>(std::max(nseq - store.first_col + 1, 0));
  c.col_lower.assign(cols, -kInfinity);
  c.col_upper.assign(cols, kInfinity);
  c.col_factor.assign(cols, 1.0);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const auto u = static_cast<size_t>(j - store.first_col);
    const double f = position_factor(status, j);
    c.col_factor[u] = f;
    if (!infinite(lower[j])) c.col_lower[u] = lower[j] * f;
    if (!infinite(upper[j])) c.col_upper[u] = upper[j] * f;
  }
  return c;
}

// One orientation of the multipliers (sign x (y + lo)) judged; lo, when
// not empty, is what a refinement in two doubles leaves of y.
CertificateJudgement judge_orientation(const std::vector<double>& y, const std::vector<double>& lo, double sign,
                                       const CallerProblem& c) {
  CertificateJudgement j;
  j.orientation = sign > 0.0 ? 1 : -1;
  const auto low = [&](size_t u) { return lo.empty() ? 0.0 : lo[u]; };
  double largest = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    largest = std::max(largest, std::fabs(y[u] + low(u)));
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    j.fault = CertificateFault::kNoMultipliers;
    return j;
  }
  // The least of the combined activity over the row limits. A multiplier
  // within the rounding of the largest is the solve's rounding of a zero
  // and takes no part (the rest is judged as it stands, without it); one
  // beyond it that leans on an absent limit refuses the certificate.
  // The sums are carried in two doubles: the contradiction is their
  // difference, and on terms far beyond the limits a double's rounding of
  // each sum can take a share of it that the allowance must then cover.
  // The same sums without the tolerance give the exact contradiction.
  std::vector<double> v(static_cast<size_t>(nrow) + 1, 0.0);
  std::vector<double> v_lo(v.size(), 0.0);
  WideSum least, exact_least;
  double terms = 0.0, exact_terms = 0.0;
  double worst = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    const double m = sign * y[u];
    const double m_lo = sign * low(u);
    const double whole = m + m_lo;
    if (std::fabs(whole) <= kRoundingShare * largest) continue;
    const double limit = whole > 0.0 ? c.row_lower[u] : c.row_upper[u];
    if (infinite(limit)) {
      if (std::fabs(whole) > worst) {
        worst = std::fabs(whole);
        j.fault = CertificateFault::kRowLimit;
        j.position = i;
      }
      continue;
    }
    v[u] = m;
    v_lo[u] = m_lo;
    const double slack = feasibility_slack(limit);
    exact_least.add_product(m, limit);
    exact_least.add_product(m_lo, limit);
    least.add_product(m, limit);
    least.add_product(m_lo, limit);
    least.add_product(-std::fabs(whole), slack);
    terms += std::fabs(whole) * (c.row_terms[u] + slack);
    exact_terms += std::fabs(whole) * c.row_terms[u];
  }
  if (j.fault == CertificateFault::kRowLimit) return j;

  // The greatest of the combination v'A x over the column bounds.
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  WideSum greatest, exact_greatest;
  double worst_share = 0.0;
  for (int32_t p = store.first_col; p <= nseq; ++p) {
    const auto u = static_cast<size_t>(p - store.first_col);
    WideSum sum;
    double z_terms = 0.0;
    for (int32_t e = start[p]; e < start[p + 1]; ++e) {
      const double m = row_entry(v, elem_row[e]);
      const double m_lo = row_entry(v_lo, elem_row[e]);
      if (m == 0.0 && m_lo == 0.0) continue;
      const double a = elem_value[e] / (c.row_factor[static_cast<size_t>(elem_row[e])] * c.col_factor[u]);
      sum.add_product(m, a);
      sum.add_product(m_lo, a);
      z_terms += std::fabs(m * a);
    }
    const WideSum z_sum = sum.normalised();
    const double z = z_sum.hi;
    if (z == 0.0) continue;
    const double bound = z > 0.0 ? c.col_upper[u] : c.col_lower[u];
    if (infinite(bound)) {
      if (std::fabs(z) <= kRoundingShare * z_terms) {
        j.zero_positions.push_back(p);
        j.zero_weights.push_back(std::fabs(z));
        continue;
      }
      const double share = std::fabs(z) / z_terms;
      if (share > worst_share) {
        worst_share = share;
        j.fault = CertificateFault::kColumnBound;
        j.position = p;
      }
      continue;
    }
    const double slack = feasibility_slack(bound);
    exact_greatest.add_product(z_sum.hi, bound);
    exact_greatest.add_product(z_sum.lo, bound);
    greatest.add_product(z_sum.hi, bound);
    greatest.add_product(z_sum.lo, bound);
    greatest.add_product(std::fabs(z), slack);
    terms += z_terms * (std::fabs(bound) + slack);
    exact_terms += z_terms * std::fabs(bound);
  }
  if (j.fault == CertificateFault::kColumnBound) return j;
  const auto difference = [](WideSum a, const WideSum& b) {
    a.add(-b.hi);
    a.add(-b.lo);
    return a.value();
  };
  j.gap = difference(least, greatest);
  j.allowance = kRoundingShare * terms;
  j.fault = j.gap > j.allowance ? CertificateFault::kNone : CertificateFault::kNoContradiction;
  j.reach_bound = j.gap - j.allowance;
  j.exact = difference(exact_least, exact_greatest) > kRoundingShare * exact_terms;
  return j;
}

// The current point's values by position (stored units, entry 0 unused;
// ARR_X read as it stands, which the caller has checked is there): a basic
// position's is the basis's, since an engine may leave ARR_X behind it
// until the values are refreshed.
std::vector<double> point_values() {
  OneBased<double> x = real_array(ARR_X);
  std::vector<double> values(static_cast<size_t>(nseq) + 1, 0.0);
  for (int32_t p = 1; p <= nseq; ++p) values[static_cast<size_t>(p)] = x[p];
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> basic = real_array(ARR_BASIC_VALUES);
  if ((problem_flags & PF_NO_BASIS) == 0 && header && basic)
    for (int32_t i = 1; i <= nrow; ++i)
      if (header[i] >= 1 && header[i] <= nseq) values[static_cast<size_t>(header[i])] = basic[i];
  return values;
}

}  // namespace

// The largest magnitude of the current point's column values, in the
// caller's units.
double largest_point_value() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  if (!status || !real_array(ARR_X)) return 0.0;
  const std::vector<double> values = point_values();
  double largest = 0.0;
  for (int32_t p = store.first_col; p <= nseq; ++p)
    largest = std::max(largest, std::fabs(values[static_cast<size_t>(p)] * position_factor(status, p)));
  return largest;
}

namespace {

// How far a judgement got: a contradiction too small beats a lean on an
// infinite bound, which beats one on an infinite limit.
int32_t reach(CertificateFault fault) {
  switch (fault) {
    case CertificateFault::kNone: return 4;
    case CertificateFault::kNoContradiction: return 3;
    case CertificateFault::kColumnBound: return 2;
    case CertificateFault::kRowLimit: return 1;
    case CertificateFault::kNoMultipliers: return 0;
  }
  return 0;
}

// Position p's stored column times y (a slack's column is its own unit row).
double column_times(int32_t p, const std::vector<double>& y) {
  if (p < store.first_col) return row_entry(y, p);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  double sum = 0.0;
  for (int32_t e = start[p]; e < start[p + 1]; ++e) sum += elem_value[e] * row_entry(y, elem_row[e]);
  return sum;
}

// v times position p's stored column added to the dense rows.
void add_column(std::vector<double>& rows, int32_t p, double v) {
  if (v == 0.0) return;
  if (p < store.first_col) {
    add_to_row(rows, p, v);
    return;
  }
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  for (int32_t e = start[p]; e < start[p + 1]; ++e) add_to_row(rows, elem_row[e], v * elem_value[e]);
}

// Target k less position header[k]'s stored column times y + lo, summed
// in two doubles (a slack's column is its own unit row).
double wide_residual(int32_t p, double target, const std::vector<double>& y, const std::vector<double>& lo) {
  WideSum sum{target, 0.0};
  if (p < store.first_col) {
    sum.add(-row_entry(y, p));
    sum.add(-row_entry(lo, p));
    return sum.value();
  }
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  for (int32_t e = start[p]; e < start[p + 1]; ++e) {
    sum.add_product(-elem_value[e], row_entry(y, elem_row[e]));
    sum.add_product(-elem_value[e], row_entry(lo, elem_row[e]));
  }
  return sum.value();
}

// y (by row, stored units) with B'y = target (by basis position), from the
// run's factor in its own numbering (the dual's renumbers the rows; those
// beyond the factor's dimension have their slack basic and no entry in a
// basic column, so their multiplier is their target), refined against the
// rows. With `lo`, the refinement goes on in two doubles and lo is what it
// adds to y beyond y's rounding: the coefficients of y'A then part from
// their targets by the rounding of two doubles, so that one the judgement
// takes for zero is zero but for what the data themselves leave.
// Uses the work vector.
std::vector<double> solve_with_basis_transposed(const std::vector<double>& target,
                                                std::vector<double>* lo = nullptr) {
  OneBased<double> w = work_vector();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> index = int_array(ARR_FACTOR_INDEX);
  const bool renumbered = factor.factor_permuted != 0 && static_cast<bool>(index);
  const auto at = [&](int32_t row) { return renumbered ? index[row] : row; };
  const auto rows = static_cast<size_t>(nrow) + 1;
  std::vector<double> y(rows, 0.0);
  std::vector<double> rest = target;
  const auto solve_rest = [&](std::vector<double>& into) {
    bool within = false;
    for (int32_t k = 1; k <= nrow; ++k) {
      w[k] = rest[static_cast<size_t>(k)];
      if (k <= factor.factor_dimension && w[k] != 0.0) within = true;
    }
    factor.work_vector_state = WV_CLEAR_ALL;
    if (within) basis_btran_work_vector();
    for (int32_t i = 1; i <= nrow; ++i) into[static_cast<size_t>(i)] += w[at(i)];
  };
  for (int32_t step = 0; step <= kRefinementSteps; ++step) {
    solve_rest(y);
    if (step == kRefinementSteps) break;
    for (int32_t k = 1; k <= nrow; ++k)
      rest[static_cast<size_t>(k)] = target[static_cast<size_t>(k)] - column_times(header[k], y);
  }
  if (lo) {
    lo->assign(rows, 0.0);
    for (int32_t step = 0; step < kRefinementSteps; ++step) {
      for (int32_t k = 1; k <= nrow; ++k)
        rest[static_cast<size_t>(k)] = wide_residual(header[k], target[static_cast<size_t>(k)], y, *lo);
      solve_rest(*lo);
    }
  }
  for (int32_t k = 1; k <= nrow; ++k) w[k] = 0.0;
  factor.work_vector_count = 0;
  factor.work_vector_state = WV_ZERO;
  return y;
}

}  // namespace

// alpha (by basis position) with B alpha = the stored column of position
// p, from the run's factor in its own numbering (a row beyond the factor's
// dimension has its slack basic and no entry in a basic column: its entry
// is the column's own), refined against the rows. Uses the work vector.
std::vector<double> solve_with_basis(int32_t p) {
  OneBased<double> w = work_vector();
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> index = int_array(ARR_FACTOR_INDEX);
  const bool renumbered = factor.factor_permuted != 0 && static_cast<bool>(index);
  const auto at = [&](int32_t row) { return renumbered ? index[row] : row; };
  const auto rows = static_cast<size_t>(nrow) + 1;
  std::vector<double> column(rows, 0.0);
  add_column(column, p, 1.0);
  std::vector<double> alpha(rows, 0.0);
  std::vector<double> rest = column;
  for (int32_t step = 0; step <= kRefinementSteps; ++step) {
    for (int32_t k = 1; k <= nrow; ++k) w[k] = 0.0;
    for (int32_t i = 1; i <= nrow; ++i) w[at(i)] = rest[static_cast<size_t>(i)];
    factor.work_vector_state = WV_CLEAR_ALL;
    basis_solve_work_vector();
    for (int32_t k = 1; k <= nrow; ++k) alpha[static_cast<size_t>(k)] += w[k];
    if (step == kRefinementSteps) break;
    rest = column;
    for (int32_t k = 1; k <= nrow; ++k) add_column(rest, header[k], -alpha[static_cast<size_t>(k)]);
  }
  for (int32_t k = 1; k <= nrow; ++k) w[k] = 0.0;
  factor.work_vector_count = 0;
  factor.work_vector_state = WV_ZERO;
  return alpha;
}

namespace {

// The dual's infeasible row: the basis position of its leaving variable,
// whose value no nonbasic move brings to its bound. 0 when there is none.
int32_t dual_infeasible_position() {
  if (lp_algorithm != kAlgorithmDual || leaving_variable <= 0) return 0;
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  if (leaving_row > 0 && leaving_row <= nrow && header[leaving_row] == leaving_variable) return leaving_row;
  for (int32_t k = 1; k <= nrow; ++k)
    if (header[k] == leaving_variable) return k;
  return 0;
}

// The tolerance, in stored units, that holds position p's value to
// `bound` as the caller's measure does: ZTOLZE relative to max(1, |limit|)
// in the caller's units. A row's slack bound is a limit rhs - bound.
double caller_tolerance_stored(OneBased<int32_t> status, OneBased<double> rhs, int32_t p, double bound) {
  const double f = position_factor(status, p);
  if (p <= nrow) return dcv(dc::ZTOLZE) * std::max(1.0, std::fabs((rhs[p] - bound) / f)) * f;
  return dcv(dc::ZTOLZE) * std::max(1.0, std::fabs(bound * f)) / f;
}

// The phase-1 costs of the final basis: +1 at a basic position below its
// lower bound, -1 above its upper one, beyond the feasibility tolerance
// (with `caller_measure`, beyond the lesser of it and the caller's measure
// of the position, which can be the tighter where scaling shrank a row).
// Empty when every basic value is within its bounds.
std::vector<double> phase_one_costs(bool caller_measure) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> values = real_array(ARR_BASIC_VALUES);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> rhs = real_array(ARR_RHS);
  const double tolerance = dcv(dc::ZTOLZE);
  auto within = [&](int32_t p, double bound) {
    return caller_measure ? std::min(tolerance, caller_tolerance_stored(status, rhs, p, bound)) : tolerance;
  };
  std::vector<double> costs(static_cast<size_t>(nrow) + 1, 0.0);
  bool any = false;
  for (int32_t k = 1; k <= nrow; ++k) {
    const int32_t p = header[k];
    if (!infinite(lower[p]) && values[k] < lower[p] - within(p, lower[p])) {
      costs[static_cast<size_t>(k)] = 1.0;
      any = true;
    } else if (!infinite(upper[p]) && values[k] > upper[p] + within(p, upper[p])) {
      costs[static_cast<size_t>(k)] = -1.0;
      any = true;
    }
  }
  if (!any) costs.clear();
  return costs;
}

// Drops the multipliers below kNegligibleMultiplier of the largest; false
// when there were none.
bool drop_negligible_multipliers(std::vector<double>& y) {
  double largest = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) largest = std::max(largest, std::fabs(y[static_cast<size_t>(i)]));
  bool dropped = false;
  for (int32_t i = 1; i <= nrow; ++i) {
    double& m = y[static_cast<size_t>(i)];
    if (m == 0.0 || std::fabs(m) > kNegligibleMultiplier * largest) continue;
    m = 0.0;
    dropped = true;
  }
  return dropped;
}

// Stored multipliers (by row) in the caller's units.
std::vector<double> to_caller_units(std::vector<double> y) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t i = 1; i <= nrow; ++i) y[static_cast<size_t>(i)] *= position_factor(status, i);
  return y;
}

// y (stored units) as the judgement takes it: a multiplier within the
// rounding allowance of the largest, in the caller's units, is left out.
std::vector<double> as_judged(std::vector<double> y) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  double largest = 0.0;
  for (int32_t i = 1; i <= nrow; ++i)
    largest = std::max(largest, std::fabs(y[static_cast<size_t>(i)] * position_factor(status, i)));
  for (int32_t i = 1; i <= nrow; ++i) {
    double& m = y[static_cast<size_t>(i)];
    if (std::fabs(m * position_factor(status, i)) <= kRoundingShare * largest) m = 0.0;
  }
  return y;
}

// Whether coefficient d of position p (of y'[A I], stored units) leans, in
// the orientation sign, on an infinite bound of p by more than the
// rounding of its terms: a positive coefficient meets the upper bound.
bool leans_on_infinite_bound(int32_t p, double signed_d, double terms) {
  if (std::fabs(signed_d) <= kRoundingShare * terms) return false;
  return infinite(signed_d > 0.0 ? real_array(ARR_UPPER)[p] : real_array(ARR_LOWER)[p]);
}

// The nonbasic positions whose coefficient of y'[A I] leans on an infinite
// bound in the orientation sign (a slack's coefficient is its row's
// multiplier, which the judgement measures against the largest), with the
// coefficients. Basic positions take theirs from the targets. The slacks
// are the rows' and the columns follow the spare rows, which are passed
// over: a search keeps room for its cut rows there, nonbasic, and they
// have no multiplier.
void leaning_positions(const std::vector<double>& y, double sign, std::vector<int32_t>& positions,
                       std::vector<double>& coefficients) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  double largest = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) largest = std::max(largest, std::fabs(row_entry(y, i)));
  const auto judge = [&](int32_t p, double d, double terms) {
    if (d == 0.0 || !leans_on_infinite_bound(p, sign * d, terms)) return;
    positions.push_back(p);
    coefficients.push_back(d);
  };
  for (int32_t i = 1; i <= nrow; ++i)
    if ((status[i] & PS_BASIC) == 0) judge(i, row_entry(y, i), largest);
  for (int32_t p = store.first_col; p <= nseq; ++p) {
    if ((status[p] & PS_BASIC) != 0) continue;
    double d = 0.0, terms = 0.0;
    for (int32_t e = start[p]; e < start[p + 1]; ++e) {
      const double term = elem_value[e] * row_entry(y, elem_row[e]);
      d += term;
      terms += std::fabs(term);
    }
    judge(p, d, terms);
  }
}

// The structural entries by row (positions and values), read once for a
// repair through single rows.
struct RowCopy {
  std::vector<int32_t> start;  // by row 1..nrow + 1, into the entries
  std::vector<int32_t> position;
  std::vector<double> value;
};

RowCopy row_copy() {
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  RowCopy r;
  r.start.assign(static_cast<size_t>(nrow) + 2, 0);
  for (int32_t p = store.first_col; p <= nseq; ++p)
    for (int32_t e = start[p]; e < start[p + 1]; ++e) ++r.start[static_cast<size_t>(elem_row[e]) + 1];
  for (int32_t i = 1; i <= nrow; ++i) r.start[static_cast<size_t>(i) + 1] += r.start[static_cast<size_t>(i)];
  r.position.resize(static_cast<size_t>(r.start[static_cast<size_t>(nrow) + 1]));
  r.value.resize(r.position.size());
  std::vector<int32_t> next(r.start.begin(), r.start.end());
  for (int32_t p = store.first_col; p <= nseq; ++p)
    for (int32_t e = start[p]; e < start[p + 1]; ++e) {
      const auto at = static_cast<size_t>(next[static_cast<size_t>(elem_row[e])]++);
      r.position[at] = p;
      r.value[at] = elem_value[e];
    }
  return r;
}

// The most position p contributes to sign x (y'[A I]) x over its bounds
// with coefficient d: d times the bound it meets; 0 for no coefficient,
// and for one on an infinite bound, which the repair takes away.
double contribution(int32_t p, double signed_d) {
  if (signed_d == 0.0) return 0.0;
  const double bound = signed_d > 0.0 ? real_array(ARR_UPPER)[p] : real_array(ARR_LOWER)[p];
  return infinite(bound) ? 0.0 : signed_d * bound;
}

// A repair through single rows, in the orientation sign: a coefficient
// that leans on an infinite column bound is cancelled by adding to y the
// multiple of one of the column's rows that brings it to zero, where that
// row's other columns and its own limit then lean on finite bounds only.
// This is the proof of a bound the row implies, which a run may have
// relied on as a working bound (the dual's boxes are such bounds). Of the
// rows that serve, the one that costs the contradiction least is taken.
// Changes y (stored units) in place; false when some position is left
// leaning.
bool repair_through_rows(std::vector<double>& y, double sign) {
  y = as_judged(y);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  double largest = 0.0;
  for (int32_t i = 1; i <= nrow; ++i)
    largest = std::max(largest, std::fabs(y[static_cast<size_t>(i)] * position_factor(status, i)));
  OneBased<double> rhs = real_array(ARR_RHS);
  const RowCopy rows = row_copy();
  std::vector<double> d(static_cast<size_t>(nseq) + 1, 0.0);
  std::vector<double> terms(d.size(), 0.0);
  for (int32_t i = 1; i <= nrow; ++i)
    for (int32_t e = rows.start[static_cast<size_t>(i)]; e < rows.start[static_cast<size_t>(i) + 1]; ++e) {
      const double term = y[static_cast<size_t>(i)] * rows.value[static_cast<size_t>(e)];
      d[static_cast<size_t>(rows.position[static_cast<size_t>(e)])] += term;
      terms[static_cast<size_t>(rows.position[static_cast<size_t>(e)])] += std::fabs(term);
    }
  const auto leaning = [&](int32_t p, double value, double value_terms) {
    return leans_on_infinite_bound(p, sign * value, value_terms);
  };
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  size_t repaired = 0;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const auto uj = static_cast<size_t>(j);
    if (!leaning(j, d[uj], terms[uj])) continue;
    if (++repaired > kMaxRepairedPositions) return false;
    int32_t best_row = 0;
    double best_lambda = 0.0, best_cost = kInfinity;
    for (int32_t e = start[j]; e < start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      const auto ui = static_cast<size_t>(i);
      const double lambda = -d[uj] / elem_value[e];
      const double m = y[ui] + lambda;
      // A multiplier the judgement would take for rounding cannot carry it.
      if (std::fabs(m * position_factor(status, i)) <= kRoundingShare * largest ||
          leaning(i, m, std::fabs(y[ui]) + std::fabs(lambda)))
        continue;
      // The contradiction lost: the row's side of y'rhs, and what its
      // slack and its other columns contribute over their bounds.
      double cost = -sign * lambda * rhs[i] + contribution(i, sign * m) - contribution(i, sign * y[ui]);
      for (int32_t f = rows.start[ui]; f < rows.start[ui + 1] && cost < kInfinity; ++f) {
        const int32_t k = rows.position[static_cast<size_t>(f)];
        if (k == j) continue;
        const auto uk = static_cast<size_t>(k);
        const double change = lambda * rows.value[static_cast<size_t>(f)];
        if (leaning(k, d[uk] + change, terms[uk] + std::fabs(change))) {
          cost = kInfinity;
          break;
        }
        cost += contribution(k, sign * (d[uk] + change)) - contribution(k, sign * d[uk]);
      }
      if (cost < best_cost) {
        best_cost = cost;
        best_row = i;
        best_lambda = lambda;
      }
    }
    if (best_row == 0) return false;
    const auto ub = static_cast<size_t>(best_row);
    y[ub] += best_lambda;
    for (int32_t f = rows.start[ub]; f < rows.start[ub + 1]; ++f) {
      const auto uk = static_cast<size_t>(rows.position[static_cast<size_t>(f)]);
      const double change = best_lambda * rows.value[static_cast<size_t>(f)];
      d[uk] += change;
      terms[uk] += std::fabs(change);
    }
    // The column's own coefficient is zero by construction; what the sum
    // left is rounding.
    d[uj] = 0.0;
  }
  return repaired > 0;
}

// Changes of the targets (by basis position) that bring the coefficients d
// of the given nonbasic positions to zero: with alpha_j = B^-1 a_j, the
// coefficient of j moves by w'alpha_j when the targets move by w. The
// changes are put on basic positions whose variables are boxed and carry
// no target, one for each position repaired, chosen by elimination with
// the largest pivot: a boxed variable takes a coefficient of either sign,
// at the cost of the contradiction's size, which the judgement then
// weighs. False when no such choice is well enough conditioned.
bool absorb_leaning_positions(const std::vector<int32_t>& positions, const std::vector<double>& d,
                              std::vector<double>& targets) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  const size_t n = positions.size();
  // rows[i][k]: alpha_k of positions[i], kept at the eligible positions.
  std::vector<std::vector<double>> rows(n);
  std::vector<double> rhs(n);
  std::vector<char> eligible(static_cast<size_t>(nrow) + 1, 0);
  for (int32_t k = 1; k <= nrow; ++k)
    eligible[static_cast<size_t>(k)] =
        targets[static_cast<size_t>(k)] == 0.0 && !infinite(lower[header[k]]) && !infinite(upper[header[k]]);
  for (size_t i = 0; i < n; ++i) {
    rows[i] = solve_with_basis(positions[i]);
    rhs[i] = -d[i];
  }
  std::vector<int32_t> pivots(n, 0);
  for (size_t i = 0; i < n; ++i) {
    double best = 0.0, scale = 0.0;
    for (int32_t k = 1; k <= nrow; ++k) {
      const double a = std::fabs(rows[i][static_cast<size_t>(k)]);
      scale = std::max(scale, a);
      if (eligible[static_cast<size_t>(k)] && a > best) {
        best = a;
        pivots[i] = k;
      }
    }
    if (pivots[i] == 0 || !(best > kRepairPivotTolerance * scale)) return false;
    const auto k = static_cast<size_t>(pivots[i]);
    eligible[k] = 0;
    for (size_t m = i + 1; m < n; ++m) {
      const double f = rows[m][k] / rows[i][k];
      if (f == 0.0) continue;
      for (int32_t c = 1; c <= nrow; ++c) rows[m][static_cast<size_t>(c)] -= f * rows[i][static_cast<size_t>(c)];
      rhs[m] -= f * rhs[i];
    }
  }
  // Row i holds pivots i and later only: back substitution from the last.
  std::vector<double> w(n, 0.0);
  for (size_t i = n; i-- > 0;) {
    double v = rhs[i];
    for (size_t m = i + 1; m < n; ++m) v -= rows[i][static_cast<size_t>(pivots[m])] * w[m];
    w[i] = v / rows[i][static_cast<size_t>(pivots[i])];
    if (!std::isfinite(w[i])) return false;
  }
  for (size_t i = 0; i < n; ++i) targets[static_cast<size_t>(pivots[i])] += w[i];
  return true;
}

// Judges one candidate (stored units, with what a refinement in two
// doubles adds to it when lo is not empty), recording it as the last. One
// that leans on an infinite limit or bound is judged once more without its
// multipliers below kNegligibleMultiplier of the largest. With `weigh`,
// a proof short of the infinite value whose reach the run's own point
// went beyond does not stand: it is kept (last_short_proof) for the
// judges, who look beyond it, and the next candidate is judged. One that
// covers the run's point stands: nothing the run reached questions it.
bool candidate_stands(CertificateSource source, bool weigh, const std::vector<double>& stored,
                      const std::vector<double>& lo = {}) {
  InfeasibilityCertificateStats& s = infeasibility_certificate_stats;
  s.last_source = source;
  std::vector<double> y = to_caller_units(stored);
  std::vector<double> y_lo = lo.empty() ? lo : to_caller_units(lo);
  s.last = judge_infeasibility_certificate(y, y_lo);
  if ((s.last.fault == CertificateFault::kRowLimit || s.last.fault == CertificateFault::kColumnBound) &&
      drop_negligible_multipliers(y)) {
    for (size_t i = 0; i < y_lo.size(); ++i)
      if (y[i] == 0.0) y_lo[i] = 0.0;
    s.last = judge_infeasibility_certificate(y, y_lo);
  }
  if (s.last.fault == CertificateFault::kNoContradiction && s.last.exact) s.last_exactly_proved = true;
  if (s.last.fault != CertificateFault::kNone) return false;
  if (weigh && certificate_short_of_infinity(s.last) && largest_point_value() >= s.last.reach()) {
    if (!s.last_short_proof || s.last.reach() > s.last_short_proof->reach()) s.last_short_proof = s.last;
    return false;
  }
  ++s.by_source[static_cast<int32_t>(source)];
  return true;
}

// A candidate repaired through single rows (repair_through_rows) in
// either orientation, judged again: the judgement is exact on whatever it
// judges, so a repair risks nothing.
bool repaired_through_rows_stands(CertificateSource source, bool weigh, const std::vector<double>& y) {
  for (const double sign : {1.0, -1.0}) {
    std::vector<double> repaired = y;
    if (repair_through_rows(repaired, sign) && candidate_stands(source, weigh, repaired)) {
      ++infeasibility_certificate_stats.repaired_through_rows[static_cast<int32_t>(source)];
      return true;
    }
  }
  return false;
}

// A candidate of the basis, y = B^-T targets, repaired through the basis
// in either orientation: the nonbasic positions through which it leans on
// an infinite bound are brought to zero by moving the targets of boxed
// basic variables (absorb_leaning_positions), in rounds, each judged.
bool repaired_through_basis_stands(CertificateSource source, bool weigh, const std::vector<double>& targets) {
  for (const double sign : {1.0, -1.0}) {
    std::vector<double> repaired = targets;
    for (int32_t round = 0; round < kRepairRounds; ++round) {
      std::vector<double> lo;
      const std::vector<double> y = solve_with_basis_transposed(repaired, &lo);
      if (round > 0 && candidate_stands(source, weigh, y, lo)) {
        ++infeasibility_certificate_stats.repaired_through_basis[static_cast<int32_t>(source)];
        return true;
      }
      std::vector<int32_t> positions;
      std::vector<double> d;
      leaning_positions(as_judged(y), sign, positions, d);
      if (positions.empty() || positions.size() > kMaxRepairedPositions ||
          !absorb_leaning_positions(positions, d, repaired))
        break;
    }
  }
  return false;
}

// A candidate of the basis, as it stands, else repaired through rows, else
// through the basis.
bool basis_candidate_stands(CertificateSource source, bool weigh, const std::vector<double>& targets) {
  std::vector<double> lo;
  const std::vector<double> y = solve_with_basis_transposed(targets, &lo);
  return candidate_stands(source, weigh, y, lo) || repaired_through_rows_stands(source, weigh, y) ||
         repaired_through_basis_stands(source, weigh, targets);
}

// The candidates of a run that ended with a basis and its factor (`weigh`:
// candidate_stands).
bool basis_certificate_stands(bool weigh) {
  if ((problem_flags & PF_FACTOR_VALID) == 0 || !real_array(ARR_BASIC_VALUES) || !int_array(ARR_BASIS_HEADER))
    return false;
  const KeptWorkVector kept;
  if (const int32_t r = dual_infeasible_position(); r > 0) {
    std::vector<double> unit(static_cast<size_t>(nrow) + 1, 0.0);
    unit[static_cast<size_t>(r)] = 1.0;
    if (basis_candidate_stands(CertificateSource::kDualRay, weigh, unit)) return true;
  }
  const std::vector<double> costs = phase_one_costs(false);
  if (!costs.empty() && basis_candidate_stands(CertificateSource::kPhaseOneDuals, weigh, costs)) return true;
  // Positions within the optimisers' tolerance may still be beyond the
  // caller's, where the point is judged: their phase-1 duals can prove it.
  const std::vector<double> finer = phase_one_costs(true);
  return !finer.empty() && finer != costs && basis_candidate_stands(CertificateSource::kPhaseOneDuals, weigh, finer);
}

// The barrier's row prices, as its point without a basis keeps them (the
// reduced cost of a row's slack is its price, up to the sign).
bool barrier_certificate_stands() {
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  if (!d) return false;
  std::vector<double> y(static_cast<size_t>(nrow) + 1, 0.0);
  for (int32_t i = 1; i <= nrow; ++i) y[static_cast<size_t>(i)] = d[i];
  return candidate_stands(CertificateSource::kBarrierPrices, false, y) ||
         repaired_through_rows_stands(CertificateSource::kBarrierPrices, false, y);
}

}  // namespace

const char* certificate_fault_text(CertificateFault fault) {
  switch (fault) {
    case CertificateFault::kNone: return "certificate";
    case CertificateFault::kRowLimit: return "multiplier on an infinite row limit";
    case CertificateFault::kColumnBound: return "combination on an infinite column bound";
    case CertificateFault::kNoContradiction: return "no contradiction beyond the tolerance";
    case CertificateFault::kNoMultipliers: return "no multipliers";
  }
  return "unknown";
}

const char* certificate_source_text(CertificateSource source) {
  switch (source) {
    case CertificateSource::kNone: return "none";
    case CertificateSource::kDualRay: return "dual ray";
    case CertificateSource::kPhaseOneDuals: return "phase-1 duals";
    case CertificateSource::kBarrierPrices: return "barrier prices";
  }
  return "unknown";
}

CertificateJudgement judge_infeasibility_certificate(const std::vector<double>& y, const std::vector<double>& lo) {
  if (nrow <= 0 || !int_array(ARR_COL_START)) return {};
  if (y.size() != static_cast<size_t>(nrow) + 1 || (!lo.empty() && lo.size() != y.size())) {
    numbering_fault("multipliers judged", nrow, lo.empty() ? y.size() : lo.size());
    return {};
  }
  const CallerProblem c = read_caller_problem();
  const CertificateJudgement plus = judge_orientation(y, lo, 1.0, c);
  if (plus.fault == CertificateFault::kNone) return plus;
  const CertificateJudgement minus = judge_orientation(y, lo, -1.0, c);
  return reach(minus.fault) > reach(plus.fault) ? minus : plus;
}

double CertificateJudgement::reach() const {
  double weights = 0.0;
  for (const double w : zero_weights) weights += w;
  return weights > 0.0 ? reach_bound / weights : std::numeric_limits<double>::infinity();
}

bool certificate_short_of_infinity(const CertificateJudgement& j) {
  return j.fault == CertificateFault::kNone && j.reach() < kInfinity;
}

bool point_within_reach(const CertificateJudgement& proof) {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  if (!status || !x || proof.zero_positions.size() != proof.zero_weights.size()) return false;
  for (const int32_t p : proof.zero_positions)
    if (p < store.first_col || p > nseq) return false;
  const std::vector<double> values = point_values();
  WideSum reached;
  for (size_t k = 0; k < proof.zero_positions.size(); ++k) {
    const int32_t p = proof.zero_positions[k];
    reached.add_product(proof.zero_weights[k], std::fabs(values[static_cast<size_t>(p)] * position_factor(status, p)));
  }
  const double sum = reached.value();
  return sum + rounding_of(sum) < proof.reach_bound;
}

bool infeasibility_certified(bool short_proofs_weighed) {
  if (status_letter != kLetterInfeasible || nrow <= 0) return false;
  InfeasibilityCertificateStats& s = infeasibility_certificate_stats;
  ++s.checks;
  s.last_source = CertificateSource::kNone;
  s.last = CertificateJudgement{};
  s.last_exactly_proved = false;
  s.last_short_proof.reset();
  const bool proved = (problem_flags & PF_NO_BASIS) != 0 ? barrier_certificate_stands()
                                                         : basis_certificate_stands(short_proofs_weighed);
  if (proved)
    ++s.proved;
  else
    ++s.refused;
  return proved;
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, infeasibility_certificate_stats,
                    [] { infeasibility_certificate_stats = InfeasibilityCertificateStats{}; }),
    }};

}  // namespace

}  // namespace kl
