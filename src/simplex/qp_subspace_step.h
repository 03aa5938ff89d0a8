// The quadratic engine moves one non-basic variable at a time along its
// edge. Once several variables are held between their bounds, such single
// moves descend the objective over them one coordinate at a time and can
// zig-zag for millions of iterations where the variables couple. This step
// minimises over all of them together, the basis fixed: a Newton step on
// the objective restricted to their edges, or, where that restriction is
// flat along some direction, a move along that direction to a bound.
#ifndef KLSOL_SIMPLEX_QP_SUBSPACE_STEP_H
#define KLSOL_SIMPLEX_QP_SUBSPACE_STEP_H

#include <cfloat>
#include <cstdint>

namespace kl {

// A curvature p'Qp sums terms of Q's size that cancel where Q is flat
// along p: it is curvature only above this share of the sum of its terms'
// magnitudes (their rounding is some n^2 x 1e-16 of it).
inline constexpr double kCurvedTermsShare = 1e-8;

inline bool quadratic_form_is_curved(double form, double terms) { return form > kCurvedTermsShare * terms; }

// A reduced cost of the quadratic engine, c_p + (Qx)_p - a_p'y, sums terms
// that may dwarf it: where the columns lie far from the origin, c_j and
// (Qx)_j of 1e9 cancel, and the rounding left (a unit in the last place of
// 1e9 is 1e-7) can lie above ZTCOST, or above the tightened tolerance the
// check of an optimum asks of a run from its refused point. A move that
// keeps the basis and is made for such a reduced cost goes where the
// rounding points, and the pricing after it finds as large a rounding
// again: the run goes back and forth for ever. The rounding has two parts:
// that of the sum the reduced cost takes itself, this share of its terms'
// magnitudes (the check of an optimum allows more of the same terms),
inline constexpr double kReducedCostRoundingShare = 4.0 * DBL_EPSILON;
// and that the duals y carry from the gradients of the basic variables,
// c_B + (Qx)_B, which reaches p through alpha = B^-1 a_p: this share of
// sum_r |alpha_r| |g_B(r)|. That sum bounds roundings that mostly cancel;
// a larger share stops, short of the check's tolerance, runs that a move
// still settles.
inline constexpr double kDualRoundingShare = 0.25 * DBL_EPSILON;

enum class SubspaceOutcome {
  kNone,          // nothing to gain, or too many held variables
  kMinimised,     // a full Newton step: the minimum over the held variables
  kMoved,         // cut short at a bound, or a move along a flat direction;
                  // x, basic values and objval follow the move
  kBasisChanged,  // moved, and a basic variable stopped at its bound left
                  // the basis for a held variable: the factor is stale
  kUnbounded,     // the objective falls without end along a direction of
                  // zero curvature that meets no bound; nothing moved
};

// |c_p| + sum_k |q_pk x_k|: the magnitude of the terms of position p's
// gradient, in the stored units (0 for a row).
double gradient_terms(int32_t p);

// The rounding of position p's reduced cost: kReducedCostRoundingShare of
// the terms it sums (the gradient, and a_p'y with the row duals y as the
// last pricing left them in the row entries of ARR_REDUCED_COSTS) and
// kDualRoundingShare of basic_gradients, the sum over the basis positions r
// of |alpha_r| x gradient_terms of the basic variable at r.
double reduced_cost_rounding(int32_t p, double basic_gradients);

// Acts on every non-basic variable held between its bounds (status 0x100,
// not fixed or marked) once one of their reduced costs of the last full
// pricing reaches ZTCOST beyond its rounding (reduced_cost_rounding; a
// reduced cost within it counts as 0). The step is cut where a held or a
// basic variable meets a bound: a held one then stays non-basic at that
// bound (at once when it already lay on it), a basic one is exchanged with
// the held variable of largest pivot in its row. On kUnbounded, ray_column
// (when given) is the held variable that moves most along the ray.
// On kBasisChanged, exchange (when given) names the positions exchanged.
struct SubspaceExchange {
  int32_t entering = 0;
  int32_t leaving = 0;
};
SubspaceOutcome qp_subspace_step(int32_t* ray_column = nullptr, SubspaceExchange* exchange = nullptr);

}  // namespace kl

#endif
