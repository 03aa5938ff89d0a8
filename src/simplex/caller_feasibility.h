// The basic variables against their bounds in the caller's units: the last
// word before a run with infeasibilities left is called optimal.
#ifndef KLSOL_SIMPLEX_CALLER_FEASIBILITY_H
#define KLSOL_SIMPLEX_CALLER_FEASIBILITY_H

#include <cstdint>

namespace kl {

// Basic variables outside their bounds by more than ZTOLZE in the caller's
// units (unscaled), and the largest such amount.
int32_t count_caller_violations(double& largest);

// True when every basic variable lies within its bounds up to ZTOLZE in the
// caller's units (unscaled). An infeasible basis is never reported optimal
// unless this holds.
bool infeasibilities_within_caller_tolerance();

}  // namespace kl

#endif
