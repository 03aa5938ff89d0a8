// An infeasible verdict checked as a certificate: row multipliers y (a dual
// ray, Farkas) whose combination of the rows contradicts their limits over
// the column bounds. With row activities r = A x held to L <= r <= U and
// columns to l <= x <= u, every point has y'A x = y'r, so
//     max over the column bounds of (y'A) x  <  min over the row limits of y'r
// (or the same with y negated) leaves no point at all. The test is made in
// the caller's units (the stored values unscaled as they are read, which is
// exact: every factor is a power of two), on the rows and bounds the run
// solved. At a node of the global search these are the node's bounds: the
// certificate proves the node infeasible, which is what the search needs.
// In a presolved run they are the presolved problem's: its infeasibility
// is that of the problem as loaded wherever presolve kept every feasible
// point, and the judges' re-solves decided no more. The clean-up after
// postsolve has the last word on the problem as loaded: its own infeasible
// verdict is judged (a certificate first) where presolve's rounding decided
// a step (presolve_rounding_passes), and a point it finds after an
// infeasible presolved run is decided afresh from a slack basis.
//
// Tolerance: an optimum stands only where its check finds every row within
// ZTOLZE of its limit and every column within ZTOLZE of its bound, relative
// to max(1, |limit|) in the caller's units (solve/optimum_check.h), so each
// limit and bound is taken that much wider: the certificate proves that no
// point the check would pass exists. The optimisers' stored tolerance can
// be the looser where scaling shrank a row; a point within it but beyond
// the caller's measure is no answer, and the certificate proves such a
// problem infeasible. A contradiction smaller than the caller's tolerance
// is a verdict the tolerances decide, and is left to the judges; the
// judgement still tells whether the data as they stand part by more than
// the rounding (CertificateJudgement::exact), which the judges take as
// the verdict where none of them finds a point the check passes.
//
// Rounding: the two sides are sums of terms, carried in two doubles
// (runtime/wide_sum.h; not long double, which the library's 53-bit x87
// precision rounds as a double) so that their own rounding takes no share
// of a narrow contradiction, and still the contradiction must exceed
// kRoundingShare times the terms summed
// (the products y_i a_ij behind each coefficient of y'A times the bound it
// meets, the limits times |y_i|). A multiplier within that share of the
// largest is the solve's rounding of a zero and is left out (what is
// judged is then the rest, exactly); one beyond it that leans on an
// infinite row limit refuses the certificate. A coefficient of y'A within
// that share of its own terms is rounding of a zero and takes no part
// either (the proof then covers every point whose values in such columns
// stay below the contradiction over that coefficient); a coefficient
// beyond it that leans on an infinite bound refuses the certificate.
// Multipliers of the basis come with what a refinement in two doubles adds
// to them, and are judged as their sum: the coefficients at the basic
// columns then part from their targets by the rounding of two doubles, not
// of one, so that how far the proof reaches past the coefficients taken for
// zero is set by what the data leave there, not by the solve's rounding.
//
// The multipliers come from the run's end: the dual's infeasible row of the
// final basis (B^-T e_r), the primal's phase-1 duals (B^-T c with c = +-1
// at the basic positions outside a bound; beyond the stored tolerance, and
// then beyond the caller's measure where that is the tighter), the
// barrier's row prices when its point has no basis. The solves use the run's own factor (none is
// made: without a valid one there is no candidate from the basis) and are
// refined against the rows; the work vector is left as the run left it.
//
// Repairs: a run prices within its tolerances and may rely on bounds a row
// implies (the dual's working boxes), so a candidate can lean on an
// infinite bound through a coefficient its run took for zero, or through
// a column the run held in an implied box. Such a candidate is repaired in
// either orientation and judged again, the judgement as exact as ever:
// through single rows (a leaning coefficient cancelled by the multiple of
// one of its column's rows whose other columns and limit then lean on
// finite bounds only, the cheapest such row taken: the proof of the bound
// that row implies), and, for a candidate of the basis, through the basis
// (the targets of boxed basic variables moved so that the leaning
// coefficients come to zero, with alpha_j = B^-1 a_j from the run's
// factor, in a few rounds). A repair never makes a certificate of a
// feasible problem: the judgement decides.
#ifndef KLSOL_SOLVE_INFEASIBILITY_CERTIFICATE_H
#define KLSOL_SOLVE_INFEASIBILITY_CERTIFICATE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/rounding_share.h"

