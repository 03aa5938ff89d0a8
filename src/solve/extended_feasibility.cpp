#include "solve/extended_feasibility.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/state_registry.h"

namespace kl {

ExtendedFeasibilityStats extended_feasibility_stats;

namespace {

// 113 bits of mantissa: the rounding of a step is some 1e-34 of its terms,
// where a double's is 1e-16.
using Wide = __float128;

// An absent bound, far beyond any value the phase 1 meets.
const Wide kAbsent = static_cast<Wide>(1e300);
// The steps' own rounding: pivots through entries 1e12 apart leave a
// tableau row's values some 1e-22 of its terms from the data's. Below
// this share a basic value's miss, an entry or a reduced cost is taken for
// that rounding; entries of 1e-17 of their row, which the doubles cannot
// pivot on, stay well above it.
const Wide kNoiseShare = static_cast<Wide>(1e-20);
// The point ended with, refined, holds a row to this share of its terms:
// what the arithmetic leaves of a problem that is feasible, far below the
// rounding of the doubles the data are stored in (1.1e-16).
const Wide kCheckShare = static_cast<Wide>(1e-26);
constexpr int32_t kRefinements = 3;
// Steps that move nothing before pricing turns to the lowest index.
constexpr int32_t kStallSteps = 20;

Wide magnitude(Wide v) { return v < 0 ? -v : v; }
bool present(double bound) { return std::fabs(bound) < kInfinity; }
bool absent(Wide bound) { return magnitude(bound) >= kAbsent; }

class PhaseOne {
 public:
  explicit PhaseOne(const DenseFeasibilityProblem& p)
      : p_(p), m_(p.rows), n_(p.cols), all_(p.cols + p.rows), width_(static_cast<size_t>(all_) + 1) {}

  ExtendedFeasibilityResult run();

 private:
  Wide& at(int32_t i, int32_t k) { return tableau_[static_cast<size_t>(i) * width_ + static_cast<size_t>(k)]; }
  void set_up();
  void compute_basic_values();
  bool point_holds();
  void pivot(int32_t row, int32_t k);
  void set_vertex(ExtendedFeasibilityResult& result) const;

