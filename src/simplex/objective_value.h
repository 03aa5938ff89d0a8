// The objective value of the current basis.
#ifndef KLSOL_SIMPLEX_OBJECTIVE_VALUE_H
#define KLSOL_SIMPLEX_OBJECTIVE_VALUE_H

namespace kl {

// objval from the objective constants, nonbasic_objective and the basis.
void compute_objective_value();

}  // namespace kl

#endif
