// How much of a floating-point sum is its rounding, in one place for every
// judgement of the library that tells a residual, a reduced cost, a
// contradiction or a difference of two nearly equal numbers from the
// rounding of the terms that make it.
//
// A sum of the library's data and results (the check of every optimum, the
// certificates of infeasibility, the ray check, the barrier's search for
// repeated rows) is given kRoundingShare of its terms' magnitudes: some 256
// units of rounding, a few hundred roundings' worth, far below any
// tolerance on terms of one size, and what rows whose terms lie far beyond
// their limits need.
//
// The barrier's tests of its own iterates (its convergence, and its
// verdict's reduced costs, which the same iterates give) sum fewer terms of
// one solve, and are held to kIterateRoundingShare, some 45 units: at the
// wider share the iterations stop while a gap of some 3e-6 of the
// objective is left on boxed quadratic programs that the barrier closes
// otherwise.
#ifndef KLSOL_RUNTIME_ROUNDING_SHARE_H
#define KLSOL_RUNTIME_ROUNDING_SHARE_H

#include <cfloat>

namespace kl {

inline constexpr double kRoundingShare = 256.0 * DBL_EPSILON;
inline constexpr double kIterateRoundingShare = 1e-14;

// The rounding a sum of terms whose magnitudes add up to `magnitude` may
// carry.
inline constexpr double rounding_of(double magnitude) { return kRoundingShare * magnitude; }

}  // namespace kl

#endif