  const DenseFeasibilityProblem& p_;
  const int32_t m_, n_, all_;
  const size_t width_;
  std::vector<Wide> tableau_;  // B^-1 [A I | b], row by row
  std::vector<Wide> lower_, upper_, value_;
  std::vector<Wide> room_;         // by position: how far beyond a bound it may lie while basic
  std::vector<Wide> tolerance_;    // by row: its basic value's
  std::vector<Wide> pivot_floor_;  // by row: the least entry taken as no zero
  std::vector<int32_t> basic_;     // by row: the position basic there
  std::vector<bool> is_basic_;
};

void PhaseOne::set_up() {
  const auto all = static_cast<size_t>(all_);
  lower_.assign(all, -kAbsent);
  upper_.assign(all, kAbsent);
  value_.assign(all, 0);
  room_.assign(all, 0);
  is_basic_.assign(all, false);
  for (int32_t j = 0; j < n_; ++j) {
    const auto u = static_cast<size_t>(j);
    const Wide limit = static_cast<Wide>(std::fabs(p_.col_limit[u]));
    lower_[u] = present(p_.col_lower[u]) ? std::max(static_cast<Wide>(p_.col_lower[u]), -limit) : -limit;
    upper_[u] = present(p_.col_upper[u]) ? std::min(static_cast<Wide>(p_.col_upper[u]), limit) : limit;
    // A column starts at its bound, a free one at zero.
    value_[u] = present(p_.col_lower[u]) ? lower_[u] : present(p_.col_upper[u]) ? upper_[u] : 0;
    if (!p_.col_room.empty()) room_[u] = p_.col_room[u];
  }
  tableau_.assign(static_cast<size_t>(m_) * width_, 0);
  basic_.assign(static_cast<size_t>(m_), 0);
  for (int32_t i = 0; i < m_; ++i) {
    const auto u = static_cast<size_t>(i);
    const auto s = static_cast<size_t>(n_ + i);
    if (present(p_.slack_lower[u])) lower_[s] = p_.slack_lower[u];
    if (present(p_.slack_upper[u])) upper_[s] = p_.slack_upper[u];
    if (!p_.slack_room.empty()) room_[s] = p_.slack_room[u];
    for (int32_t j = 0; j < n_; ++j) at(i, j) = p_.a[u * static_cast<size_t>(n_) + static_cast<size_t>(j)];
    at(i, n_ + i) = 1;
    at(i, all_) = p_.rhs[u];
    basic_[u] = n_ + i;
    is_basic_[s] = true;
  }
}

// Each row's basic value from the tableau: b' less the nonbasic terms, and
// the tolerance its terms give it.
void PhaseOne::compute_basic_values() {
  tolerance_.assign(static_cast<size_t>(m_), 0);
  pivot_floor_.assign(static_cast<size_t>(m_), 0);
  for (int32_t i = 0; i < m_; ++i) {
    Wide v = at(i, all_);
    Wide terms = magnitude(v);
    Wide largest = 0;
    for (int32_t k = 0; k < all_; ++k) {
      largest = std::max(largest, magnitude(at(i, k)));
      if (is_basic_[static_cast<size_t>(k)] || value_[static_cast<size_t>(k)] == 0) continue;
      const Wide term = at(i, k) * value_[static_cast<size_t>(k)];
      v -= term;
      terms += magnitude(term);
    }
    value_[static_cast<size_t>(basic_[static_cast<size_t>(i)])] = v;
    const Wide room = room_[static_cast<size_t>(basic_[static_cast<size_t>(i)])];
    tolerance_[static_cast<size_t>(i)] = std::max(kNoiseShare * std::max(static_cast<Wide>(1), terms), room);
    pivot_floor_[static_cast<size_t>(i)] = kNoiseShare * largest;
  }
}

// The point on the data as given. The basic values the tableau gives miss
// the rows by its own rounding; they are refined (the slacks' columns of
// the tableau are B^-1) and each value put within its bounds, until every
// row a x + s = b holds to kCheckShare of its terms. A problem infeasible
// by less than the steps' rounding keeps a miss that no refinement takes
// away.
bool PhaseOne::point_holds() {
  std::vector<Wide> residual(static_cast<size_t>(m_));
  for (int32_t round = 0;; ++round) {
    for (size_t k = 0; k < value_.size(); ++k)
      value_[k] = std::min(std::max(value_[k], lower_[k] - room_[k]), upper_[k] + room_[k]);
    bool holds = true;
    for (int32_t i = 0; i < m_; ++i) {
      const auto u = static_cast<size_t>(i);
      const Wide slack = value_[static_cast<size_t>(n_ + i)];
      Wide r = static_cast<Wide>(p_.rhs[u]) - slack;
      Wide terms = magnitude(slack) + magnitude(static_cast<Wide>(p_.rhs[u]));
      for (int32_t j = 0; j < n_; ++j) {
        const Wide term = static_cast<Wide>(p_.a[u * static_cast<size_t>(n_) + static_cast<size_t>(j)]) *
                          value_[static_cast<size_t>(j)];
        r -= term;
        terms += magnitude(term);
      }
      residual[u] = r;
      holds = holds && magnitude(r) <= kCheckShare * std::max(static_cast<Wide>(1), terms);
    }
    if (holds) return true;
    if (round == kRefinements) return false;
    for (int32_t k = 0; k < m_; ++k) {
      Wide step = 0;
      for (int32_t i = 0; i < m_; ++i) step += at(k, n_ + i) * residual[static_cast<size_t>(i)];
      value_[static_cast<size_t>(basic_[static_cast<size_t>(k)])] += step;
    }
  }
}

// The vertex, where each nonbasic position sits on a bound the library
// holds too: one held at the infinite value only, not by its own bound,
// has no status word to say so, and no vertex is given.
void PhaseOne::set_vertex(ExtendedFeasibilityResult& result) const {
  std::vector<int32_t> at_upper;
  for (int32_t k = 0; k < all_; ++k) {
    const auto u = static_cast<size_t>(k);
    if (is_basic_[u]) continue;
    const bool column = k < n_;
    const auto r = static_cast<size_t>(k - n_);
    const double own_lower = column ? p_.col_lower[u] : p_.slack_lower[r];
    const double own_upper = column ? p_.col_upper[u] : p_.slack_upper[r];
    if (present(own_lower) && value_[u] == lower_[u] && lower_[u] == static_cast<Wide>(own_lower)) continue;
    if (present(own_upper) && value_[u] == upper_[u] && upper_[u] == static_cast<Wide>(own_upper)) {
      at_upper.push_back(k);
      continue;
    }
    if (value_[u] == 0 && !present(own_lower) && !present(own_upper)) continue;
    return;
  }
  result.basic = basic_;
  result.at_upper = std::move(at_upper);
}

void PhaseOne::pivot(int32_t row, int32_t k) {
  const Wide inverse = 1 / at(row, k);
  for (int32_t c = 0; c <= all_; ++c) at(row, c) *= inverse;
  at(row, k) = 1;
  for (int32_t i = 0; i < m_; ++i) {
    if (i == row) continue;
    const Wide f = at(i, k);
    if (f == 0) continue;
    for (int32_t c = 0; c <= all_; ++c) at(i, c) -= f * at(row, c);
    at(i, k) = 0;
  }
  const auto leaving = static_cast<size_t>(basic_[static_cast<size_t>(row)]);
  is_basic_[leaving] = false;
  is_basic_[static_cast<size_t>(k)] = true;
  basic_[static_cast<size_t>(row)] = k;
}

ExtendedFeasibilityResult PhaseOne::run() {
  ExtendedFeasibilityResult result;
  set_up();
  // Crossed bounds, or a bound beyond the infinite value on the far side.
  for (size_t k = 0; k < lower_.size(); ++k)
    if (lower_[k] > upper_[k]) {
      result.verdict = ExtendedFeasibility::kInfeasible;
      return result;
    }
  const int32_t step_limit = 10 * (m_ + n_) + 100;
  int32_t stalled = 0;
  std::vector<Wide> cost(static_cast<size_t>(m_));
  // Positions whose move into their room found no basic value to leave
  // before its end: they cannot rest there nonbasic, and are not priced
  // again until the next pivot. A position enters its room once a run:
  // entered again and again, the moves can go round without end.
  std::vector<bool> room_spent(lower_.size(), false);
  std::vector<bool> room_entered(lower_.size(), false);
  for (;;) {
    compute_basic_values();
    bool infeasible = false;
    for (int32_t i = 0; i < m_; ++i) {
      const auto u = static_cast<size_t>(i);
      const auto b = static_cast<size_t>(basic_[u]);
      cost[u] = value_[b] < lower_[b] - tolerance_[u] ? -1 : value_[b] > upper_[b] + tolerance_[u] ? 1 : 0;
      infeasible = infeasible || cost[u] != 0;
    }
    if (!infeasible) {
      if (!point_holds()) return result;
      result.verdict = ExtendedFeasibility::kFeasible;
      // In the caller's units: the limit is the infinite value there.
      for (int32_t j = 0; j < n_; ++j) {
        const auto u = static_cast<size_t>(j);
        const double value = static_cast<double>(magnitude(value_[u]));
        result.largest_value = std::max(result.largest_value, value * (kInfinity / std::fabs(p_.col_limit[u])));
      }
      set_vertex(result);
      return result;
    }
    if (result.steps >= step_limit) return result;
    ++result.steps;
    // The entering position: the largest reduced cost of the sum of
    // infeasibilities, or after a stall the lowest index that prices.
    int32_t entering = -1;
    Wide best = 0, direction = 0;
    for (int32_t k = 0; k < all_; ++k) {
      const auto u = static_cast<size_t>(k);
      if (is_basic_[u]) continue;
      // Entries the ratio test takes for zero price nothing either: a
      // position priced on them alone would find no breakpoint.
      Wide d = 0, terms = 0;
      for (int32_t i = 0; i < m_; ++i) {
        const Wide c = cost[static_cast<size_t>(i)];
        if (c == 0 || magnitude(at(i, k)) <= pivot_floor_[static_cast<size_t>(i)]) continue;
        d -= c * at(i, k);
        terms += magnitude(at(i, k));
      }
      if (magnitude(d) <= kNoiseShare * terms) continue;
      const Wide way = d < 0 ? 1 : -1;
      // A position on a bound moves beyond it only into its room, and only
      // to become basic there.
      const bool into_room = (way > 0 && value_[u] >= upper_[u]) || (way < 0 && value_[u] <= lower_[u]);
      if (into_room && (room_[u] == 0 || room_spent[u] || room_entered[u])) continue;
      if (entering < 0 || (stalled < kStallSteps && magnitude(d) > best)) {
        entering = k;
        best = magnitude(d);
        direction = way;
        if (stalled >= kStallSteps) break;
      }
    }
    if (entering < 0) {
      result.verdict = ExtendedFeasibility::kInfeasible;
      return result;
    }
    // The ratio test, to the first breakpoint: a feasible basic value
    // meeting a bound, an infeasible one reaching the bound it breaks.
    const auto e = static_cast<size_t>(entering);
    // The entering value's own room: to the bound it moves towards (a
    // free column starts between its bounds, at zero).
    const bool into_room = direction > 0 ? value_[e] >= upper_[e] : value_[e] <= lower_[e];
    const Wide bound = direction > 0 ? upper_[e] + (into_room ? room_[e] : 0) : lower_[e] - (into_room ? room_[e] : 0);
    Wide step = absent(bound) ? kAbsent : magnitude(bound - value_[e]);
    int32_t leaving_row = -1;
    Wide leaving_value = 0;
    for (int32_t i = 0; i < m_; ++i) {
      const Wide alpha = at(i, entering);
      const auto u = static_cast<size_t>(i);
      if (alpha == 0 || magnitude(alpha) <= pivot_floor_[u]) continue;
      const auto b = static_cast<size_t>(basic_[u]);
      const Wide rate = -alpha * direction;
      const Wide v = value_[b];
      Wide target = kAbsent;
      if (rate > 0) {
        if (v < lower_[b] - tolerance_[u])
          target = lower_[b];
        else if (v <= upper_[b] + tolerance_[u])
          target = upper_[b];
      } else {
        if (v > upper_[b] + tolerance_[u])
          target = upper_[b];
        else if (v >= lower_[b] - tolerance_[u])
          target = lower_[b];
      }
      if (absent(target)) continue;
      const Wide t = std::max(static_cast<Wide>(0), (target - v) / rate);
      if (t < step || (t == step && leaving_row >= 0 && basic_[u] < basic_[static_cast<size_t>(leaving_row)])) {
        step = t;
        leaving_row = i;
        leaving_value = target;
      }
    }
    if (absent(step)) return result;  // no breakpoint: the arithmetic has failed somewhere
    if (into_room && leaving_row < 0) {
      room_spent[e] = true;
      continue;
    }
    stalled = step > 0 ? 0 : stalled + 1;
    if (leaving_row < 0) {
      value_[e] = direction > 0 ? upper_[e] : lower_[e];
      continue;
    }
    const int32_t leaving = basic_[static_cast<size_t>(leaving_row)];
    value_[e] += direction * step;
    pivot(leaving_row, entering);
    value_[static_cast<size_t>(leaving)] = leaving_value;
    std::fill(room_spent.begin(), room_spent.end(), false);
    if (into_room) room_entered[e] = true;
  }
}

size_t cells_of(int32_t rows, int32_t cols) {
  return static_cast<size_t>(rows) * (static_cast<size_t>(rows) + static_cast<size_t>(cols) + 1);
}

}  // namespace

ExtendedFeasibilityResult decide_feasibility(const DenseFeasibilityProblem& p) {
  const auto rows = static_cast<size_t>(p.rows), cols = static_cast<size_t>(p.cols);
  if (p.rows < 0 || p.cols < 0 || cells_of(p.rows, p.cols) > kExtendedFeasibilityCells || p.a.size() != rows * cols ||
      p.rhs.size() != rows || p.slack_lower.size() != rows || p.slack_upper.size() != rows ||
      p.col_lower.size() != cols || p.col_upper.size() != cols || p.col_limit.size() != cols ||
      (!p.slack_room.empty() && p.slack_room.size() != rows) || (!p.col_room.empty() && p.col_room.size() != cols))
    return {};
  PhaseOne phase_one(p);
  return phase_one.run();
}

DenseFeasibilityProblem current_feasibility_problem(double widen, Widening how) {
  DenseFeasibilityProblem p;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  if (!status || !lower || !upper || !rhs || !start || !elem_row || !elem_value) return p;
  p.rows = nrow;
  p.cols = std::max(nseq - store.first_col + 1, 0);
  const auto rows = static_cast<size_t>(p.rows);
  const auto cols = static_cast<size_t>(p.cols);
  p.a.assign(rows * cols, 0.0);
  // A limit moved out by widen x max(1, |limit in the caller's units|),
  // in stored units; an absent one stays absent.
  const bool room = how == Widening::kBasicRoom && widen > 0.0;
  const auto amount = [widen](double stored, double limit, double factor) {
    if (widen <= 0.0 || !(std::fabs(stored) < kInfinity)) return 0.0;
    return widen * std::max(1.0, std::fabs(limit * factor)) / factor;
  };
  const auto moved = [&](double stored, double limit, double factor, double direction) {
    return room ? stored : stored + direction * amount(stored, limit, factor);
  };
  // A position's room is the lesser of its two limits' amounts.
  const auto room_of = [&](double lo, double lo_limit, double up, double up_limit, double factor) {
    const double a = amount(lo, lo_limit, factor), b = amount(up, up_limit, factor);
    return a == 0.0 ? b : b == 0.0 ? a : std::min(a, b);
  };
  for (int32_t i = 1; i <= nrow; ++i) {
    p.rhs.push_back(rhs[i]);
    // The row's activity is rhs - s: its limits are rhs less the slack's bounds.
    const double fi = caller_value_factor(i, status[i]);
    p.slack_lower.push_back(moved(lower[i], rhs[i] - lower[i], fi, -1.0));
    p.slack_upper.push_back(moved(upper[i], rhs[i] - upper[i], fi, 1.0));
    if (room) p.slack_room.push_back(room_of(lower[i], rhs[i] - lower[i], upper[i], rhs[i] - upper[i], fi));
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const auto c = static_cast<size_t>(j - store.first_col);
    // The caller reads stored x times the factor: the infinite value there.
    const double fj = caller_value_factor(j, status[j]);
    p.col_lower.push_back(moved(lower[j], lower[j], fj, -1.0));
    p.col_upper.push_back(moved(upper[j], upper[j], fj, 1.0));
    if (room) p.col_room.push_back(room_of(lower[j], lower[j], upper[j], upper[j], fj));
    p.col_limit.push_back(kInfinity / fj);
    for (int32_t e = start[j]; e < start[j + 1]; ++e) {
      const int32_t i = elem_row[e];
      if (i >= 1 && i <= nrow) p.a[static_cast<size_t>(i - 1) * cols + c] += elem_value[e];
    }
  }
  return p;
}

ExtendedFeasibilityResult current_problem_feasibility(double widen, Widening how) {
  ExtendedFeasibilityResult r;
  if (nrow >= 0 && nseq >= store.first_col - 1 &&
      cells_of(nrow, nseq - store.first_col + 1) <= kExtendedFeasibilityCells)
    r = decide_feasibility(current_feasibility_problem(widen, how));
  // The tableau's columns come first, then the slacks: the library numbers
  // the slacks 1..nrow and the columns from first_col.
  const int32_t columns = nseq - store.first_col + 1;
  const auto position = [columns](int32_t k) { return k < columns ? store.first_col + k : k - columns + 1; };
  for (int32_t& k : r.basic) k = position(k);
  for (int32_t& k : r.at_upper) k = position(k);
  switch (r.verdict) {
    case ExtendedFeasibility::kFeasible: ++extended_feasibility_stats.decided_feasible; break;
    case ExtendedFeasibility::kInfeasible: ++extended_feasibility_stats.decided_infeasible; break;
    case ExtendedFeasibility::kNotDecided: ++extended_feasibility_stats.not_decided; break;
  }
  return r;
}

namespace {

const StateRegistration kSolverResets{{},
                                      {},
                                      {
                                          state_reset(ResetStage::kAnalysis, extended_feasibility_stats,
                                                      [] { extended_feasibility_stats = ExtendedFeasibilityStats{}; }),
                                      }};

}  // namespace

}  // namespace kl
