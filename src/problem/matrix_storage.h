// Matrix storage: the row-wise copy, the column-wise matrix rebuilt from it,
// the solver work arrays, the row lists and the growth of problem storage.
//
// Row-wise copy (valid while problem_flags has PF_ROW_COPY): row r owns the
// entries row_copy_start[r] .. row_copy_start[r+1]-1 (ARR_ROW_COPY_START,
// rows 1..nrow+1) of row_copy_col (ARR_ROW_COPY_COL, column positions,
// increasing within a row) and row_copy_val (ARR_ROW_COPY_VAL).
//
// Row lists (valid while problem_flags has PF_ROW_LISTS), over the column-wise
// element indices: head (ARR_ROW_LIST_HEAD, per row, 0 for an empty list),
// next (ARR_ROW_LIST_NEXT, per element, nelem+1 ends a list), column
// (ARR_ROW_LIST_COLUMN, per element, entry nelem+1 holds nseq+1) and, while
// they are built, the last element of row r in entry r+1 of ARR_ROW_LIST_LAST.
// A list runs in increasing element, hence column, order.
#ifndef KLSOL_PROBLEM_MATRIX_STORAGE_H
#define KLSOL_PROBLEM_MATRIX_STORAGE_H

#include <cstdint>

#include "problem/array_ids.h"
#include "problem/store.h"
#include "runtime/arrays.h"

namespace kl {

// Length in 4-byte words of reduced_costs (ARR_REDUCED_COSTS), which doubles
// as scratch for names, node images and typed entries; growth enlarges it
// when short.
extern int64_t reduced_costs_length;

// Presolve fill-in capacity in force (a copy of NEXTRA taken by the set-up);
// the row-wise copy leaves this much room beyond the element space.
extern int32_t fill_capacity;

// Typed entries of a problem file (ARR_RECURSE_ENTRY, records numbered from
// 1, recurse_entry_count of them). Position fields are 1-based, 0 for none.
struct RecurseEntry {
  int32_t column;   // kinds 1-5, 8: a position; kinds 6, 7: 1
  int32_t row;      // kinds 1-4, 6, 7: a row; kinds 5, 8: next entry of the kind
  int32_t a;        // kinds 1-4, 8: a position; kind 5: float tolerance bits
  int32_t b;        // kinds 1, 2: a position; kind 5: float recorded value bits
  int8_t scale;     // power-of-two exponent + 64 of kinds 1-3
  uint8_t kind;     // RecurseKind
  uint8_t unused[2];
  int32_t element;  // kinds 1-4: matrix element index
  double base;
  double current;
};
static_assert(sizeof(RecurseEntry) == 40, "typed entries are 40-byte records");

enum RecurseKind : uint8_t {
  RK_DV = 1,
  RK_MU = 2,
  RK_CL = 3,
  RK_BX = 4,
  RK_CV = 5,
  RK_NE = 6,
  RK_NL = 7,
  RK_SB = 8,
};

extern int32_t recurse_entry_count;
// The record array, or null when the problem has none.
RecurseEntry* recurse_entries();

// R and P of the solver work arrays: room for the original problem (so that a
// presolved problem can be postsolved in place) and for the current one.
int32_t work_rows();
int32_t work_positions();
// Elements the row-wise copy holds: the element space, presolve's fill-in
// and one per row. The element space covers nelem + spare_elems_left, so
// rows appended within the spare elements always fit.
int64_t row_copy_length();

// Every routine returning int32_t returns a failure code: 0, or the id of
// the array that could not be allocated. None of them prints; their callers
// report MSG_ARRAY_NO_MEMORY.

// Allocates the solver work arrays (ARR_BASIC_VALUES, ARR_REDUCED_COSTS,
// ARR_PIVOT_ROW, ARR_WORKING_COSTS, ARR_X, ARR_ROW_WEIGHTS, ARR_ROW_PRICES,
// ARR_PHASE1_VALUES, ARR_ROW_COPY_COL, ARR_ROW_COPY_VAL, ARR_ROW_COPY_START,
// ARR_SCALE_WORK, ARR_PIVOT_ROW_INDEX, ARR_FACTOR_ROWS to
// ARR_INFEAS_HEAP_VALUE) afresh and sets PF_WORK_ARRAYS; rebuilds the row
// copy when PF_ROW_COPY was set. A failure frees what it had allocated.
int32_t alloc_solver_work_arrays();
// Clears PF_WORK_ARRAYS, frees the row lists and the solver work arrays;
// PF_ROW_COPY stays, so the next allocation rebuilds the copy.
void free_solver_work_arrays();
// The row-wise copy from the column-wise matrix; sets PF_ROW_COPY and nelem.
void build_row_copy();
// For a phase that does not read the row copy: when the copy is exactly
// what build_row_copy makes of the column copy, its pages go back to the
// system, PF_ROW_COPY is cleared (a reader in between builds the copy
// afresh) and true is returned; restore_row_copy then rebuilds the same
// entries in the same blocks and sets the flag again, the nonbasic copy
// left as it was. The column copy must not change in between.
bool release_row_copy_pages();
void restore_row_copy();
// Gives back the whole huge pages of the element arrays past the last
// element of any column: what lies there (a presolve's copy of the larger
// original, entries since moved) is read by nobody, and such pages would
// otherwise stay resident through the solves. Contents are unchanged
// within the columns; the pages given back read as zero.
void release_spare_element_pages();
// The column-wise matrix from the row-wise copy (rows increasing within a
// column); sets PF_COLUMN_COPY and nelem.
void build_column_copy();

// Packs the column-wise matrix in place: each element (row r, value v) stays,
// in row new_row(r, v), unless that is 0; the column starts are rewritten.
// Returns the elements kept.
template <class NewRow>
int32_t pack_column_elements(NewRow new_row) {
  OneBased<int32_t> col_start = int_array(ARR_COL_START);
  OneBased<int32_t> elem_row = int_array(ARR_ELEM_ROW);
  OneBased<double> elem_value = real_array(ARR_ELEM_VALUE);
  int32_t next = col_start[store.first_col];
  for (int32_t p = store.first_col; p <= nseq; ++p) {
    const int32_t begin = col_start[p];
    const int32_t end = col_start[p + 1];
    col_start[p] = next;
    for (int32_t k = begin; k < end; ++k) {
      const int32_t r = new_row(elem_row[k], elem_value[k]);
      if (r == 0) continue;
      elem_row[next] = r;
      elem_value[next] = elem_value[k];
      ++next;
    }
  }
  col_start[nseq + 1] = next;
  return next - 1;
}

// Element index of (row, column position p) in the column-wise matrix, 0
// when absent.
int32_t find_in_column(int32_t p, int32_t row);

int32_t alloc_row_lists();
// Links every element of the columns that may enter (neither fixed nor basic
// and free) whose row is not free.
void build_row_lists();
void free_row_lists();
void unlink_entering_column(int32_t position);
void link_leaving_column(int32_t position);

// Makes room for the additions beyond the spare room left: rows, columns,
// elements and global entities. Growth of the rows moves every column up by
// the rows gained and shifts every stored column position with it. Every
// block is obtained before anything moves, so a failure (MSG_ARRAY_NO_MEMORY
// with the array id, STATUS_REPORTED) leaves counts and contents as they
// were. Returns the failure code; -1 when no problem is loaded
// (MSG_NO_PROBLEM, STATUS_REPORTED).
int32_t grow_problem_storage(int32_t rows, int32_t columns, int64_t elements, int32_t entities);

}  // namespace kl

#endif
