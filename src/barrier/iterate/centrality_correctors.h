// Centrality correctors: further solves with the iteration's factor that
// push the complementarity products the current direction would reach back
// into a band around mu, kept while they lengthen the smaller step length.
//
// Interface summary
//   apply_centrality_correctors(params, factor, point, upper_residual, work,
//       direction, scalars)
//     At most MAXCCORR correctors (as the driver set it). On return dx, dy,
//     dz, dw hold the last kept direction and scalars.alpha_p, alpha_d its
//     step lengths; scalars.corrector_count := the correctors kept; mu is
//     read. The two tolerances are the solve targets (in and out);
//     refinement_steps (in and out) is raised by each solve's refinement
//     steps, and a 0 on entry of a solve makes it a plain solve.
//
// Arrays and lent vectors as for compute_search_direction
// (search_direction.h).
#ifndef KLSOL_BARRIER_ITERATE_CENTRALITY_CORRECTORS_H
#define KLSOL_BARRIER_ITERATE_CENTRALITY_CORRECTORS_H

#include <cstdint>

#include "barrier/barrier_params.h"
#include "barrier/iterate/search_direction.h"

namespace kl {

// The target change of one complementarity product p for mu: mu - p at or
// below TSMALL mu, -CENTER mu at or above TLARGE mu, 0 in between.
double centrality_target(const barrier_params& params, double product, double mu);

void apply_centrality_correctors(const barrier_params& params, const BarrierFactorView& factor,
                                 const BarrierPointView& point, double* upper_residual, const DirectionWork& work,
                                 const BarrierDirection& direction, DirectionScalars& scalars);

}  // namespace kl

#endif
