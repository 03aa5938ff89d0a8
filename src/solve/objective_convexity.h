// Convexity of the stored quadratic objective, for every method.
//
// The simplex's quadratic engine stops where no reduced cost prices out,
// which on an objective that is not convex is a stationary point, often a
// local one, and it would call that point optimal; the barrier would too,
// and so refuses such an objective before it solves (barrier/convexity.h).
// The primal and the dual (routed to the primal) make the same test on the
// problem as it stands before their run: Q in the minimising sense (the
// negated Q of a maximisation), the fixed columns left out as constants,
// through check_quadratic_convexity with its default limits. A refusal is
// the barrier's: MSG_BARRIER_NOT_CONVEX and STATUS_REPORTED.
#ifndef KLSOL_SOLVE_OBJECTIVE_CONVEXITY_H
#define KLSOL_SOLVE_OBJECTIVE_CONVEXITY_H

#include "barrier/convexity.h"

namespace kl {

// The test on the current problem; convex without a quadratic part. The
// column of a refusal is a caller's column position in the stored problem.
QuadraticConvexity stored_objective_convexity();

// The test, reporting a refusal (MSG_BARRIER_NOT_CONVEX, status word
// STATUS_REPORTED). True when the objective may be solved.
bool refuse_objective_not_convex();

}  // namespace kl

#endif