namespace kl {


// Which test the multipliers failed.
enum class CertificateFault : int32_t {
  kNone = 0,             // a certificate: no point satisfies the rows and bounds
  kRowLimit = 1,         // a multiplier leans on an infinite row limit
  kColumnBound = 2,      // a coefficient of y'A leans on an infinite column bound
  kNoContradiction = 3,  // the sides meet, or part by no more than the tolerance and rounding
  kNoMultipliers = 4,    // the run left none to check
};
const char* certificate_fault_text(CertificateFault fault);

struct CertificateJudgement {
  CertificateFault fault = CertificateFault::kNoMultipliers;
  // +1 when y as given proves it, -1 when -y does (0 with no multipliers).
  int32_t orientation = 0;
  // The row (1..nrow) of kRowLimit, the column position of kColumnBound.
  int32_t position = 0;
  // min y'r - max (y'A) x in the orientation judged (the contradiction, in
  // the caller's units), and the allowance it had to exceed.
  double gap = 0.0;
  double allowance = 0.0;
  // The limits and bounds as they stand, no tolerance taken: the sides
  // part by more than the rounding of their terms. Where the tolerance
  // closes that gap the problem is infeasible, yet a point the check
  // passes exists.
  bool exact = false;
  // Coefficients of y'A the proof took for zero where they meet an
  // infinite bound (column positions, with |coefficient| in the caller's
  // units): it then covers only the points whose sum of |coefficient| x
  // |value| over those columns stays below `reach_bound`. Empty where it
  // took none, and the proof covers every point.
  std::vector<int32_t> zero_positions;
  std::vector<double> zero_weights;
  double reach_bound = 0.0;
  // The largest value, in every one of those columns at once, that the
  // proof still covers: infinite where it took none.
  double reach() const;
};

// Judges multipliers y (by row: y[i] for row i, 1..nrow, in the caller's
// units; y[0] unused; of any other size no certificate) as a certificate of the current problem's
// infeasibility, in both orientations. lo, when not empty, is by row too:
// what a refinement in two doubles adds to y, judged as y + lo. The
// judgement returned is the orientation that proves it, else the one that
// came nearest.
CertificateJudgement judge_infeasibility_certificate(const std::vector<double>& y,
                                                     const std::vector<double>& lo = {});

// Where the multipliers of the last check came from.
enum class CertificateSource : int32_t {
  kNone = 0,
  kDualRay = 1,         // the dual's infeasible row of the final basis
  kPhaseOneDuals = 2,   // the phase-1 duals of the final basis
  kBarrierPrices = 3,   // the barrier's row prices, its point without a basis
};
const char* certificate_source_text(CertificateSource source);

// Counters a test can read.
struct InfeasibilityCertificateStats {
  int64_t checks = 0;            // infeasible verdicts checked for a certificate
  int64_t proved = 0;            // ... that one proved (no re-solve)
  int64_t by_source[4] = {};     // proofs by CertificateSource
  // ... of them by a candidate repaired through single rows, through the
  // basis (by CertificateSource; counted in by_source too)
  int64_t repaired_through_rows[4] = {};
  int64_t repaired_through_basis[4] = {};
  int64_t refused = 0;           // ... where none stood: the judges re-solve
  // Vectors by row read or written at a position that is no row, or
  // judged at another size than the rows': a fault of the certificate's own
  // numbering, which a build with checks stops at (0 in every test).
  int64_t numbering_faults = 0;
  CertificateSource last_source = CertificateSource::kNone;
  CertificateJudgement last{};   // of the last candidate judged
  // The last check, refused, had a candidate that proves the problem
  // infeasible on its limits and bounds as they stand
  // (CertificateJudgement::exact), though not beyond the tolerance.
  bool last_exactly_proved = false;
  // Of the last check's certificates whose proof stops short of the
  // infinite value, the one that reaches furthest, where that check
  // weighed them (infeasibility_certified): the judges' points it covers
  // are no points of the problem (point_within_reach).
  std::optional<CertificateJudgement> last_short_proof;
};
extern InfeasibilityCertificateStats infeasibility_certificate_stats;

// alpha (by basis position, entry 0 unused) with B alpha = the stored
// column of position p (a slack's is its unit row), from the run's valid
// factor in its own numbering, refined against the rows. Uses the work
// vector and leaves it zero; the repairs of a certificate and the optimum
// check's ratio test solve with it.
std::vector<double> solve_with_basis(int32_t p);

// Whether a certificate's proof stops short of the infinite value
// (CertificateJudgement::reach). A problem can be feasible only at values
// of 6e19 (scaled LP 170648 {8,10}, unbounded, whose certificate covers
// values to 2e15 while its primal run stands at values of 4e18), and such
// a proof is all that double arithmetic gives on some problems that are
// infeasible (270344 {8,10}, reaching 6e14): only a point beyond its reach
// that the check passes tells them apart.
bool certificate_short_of_infinity(const CertificateJudgement& j);

// Whether the point of the current basis (its values ARR_X, by position)
// lies within the reach of `proof`: a point there that the check passes
// does so by the rounding of its terms alone, since the proof leaves no
// point of the problem there.
bool point_within_reach(const CertificateJudgement& proof);

// The largest magnitude of the current point's column values (ARR_X, a
// basic one's from the basis), in the caller's units.
double largest_point_value();

// Whether the run's infeasible verdict (status letter N) carries a
// certificate that stands. Reads the run's final basis and factor, or the
// barrier's prices; leaves the problem, the basis, the factor and the work
// vector as they were. Counts the check in infeasibility_certificate_stats.
// With `short_proofs_weighed` (where the judges can weigh them: a basis's
// candidates on the problem as loaded, outside a search), a certificate
// short of the infinite value whose reach the run's own point went beyond
// (a value of that point at least the reach) does not stand: the one that
// reaches furthest is kept as last_short_proof, and the judges go on.
bool infeasibility_certified(bool short_proofs_weighed = false);

}  // namespace kl

#endif
