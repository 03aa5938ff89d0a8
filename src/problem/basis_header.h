// The basis header (array ARR_BASIS_HEADER) read from the status words: the
// problem's own record of which positions are basic. Edits of the problem
// rebuild it as the engines do after a change of basis.
#ifndef KLSOL_PROBLEM_BASIS_HEADER_H
#define KLSOL_PROBLEM_BASIS_HEADER_H

namespace kl {

// Header from the status bits: basic rows in index order, then basic
// columns. A basis of the wrong size is adjusted (surplus columns leave,
// missing positions get slacks) and reported with MSG_BASIS_WRONG_SIZE.
void set_basis_header();

}  // namespace kl

#endif
