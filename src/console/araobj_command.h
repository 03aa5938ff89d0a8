// The ?ARAOBJ command: parametric analysis of the objective.
#ifndef KLSOL_CONSOLE_ARAOBJ_COMMAND_H
#define KLSOL_CONSOLE_ARAOBJ_COMMAND_H

#include <cstdint>

#include "factor/simplex_state.h"

namespace kl {

// Follows the basis of the last optimisation while lambda grows from 0
// along the row named after the command word (?ARAOBJ NAME or 'NAME'), or,
// without a name, along default_parametric_row(). Repeats invert and
// parametric_objective_loop until the analysis ends; when the basis has
// become infeasible, runs optimise_lp(mode) and stops. A status
// set on the way (a factor failure) ends it without that re-optimisation,
// which would clear the status. Ends with MSG_PARAMETRIC_UNBOUNDED (a column
// enters without limit) or MSG_PARAMETRIC_END with the last lambda.
// Refusals, each with STATUS_REPORTED and the basis unchanged: no problem
// (MSG_NO_PROBLEM), the problem still presolved or its basis not optimal for
// c (MSG_LAST_LP_NOT_FINISHED), no direction row
// (MSG_PARAMETRIC_NO_DIRECTION), unknown row name (MSG_NAME_NOT_FOUND).
// ITRLOG is kept and put back.
void araobj_command(OptimiseMode mode);

}  // namespace kl

#endif
