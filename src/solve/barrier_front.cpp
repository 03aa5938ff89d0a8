#include "solve/barrier_front.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/barrier_params.h"
#include "barrier/driver.h"
#include "factor/basis.h"
#include "factor/crossover_state.h"
#include "factor/simplex_state.h"
#include "klsol/message_ids.h"
#include "problem/array_ids.h"
#include "problem/matrix_storage.h"
#include "problem/setup.h"
#include "problem/solve_outcome.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "simplex/primal_driver.h"
#include "simplex/primal_pricing.h"
#include "solve/lp_driver_state.h"

namespace kl {

BarrierFrontStats barrier_front_stats;

namespace {

bool finite(double bound) { return std::fabs(bound) < kInfiniteBound; }

uint32_t word(OneBased<int32_t> status, int32_t p) { return static_cast<uint32_t>(status[p]); }

// 1-based pointers as run_barrier takes them: element 1 of the argument is
// element `first` of the library's array.
template <class T>
T* from(OneBased<T> a, int32_t first) {
  return a ? a.data() + (first - 2) : nullptr;
}
template <class T>
T* by_position(OneBased<T> a) {
  return from(a, 1);
}

template <class T>
std::vector<T> copy_of(OneBased<T> a, int32_t count) {
  return std::vector<T>(a.data(), a.data() + count);
}
template <class T>
void copy_back(const std::vector<T>& kept, OneBased<T> a) {
  std::copy(kept.begin(), kept.end(), a.data());
}

// The positions the barrier leaves between their bounds are nonbasic
// between them, so that every reader takes their values as they stand
// rather than a bound; a value exactly at a bound stays there.
void mark_positions_without_basis() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  const auto mark = [&](int32_t p) {
    uint32_t s = word(status, p) & ~(PS_BASIC | PS_AT_UPPER | PS_NONBASIC_BETWEEN);
    if ((s & PS_FIXED) == 0) {
      if (finite(upper[p]) && x[p] == upper[p] && x[p] != lower[p])
        s |= PS_AT_UPPER;
      else if (!(finite(lower[p]) && x[p] == lower[p]))
        s |= PS_NONBASIC_BETWEEN;
    }
    status[p] = static_cast<int32_t>(s);
  };
  for (int32_t i = 1; i <= nrow; ++i) mark(i);
  for (int32_t j = store.first_col; j <= nseq; ++j) mark(j);
}

// The barrier drops free rows; their slacks are what the columns make of
// them, and their duals are 0.
void settle_free_rows() {
  OneBased<double> work = work_vector();
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<int32_t> start = int_array(ARR_COL_START);
  OneBased<int32_t> row = int_array(ARR_ELEM_ROW);
  OneBased<double> value = real_array(ARR_ELEM_VALUE);
  std::vector<char> free_row(static_cast<size_t>(nrow) + 1, 0);
  bool any = false;
  for (int32_t i = 1; i <= nrow; ++i) {
    if (finite(lower[i]) || finite(upper[i])) continue;
    free_row[static_cast<size_t>(i)] = 1;
    any = true;
    x[i] = rhs[i];
    d[i] = 0.0;
    work[i] = 0.0;
  }
  if (!any) return;
  for (int32_t j = store.first_col; j <= nseq; ++j)
    for (int32_t k = start[j]; k < start[j + 1]; ++k)
      if (free_row[static_cast<size_t>(row[k])] != 0) x[row[k]] -= value[k] * x[j];
}

// The barrier's point as the answer without a basis (the layout of
// barrier_front.h). The barrier returns the duals and reduced costs of the
// caller's objective (sense x those of the minimisation it solved); the
// simplex keeps those of its minimisation: -sense_factor x y_i at a row,
// kept in the work vector too, from which postsolve maps the duals, and
// sense_factor x (c + Qx - A'y) at a column.
void install_point_without_basis() {
  OneBased<double> duals = real_array(ARR_PHASE1_VALUES);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<double> work = work_vector();
  for (int32_t i = 1; i <= nrow; ++i) {
    const double v = -sense_factor * duals[i];
    d[i] = v;
    work[i] = v;
  }
  for (int32_t j = store.first_col; j <= nseq; ++j) d[j] *= sense_factor;
  settle_free_rows();
  mark_positions_without_basis();
  // Whatever follows, the statuses hold no basis now; the driver's early
  // returns (a status word) leave the barrier's values readable as such.
  problem_flags |= PF_NO_BASIS;
  lp_driver.no_basis = 1;
  ++barrier_front_stats.solutions_without_basis;
}

// The crossover from the barrier's point in the arrays as run_barrier left
// them, with its starting basis in the classes.
CrossoverResult cross_over(OptimiseMode mode) {
  OneBased<double> duals = real_array(ARR_PHASE1_VALUES);
  OneBased<double> work = work_vector();
  for (int32_t i = 1; i <= nrow; ++i) work[i] = duals[i];
  ++barrier_front_stats.crossovers;
  const CrossoverResult result = complete_crossover(mode);
  if (result != CrossoverResult::kDone) problem_flags &= ~PF_FACTOR_VALID;
  return result;
}

// The status MSG_BARRIER_SPACE_SHORT shows for a crossover whose
// refactorisation failed: the crossover's own code for it. (The message is
// the barrier's for a factor that does not fit; the barrier's status -3 means
// another thing.)
constexpr int32_t kCrossoverFailureStatus = -3;

// An early end of the crossover as the caller reads it: an interrupt is a
// stop, an unbounded move the unbounded verdict (which the LP driver has the
// primal simplex judge), a failed refactorisation a failure
// (MSG_BARRIER_SPACE_SHORT).
void report_crossover_end(CrossoverResult result) {
  switch (result) {
    case CrossoverResult::kDone:
      break;
    case CrossoverResult::kInterrupted:
      status_letter = kLetterStopped;
      break;
    case CrossoverResult::kUnbounded:
      status_letter = kLetterUnbounded;
      lp_status = LP_UNBOUNDED;
      break;
    case CrossoverResult::kFactorFailed:
      if (icv(ic::IQUIET) == 0) {
        begin_message(MSG_BARRIER_SPACE_SHORT);
        insert_message_int(kCrossoverFailureStatus);
        insert_message_int(0);
        emit_message();
      }
      status_code = STATUS_REPORTED;
      break;
  }
}

// The scratch of the optimisers starts clear for whatever follows.
void clear_marks() {
  itcnt = 0;
  OneBased<int32_t> marks = int_array(ARR_SCALE_WORK);
  if (marks)
    for (int32_t p = 1; p <= nseq; ++p) marks[p] = 0;
}

// After a crossover: the primal simplex finishes from its basis, without
// cost perturbation and, unless the user chose otherwise, with reference
// pricing; an early end is reported.
void finish_crossover(OptimiseMode mode, CrossoverResult result) {
  if (result != CrossoverResult::kDone) report_crossover_end(result);
  clear_marks();
  if (result == CrossoverResult::kDone) {
    const int32_t kept_perturbation = icv(ic::IPETRB);
    const int32_t kept_pricing = icv(ic::IPHSF);
    icv(ic::IPETRB) = 0;
    if (integer_set_flags[ic::IPHSF] <= 0) icv(ic::IPHSF) = 1;
    if (icv(ic::INOINV) != 0) reset_pricing_weights_alt();
    primal_simplex(mode, SimplexCall::kRun);
    icv(ic::IPHSF) = kept_pricing;
    icv(ic::IPETRB) = kept_perturbation;
  }
  crossover_mode = 0;
}

// CROSS as the user set it: any positive value asks for the crossover, 0
// for none; unset (or negative) the problem decides.
CrossoverRequest crossover_request() {
  if (integer_set_flags[ic::CROSS] <= 0 || icv(ic::CROSS) < 0) return CrossoverRequest::kByProblem;
  return icv(ic::CROSS) > 0 ? CrossoverRequest::kOn : CrossoverRequest::kOff;
}

}  // namespace

