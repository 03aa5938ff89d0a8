#include "simplex/ray_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/basis.h"
#include "factor/simplex_state.h"
#include "factor/solves.h"
#include "factor/starting_basis.h"
#include "problem/store.h"
#include "runtime/frame.h"
#include "runtime/rounding_share.h"
#include "simplex/kernel.h"

namespace kl {

namespace {

// Share of a row's terms (|a_ij d_j| over the whole direction) within which
// its activity along d is rounding of the solve: a fresh factor leaves
// residuals of some 1e-16 of the terms per elimination step, far below it,
// while rows that only nearly repeat each other (data given to six digits)
// leave a real drift of 1e-7 of their terms and more, far above it.
constexpr double kRayRowRounding = 1e-9;
// Share of the objective's terms along d by which it must fall: a smaller
// rate is the rounding of the reduced cost that chose the column.
constexpr double kRayObjectiveRounding = 1e-9;
// Rounds of taking such entries out, each of the failed rows the last left:
// a row fails once the entries of another are gone, seldom more than twice
// over, and each round passes over the whole direction.
constexpr int32_t kRayRoundingRounds = 8;
// Share of the solved column's largest entry below which an entry is no
// pivot a factor update would take: some ten units of rounding.
constexpr double kRayUnpivotableShare = 1e-15;
// Steps of iterative refinement of the solved column: the basis behind a
// doubtful verdict is often ill-conditioned, and its factor's solve can
// leave residuals of 1e-6 of the rows' terms, which one step takes down to
// the rounding of the data; a second makes sure.
constexpr int32_t kRayRefinementSteps = 2;

// A structural column's move along d, and the basis position it is basic
// at (0 for the entering column).
struct ColumnMove {
  int32_t position;
  int32_t basis_row;
  double move;
  // A bounded basic column moving towards its bound: out of the ray, as
  // rounding, unless a row needs it.
  bool held;
  // A move within the rounding of the solve (a direction that does not
  // move the column, up to that rounding): out of the ray.
  bool rounding;
  bool taken_out() const { return held || rounding; }
};

// Marks of the basis positions whose entries of the solved column are
// within the rounding of the solve (by position 1..nrow; empty: none).
using RoundingMarks = std::vector<char>;

// Share of the terms by which a row's activity change leaves its limits
// (0 within them). The activity is the right-hand side less the slack, so
// the slack's finite lower bound is the row's upper limit and its finite
// upper bound the lower limit; a free row has neither.
double row_excess(int32_t status_word, double activity, double terms) {
  double out = 0.0;
  if ((status_word & PS_FINITE_LOWER) != 0) out = std::max(out, activity);
  if ((status_word & PS_FINITE_UPPER) != 0) out = std::max(out, -activity);
  if (!(out > kRayRowRounding * terms)) return 0.0;
  return out / terms;
}

// visit(row, value) for each entry of position p's column (a slack's
// column is its own unit row).
template <class Visit>
void for_each_entry(int32_t p, Visit visit) {
  if (p < store.first_col) {
    visit(static_cast<size_t>(p), 1.0);
    return;
  }
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  for (int32_t e = start[p]; e < start[p + 1]; ++e) visit(static_cast<size_t>(elem_row[e]), elem_value[e]);
}

// v times position p's column added to the dense rows.
void add_column(std::vector<double>& rows, int32_t p, double v) {
  if (v == 0.0) return;
  for_each_entry(p, [&](size_t r, double a) { rows[r] += v * a; });
}

// The entering column solved with the factor in hand into alpha (by basis
// position), every entry kept and refined against the rows, oriented as
// the ratio test reads it (negated for a decreasing variable). Uses the
// work vector.
void solve_entering_column(std::vector<double>& alpha) {
  const int32_t q = entering_column;
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> w = work_vector();
  unpack_column(q);
  basis_solve_work_vector();
  for (int32_t i = 1; i <= nrow; ++i) alpha[static_cast<size_t>(i)] = w[i];
  for (int32_t step = 0; step < kRayRefinementSteps; ++step) {
    std::vector<double> residual(alpha.size(), 0.0);
    add_column(residual, q, 1.0);
    for (int32_t k = 1; k <= nrow; ++k) add_column(residual, header[k], -alpha[static_cast<size_t>(k)]);
    for (int32_t i = 1; i <= nrow; ++i) w[i] = residual[static_cast<size_t>(i)];
    factor.work_vector_state = WV_CLEAR_ALL;
    basis_solve_work_vector();
    for (int32_t k = 1; k <= nrow; ++k) alpha[static_cast<size_t>(k)] += w[k];
  }
  if (entering_sign == 1)
    for (int32_t i = 1; i <= nrow; ++i) alpha[static_cast<size_t>(i)] = -alpha[static_cast<size_t>(i)];
}

}  // namespace

const char* ray_fault_text(RayFault fault) {
  switch (fault) {
    case RayFault::kNone: return "ray";
    case RayFault::kRow: return "row leaves its limits";
    case RayFault::kBound: return "bounded column needed by a row";
    case RayFault::kObjective: return "objective does not fall";
    case RayFault::kNoDirection: return "no entering column";
  }
  return "unknown";
}

namespace {

// The objective's fall along d per unit move of the entering variable, in
// the optimiser's sense (0 when it does not fall): the entering column's
// cost and the basic columns' costs times their moves, the moves within the
// rounding of the solve left out. The scale factors of the columns cancel
// in each product.
double objective_fall(const std::vector<double>& alpha, const RoundingMarks& rounding) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  const int32_t q = entering_column;
  double rate = q >= store.first_col ? cost[q] * (entering_sign == 1 ? -1.0 : 1.0) : 0.0;
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    const int32_t p = header[i];
    if (alpha[u] == 0.0 || p < store.first_col || (!rounding.empty() && rounding[u] != 0)) continue;
    rate -= cost[p] * alpha[u];
  }
  return std::max(-sense_factor * rate, 0.0);
}

