// Values of the basic variables computed from scratch with the factor.
#ifndef KLSOL_SIMPLEX_BASIC_VALUES_H
#define KLSOL_SIMPLEX_BASIC_VALUES_H

#include <vector>

#include "runtime/wide_sum.h"

namespace kl {

// basic_values (ARR_BASIC_VALUES) := B^-1 (working_rhs - N x_N), by factor
// position; the work vector is left holding the right-hand side working_rhs -
// N x_N, in state 1. Positions beyond factor_dimension take their right-hand
// side. The objective value is recomputed from the new values. The invert
// runs it on every fresh factor through the routine this file installs
// (factor/invert.h).
void compute_basic_values();

// One step of iterative refinement: the residual of B x_B + N x_N =
// working_rhs over the stored matrix, solved with the factor and added to
// basic_values; the objective value follows. Non-basic values as
// subtract_nonbasic_activity takes them with the problem's own bounds.
void refine_basic_values();

// The basic values in two doubles each (by factor position like
// basic_values), refined against the problem's own right-hand side
// (ARR_RHS) for as long as the residual, summed exactly, halves at each
// step (a few steps at most), and the residual each row has at the values
// returned. Needs a valid factor; changes no array of the problem or the
// run.
struct WideBasicValues {
  std::vector<WideSum> values;
  std::vector<double> residual;
};
WideBasicValues wide_basic_values();

// Work vector (the right-hand side, in factor order) less the activity of
// the non-basic rows and columns; sets nonbasic_objective (double slot 94).
void subtract_nonbasic_activity();

}  // namespace kl

#endif