BarrierRun barrier_front(OptimiseMode mode) {
  BarrierRun run;
  crossover_phase = 0;
  if (!require_problem()) return run;
  prepare_simplex_tolerances(mode, SimplexCall::kRun);
  factor.factor_permuted = 0;

  // Every position non-basic at its lower bound until the solution says
  // otherwise.
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  for (int32_t p = 1; p <= nseq; ++p)
    status[p] = static_cast<int32_t>(word(status, p) & ~(PS_BASIC | PS_AT_UPPER));
  problem_flags &= ~(PF_FACTOR_VALID | PF_SOLUTION_CURRENT);
  status_letter = kLetterUnbounded;
  // An unbounded verdict of the barrier names no entering column.
  entering_column = 0;
  if (status_code != STATUS_OK) return run;
  barrier_int_attributes[5] = 0;

  const bool presolved = (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
  // The constant of the columns fixed by the bound pass is already in the
  // barrier's objective (they are columns there); presolve's is not.
  const double constant = dcv(kObjectiveConstantSlot) + (presolved ? dcv(kSecondObjectiveConstantSlot) : 0.0);
  const int32_t row_count = nrow;
  const int32_t first_col = store.first_col;
  const int32_t last_col = nseq;
  const int32_t sense = sense_factor < 0.0 ? -1 : 1;
  const int32_t icrash = icv(ic::ICRASH);
  const double infinite_bound = kInfinity;
  int32_t quad_col_count = 0;
  int32_t quad_nz = 0;
  int32_t barrier_status = BARRIER_GO_ON;
  double barrier_objective = 0.0;
  bool starting_basis = false;

  // The symmetric Q by position, both triangles of a column together (the
  // library keeps the upper lists of all columns before their lower lists):
  // rows have empty lists.
  std::vector<int32_t> quad_start, quad_index;
  std::vector<double> quad_value;
  OneBased<int32_t> upper_start = int_array(ARR_QUAD_UPPER_START);
  OneBased<int32_t> lower_start = int_array(ARR_QUAD_LOWER_START);
  OneBased<int32_t> stored_index = int_array(ARR_QUAD_INDEX);
  OneBased<double> stored_value = real_array(ARR_QUAD_VALUES);
  if (nqelem > 0 && upper_start && lower_start && stored_index && stored_value) {
    quad_start.assign(static_cast<size_t>(nseq) + 2, 1);
    quad_index.push_back(0);
    quad_value.push_back(0.0);
    const auto append = [&](int32_t from, int32_t to) {
      for (int32_t k = from; k < to; ++k) {
        quad_index.push_back(stored_index[k]);
        quad_value.push_back(stored_value[k]);
      }
    };
    for (int32_t j = first_col; j <= nseq; ++j) {
      quad_start[static_cast<size_t>(j)] = static_cast<int32_t>(quad_index.size());
      append(lower_start[j], lower_start[j + 1]);
      append(upper_start[j], upper_start[j + 1]);
    }
    quad_start[static_cast<size_t>(nseq) + 1] = static_cast<int32_t>(quad_index.size());
  }

  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  OneBased<double> objective = real_array(ARR_OBJECTIVE);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> duals = real_array(ARR_PHASE1_VALUES);
  OneBased<double> d = real_array(ARR_REDUCED_COSTS);
  OneBased<double> work = work_vector();
  // The row prices are single precision, in a block of one double per row.
  OneBased<double> row_prices(array_cells[ARR_ROW_PRICES]);

  const CrossoverRequest request = crossover_request();
  ++barrier_front_stats.runs;
  // The barrier never reads the row copy: its pages would lie under the
  // factor's peak. It is built again, the same, once the factor is gone.
  const bool row_copy_released = release_row_copy_pages();
  release_spare_element_pages();
  const BarrierRunProblem problem{.row_count = row_count,
                                  .first_col = first_col,
                                  .last_col = last_col,
                                  .col_start = from(col_start, first_col),
                                  .elem_row = by_position(int_array(ARR_ELEM_ROW)),
                                  .elem_value = by_position(real_array(ARR_ELEM_VALUE)),
                                  .quad_start = quad_start.empty() ? nullptr : quad_start.data(),
                                  .quad_index = quad_index.empty() ? nullptr : quad_index.data(),
                                  .quad_value = quad_value.empty() ? nullptr : quad_value.data(),
                                  .rhs = by_position(real_array(ARR_RHS)),
                                  .objective = from(objective, first_col),
                                  .sense = sense,
                                  .objective_constant = constant,
                                  .lower_cols = from(lower, first_col),
                                  .lower_pos = by_position(lower),
                                  .upper_cols = from(upper, first_col),
                                  .upper_pos = by_position(upper),
                                  .infinite_bound = infinite_bound,
                                  .col_status = from(status, first_col)};
  const BarrierRunArrays lent{.barrier_values = by_position(real_array(ARR_PIVOT_ROW)),
                              .row_duals = by_position(duals),
                              .reduced_costs = by_position(d),
                              .working_costs = by_position(real_array(ARR_WORKING_COSTS)),
                              .work_vector = by_position(work),
                              .row_vector = by_position(row_prices),
                              .dual_copy = by_position(real_array(ARR_ROW_WEIGHTS)),
                              .crossover_class = by_position(int_array(ARR_SCALE_WORK)),
                              .col_start_work = by_position(col_start),
                              .position_values = by_position(real_array(ARR_X))};
  run_barrier(problem, lent,
              {.quad_col_count = &quad_col_count,
               .quad_nz = &quad_nz,
               .barrier_status = &barrier_status,
               .objective_value = &barrier_objective,
               .starting_basis = &starting_basis},
              request, &icrash);
  if (row_copy_released) restore_row_copy();
  // The borrowed arrays hold nothing the simplex can use.
  factor.work_vector_count = 0;
  factor.work_vector_state = WV_CLEAR_ALL;
  barrier_front_stats.last_barrier_status = barrier_status;
  barrier_front_stats.last_quadratic_flag = quad_col_count;
  objval = barrier_objective;
  run.status = barrier_status;
  run.quadratic = quad_col_count > 0;
  run.objective_constant = constant;

  // The finite-bound bits of every column not fixed, as the bounds now are.
  for (int32_t j = first_col; j <= nseq; ++j) {
    uint32_t s = word(status, j);
    if ((s & PS_FIXED) != 0) continue;
    if (upper[j] < kInfinity) s = (s | PS_FINITE_UPPER) & ~PS_FREE;
    if (lower[j] > -kInfinity) s = (s | PS_FINITE_LOWER) & ~PS_FREE;
    status[j] = static_cast<int32_t>(s);
  }
  if (status_code != STATUS_OK) return run;

  // The crossover asked for (a linear problem's, unless CROSS is 0) runs
  // from every status that left a point for it: its starting basis was
  // built.
  const bool crossover_asked = !run.quadratic && request != CrossoverRequest::kOff;
  if (crossover_asked && starting_basis) {
    run.end = BarrierEnd::kCrossover;
    const CrossoverResult crossover = cross_over(mode);
    if (crossover != CrossoverResult::kDone) install_point_without_basis();
    finish_crossover(mode, crossover);
    return run;
  }

  run.end = BarrierEnd::kPoint;
  if (barrier_status >= 0) {
    if (starting_basis) {
      // The crossover's start, for a point that the verdict refuses.
      const int32_t positions = nseq;
      run.start.kept = true;
      run.start.values = copy_of(real_array(ARR_PIVOT_ROW), positions);
      run.start.row_duals = copy_of(duals, nrow);
      run.start.reduced_costs = copy_of(d, positions);
      run.start.status = copy_of(status, positions);
      run.start.classes = copy_of(int_array(ARR_SCALE_WORK), positions);
    }
    install_point_without_basis();
  }
  clear_marks();
  crossover_mode = 0;
  return run;
}

void cross_over_barrier_point(OptimiseMode mode, const BarrierRun& run) {
  ++barrier_front_stats.crossovers_after_all;
  copy_back(run.start.values, real_array(ARR_PIVOT_ROW));
  copy_back(run.start.row_duals, real_array(ARR_PHASE1_VALUES));
  copy_back(run.start.reduced_costs, real_array(ARR_REDUCED_COSTS));
  copy_back(run.start.status, int_array(ARR_POS_STATUS));
  copy_back(run.start.classes, int_array(ARR_SCALE_WORK));
  problem_flags &= ~PF_NO_BASIS;
  lp_driver.no_basis = 0;
  --barrier_front_stats.solutions_without_basis;
  const CrossoverResult result = cross_over(mode);
  if (result != CrossoverResult::kDone) install_point_without_basis();
  finish_crossover(mode, result);
}

}  // namespace kl