// Whether a variable moving by `move` per unit of the entering one reaches
// a bound `distance` away only once the objective, falling by `fall` per
// unit, has passed the infinity.
bool beyond_infinity(double fall, double distance, double move) {
  return fall > 0.0 && (distance >= kInfinity || fall * std::max(distance, 0.0) >= kInfinity * std::fabs(move));
}

// The judgement of judge_ray, the moves of the positions in `rounding`
// taken out of the direction.
RayJudgement judge_direction(const std::vector<double>& alpha, OneBased<double> pivotable,
                             const RoundingMarks& rounding, std::vector<char>* failed_rows) {
  RayJudgement judgement;
  const int32_t q = entering_column;
  if (q <= 0) {
    judgement.fault = RayFault::kNoDirection;
    return judgement;
  }
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> x_b = real_array(ARR_BASIC_VALUES);
  OneBased<double> u_b = real_array(ARR_BASIC_UPPER);
  OneBased<double> cost = real_array(ARR_OBJECTIVE);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  const auto rows = static_cast<size_t>(nrow) + 1;

  std::vector<ColumnMove> moves;
  // Basis position of each basic slack that moves, by row.
  std::vector<int32_t> slack_row(rows, 0);
  std::vector<char> far_slack(rows, 0);
  if (q >= store.first_col)
    moves.push_back({.position = q, .basis_row = 0, .move = entering_sign == 1 ? -1.0 : 1.0, .held = false, .rounding = false});
  const double fall = objective_fall(alpha, rounding);
  // Only a move the factor could not pivot on (beside the column's largest
  // entry below the precision of a double) may pass its bound so: a pivot
  // of the update's own size makes a basis the run can go on from.
  double largest = 0.0;
  for (int32_t i = 1; i <= nrow; ++i) largest = std::max(largest, std::fabs(alpha[static_cast<size_t>(i)]));
  const auto far = [&](double distance, double move) {
    return std::fabs(move) < kRayUnpivotableShare * largest && beyond_infinity(fall, distance, move);
  };
  for (int32_t i = 1; i <= nrow; ++i) {
    const double a = alpha[static_cast<size_t>(i)];
    if (a == 0.0) continue;
    const int32_t p = header[i];
    const double move = -a;
    if (p < store.first_col) {
      // A basic slack whose limit lies past the infinity leaves its row
      // within them.
      double distance = kInfinity;
      if (move < 0.0 && (status[p] & PS_FINITE_LOWER) != 0) distance = x_b[i] - lower[p];
      if (move > 0.0 && (status[p] & PS_FINITE_UPPER) != 0) distance = u_b[i] - x_b[i];
      if (!far(distance, move)) slack_row[static_cast<size_t>(p)] = i;
      else far_slack[static_cast<size_t>(p)] = 1;
      continue;
    }
    const bool towards_bound = (move < 0.0 && (status[p] & PS_FINITE_LOWER) != 0) ||
                               (move > 0.0 && (status[p] & PS_FINITE_UPPER) != 0);
    const double distance = move < 0.0 ? x_b[i] - lower[p] : u_b[i] - x_b[i];
    // A bound reached only once the objective has fallen past the infinity
    // stops nothing: with data spread over fourteen orders the solve can
    // leave a move of 1e-19 that a row balances and no ray can drop.
    const bool held = towards_bound && !far(distance, move);
    const bool in_rounding = !rounding.empty() && rounding[static_cast<size_t>(i)] != 0;
    moves.push_back({.position = p, .basis_row = i, .move = move, .held = held, .rounding = in_rounding});
  }

  // A held move counts in its rows' terms, as rounding of their size; a
  // move within the rounding of the solve leaves no trace, so that the rest
  // is judged on its own terms.
  std::vector<double> activity(rows, 0.0), terms(rows, 0.0);
  for (const ColumnMove& m : moves) {
    if (m.rounding) continue;
    for (int32_t e = start[m.position]; e < start[m.position + 1]; ++e) {
      const auto r = static_cast<size_t>(elem_row[e]);
      const double v = elem_value[e] * m.move;
      terms[r] += std::fabs(v);
      if (!m.held) activity[r] += v;
    }
  }
  std::vector<char> failed(rows, 0);
  for (int32_t r = 1; r <= nrow; ++r) {
    const auto u = static_cast<size_t>(r);
    if (far_slack[u] != 0) continue;
    const double share = row_excess(status[r], activity[u], terms[u]);
    if (share <= 0.0) continue;
    failed[u] = 1;
    if (share > judgement.share) {
      judgement.fault = RayFault::kRow;
      judgement.position = r;
      judgement.share = share;
    }
  }

  if (failed_rows != nullptr) *failed_rows = failed;
  if (judgement.fault == RayFault::kRow) {
    // The nearest variable along d whose move out of a bound a failed row
    // needs: its own basic slack, or a bounded column taken out.
    double best_ratio = 0.0;
    double best_size = 0.0;
    int32_t best_variable = 0;
    const auto consider = [&](int32_t i) {
      if (pivotable[i] == 0.0) return;
      const int32_t p = header[i];
      const double a = alpha[static_cast<size_t>(i)];
      int32_t direction = kLeaveAtLower;
      double distance = 0.0;
      if (-a > 0.0 && (status[p] & PS_FINITE_UPPER) != 0 && u_b[i] < kInfinity) {
        direction = kLeaveAtUpper;
        distance = u_b[i] - x_b[i];
      } else if (-a < 0.0 && (status[p] & PS_FINITE_LOWER) != 0 && lower[p] > -kInfinity) {
        distance = x_b[i] - lower[p];
      } else {
        return;
      }
      const double size = std::fabs(a);
      const double ratio = std::max(distance, 0.0) / size;
      if (judgement.blocker != 0 && (ratio > best_ratio || (ratio == best_ratio && size <= best_size))) return;
      judgement.blocker = i;
      judgement.blocker_direction = direction;
      best_ratio = ratio;
      best_size = size;
      best_variable = p;
    };
    for (int32_t r = 1; r <= nrow; ++r)
      if (failed[static_cast<size_t>(r)] != 0 && slack_row[static_cast<size_t>(r)] != 0)
        consider(slack_row[static_cast<size_t>(r)]);
    for (const ColumnMove& m : moves) {
      if (!m.held) continue;
      for (int32_t e = start[m.position]; e < start[m.position + 1]; ++e) {
        if (failed[static_cast<size_t>(elem_row[e])] == 0) continue;
        consider(m.basis_row);
        break;
      }
    }
    if (best_variable >= store.first_col) {
      judgement.fault = RayFault::kBound;
      judgement.position = best_variable;
    }
    return judgement;
  }

  double rate = 0.0;
  double rate_terms = 0.0;
  for (const ColumnMove& m : moves) {
    if (m.taken_out()) continue;
    rate += cost[m.position] * m.move;
    rate_terms += std::fabs(cost[m.position] * m.move);
  }
  rate *= sense_factor;
  if (!(rate < -kRayObjectiveRounding * rate_terms)) {
    judgement.fault = RayFault::kObjective;
    judgement.position = q;
    judgement.share = rate_terms > 0.0 ? rate / rate_terms : 0.0;
  }
  return judgement;
}

