// The direction behind the primal's unbounded verdict, judged as a ray.
//
// With entering variable q and the solved column alpha of the current basis
// (negated for a decreasing q, as the ratio test reads it), the direction d
// moves q by +1 (-1 when it decreases) and the basic variable at basis
// position i by -alpha_i. The verdict holds only when d is a ray of the
// problem over its structural columns:
//   - every row's activity A d stays within tolerance of 0 in the row's
//     sense (not rising towards a finite upper limit, not falling towards a
//     finite lower one; an equality row neither);
//   - every column moves away from its finite bounds;
//   - the objective falls along d: c d < 0 in the optimiser's sense.
// A bounded basic column whose move would take it towards its bound is
// rounding of the solve when the rows hold without it: all such moves are
// taken out together, and the rest must make a ray. So is, when rows fail,
// an entry of the solved column within the rounding of the solve (row k of
// the inverse weighing each row's residual): where the direction does not
// move a column the solve still leaves such an entry, and a row whose every
// term is one (1e-23 beside the direction's terms elsewhere) cannot be
// judged by a share of its own terms. A move towards a bound that no pivot
// could take (below 1e-15 of the column's largest entry) and that reaches
// it only once the objective has fallen past the infinity blocks nothing:
// with data spread over many magnitudes a row can be balanced by such a
// move alone. Every test reads a sign or a share of
// the terms it sums, so that the scale factors of rows, columns and the
// objective cancel: the judgement is the same in the caller's units as in
// the stored ones.
//
// For a linear objective only: along a ray of a quadratic one the curvature
// must vanish too, which the quadratic engine tests itself.
#ifndef KLSOL_SIMPLEX_RAY_CHECK_H
#define KLSOL_SIMPLEX_RAY_CHECK_H

#include <cstdint>
#include <vector>

#include "runtime/arrays.h"

namespace kl {

// Which test the direction failed.
enum class RayFault : int32_t {
  kNone = 0,         // a ray
  kRow = 1,          // a row's activity leaves its limits
  kBound = 2,        // a bounded column's move towards its bound is needed by a row
  kObjective = 3,    // the objective does not fall
  kNoDirection = 4,  // there is no entering column to move
};
const char* ray_fault_text(RayFault fault);

struct RayJudgement {
  RayFault fault = RayFault::kNone;
  // Where it failed: a row (1..nrow) for kRow, a column position for
  // kBound, the entering column for kObjective; 0 otherwise.
  int32_t position = 0;
  // By how much: the row's wrong-signed activity, the objective's rate, as a
  // share of the terms summed (the rate is signed: 0 or above for a fault).
  double share = 0.0;
  // The basic variable nearest along d whose move takes it out of a bound
  // and is needed by the failed rows: its basis position (0 none) and the
  // bound it reaches (kLeaveAtLower or kLeaveAtUpper).
  int32_t blocker = 0;
  int32_t blocker_direction = 0;
};

// Judges the direction of the entering column for the solved column
// alpha (dense, by basis position 1..nrow). A blocker is taken only among
// the positions where `pivotable` (the column a pivot would use) is not 0.
// Takes out no entry as rounding of the solve: that needs the factor, which
// the two judgements below use.
RayJudgement judge_ray(const std::vector<double>& alpha, OneBased<double> pivotable);

// The ratio test's judgement of its no-row verdict, with the transformed
// entering column in the work vector. The iteration's solves dropped the
// entries below ZTETA, and one of 1e-15 can be what balances a row of the
// direction: the column is solved again, every entry kept, with the factor
// in hand (unless its rows are renumbered), and the work vector is left as
// it was. Blockers come from the work vector's entries, the only ones a
// pivot can use.
RayJudgement judge_pivot_column_ray();

// The same for the current basis and entering column after a run, the
// column solved with a fresh factor of that basis (made first when the
// factor is stale or renumbered). Leaves the work vector clear.
RayJudgement judge_entering_ray();

}  // namespace kl

#endif
