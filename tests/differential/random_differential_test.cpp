// The random differential check: a few hundred seeded instances of each
// kind (LP, MIP, convex QP; LPs of scaled data, QPs of a low-rank Q
// and MIPs over wide integer boxes, each of a generator of its own), each
// solved by every method with presolve on and off, must agree with each
// other, with enumeration where the problem is small and pure integer, and
// with a peer program on every tenth instance when one is installed. The long run over many more seeds
// is bench/random_differential_bench.
//
// A failure prints the kind, the seed, the instance and every answer;
// `random_differential_bench --kind KIND --show SEED` prints the same, and
// `--write SEED` writes the instance as an MPS file.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/library_session.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"

namespace {

using kldiff::Kind;

// Disagreements of faults still open; shrink as fixes land.
const std::vector<kldiff::KnownFault> kKnownFaults = {
#include "differential/known_faults.inc"
};

constexpr uint64_t kPeerEvery = 10;

// The library finds its message file beside the program, so the test
// stays in the current directory; the work files go to a scratch folder.
class RandomDifferential : public kltest::LibrarySession {
 protected:
  void run(Kind kind, uint64_t first, uint64_t count) {
    std::vector<uint64_t> seeds;
    for (uint64_t seed = first; seed < first + count; ++seed) seeds.push_back(seed);
    run(kind, seeds);
  }

  void run(Kind kind, const std::vector<uint64_t>& seeds) {
    std::vector<uint64_t> failed;
    for (const uint64_t seed : seeds) {
      kldiff::Options options;
      options.peers = seed % kPeerEvery == 0;
      options.scratch = dir_.path();
      const kldiff::Outcome o = kldiff::run_instance(kind, seed, options);
      bool open = false;
      for (const auto& d : o.disagreements) open = open || !kldiff::is_known(kKnownFaults, kind, seed, d);
      if (!open) continue;
      failed.push_back(seed);
      // The whole report of the first few; the seeds of all.
      if (failed.size() <= 5)
        ADD_FAILURE() << o.report() << "  again: random_differential_bench --kind " << kldiff::kind_name(kind)
                      << " --show " << seed << (options.peers ? " --peers" : "");
    }
    std::ostringstream listed;
    for (const uint64_t s : failed) listed << " " << s;
    EXPECT_TRUE(failed.empty()) << failed.size() << " " << kldiff::kind_name(kind)
                                << " instances disagree; seeds:" << listed.str();
  }