double largest_entry(const std::vector<double>& alpha) {
  double largest = 0.0;
  for (const double a : alpha) largest = std::max(largest, std::fabs(a));
  return largest;
}

// Marks the basic columns that enter a failed row, not looked at before
// (`seen`, by basis position), whose entries of the solved column lie
// within the rounding of the solve. The error of entry k is row k of the
// inverse applied to the residual, which the refined solve leaves within
// the rounding of each row's terms (row_terms). True when it marked
// one. Needs the factor of the basis, rows not renumbered; uses the work
// vector and leaves it clear.
bool mark_rounding_entries(const std::vector<double>& alpha, const std::vector<double>& row_terms,
                           const std::vector<char>& failed, std::vector<char>& seen, RoundingMarks& marks) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> w = work_vector();
  OneBased<int32_t> list = work_list();
  const auto enters_failed_row = [&](int32_t p) {
    bool enters = false;
    for_each_entry(p, [&](size_t r, double) { enters = enters || failed[r] != 0; });
    return enters;
  };
  bool marked = false;
  for (int32_t i = 1; i <= nrow; ++i) {
    const auto u = static_cast<size_t>(i);
    const int32_t p = header[i];
    if (alpha[u] == 0.0 || seen[u] != 0 || p < store.first_col || !enters_failed_row(p)) continue;
    seen[u] = 1;
    btran_unit_row(i, 1.0);
    double error = 0.0;
    for (int32_t k = 1; k <= factor.work_vector_count; ++k)
      error += std::fabs(w[list[k]]) * row_terms[static_cast<size_t>(list[k])];
    // The entry is also row k of the inverse times the entering column: a
    // product that is rounding of its own terms (none at all where the row
    // meets none of the column's entries) leaves the entry nothing but the
    // rounding of the solve that made it, however small its rows' terms.
    double product = 0.0;
    double product_terms = 0.0;
    for_each_entry(entering_column, [&](size_t r, double a) {
      product += w[static_cast<int32_t>(r)] * a;
      product_terms += std::fabs(w[static_cast<int32_t>(r)] * a);
    });
    clear_work_vector();
    factor.work_vector_state = WV_ZERO;
    const bool solve_rounding = std::fabs(product) <= rounding_of(product_terms) &&
                                std::fabs(alpha[u]) <= kRayUnpivotableShare * largest_entry(alpha);
    if (std::fabs(alpha[u]) > rounding_of(error) && !solve_rounding) continue;
    marks[u] = 1;
    marked = true;
  }
  return marked;
}

