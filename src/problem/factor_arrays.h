// Release of the factorisation arrays of the current problem: every edit
// that invalidates the factor frees them from the problem layer.
#ifndef KLSOL_PROBLEM_FACTOR_ARRAYS_H
#define KLSOL_PROBLEM_FACTOR_ARRAYS_H

namespace kl {

// Frees the LU factor and eta file (ARR_ROW_ETA_HEADS, ARR_ROW_ETA_CHAINS,
// ARR_ETA_VALUE, ARR_U_HIGHEST_SLOT, ARR_ETA_NEXT, ARR_ETA_ROW, ARR_U_ROW,
// ARR_COLUMN_COUNTS, ARR_INVERT_CHAINS and ARR_U_CHAINS, in that order) and
// clears problem flags 0x4000 (LU arrays), 0x200 (factor valid) and 0x80
// (basis and solution current) together.
void free_factor_arrays();

}  // namespace kl

#endif
