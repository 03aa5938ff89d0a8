// Changing the quadratic part of the objective (0.5 x'Qx, Q symmetric) and
// keeping it in step when columns go.
//
// Layout: the start-of-list convention of problem/loader.h
// (ARR_QUAD_UPPER_START to ARR_QUAD_VALUES): the upper list of column j
// (entries i >= j, diagonal included) runs from ARR_QUAD_UPPER_START[j] to
// ARR_QUAD_UPPER_START[j+1] - 1, the lower list (entries i < j) from
// ARR_QUAD_LOWER_START[j] to ARR_QUAD_LOWER_START[j+1] - 1, the lower lists
// follow the upper ones (ARR_QUAD_LOWER_START[first_col] =
// ARR_QUAD_UPPER_START[nseq+1]) and ARR_QUAD_LOWER_START[nseq+1] =
// nqelem + 1. Every list increases in i. An off-diagonal pair is
// held twice with one value, a diagonal entry once. ARR_QUAD_INDEX and
// ARR_QUAD_VALUES keep spare room behind the last list (quadratic_spare).
//
// Quadratic columns are never scaled (scaling skips PS_QUADRATIC), so a
// column that receives its first entry is first brought back to factor 1;
// the stored coefficients are then the caller's values.
#ifndef KLSOL_PROBLEM_QUADRATIC_EDIT_H
#define KLSOL_PROBLEM_QUADRATIC_EDIT_H

#include <cstdint>

#include "problem/edit_arguments.h"
#include "runtime/arrays.h"

namespace kl {

namespace routine {
inline constexpr const char* kChgqobj = "chgqobj ";
inline constexpr const char* kChgmqobj = "chgmqobj";
}  // namespace routine

// Entries a growth of ARR_QUAD_INDEX and ARR_QUAD_VALUES leaves free behind
// the lists.
inline constexpr int32_t kQuadraticGrowthMargin = 100;

// Free entries of ARR_QUAD_INDEX and ARR_QUAD_VALUES behind the last list.
int64_t quadratic_spare();

// Body of KLCHGMQOBJ: merges count (first, second, value) triplets into Q;
// first and second are caller column indices. A value within ZTOLDA of zero
// removes the pair; a pair given more than once in one call (in either
// order) takes its last value. Refuses with MSG_NO_PROBLEM without a problem,
// MSG_PROBLEM_PRESOLVED while presolved, MSG_QOBJ_BAD_COLUMN for a column
// index outside the columns (before anything is stored), MSG_ARRAY_NO_MEMORY
// when the storage cannot grow (nothing changed). Clears PF_SOLUTION_CURRENT
// when Q changed. Returns status_code.
int32_t chg_qobj_many(const int32_t* first, const int32_t* second, const double* values, int32_t count);
// Body of KLCHGQOBJ: one triplet.
int32_t chg_qobj_one(int32_t first, int32_t second, double value);
// The checks chg_qobj_many runs before it changes anything, alone
// (problem/edit_arguments.h); one triplet is a count of 1.
EditArguments chg_qobj_arguments(const int32_t* first, const int32_t* second, const double* values, int32_t count);

// Drops column position p from Q: its entries, and its own two lists, and
// moves the lists of the later columns down one position (starts included)
// with every stored position above p lowered by one, as the later columns
// move when p is deleted. p outside first_col..nseq: MSG_QOBJ_BAD_COLUMN,
// STATUS_REPORTED. No quadratic part: nothing to do.
void remove_quadratic_column(int32_t p);

// Renumbers Q after columns are deleted in one pass: new_position[p] for
// p = first_col..old_nseq is the position the column moves to (in increasing
// order) or 0 for a deleted column. Keeps exactly the entries whose two
// columns remain and the lists of the kept columns at their new positions;
// the start entries from the new nseq + 1 on describe empty lists. Call it
// before nseq is lowered or after, with the old nseq given.
void remap_quadratic_columns(OneBased<int32_t> new_position, int32_t old_nseq);

// Gives the count columns about to be appended at nseq+1.. empty lists (with
// a quadratic part; nothing otherwise). Call before nseq grows.
void add_empty_quadratic_columns(int32_t count);

}  // namespace kl

#endif
