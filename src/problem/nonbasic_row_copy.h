// A row-wise copy of the matrix restricted to the structural columns that
// are not basic, for the dual's pivot row: basic columns never enter, so
// their entries are neither read nor scattered. Row i keeps its entries at
// the front of its own span of the full row-wise copy (the same start,
// row_copy_start[i], and its own end), in the full copy's increasing column
// order, so that a walk over it meets the remaining columns in the same
// order and adds every product in the same order as a walk over the full
// copy.
//
// A column that becomes basic may stay in its rows until the copy is next
// squeezed: a walk meets it, and its user passes it over as basic.
//
// The copy is in use only between enable and disable (a dual run). It is
// kept current by the dual's pivots (follow_basis_change); anything else
// that may change the basis marks it for a comparison with the statuses,
// and a change of the matrix drops it. Both are done on the next request.
#ifndef KLSOL_PROBLEM_NONBASIC_ROW_COPY_H
#define KLSOL_PROBLEM_NONBASIC_ROW_COPY_H

#include <cstdint>

namespace kl {

// Requests of a run answered by the full copy before the copy is built: a
// build costs about as much as a scatter through every row, which a short
// run (a node of the global search) would not earn back.
inline constexpr int32_t kNonbasicCopyRequestsBeforeBuild = 16;

// Numbered from 1 like the full copy: row i holds entries start[i - 1] ..
// end[i - 1] - 1, entry e being columns[e - 1] and values[e - 1].
struct NonbasicRowCopy {
  const int32_t* start = nullptr;
  const int32_t* end = nullptr;
  const int32_t* columns = nullptr;
  const double* values = nullptr;
};

// The copy, rebuilt when it is not current. False (and nothing to read, the
// full copy serves) outside a dual run, without a row-wise copy, or for the
// first few requests of a run, which may end before a build pays.
bool nonbasic_row_copy(NonbasicRowCopy& copy);

// The copy is used from enable until the matching disable; they nest.
void enable_nonbasic_row_copy();
void disable_nonbasic_row_copy();

// Position entering left the basis's complement, leaving joined it (either
// may be a slack or 0). The copy follows when it is current.
void follow_basis_change(int32_t entering, int32_t leaving);

// The matrix or its row-wise copy may have changed: the copy is rebuilt.
void invalidate_nonbasic_row_copy();

// The basis may have changed in a way the copy did not follow (the matrix
// has not): the copy is brought to the statuses column by column.
void nonbasic_row_copy_basis_changed();

// Frees the copy's storage (with the other row arrays).
void release_nonbasic_row_copy();

// True when the copy is not current (or awaits the comparison) or holds
// exactly the entries of the full row-wise copy whose columns are not
// basic, and those of the basic columns still waiting to be squeezed out,
// in its order.
bool nonbasic_row_copy_consistent();

// Rebuilds so far (a test can tell incremental upkeep from rebuilding).
int64_t nonbasic_row_copy_rebuilds();

}  // namespace kl

#endif
