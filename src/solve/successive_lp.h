// Successive linear programming over the typed entries of a problem file:
// the pass driver (KLRECURSE, RECURSE and option r of the LP driver) and the
// new coefficients it computes from the current solution. The entries
// themselves, their bookkeeping, the writing of their values into the
// matrix and their renumbering travel with the problem
// (problem/typed_entries.h).
#ifndef KLSOL_SOLVE_SUCCESSIVE_LP_H
#define KLSOL_SOLVE_SUCCESSIVE_LP_H

#include <cstdint>

#include "problem/typed_entries.h"

namespace kl {

// Body of KLRECURSE and of the RECURSE command: from an optimal solution,
// recomputes the typed coefficients, writes them into the matrix and
// re-optimises, pass after pass, until the CV columns stop moving (or,
// without CV entries, the objective stops changing) or NRCRLP passes are
// done. Status word as for every body.
void recurse_problem();

// Applies the row-type entries NE and NL.
void fix_recurse_rows();

// One pass of the coefficient entries from the current solution, damped by
// ZTSTEP; the first pass of a run damps against the matrix, later ones
// against the previous pass. Rewrites the matrix and the row copy. False
// when the element space could not grow (message given, status set).
bool update_recurse_coefficients(bool first_pass);

}  // namespace kl

#endif  // KLSOL_SOLVE_SUCCESSIVE_LP_H
