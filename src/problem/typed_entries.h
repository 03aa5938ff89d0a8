// The typed entries of a problem file (kinds DV, MU, CL, BX, CV, SB, NE,
// NL; the records are in problem/matrix_storage.h). They travel with the
// problem's rows and columns: presolve keeps and applies them, compaction
// renumbers them, the solution files record their values and the global
// search's work file keeps them. Successive LP (solve/successive_lp.h)
// computes their values pass after pass.
#ifndef KLSOL_PROBLEM_TYPED_ENTRIES_H
#define KLSOL_PROBLEM_TYPED_ENTRIES_H

#include <cstdint>
#include <vector>

namespace kl {

// For the presolve and the global search's work file: current := base
// (and the matrix's value where the element exists, which is inserted
// otherwise); apply_recurse_values writes the current values into the
// matrix (and the SB bounds, once a pass has set a step) without damping.
bool reset_recurse_values();
bool apply_recurse_values();

// The presolve's renumbering, from arrays in the old numbering (1-based,
// 1..old nseq): the new position of each old one (0 when removed), and the
// old lower bounds and status words (the fixed value and scale exponent of a
// removed argument, which is folded into the entry's base). The entries'
// marks (PS_PROTECTED) are cleared on the new positions of the current
// status array.
void renumber_recurse_entries(const int32_t* new_position, const double* old_lower, const int32_t* old_status);

// CV columns still moving when the last run stopped at its pass limit
// (attribute 1029; the pass driver writes -1 when none moved); 0 while no
// run has stopped there.
int32_t& moved_entry_count();

// Counts the CV entries whose column value moved from the recorded value
// beyond the entry's own tolerance; true when none moved.
bool count_moved_entries(int32_t& count);

// At the pass limit: sets the moved mark (PS_MARK) on every CV column that
// still moves, clears it on the others, and stores the count in the moved
// count attribute.
void mark_moved_columns();

// For the solution-file writer: the next CV column above p carrying the
// moved mark, or nseq + 1 when there is none or the last run did not stop
// with moving columns.
int32_t next_recurse_column(int32_t p);

// For the same writer: the value recorded by the column's CV entry, 0 when
// the column has none.
double recorded_recurse_value(int32_t column);

// The current values of the entries of kinds DV, MU, CL, BX and SB, in entry
// order, for the global search's work file.
int32_t count_recurse_values();
void save_recurse_values(std::vector<double>& values);
// Copies back what save_recurse_values gave; false when the count differs.
bool restore_recurse_values(const std::vector<double>& values);

// Marks (PS_PROTECTED) every row and column that a typed entry names so that
// the presolve keeps it; SB entries take the column's upper bound as base.
void mark_recurse_variables();

// A value of at most ZTOLDA in magnitude as 0.
double dropped_if_tiny(double v);

// Writes the current values of the coefficient entries that `take` selects
// (one flag per entry) into the matrix and rebuilds the row copy. With
// first-pass damping an existing element becomes (1 - w) x element + w x
// current and a new one w x current (w = ZTSTEP). Values of at most ZTOLDA
// are zeros: an existing element is removed, a new one never inserted.
// False when the element space could not grow (message given, status set).
enum class Damping { kNone, kFirstPass };
bool write_entries(const std::vector<bool>& take, Damping damping);

// The box [-s, s] of an SB entry's column.
void set_step_box(int32_t column, double s);

}  // namespace kl

#endif  // KLSOL_PROBLEM_TYPED_ENTRIES_H