// Each row's terms along the solved column: its structural moves, its
// basic slack's and the entering slack's, as magnitudes.
std::vector<double> solved_row_terms(const std::vector<double>& alpha) {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  std::vector<double> terms(alpha.size(), 0.0);
  const auto add = [&](int32_t p, double move) {
    for_each_entry(p, [&](size_t r, double a) { terms[r] += std::fabs(a * move); });
  };
  add(entering_column, 1.0);
  for (int32_t i = 1; i <= nrow; ++i) add(header[i], alpha[static_cast<size_t>(i)]);
  return terms;
}

// The judgement of the solved column alpha. A direction the solve makes
// exactly may come out with entries of rounding where it does not move a
// column, and a row whose every term is such rounding cannot be judged by
// a share of its own terms. When the judgement fails on rows, the entries
// of the failed rows within the rounding of the solve are taken out and
// the direction judged again, until it is a ray (which stands) or no entry
// is left to take out (the first judgement stands). What is left must make
// a ray by itself, judged on its own terms: taking out an entry a row needs
// leaves that row failed. Uses the work vector
// then (the factor must be the basis's, rows not renumbered), and leaves
// it clear.
RayJudgement judge_solved_column(const std::vector<double>& alpha, OneBased<double> pivotable) {
  const auto fails_on_rows = [](const RayJudgement& j) {
    return j.fault == RayFault::kRow || j.fault == RayFault::kBound;
  };
  std::vector<char> failed;
  const RayJudgement first = judge_direction(alpha, pivotable, RoundingMarks{}, &failed);
  if (!fails_on_rows(first)) return first;
  const std::vector<double> row_terms = solved_row_terms(alpha);
  std::vector<char> seen(alpha.size(), 0);
  RoundingMarks marks(alpha.size(), 0);
  for (int32_t round = 0; round < kRayRoundingRounds && mark_rounding_entries(alpha, row_terms, failed, seen, marks);
       ++round) {
    const RayJudgement again = judge_direction(alpha, pivotable, marks, &failed);
    if (again.fault == RayFault::kNone) return again;
    if (!fails_on_rows(again)) break;
  }
  return first;
}

}  // namespace

