// Around the invert: the all-slack basis, the basis header rebuilt from the
// status bits, non-basic status bits brought into line with the bounds, the
// check of the basic values against their bounds, and the duals, reduced
// costs and values of all variables at the end of an optimisation.
#ifndef KLSOL_FACTOR_STARTING_BASIS_H
#define KLSOL_FACTOR_STARTING_BASIS_H

#include <cstdint>
#include <vector>

namespace kl {

// Header entry i := i and every row and spare row basic; every column
// non-basic at its lower bound.
void set_slack_basis();
// Header entry i := basic[i - 1], those positions basic, the ones of
// at_upper non-basic at their upper bound and every other at its lower
// bound. False, with nothing changed, where basic is not one position of
// 1..nseq for each row (or spare rows are held).
bool set_basis(const std::vector<int32_t>& basic, const std::vector<int32_t>& at_upper);
// Counts the G and L rows into inequality_row_count.
void count_inequality_rows();
// Non-basic status bits in line with the bounds; counts the inequality rows.
void normalise_status_flags();
// ninf, the sum of infeasibilities and the infeasibility bits of the row
// words from the basic values; small violations are shifted onto the bound
// when the primal allows it.
void check_basic_feasibility();
// Clears the mark 0x20 of every row and column when marks_exist.
void clear_mark_bits();
// Duals into the work vector and the dual-bound pairs of the global search
// (ARR_ROW_PRICES read as 2 x nrow floats).
void compute_duals();
// Re-inverts when the factor is not valid, then duals, reduced costs and the
// values of all variables.
void reinvert_and_recompute();
// The working right-hand side absorbs a shift d of position j (a slack: its
// own row; a column: d times its entries), so that B x_B = working_rhs -
// N x_N still holds. Nothing without working right-hand sides.
void absorb_shift(int32_t j, double d);
// The working right-hand side back to the rows as given: a shift or an
// absorbed infeasibility is its run's own, and a run that starts afresh (or
// a point the caller reads) must meet the rows as loaded.
void restore_working_rhs();
// x from the basis: each basic value at its position, and each non-basic
// column not held between its bounds at the bound it rests on. The
// non-basic rows keep their x.
void set_basic_and_column_values();
// A fresh factor of the basis the status words give, in row order, without
// messages (IQUIET on for the invert).
void invert_current_basis();

// lp_algorithm without the forcing offset: 0 primal, 1 dual, 2 barrier.
int32_t algorithm_kind();

}  // namespace kl

#endif