  kltest::TempDir dir_;
};

// CI runs the first seeds of each kind; the full round (ctest -L full)
// runs the rest of the set, the same instances as before the split.
TEST_F(RandomDifferential, LinearProgramsAgreeEveryWay) { run(Kind::lp, 1, 200); }
TEST_F(RandomDifferential, LinearProgramsAgreeEveryWayOnMoreSeeds) { run(Kind::lp, 201, 200); }
TEST_F(RandomDifferential, MixedIntegerProgramsAgreeEveryWay) { run(Kind::mip, 1, 100); }
TEST_F(RandomDifferential, MixedIntegerProgramsAgreeEveryWayOnMoreSeeds) { run(Kind::mip, 101, 300); }
TEST_F(RandomDifferential, ConvexQuadraticProgramsAgreeEveryWay) { run(Kind::qp, 1, 200); }
TEST_F(RandomDifferential, ConvexQuadraticProgramsAgreeEveryWayOnMoreSeeds) { run(Kind::qp, 201, 200); }
TEST_F(RandomDifferential, ScaledLinearProgramsAgreeEveryWay) { run(Kind::scaled_lp, 1, 150); }
TEST_F(RandomDifferential, ScaledLinearProgramsAgreeEveryWayOnMoreSeeds) { run(Kind::scaled_lp, 151, 150); }
TEST_F(RandomDifferential, LowRankQuadraticProgramsAgreeEveryWay) { run(Kind::low_rank_qp, 1, 150); }
TEST_F(RandomDifferential, LowRankQuadraticProgramsAgreeEveryWayOnMoreSeeds) { run(Kind::low_rank_qp, 151, 150); }
// General integers over boxes up to 1e4 wide: presolve divides their rows
// by fractional divisors and fixes columns from terms of some 1e5, and must
// keep every integer point the rows allow.
TEST_F(RandomDifferential, WideIntegerMipsAgreeEveryWay) { run(Kind::wide_mip, 1, 100); }
TEST_F(RandomDifferential, WideIntegerMipsAgreeEveryWayOnMoreSeeds) { run(Kind::wide_mip, 101, 300); }

// Seeds of the scaled LPs and the low-rank QPs beyond those above on which
// the barrier's verdict was wrong. It called scaled LPs infeasible, most of
// them unbounded (381, 464, 990) and some with an optimum (887): its
// divergence test reads the same on an unbounded problem, and on a
// feasible one whose solves have run out of accuracy. Its verdict now
// stands only once the simplex confirms it. On low-rank QPs unbounded
// along a direction Q does not curve it stopped unfinished: after running
// far out along the ray, steps along directions its solves no longer gave
// accurately took it away from it (346, 568, 703, 842); a ray seen on the
// way is now its unbounded verdict, which the primal simplex confirms.
TEST_F(RandomDifferential, BarrierVerdictsOfScaledAndLowRankShapesAgree) {
  run(Kind::scaled_lp, {381, 464, 887, 990});
  run(Kind::low_rank_qp, {346, 568, 703, 842});
}

// Seeds beyond those above on which the long run found a fault, kept once
// it was mended: the barrier stopped unfinished on contradicting equality
// rows (LP 923, QP 1033, and QP 419 after presolve, where its regularised
// iterations stall) and on a free column without rows (LP 1079, CROSS 0);
// it lost dual feasibility to the rounding of duals that grow without end
// (QP 444: a row pins a column at its bound; QP 1748: empty rows, whose
// duals outgrew even that); its optimum was refused by a
// gap taken relative to the objective without the constant that presolve
// moved out of it (QP 407); duals grown past any use counted as feasible
// and their rounded objective as a proof of infeasibility (QP 947). A
// peer's "infeasible" against an unbounded consensus is checked against a
// point of ours (LP 770: glpsol calls it infeasible with every row tight).
//
// The barrier ended unfinished on a QP without rows whose objective falls
// without limit along a direction Q does not curve (QP 1839): an iterate
// far beyond every limit along such a ray is now called unbounded, a hint
// the simplex checks. The simplex's check of the barrier's "unbounded"
// started its free columns
// at the values the barrier had driven to 1e16, and phase 1 took the
// primal and dual infeasible problem for feasible (LP 2882, MIP 1473 by
// bg).
//
// Integer columns at +-INTMAX bounds, optima near 1e10: a bound a singleton
// row gave beyond the presolve's infinity went into the problem without its
// finite flag, so the presolved LP dropped it and went unbounded (MIP 937);
// the undo of a singleton row bound its row wherever the column's status
// said "at upper", also at a nearer bound the search had found, and put the
// column 1e9 off another row (MIP 2154).
//
// Dives that never reached a leaf: below a node whose one child is
// infeasible and whose other moves an integer column of range 2e9 by one
// unit (a subtree without integer points whose relaxation runs out to the
// clipped bounds, MIP 1311 with no room or no call for cuts; a residue the
// LP shifts along a column of no cost, MIP 1714 and 1834, whose cuts are
// refused at such magnitudes), the dive went on while better nodes waited
// in the table.
//
// Without presolve, equality rows that repeat one another made the
// barrier's system singular: its duals drifted where the rows cancel, and
// an infeasible QP ended unfinished (QP 3703: the contradiction lies in a
// third row). Such rows now leave before the iterations.
TEST_F(RandomDifferential, SeedsOfMendedFaultsAgree) {
  run(Kind::lp, {770, 923, 1079, 2882});
  run(Kind::qp, {407, 419, 444, 947, 1033, 1748, 1839, 3703});
  run(Kind::mip, {937, 1311, 1473, 1714, 1834, 2154});
}

// A node whose bounds fix an integer column at 1788 (5215; at 2773 in
// 5861) had its LP optimum leave it 8.5e-4 off (the LP holds a bound to
// ZTOLZE relative to its size), and the search reported that point as its
// optimal integer solution, off its integer beyond ZTOLIS. The integers go
// in, and the point stands only where the rows still hold.
TEST_F(RandomDifferential, FixedIntegerColumnsReportTheirIntegers) { run(Kind::wide_mip, {5215, 5861}); }

// Scaled LPs beyond the CI's seeds that presolve called infeasible, feasible
// or unbounded as loaded, each by a path of its own: a column fixed at a
// bound its singleton row implied through 1e9 cancelled down, whose error
// its other row's right-hand side then carries (991); a two-entry row's
// bounds carried over to a column near -2.5e6, whose entry of 4e-11
// elsewhere the elimination would have dropped (4723), and a free column's
// fill-in of 7e-10 likewise (5670); forcing rows that pinned a column their
// rounding leaves free (3754), or whose room of 2.6e-7 a coefficient of 3e4
// elsewhere needed (9965); a presolved run's "infeasible" that the clean-up
// on the problem as loaded did not judge again (1315, 2469).
TEST_F(RandomDifferential, ScaledLpsThroughPresolveAgree) {
  run(Kind::scaled_lp, {991, 1315, 2469, 3754, 4723, 5670, 9965});
}

// Bounded scaled LPs that every simplex method called unbounded: the ratio
// test dropped the one entry that limited the step, 3.4e-7 beside 6.3e5 in
// the same transformed column, taking it for rounding; it belonged to a
// column held within 7e-5 whose row balanced the step only through it, so
// the ray ran out of that column's bounds (4).
TEST_F(RandomDifferential, BoundedScaledLpsAreNotCalledUnbounded) { run(Kind::scaled_lp, {4}); }

// Feasible QPs of the long run's larger instances, unbounded along a
// direction Q does not curve, that were called infeasible:
// - judges: every infeasible verdict is judged again from a slack basis,
//   where a free column kept its value, which a phase 1 following the
//   objective along the ray had driven past 1e16; the judges measured the
//   rows against sums of that size (QP 9133 without presolve).
// - flat move: a move along a flat direction of the objective stopped
//   where an entry of rounding size met a bound, some 1e16 out; the run
//   reported the ray from there, or went on from values of that size, and
//   the clean-up after postsolve or the judges misread them (QPs 9133 and
//   9231).
// - clean-up: a presolved run that ends on a ray leaves, mapped back, a
//   point along it; the clean-up on the original problem started there
//   ended its phase 1 with a sum of infeasibilities of 3e-5, and its
//   "infeasible" went unjudged (QP 9163, the barrier's way). The judges
//   take more iterations than the check's own limit allows.
TEST_F(RandomDifferential, UnboundedQpsAreNotCalledInfeasible) {
  const struct {
    const char* fault;
    uint64_t seed;
    const char* letters;
    bool presolve;
    int iterations;
  } cases[] = {{"judges", 9133, "p", false, 0},        {"judges", 9133, "d", false, 0},
               {"flat move", 9133, "p", true, 0},      {"flat move", 9133, "d", true, 0},
               {"flat move", 9231, "", true, 0},       {"flat move", 9231, "p", false, 0},
               {"clean-up", 9163, "", true, 100000},   {"clean-up", 9163, "b", true, 100000}};
  for (const auto& c : cases) {
    const kldiff::Instance p = kldiff::generate(Kind::qp, c.seed, {150, 250});
    const std::string name =
        std::string(*c.letters != '\0' ? c.letters : "default") + (c.presolve ? "" : " IFPRES 0");
    const kldiff::Answer a =
        kldiff::solve(p, {name, c.letters, c.presolve, -1, -1, false, c.iterations}, dir_.path() + "/rdiff");
    EXPECT_STREQ(kldiff::verdict_name(a.verdict), "unbounded")
        << c.fault << ": QP " << c.seed << " by " << name << ": " << a.note;
  }
}

// A direction of the held variables was taken for flat when its curvature
// fell below a share of the reduced Hessian's largest diagonal, which an
// edge through a badly scaled basis had pushed to 1e13: its curvature of
// 800 (a minimum some 20 units out) was taken for none, and a QP with an
// optimum was called unbounded (QP 9119 of the long run's larger
// instances, with presolve).
TEST_F(RandomDifferential, CurvedDirectionsAreNotTakenForRays) {
  const kldiff::Instance p = kldiff::generate(Kind::qp, 9119, {150, 250});
  // The optimum the other methods agree on, from one of them.
  const kldiff::Answer reference = kldiff::solve(p, {"default IFPRES 0", "", false, -1, -1}, dir_.path() + "/rdiff");
  ASSERT_STREQ(kldiff::verdict_name(reference.verdict), "optimal") << reference.note;
  for (const std::string letters : {"p", "d"}) {
    const kldiff::Answer a = kldiff::solve(p, {letters, letters, true, -1, -1}, dir_.path() + "/rdiff");
    ASSERT_STREQ(kldiff::verdict_name(a.verdict), "optimal") << letters << ": " << a.note;
    EXPECT_NEAR(a.objective, reference.objective, kldiff::objective_tolerance(reference.objective)) << letters;
    EXPECT_EQ(kldiff::check_vector(p, a), "") << letters;
  }
}

// A low-rank Q is flat along the directions its few terms leave out. The
// curvature of an edge along such a direction sums terms of Q's size that
// cancel, and their rounding (some 1e-14) was taken for curvature: the step
// was cut at a "minimum" some 1e15 out along what is a ray, and from there
// the quadratic engine moved to and fro without end, its objective swinging
// through 1e16, until the iteration limit (QP 461 by every simplex way; QP
// 9195 by the barrier, whose unbounded verdict the primal judges).
TEST_F(RandomDifferential, RoundingOfFlatEdgesIsNoCurvature) { run(Kind::low_rank_qp, {461, 9195}); }

// Scaled LPs on which a simplex run went round without end (the check's
// iteration limit stopped it, unfinished), each case with its verdict in
// exact rational arithmetic:
// - passed over: the primal's ratio test passes over entries below its
//   pivot tolerance, and a long step (1.3e8 on LP 149) drove the basic
//   variable of such an entry (3.6e-11) 0.0047 past its bound; phase 1
//   took the step back, phase 2 made it again. The step now places such
//   variables on their bounds by a shift of the right-hand side, which is
//   taken off before any verdict (149 by the barrier, whose unbounded
//   verdict the primal judges; 573 and 2303 by p).
// - dual returns: the dual reached verdicts on two bases in turn, the
//   fresh duals of each undoing it, and a fresh solve has no cap for want
//   of progress; a return to a state left before now hands the run to the
//   primal (115 presolved and not, 6992).
// - primal returns: a round of long steps and shift removals counts no
//   degenerate step, so the stall handling never perturbed it; a state the
//   run comes back to now gets the stall perturbation (2752 without
//   presolve), and a run that has spent its perturbations ends unfinished.
TEST_F(RandomDifferential, ScaledLpRunsThatWentRoundEnd) {
  constexpr double kNone = 0.0;
  const struct {
    const char* fault;
    uint64_t seed;
    const char* letters;
    bool presolve;
    const char* verdict;
    double objective;
  } cases[] = {{"passed over", 149, "b", true, "unbounded", kNone},
               {"passed over", 149, "b", false, "unbounded", kNone},
               {"passed over", 573, "p", false, "optimal", 124217.65166788839},
               {"passed over", 2303, "p", true, "optimal", -152322.92656880952},
               {"dual returns", 115, "d", true, "optimal", -13838833117.289503},
               {"dual returns", 115, "d", false, "optimal", -13838833117.289503},
               {"dual returns", 6992, "d", false, "infeasible", kNone},
               {"primal returns", 2752, "p", false, "optimal", -102213516.4071003}};
  for (const auto& c : cases) {
    const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, c.seed);
    const std::string name = std::string(c.letters) + (c.presolve ? "" : " IFPRES 0");
    const kldiff::Answer a = kldiff::solve(p, {name, c.letters, c.presolve, -1, -1}, dir_.path() + "/rdiff");
    const std::string label = std::string(c.fault) + ": LP " + std::to_string(c.seed) + " by " + name;
    ASSERT_STREQ(kldiff::verdict_name(a.verdict), c.verdict) << label << ": " << a.note;
    if (a.verdict != kldiff::Verdict::optimal) continue;
    EXPECT_NEAR(a.objective, c.objective, kldiff::objective_tolerance(c.objective)) << label;
    EXPECT_EQ(kldiff::check_vector(p, a), "") << label;
  }
}

// A primal run that comes back to a basis it held, without progress, keeps
// every entry of its columns from then on: LP 4794 with presolve went round
// two pivots and a shift removal at a time, a long step that an entry below
// the pivot tolerance carried past its bound and the step that took it back.
// With that entry blocking the step, the run finds the ray of its exact
// verdict, unbounded, long before any limit.
TEST_F(RandomDifferential, PrimalRunThatComesBackFindsItsRay) {
  const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, 4794);
  ASSERT_EQ(kldiff::load(p, (dir_.path() + "/rdiff").c_str()), 0);
  KLSETICV(KLIC_ITRLIM, 1000000);
  ASSERT_EQ(KLMINIM("p"), 0);
  EXPECT_EQ(kltest::int_attribute_value(KLIA_LPSTATUS), 5);
  EXPECT_LT(kltest::int_attribute_value(KLIA_ITCNT), 1000);
  EXPECT_TRUE(kltest::any_line_contains("came back to a basis it held"));
}

}  // namespace