RayJudgement judge_ray(const std::vector<double>& alpha, OneBased<double> pivotable) {
  return judge_direction(alpha, pivotable, RoundingMarks{}, nullptr);
}

RayJudgement judge_pivot_column_ray() {
  OneBased<double> w = work_vector();
  std::vector<double> alpha(static_cast<size_t>(nrow) + 1, 0.0);
  if (factor.factor_permuted != 0 || entering_column <= 0) {
    for (int32_t i = 1; i <= nrow; ++i) alpha[static_cast<size_t>(i)] = w[i];
    return judge_ray(alpha, w);
  }
  // The iteration's column, kept aside while the solve uses the work
  // vector and its list.
  OneBased<int32_t> list = work_list();
  const int32_t count = factor.work_vector_count;
  const int32_t state = factor.work_vector_state;
  std::vector<double> kept(alpha.size(), 0.0);
  std::vector<int32_t> kept_list;
  for (int32_t i = 1; i <= nrow; ++i) kept[static_cast<size_t>(i)] = w[i];
  for (int32_t k = 1; k <= count; ++k) kept_list.push_back(list[k]);
  solve_entering_column(alpha);
  const RayJudgement judgement = judge_solved_column(alpha, OneBased<double>(kept.data() + 1));
  for (int32_t i = 1; i <= nrow; ++i) w[i] = kept[static_cast<size_t>(i)];
  for (int32_t k = 1; k <= count; ++k) list[k] = kept_list[static_cast<size_t>(k - 1)];
  factor.work_vector_count = count;
  factor.work_vector_state = state;
  return judgement;
}

RayJudgement judge_entering_ray() {
  if (entering_column <= 0) {
    RayJudgement none;
    none.fault = RayFault::kNoDirection;
    return none;
  }
  if ((problem_flags & PF_FACTOR_VALID) == 0 || factor.factor_permuted != 0) invert_current_basis();
  std::vector<double> alpha(static_cast<size_t>(nrow) + 1, 0.0);
  solve_entering_column(alpha);
  const RayJudgement judgement = judge_solved_column(alpha, OneBased<double>(alpha.data() + 1));
  factor.work_vector_state = WV_CLEAR_ALL;
  clear_work_vector();
  return judgement;
}

}  // namespace kl
