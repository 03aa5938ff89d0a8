// The rounding that presolve's sums carry, and the writes that carry it.
//
// A right-hand side after columns left its row, a bound a row implies, a
// bound two parallel columns merge into: each is a sum of terms that can
// be far larger than the result, and is off by the rounding of those
// terms and by the errors of the values it was made of. Presolve keeps
// that error beside every such value, so that its infeasibility tests
// leave room for it. Every write of a right-hand side, of a row's slack
// bounds (its limits) and of a column's own or working bounds goes through
// the operations below, which record the error the new value carries; in
// a Debug build rounding_check.h holds every pass to that.
#ifndef KLSOL_PRESOLVE_ROUNDING_H
#define KLSOL_PRESOLVE_ROUNDING_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "problem/store.h"
#include "runtime/arrays.h"

namespace kl {

// The share of the largest of its terms by which a sum of presolve's own
// making (a right-hand side after columns left its row, a row divided by
// its coefficients' divisor) may miss its exact value: far more than its
// roundings, far less than any miss the data themselves can make.
inline constexpr double kTermRoundingShare = 1e-11;

// A residual of a sum whose terms reach `magnitude` that is within this of
// zero is zero: its own tolerance, or the rounding those terms carry when
// they are large.
inline double term_tolerance(double tolerance, double magnitude) {
  return tolerance > kTermRoundingShare * magnitude ? tolerance : kTermRoundingShare * magnitude;
}

// The rounding that presolve's sums carry, which its infeasibility tests
// leave room for. A bound implied through a row of terms far larger than
// its coefficient (1e7 cancelled down, divided by 3e-6) can be off by whole
// units.
//   row_terms (index 1..nrow): what each row's limits were made of, the
//     limit-only row_term_magnitudes over the right-hand sides then current,
//     raised by folded_terms and by the terms folded into the right-hand
//     sides since; empty until first asked for, and emptied whenever the
//     right-hand sides are rebuilt.
//   folded_terms (index 1..nrow): the largest term folded into a row's
//     right-hand side (a column fixed out of it, a multiple of a row an
//     elimination solved a column from), which the row's entries and the
//     bounds of its fixed columns need not show.
//   lower_error, upper_error (index 1..nseq): how far a column's working
//     bound may lie from the bound its rows imply exactly; a sweep starts
//     them from the own bounds' errors.
//   own_lower_error, own_upper_error (index 1..nseq): the same for the
//     bounds presolve wrote into the problem from such sums (a singleton
//     row's limit over its coefficient, bounds carried through a two-entry
//     row, two parallel columns' bounds summed); 0 for the bounds the
//     problem came with.
//   rhs_error (index 1..nrow): what a row's right-hand side took in with
//     the columns fixed out of it at such bounds (their errors times their
//     coefficients), and with the rows an elimination folded into it.
//   limit_error (index 1..nrow): the largest error of the slack bounds a
//     row was given (its range widened by a column singleton's, a limit
//     taken from a parallel row); the limits rhs - slack bound carry it
//     with rhs_error.
//   min_history, max_history (index 1..nrow): the largest term each
//     activity sum has taken in since the sweep that made it. A sum kept up
//     by changes carries the rounding of every term it ever held: a bound of
//     1e7 narrowed to 0.03 leaves its 1e7's rounding in the sum.
// The per-row and per-column vectors other than the round's are kept for
// the whole presolve and empty until first written; a missing entry is 0.
struct PresolveRounding {
  std::vector<double> row_terms;
  std::vector<double> folded_terms;
  std::vector<double> lower_error;
  std::vector<double> upper_error;
  std::vector<double> own_lower_error;
  std::vector<double> own_upper_error;
  std::vector<double> rhs_error;
  std::vector<double> limit_error;
  std::vector<double> min_history;
  std::vector<double> max_history;
};
extern PresolveRounding presolve_rounding;

inline double rounding_entry(const std::vector<double>& entries, int32_t k) {
  return static_cast<size_t>(k) < entries.size() ? entries[static_cast<size_t>(k)] : 0.0;
}
// Raises (or, with raise false, sets) entry k, sizing the vector for
// `positions` (index 1..positions) when it is empty.
inline void set_rounding_entry(std::vector<double>& entries, int32_t positions, int32_t k, double value,
                               bool raise = false) {
  if (entries.empty()) {
    if (value == 0.0) return;
    entries.assign(static_cast<size_t>(positions) + 1, 0.0);
  }
  if (static_cast<size_t>(k) >= entries.size()) return;
  double& entry = entries[static_cast<size_t>(k)];
  entry = raise ? std::max(entry, value) : value;
}

// A presolve starts: no rounding estimates yet, no column fixed by its
// reduced cost and no pass whose rounding was left unsettled.
void begin_presolve_rounding();
// The right-hand sides were rebuilt: row_terms is taken again when asked.
inline void forget_row_terms() { presolve_rounding.row_terms.clear(); }

// Error of column j's working (own) lower or upper bound.
inline double working_bound_error(int32_t j, bool upper) {
  return rounding_entry(upper ? presolve_rounding.upper_error : presolve_rounding.lower_error, j);
}
inline void set_working_bound_error(int32_t j, bool upper, double error) {
  set_rounding_entry(upper ? presolve_rounding.upper_error : presolve_rounding.lower_error, nseq, j, error);
}
inline double own_bound_error(int32_t j, bool upper) {
  return rounding_entry(upper ? presolve_rounding.own_upper_error : presolve_rounding.own_lower_error, j);
}
inline void set_own_bound_error(int32_t j, bool upper, double error) {
  set_rounding_entry(upper ? presolve_rounding.own_upper_error : presolve_rounding.own_lower_error, nseq, j, error);
}
// How far the value column j is fixed at (its own bounds met) may be off.
inline double fixed_value_error(int32_t j) { return std::max(own_bound_error(j, false), own_bound_error(j, true)); }
inline double rhs_error(int32_t i) { return rounding_entry(presolve_rounding.rhs_error, i); }
// Row i's right-hand side took in `error` more.
inline void add_rhs_error(int32_t i, double error) {
  if (error > 0.0) set_rounding_entry(presolve_rounding.rhs_error, nrow, i, rhs_error(i) + error);
}
inline double limit_error(int32_t i) { return rounding_entry(presolve_rounding.limit_error, i); }

// The error of a + b (or a - b), each with its error: theirs, and the
// rounding of the larger term.
inline double sum_error(double a, double a_error, double b, double b_error) {
  return a_error + b_error + kTermRoundingShare * std::max(std::fabs(a), std::fabs(b));
}

// The writes. `rhs` is the array of right-hand sides the caller works on
// (the round's work vector, the working right-hand sides, or the
// problem's); its rows' errors are the same whichever holds them.

// rhs[i] := value, which carries `error` (rhs_error(i) for a value moved
// within its own rounding, or copied from another array of the same rows).
void set_rhs(OneBased<double> rhs, int32_t i, double value, double error);
// Every row's right-hand side of `to` := that of `from`.
void copy_rhs(OneBased<double> to, OneBased<double> from);
// rhs[i] -= term: a term leaves the row's activity for its right-hand side
// (a fixed column's a x v, a multiple of another row's right-hand side)
// with the error it carries; magnitude: the largest term it was made of,
// whose rounding the right-hand side carries from now on.
void fold_into_rhs(OneBased<double> rhs, int32_t i, double term, double error, double magnitude);
// Column j of coefficient a leaves row i at the value v, which carries
// value_error.
inline void fold_fixed_column(OneBased<double> rhs, int32_t i, double a, double v, double value_error) {
  fold_into_rhs(rhs, i, v * a, std::fabs(a) * value_error, std::fabs(v * a));
}

// Row i's slack bound (lower: its activity's upper limit is rhs - it;
// upper: its range, the lower limit rhs - it) := value, which carries
// `error` (0 for an infinite one).
void set_slack_bound(int32_t i, bool upper, double value, double error);
// Row i has left the problem: its slack is free.
void free_row_limits(int32_t i);
// Ranged row i keeps its lower limit only: the range goes into the
// right-hand side, with the error its limits carry, and the slack bounds
// become (-infinity, 0).
void move_range_into_rhs(OneBased<double> rhs, int32_t i);
// Row i's slack lower bound goes into the right-hand side; the slack
// bounds become (0, range).
void move_slack_lower_into_rhs(OneBased<double> rhs, int32_t i, double range);
// Row i was divided by g: the errors and terms it carries shrink with it.
void divide_row_rounding(int32_t i, double g);

// Column j's own lower or upper bound := value, which carries `error`.
void set_column_bound(int32_t j, bool upper, double value, double error);
// Column j's working lower or upper bound := value, which carries `error`.
void set_working_bound(int32_t j, bool upper, double value, double error);
// Column j is fixed at value, which carries `error`: its own and working
// bounds meet there.
void pin_column(int32_t j, double value, double error);
// Column j has left the problem with no place in the activity sums: its
// working bounds are 0.
void clear_working_bounds(int32_t j);

}  // namespace kl

#endif
