// One problem, one verdict. Generated LPs whose verdict once depended on
// the method, on presolve or on the order in which the judges of an
// infeasible verdict ran, or that no setting could settle, are solved by
// every setting (the default, p, d, b and b with CROSS 0, presolve on and
// off), each in a child process under a watchdog. Every setting must give the problem's answer: the verdict the
// table names, nothing the construction rules out, and an optimum that
// holds the rows and bounds (kldiff::check_vector) at one objective.
// `verdict_census_bench --show SEED:KIND` prints an instance and every
// setting's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"
#include "support/watched_solves.h"

namespace {

using kldiff::Kind;
using kldiff::Verdict;

struct Case {
  Kind kind;
  kldiff::Size size;
  uint64_t seed;
  Verdict verdict;  // the answer of every setting
  const char* why;
};

void expect_one_verdict(const Case& c) {
  const kltest::TempDir dir;
  const kldiff::Instance p = kldiff::generate(c.kind, c.seed, c.size);
  std::optional<double> first_optimum;
  for (const kldiff::Method& m : klwatch::settings(p.kind)) {
    const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("verdict"), kltest::Watchdog{2.0, 30});
    const bool answered = w.ending == klwatch::Ending::answered;
    std::string fault = answered ? kldiff::against_promise(p, w.answer) : "";
    if (answered && w.answer.verdict == Verdict::optimal) {
      fault += kldiff::check_vector(p, w.answer);
      if (!first_optimum) first_optimum = w.answer.objective;
      const double gap = std::fabs(w.answer.objective - *first_optimum);
      if (gap > 1e-6 * std::max(1.0, std::fabs(*first_optimum))) fault += " another objective than the first setting's";
    }
    EXPECT_TRUE(answered && w.answer.verdict == c.verdict && fault.empty())
        << kldiff::kind_name(c.kind) << " {" << c.size.max_rows << "," << c.size.max_cols << "} seed " << c.seed
        << " by '" << m.name << "' (" << c.why << "): " << klwatch::ending_name(w.ending) << ", "
        << kldiff::verdict_name(w.answer.verdict) << " " << w.answer.objective << " (" << w.answer.note << ") "
        << fault << "\n"
        << kldiff::describe(p);
  }
}

// A scaled LP whose answer an exact solve gives: the verdict, and for an
// optimum its objective, to 1e-6 of its size.
struct ExactAnswer {
  kldiff::Size size;
  uint64_t seed;
  Verdict verdict;
  double optimum;
};

// Every setting gives each case's exact answer, or (where `unfinished_stands`)
// ends unfinished; settings whose name holds `left_out` are not run.
void expect_exact_answers(const std::vector<ExactAnswer>& cases, bool unfinished_stands, const char* left_out) {
  const kltest::TempDir dir;
  for (const ExactAnswer& c : cases) {
    const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, c.seed, c.size);
    for (const kldiff::Method& m : klwatch::settings(p.kind)) {
      if (left_out != nullptr && m.name.find(left_out) != std::string::npos) continue;
      const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("exact"), kltest::Watchdog{2.0, 30});
      const bool at_optimum = c.verdict != Verdict::optimal ||
                              std::fabs(w.answer.objective - c.optimum) <= 1e-6 * std::max(1.0, std::fabs(c.optimum));
      const bool right = (w.answer.verdict == c.verdict && at_optimum) ||
                         (unfinished_stands && w.answer.verdict == Verdict::unfinished);
      EXPECT_TRUE(w.ending == klwatch::Ending::answered && right)
          << "seed " << c.seed << " by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
          << kldiff::verdict_name(w.answer.verdict) << " " << w.answer.objective << " (" << w.answer.note << ")";
    }
  }
}

TEST(GeneratedVerdicts, EverySettingGivesTheProblemsAnswer) {
  const std::vector<Case> cases = {
      // The barrier's crossover and phase 1 from a slack basis stop with
      // an equality of entry 8e-6 broken in their scaled terms; the dual
      // judge that reaches a point within the tolerance ran on the working
      // right-hand side the earlier runs had shifted, and fell back.
      {Kind::scaled_lp, {8, 10}, 641, Verdict::optimal, "b without presolve called it infeasible"},
      // The barrier without presolve ended unfinished where the judges of
      // its infeasible verdict reached the optimum in another order.
      {Kind::scaled_lp, {7, 9}, 118, Verdict::optimal, "b without presolve ended unfinished"},
      {Kind::scaled_lp, {8, 10}, 24, Verdict::optimal, "b without presolve ended unfinished"},
      {Kind::scaled_lp, {8, 10}, 41, Verdict::optimal, "b without presolve ended unfinished"},
      {Kind::scaled_lp, {8, 10}, 64, Verdict::optimal, "b without presolve ended unfinished"},
      {Kind::scaled_lp, {8, 10}, 118, Verdict::optimal, "b without presolve ended unfinished"},
      // Infeasible beyond the tolerance (the least violation of a row is
      // 1.3e-5 of its limit), yet every optimiser reached a point its scaled
      // tolerance takes in: a row scaled down hid the miss, the check refused
      // the optimum, and every setting ended unfinished.
      {Kind::scaled_lp, {7, 9}, 3118, Verdict::infeasible, "every setting ended unfinished"},
      // Within the tolerance: a row 7.95e-9 x0 >= 5.09e-7 with x0 <= 53.93
      // misses by 8e-8. The judges reached points that held every row to
      // the tolerance and no run from them settled it: the settings with
      // presolve said infeasible, those without ended unfinished. From
      // such a point the primal goes on with the rows moved to hold it.
      {Kind::scaled_lp, {8, 10}, 671, Verdict::optimal, "infeasible or unfinished by the setting"},
      // A column of cost -0.55 runs to 1e8 along entries of 3e-12 in the
      // row of a basic column, which every run then leaves 3e-4 below its
      // bound 56.9: no judge prices or pivots on such an entry, and every
      // setting said infeasible by the judges' agreement. The dual taking
      // finer pivots reaches the optimum.
      {Kind::scaled_lp, {7, 9}, 6401, Verdict::optimal, "every setting said infeasible"},
      // The optimum lies at 2.5e11, where only finer pivots reach it.
      {Kind::scaled_lp, {7, 9}, 11959, Verdict::optimal, "every setting said infeasible"},
      // Infeasible beyond the tolerance (least violation 1.0); the dual
      // taking finer pivots runs along a ray to values of 1e22, where the
      // rounding of the rows' terms passes any row: no unboundedness.
      {Kind::scaled_lp, {7, 9}, 455, Verdict::infeasible, "finer pivots alone called it unbounded"},
      // Infeasible beyond the tolerance (least violation 1.7e-4): every
      // judge agreed, then the primal pricing finer came back to a state it
      // had left and gave up, and so did the runs after it. Where nothing
      // settles the call after the judges agreed, their verdict stands.
      {Kind::scaled_lp, {8, 10}, 11606, Verdict::infeasible, "without presolve unfinished"},
      // Values run past the infinite value on a side with no bound: a G
      // row's slack at -1.7e21 was taken for one below a lower bound of
      // -1e20 and pivoted out "at" it. The run then ended at a vertex whose
      // wrong-signed dual of that row the mark hid, "optimal" at -2.3e17.
      {Kind::scaled_lp, {7, 9}, 20306, Verdict::unbounded, "b called it optimal at -2.3e17"},
      {Kind::scaled_lp, {7, 9}, 8283, Verdict::unbounded, "b called it optimal"},
      {Kind::scaled_lp, {8, 10}, 9288, Verdict::unbounded, "the default and d called it optimal"},
      {Kind::scaled_lp, {8, 10}, 9456, Verdict::unbounded, "b called it optimal"},
      // The barrier without presolve ran out to values of 1e19 and more;
      // its crossover took a column out there for one at the lower bound it
      // lacks (-1e20), and the primal from that basis found the column free
      // to fall without limit: "unbounded" where the optimum is finite.
      {Kind::scaled_lp, {8, 10}, 11473, Verdict::optimal, "b without presolve called it unbounded"},
      {Kind::scaled_lp, {7, 9}, 6188, Verdict::optimal, "b without presolve called it unbounded"},
      // A G row 32507 x3 - 19.3 x5 >= 0.71 and an L row whose entries run
      // from 8894 down to 7.8e-7 (the column that must reach 3.4e8 to hold
      // it): every judge's phase 1 stopped 0.032 short, and the dual taking
      // finer pivots found the ray from a point that holds every row with
      // a margin, on rows whose terms at 1e18 the rounding guard counted
      // against it though none lay near its limit.
      {Kind::scaled_lp, {7, 9}, 16104, Verdict::unbounded, "every setting but p called it infeasible"},
      // The same at values of 1e13 to 1e24 on equality rows, which every
      // point lies within the rounding of: the finer-pivot run's ray stands
      // where its point holds each row as summed exactly, not only by the
      // rounding its terms are allowed (an exact solve calls all three
      // unbounded; 20507 was infeasible with presolve, unbounded without).
      {Kind::scaled_lp, {7, 9}, 916, Verdict::unbounded, "without presolve infeasible"},
      {Kind::scaled_lp, {7, 9}, 12372, Verdict::unbounded, "every setting but p called it infeasible"},
      {Kind::scaled_lp, {8, 10}, 20507, Verdict::unbounded, "with presolve infeasible but by p"},
      // Every judge's phase 1 stopped at -3.3e20 short of feasible; the
      // dual taking finer pivots reached a point that holds every row, and
      // the primal from it a ray at values of 8e18, where the rounding of
      // the rows' terms decides them. The point held proves the problem
      // feasible: the judges' infeasible point no longer stands against it.
      {Kind::scaled_lp, {8, 10}, 6747, Verdict::unbounded, "p called it infeasible"},
      // The basic values a basis gives in one double can miss a row by
      // more than the tolerance where the basis' own point holds it: the
      // judges measured such points and agreed on an infeasibility. Refined
      // in two doubles, the values hold every row and bound, and no
      // infeasible verdict stands after them. 528 is feasible (an exact
      // solve: unbounded, with every value below 1e20) only where values
      // reach 1e16; on 11012 an ill-conditioned basis left the clean-up's
      // point 0.03 off two rows.
      {Kind::scaled_lp, {8, 10}, 528, Verdict::unbounded, "every setting called it infeasible"},
      {Kind::scaled_lp, {7, 9}, 11012, Verdict::optimal, "infeasible by six settings, unfinished by three"},
      // Feasible only where values lie between 1e18 and 3e18 (an exact
      // solve: unbounded). The primal runs that judge the infeasibility
      // reached a feasible point there, then their phase 2 carried the
      // values on to 1e21 and lost it to the rounding of the rows' terms:
      // each ended infeasible. The point a run held is one of its own; the
      // primal goes on from it to the ray.
      {Kind::scaled_lp, {8, 10}, 1799, Verdict::unbounded, "every setting but p called it infeasible"},
      // The judges from a slack basis inherited BIGM as the runs before
      // them left it: after the primal's own run had given the penalties
      // up for pure phase 1, the dual taking finer pivots fell back to a
      // primal that stopped 0.96 short, where the same run started as the
      // call's first goes on to the ray (the default and d reach it so).
      {Kind::scaled_lp, {7, 9}, 13381, Verdict::unbounded, "p called it infeasible"},
      {Kind::scaled_lp, {8, 10}, 11746, Verdict::unbounded, "p called it infeasible"},
      // Infeasible beyond the tolerance (least violation 0.32 by an exact
      // solve). Every run reached a ray from a point at values of 1e17 that
      // the check passed because the rounding of the terms of a row allowed
      // its miss of 1.3 times the row's limit; the basis' own point, in two
      // doubles, misses a bound by 6e9. Such a point is refused, and phase 1
      // from a slack basis proves the infeasibility.
      {Kind::scaled_lp, {8, 10}, 4450, Verdict::infeasible, "every setting called it unbounded"},
      // A primal run flipped two columns between their bounds for ever, in
      // and out of phase 1 at the same values: each change of phase counted
      // as progress, and no setting's call returned. Unbounded by an exact
      // solve. On 70504 (unbounded exactly) the primal pricing finer went
      // round so until a repeated state ended it unfinished, and the
      // judges' infeasible point stood for six settings; the guard now
      // takes its way out after ITCH iterations, and the run finds the ray.
      {Kind::scaled_lp, {8, 10}, 80102, Verdict::unbounded, "no setting's call returned"},
      {Kind::scaled_lp, {8, 10}, 70504, Verdict::unbounded, "p and b called it infeasible"},
      // The check refused a point for offenders whose tolerance in the
      // engine's scaled terms lay below the floor the tightened primal was
      // given, so the run from the point saw nothing to repair and every
      // judge after it stopped at the same point (exact solves: unbounded,
      // unbounded, optimal 673.268951).
      {Kind::scaled_lp, {7, 9}, 11869, Verdict::unbounded, "unfinished by all settings but p"},
      {Kind::scaled_lp, {7, 9}, 50386, Verdict::unbounded, "unfinished by all settings but p"},
      {Kind::scaled_lp, {8, 10}, 100485, Verdict::optimal, "without presolve unfinished"},
      // The primal's ratio test leaves out entries below the pivot
      // tolerance. On 120976 a column left a row's slack with an entry of
      // 4.4e-13 and took a step of 4.2e11 on a pivot of 1.9e-8: the slack,
      // its bounds 0 and 0, went to -0.18, and every judge after it stopped
      // there and agreed on an infeasibility (exact solve: unbounded, with
      // a feasible point of norm 7852). Such a step is not taken; the run
      // keeps every entry from there, and the nearest variable the step
      // would carry past its bound leaves. The others ended unfinished the
      // same way (exact solves: unbounded, unbounded, optimal, optimal).
      {Kind::scaled_lp, {7, 9}, 120976, Verdict::unbounded, "every setting called it infeasible"},
      {Kind::scaled_lp, {7, 9}, 130543, Verdict::unbounded, "unfinished by every setting"},
      {Kind::scaled_lp, {7, 9}, 220146, Verdict::unbounded, "unfinished by every setting"},
      {Kind::scaled_lp, {8, 10}, 210585, Verdict::optimal, "unfinished by six settings"},
      {Kind::scaled_lp, {8, 10}, 220699, Verdict::optimal, "unfinished by eight settings"},
      // The same through a bound flip: on 350117 a range row's slack
      // crossed its range of 2.6e5, and a column bounded at 5e-5 went to
      // 1.2e-4 through an entry left out of the test; every judge after it
      // ended there (exact solve: optimal at -24689.1547, the only feasible
      // point).
      {Kind::scaled_lp, {8, 10}, 350117, Verdict::optimal, "without presolve infeasible by four settings"},
      // The repair of a refused optimum from its own basis was spent on the
      // first optimum refused, by the barrier the optimum of the run on
      // moved rows; the dual from a slack basis then reached an optimum at
      // -9.1e18 whose wrong-signed reduced cost only the primal from there
      // follows, to the ray `p` finds (exact solve: unbounded).
      {Kind::scaled_lp, {7, 9}, 553525, Verdict::unbounded, "the four barrier settings ended unfinished"},
      // Optimal by an exact solve. Every repair of an optimum the check
      // refused for a row it misses was spent, and the call was left
      // unfinished; the primal pricing finer and the dual taking finer
      // pivots reach an optimum that stands.
      {Kind::scaled_lp, {8, 10}, 100671, Verdict::optimal, "unfinished by six settings"},
      {Kind::scaled_lp, {8, 10}, 120889, Verdict::optimal, "unfinished by every setting"},
      {Kind::scaled_lp, {7, 9}, 210235, Verdict::optimal, "without presolve unfinished"},
      // A point the check refused for a row it misses, on a row the
      // scaling took down many magnitudes: the primal from it, its
      // feasibility tolerance tightened, stopped short (8e-7 on 290126)
      // because its phase 1 priced the columns that would remove the miss
      // below ZTCOST, and every judge after it came back to the refused
      // point. That run prices finer now (exact solves: optimal, optimal,
      // optimal, unbounded, unbounded, and infeasible by 0.17 of a row's
      // limit).
      {Kind::scaled_lp, {7, 9}, 71095, Verdict::optimal, "unfinished by every setting"},
      {Kind::scaled_lp, {7, 9}, 290126, Verdict::optimal, "unfinished by eight settings"},
      {Kind::scaled_lp, {7, 9}, 191164, Verdict::optimal, "unfinished by every setting"},
      {Kind::scaled_lp, {7, 9}, 40721, Verdict::unbounded, "unfinished by every setting"},
      {Kind::scaled_lp, {8, 10}, 220402, Verdict::unbounded, "unfinished by every setting"},
      {Kind::scaled_lp, {8, 10}, 240873, Verdict::infeasible, "without presolve unfinished by three settings"},
      // In a run that prices finer (a judge's from a refused point), phase
      // 1 set aside a column whose pull on the sum of infeasibilities came
      // only of entries below the pivot tolerance: on 330543 one row's
      // slack reaches another's through a column whose entries lie eight
      // magnitudes apart, and the miss of 4e-6 of that row's limit stayed.
      // The nearest such entry now ends the step (exact solves: optimal at
      // 0.00293357, unbounded from points of norm 3e13 and 8e18).
      {Kind::scaled_lp, {7, 9}, 330543, Verdict::optimal, "without presolve unfinished by five settings"},
      {Kind::scaled_lp, {8, 10}, 250421, Verdict::unbounded, "every setting called it infeasible"},
      {Kind::scaled_lp, {8, 10}, 270642, Verdict::unbounded, "every setting called it infeasible"},
      // Basic values that are what is left of terms many magnitudes larger:
      // on 310808 a row of terms of 1e10 pins a value of 4e-5, and its
      // residual in one double is their rounding, so that the refinement
      // left the value at 0 and the point 1.7e-4 of its limit off another
      // row. Refined on residuals summed in two doubles, the point of the
      // same basis holds (exact solves: optimal at -59647.545042519,
      // -251.3622009 and 43934826.2051, unbounded).
      {Kind::scaled_lp, {7, 9}, 310808, Verdict::optimal, "b unfinished with presolve on and off"},
      {Kind::scaled_lp, {7, 9}, 330560, Verdict::optimal, "unfinished by every setting"},
      {Kind::scaled_lp, {7, 9}, 221360, Verdict::optimal, "unfinished by eight settings"},
      {Kind::scaled_lp, {8, 10}, 260994, Verdict::unbounded, "unfinished by six settings"},
      // Two singleton rows bound a column at 4.8e10 from above and 5.3e10
      // from below, beyond the presolve's working range, and presolve fixed
      // the column at the second bound: the reduced problem lost the
      // first row, and the barrier without crossover ran to its iteration
      // limit on it.
      {Kind::scaled_lp, {8, 10}, 351160, Verdict::infeasible, "b with CROSS 0 unfinished"},
      // Unbounded from a point of norm 4e16 (exact solve). The primal's
      // phase 1 and the dual from a slack basis stop at different points;
      // the run pricing finer finds the way on from the dual's only, and
      // went on from the last judge's: p and b called it infeasible, the
      // default and d unbounded.
      {Kind::scaled_lp, {8, 10}, 60332, Verdict::unbounded, "infeasible by p and b"},
      // Optimal at -4.03e17 (exact solve). Every judge stops 0.38 short;
      // the run pricing finer reaches the optimum from the dual's point
      // only with the phase-1 weight the dual's run ended with, 2268, not
      // the 128 of the primal's run at the same basis.
      {Kind::scaled_lp, {7, 9}, 321291, Verdict::optimal, "infeasible by p and b"},
      // Unbounded (exact solve); its feasible points need a column at
      // 3.1e16, reached through a row's entry of 1.6e-6 against one of
      // 3.4e4. The primal from its crash basis gets there; every judge
      // from a slack basis stopped 3.5 short, and every method but p
      // called it infeasible.
      {Kind::scaled_lp, {7, 9}, 250046, Verdict::unbounded, "infeasible by all but p"},
      // Unbounded (exact solve). The primal's ray starts from a basis
      // whose point misses a column's bound by 5.8e-5 (a value pinned by
      // rows whose limits are 8e10), and every primal judge came back to
      // it; the dual from a slack basis reaches the ray from a point that
      // holds the rows, as the default and d did.
      {Kind::scaled_lp, {8, 10}, 280324, Verdict::unbounded, "unfinished by p and b"},
      {Kind::scaled_lp, {7, 9}, 70643, Verdict::unbounded, "unfinished by p and b"},
      // Infeasible as stored, by the rounding of its data alone: a column
      // bounded above by -5.8e-4 is pinned by a row of terms 1.2e11
      // through an entry of 4.6e-5, and every basis leaves it where the
      // rounding of those terms puts it (0.039 exactly). On its bound the
      // row misses by 1.8e-6, far within its tolerance. The check refused
      // every vertex for the column's bound, and no run moved it there.
      {Kind::scaled_lp, {7, 9}, 547905, Verdict::optimal,
       "unfinished by eight settings, infeasible by b without presolve"},
      // Unbounded: the dual reaches a vertex whose optimum the check refuses
      // for a reduced cost of 1.9e9 of the wrong sign, and the primal from
      // there set that column aside for a pivot of 7e-8 beside an entry of
      // 3e4, under the stricter rules a factor that failed its residual
      // test switches on: every judge came back to the vertex.
      {Kind::scaled_lp, {8, 10}, 547929, Verdict::unbounded, "unfinished by the default and d"},
      // Infeasible beyond the tolerance (construction; the 113-bit phase 1
      // finds no point). The runs from a slack basis reach a vertex whose
      // optimum misses a row by 29% of its limit, the primal from there
      // ends infeasible, and the judges never all agreed: every run's point
      // lay beyond the tolerance, and the call was left unfinished.
      {Kind::scaled_lp, {7, 9}, 550124, Verdict::infeasible, "unfinished by eight settings"},
  };
  for (const Case& c : cases) expect_one_verdict(c);
}

// Feasible and unbounded by an exact solve. The primal from a slack basis
// reaches a point that holds every row and bound, whose optimum the check
// refuses for a reduced cost of the wrong sign the primal cannot act on
// (an entry of 1e-7 against a value of 1e12); the dual from a slack basis
// and every judge after it then stop short of feasible. The judges called
// it infeasible at their points while a point that holds the rows had
// been reached: that point counts, and no setting says infeasible.
// 20762 (unbounded by construction; as loaded, an exact solve finds it
// infeasible by 5e-17 of a limit, within the tolerance, where a ray from a
// point that holds the rows to it serves as well): every judge's primal
// held a feasible point at -7.1e6 and then lost it on its way, each ending
// 12.5 below the bound of a column at 25350, and the judges agreed on that
// last point. The point a run held before it ended infeasible counts as
// its own.
TEST(GeneratedVerdicts, NoInfeasibleVerdictAfterAPointThatHoldsTheRows) {
  const kltest::TempDir dir;
  for (const auto& [seed, size] :
       {std::pair<uint64_t, kldiff::Size>{1012, {7, 9}}, {1480, {8, 10}}, {20762, {8, 10}}}) {
    const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, seed, size);
    for (const kldiff::Method& m : klwatch::settings(p.kind)) {
      const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("held"), kltest::Watchdog{2.0, 30});
      EXPECT_TRUE(w.ending == klwatch::Ending::answered &&
                  (w.answer.verdict == Verdict::unbounded || w.answer.verdict == Verdict::unfinished))
          << "seed " << seed << " by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
          << kldiff::verdict_name(w.answer.verdict) << " (" << w.answer.note << ")";
    }
  }
}

// Infeasible as stored, by the rounding of its data alone, with points
// within the tolerance of every row and bound: an exact solve and the
// 113-bit phase 1 call each of these infeasible, and with the limits
// widened by the tolerance it finds a point. Some settings reach an
// optimum within the tolerance; the others stopped at vertices beyond it
// and were unfinished, or infeasible where their judges agreed or where
// multipliers proved it on the limits as stored. The vertex the 113-bit
// phase 1 finds within the tolerance leads every setting to the optimum:
// one answer, and a point the check passes.
// - 550974 {8,10}: the settings without presolve but `b` stopped 7e-6 of
//   a row's limit out, their judges never all agreeing (unfinished).
// - 553112 {8,10}: the default and `d` without presolve, every judge
//   agreeing beyond the tolerance (infeasible).
// - 551323 {7,9}: a proof on the limits as stored by four settings.
// - 552146 {7,9}, 550102 {7,9}: presolve's infeasible verdict stood where
//   the runs on the problem as loaded ended unfinished.
// - 527 {8,10}: x0 >= 0 against 1.08e6 x0 <= -0.083, met at x0 = -7.7e-8,
//   where only the primal's crash basis went: infeasible by seven settings
//   on a proof on the limits as stored. The vertex has x0 basic there.
// - 1186 {7,9}: -1.7e-11 x2 - 2.3e-7 x4 >= 1.2e-7 with x2, x4 >= 0, met
//   within the tolerance of its limit below 1, was infeasible by all ten
//   settings on their agreement.
TEST(GeneratedVerdicts, InfeasibleAsStoredButNotBeyondTheToleranceIsOneOptimum) {
  const kltest::TempDir dir;
  struct Case {
    uint64_t seed;
    kldiff::Size size;
    double optimum;
  };
  const Case cases[] = {
      {550974, {8, 10}, -14111.3386},   {553112, {8, 10}, -176540.6221}, {551323, {7, 9}, -3.072301485e10},
      {552146, {7, 9}, 5.21113991e-11}, {550102, {7, 9}, -204878040.8},  {527, {8, 10}, 0.0898326825},
      {1186, {7, 9}, 213453.9611},
  };
  for (const Case& c : cases) {
    const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, c.seed, c.size);
    for (const kldiff::Method& m : klwatch::settings(p.kind)) {
      const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("within"), kltest::Watchdog{2.0, 30});
      const bool answered = w.ending == klwatch::Ending::answered;
      const bool optimal = answered && w.answer.verdict == Verdict::optimal;
      const std::string fault = optimal ? kldiff::check_vector(p, w.answer) : "";
      const bool at_optimum = std::fabs(w.answer.objective - c.optimum) < 1e-6 * std::max(1.0, std::fabs(c.optimum));
      EXPECT_TRUE(optimal && fault.empty() && at_optimum)
          << "seed " << c.seed << " by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
          << kldiff::verdict_name(w.answer.verdict) << " " << w.answer.objective << " (" << w.answer.note << ") "
          << fault;
    }
  }
}

// Feasible, with an optimum beyond the infinite value (exact solve):
// scaled_lp {8,10} seed 110004 is feasible at a point of norm 5.1e6 and
// has its maximum at 3.1e21; {7,9} seed 350114 has its optimum at 1.4e20.
// Every judge's phase 1 stopped short (12.3 and 8.8e6) on rows whose limits
// reach 5e13, and the dual taking finer pivots reached the optimum at
// values beyond the infinite value: no point can be reported, but the
// problem is not infeasible, which every setting (110004) or every setting
// without presolve (350114) said.
TEST(GeneratedVerdicts, AnOptimumBeyondTheInfiniteValueIsNotInfeasible) {
  const kltest::TempDir dir;
  for (const auto& [seed, size] :
       {std::pair<uint64_t, kldiff::Size>{110004, {8, 10}}, {350114, {7, 9}}}) {
    const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, seed, size);
    for (const kldiff::Method& m : klwatch::settings(p.kind)) {
      const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("beyond"), kltest::Watchdog{2.0, 30});
      EXPECT_TRUE(w.ending == klwatch::Ending::answered && w.answer.verdict != Verdict::infeasible &&
                  w.answer.verdict != Verdict::optimal)
          << "seed " << seed << " by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
          << kldiff::verdict_name(w.answer.verdict) << " (" << w.answer.note << ")";
    }
  }
}

// A vertex whose reduced costs all lie within the tolerance can still leave
// a gain the tolerance hides: on 11489 a column at its lower bound, with
// no upper one, prices at -1.1e-11, and the basis lets its move run to 8e7
// before a basic variable meets a bound. The vertex beyond opens a column
// pricing at -2.9, and the minimum is -3858.635, not the 41.909 at which
// every setting without presolve stopped. The others stopped so too, some
// settings at an optimum far from the exact one (1018, 3872) and some at
// an optimum of a problem that is unbounded, along rays that improve by
// less than the tolerance per unit of their columns (3930, 6880, 271439,
// 230031). On 60226 the move that opens the way ends on an entry below the
// pivot tolerance, which the repair must pivot on. Optima are the exact
// solves'.
TEST(GeneratedVerdicts, AGainTheToleranceHidAtAVertexIsTaken) {
  expect_exact_answers({{{7, 9}, 11489, Verdict::optimal, -3858.6350893762396},
                        {{7, 9}, 1018, Verdict::optimal, 190290.97097875958},
                        {{8, 10}, 3872, Verdict::optimal, -65282.746884684486},
                        {{8, 10}, 60226, Verdict::optimal, -526784.6205124406},
                        {{7, 9}, 3930, Verdict::unbounded, 0.0},
                        {{8, 10}, 6880, Verdict::unbounded, 0.0},
                        {{8, 10}, 271439, Verdict::unbounded, 0.0},
                        {{8, 10}, 230031, Verdict::unbounded, 0.0}},
                       false, nullptr);
}

// A vertex the repairs leave stands on the lenient standard only where the
// moves its wrong-signed reduced costs open, each as far as any entry of
// B^-1 a_p lets it go, gain within the tolerance. Scaled LP 3666 stopped
// at 8.94e6 without presolve, though a basic variable's entry of 1.1e-19
// lets a column run on to -3.2e18 and the minimum is -3.34e9; 310408, a
// maximum of 1176820.1, stood at -9872553.6 with presolve; 6093, 200190,
// 191482 and 451162 stood at vertices far from their optima. Each setting
// that reaches a vertex now ends at the exact optimum or unfinished; a
// barrier point without crossover has no vertex to measure, and is left
// out. 191115 is infeasible, but within the tolerance: its vertex, at the
// optimum of the rows widened by it, has a move that ends at once on an
// entry of 1.7e-14 at a basic variable on its bound, gains nothing, and
// stands by every setting.
TEST(GeneratedVerdicts, AVertexStandsOnlyWhereNoMoveGainsBeyondTheTolerance) {
  expect_exact_answers({{{7, 9}, 3666, Verdict::optimal, -3337086995.315923},
                        {{8, 10}, 310408, Verdict::optimal, 1176820.0969183422},
                        {{7, 9}, 6093, Verdict::optimal, -976728067638.7322},
                        {{7, 9}, 200190, Verdict::optimal, -5.019286794284287e16},
                        {{8, 10}, 191482, Verdict::optimal, 1310786.4332086751},
                        {{7, 9}, 451162, Verdict::optimal, 2942157.005902795}},
                       true, "CROSS 0");
  expect_exact_answers({{{7, 9}, 191115, Verdict::optimal, 20859.329621004552}}, false, nullptr);
}

// The primal's no-row verdict on a direction that is no ray, where no entry
// the step kept could end it (the ray's row left its limits through
// entries the solve dropped), is taken on with every entry kept: scaled LP
// 500227 {8,10} stopped at -8.41e6, one pivot on such an entry short of
// its minimum -2.48e10, and ended unfinished by every setting; the others
// ended unfinished by most. Answers are the exact solves'. A barrier point
// without crossover takes no primal step, and is left out.
TEST(GeneratedVerdicts, ADirectionThatIsNoRayIsTakenOnWithEveryEntry) {
  expect_exact_answers({{{8, 10}, 500227, Verdict::optimal, -24781802936.718582},
                        {{7, 9}, 6093, Verdict::optimal, -976728067638.7322},
                        {{7, 9}, 200190, Verdict::optimal, -5.019286794284287e16},
                        {{8, 10}, 191482, Verdict::optimal, 1310786.4332086751},
                        {{7, 9}, 3666, Verdict::optimal, -3337086995.315923},
                        {{8, 10}, 150628, Verdict::optimal, -2186319869.6697326},
                        {{8, 10}, 250297, Verdict::optimal, -3.4848487532226683e19},
                        {{7, 9}, 120158, Verdict::unbounded, 0.0},
                        {{8, 10}, 460014, Verdict::unbounded, 0.0}},
                       false, "CROSS 0");
}

// A point refused for a row it misses is repaired by the primal with the
// feasibility tolerance tightened to that row's own, stored: on scaled LP
// 280494 {7,9} (unbounded) a row's caller's tolerance is 1.5e-17 stored,
// and every judge came back to a ray from a point that missed it by ten
// times that, which a floor of 1e-14 on the tightened tolerance hid from
// each; eight settings ended unfinished.
TEST(GeneratedVerdicts, ARepairSeesARowScaledFarDown) {
  expect_exact_answers({{{7, 9}, 280494, Verdict::unbounded, 0.0}}, false, nullptr);
}

// A certificate that takes a coefficient for zero on a free column proves
// only that no point lies within a reach. Scaled LP 170648 {8,10} is
// unbounded, feasible only at values of 6e19; the primal's phase 1 stood
// at values of 4e18 when its multipliers proved no point to values of
// 2e15, and `p` and `b` said infeasible on them while the dual reached the
// ray. A proof the run's own point went beyond now leaves the judges to
// look beyond it. One that covers the run's point still stands: 7205
// {7,9} is infeasible by 5% of a row's limit, and the dual taking finer
// pivots reaches an optimum at values of 7.7e19 that the check passes by
// the rounding of its terms alone, which the proof's reach (9.8e19)
// covers. Answers are the exact solves'.
TEST(GeneratedVerdicts, AProofShortOfTheInfiniteValueStandsOnlyWhereItCoversTheRun) {
  expect_exact_answers({{{8, 10}, 170648, Verdict::unbounded, 0.0},
                        {{7, 9}, 7205, Verdict::infeasible, 0.0},
                        {{8, 10}, 270344, Verdict::infeasible, 0.0}},
                       false, nullptr);
}

// Feasible only where double arithmetic does not reach: the rows of LP 14
// {8,10}, written in decimals (0.02 and 2.06 among them), combine to a
// contradiction in decimals and not in the doubles they are stored as, and
// meet only at values of 1.4e16; those of scaled LP 240098 {8,10} part by
// 1e-17 of their entries and meet at 2.3e18. Every run stands at small
// values and its multipliers prove no point short of there, so every
// setting said infeasible; the phase 1 in 113-bit arithmetic finds the
// point, and the call is unfinished. Scaled LPs 270344 {8,10} and 210429
// {7,9}, infeasible by 0.0087 and 0.60 of a limit with proofs of the same
// kind, stay infeasible. Answers are the exact solves', but for 231064
// {7,9}: met only at values of 5.4e23, beyond the infinite value, it has no
// point the library can report and is infeasible here; `p` was unbounded
// from a ray's point there that the check passed by rounding alone.
TEST(GeneratedVerdicts, AnInfeasibilityGivesWayToAPointBeyondTheRunsReach) {
  struct Case {
    Kind kind;
    kldiff::Size size;
    uint64_t seed;
    Verdict verdict;
  };
  const Case cases[] = {{Kind::lp, {8, 10}, 14, Verdict::unfinished},
                        {Kind::scaled_lp, {8, 10}, 240098, Verdict::unfinished},
                        {Kind::scaled_lp, {8, 10}, 270344, Verdict::infeasible},
                        {Kind::scaled_lp, {7, 9}, 210429, Verdict::infeasible},
                        {Kind::scaled_lp, {7, 9}, 231064, Verdict::infeasible}};
  const kltest::TempDir dir;
  for (const Case& c : cases) {
    const kldiff::Instance p = kldiff::generate(c.kind, c.seed, c.size);
    for (const kldiff::Method& m : klwatch::settings(p.kind)) {
      const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("reach"), kltest::Watchdog{2.0, 30});
      EXPECT_TRUE(w.ending == klwatch::Ending::answered && w.answer.verdict == c.verdict)
          << "seed " << c.seed << " by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
          << kldiff::verdict_name(w.answer.verdict) << " (" << w.answer.note << ")";
    }
  }
}

// Infeasible by less than the tolerance: 1.08e6 x0 <= -0.083 with x0 >= 0
// is met at x0 = -7.7e-8, which the check passes, yet no row holds at any
// point of the bounds (scaled_lp {8,10} seed 527). The optimisers meet the
// row in their scaled terms at x0 = 0, where the check refuses it, and the
// judges from there found no point the check passes; every setting but
// one (the primal without presolve, whose crash basis reaches -7.7e-8)
// ended unfinished. The phase-1 multipliers prove the infeasibility on
// the data as they stand, and either answer serves: none is left open.
TEST(GeneratedVerdicts, InfeasibleWithinTheToleranceIsAnswered) {
  const kltest::TempDir dir;
  const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, 527, {8, 10});
  for (const kldiff::Method& m : klwatch::settings(p.kind)) {
    const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("zone"), kltest::Watchdog{2.0, 30});
    const bool answered = w.ending == klwatch::Ending::answered;
    const std::string fault =
        answered && w.answer.verdict == Verdict::optimal ? kldiff::check_vector(p, w.answer) : std::string();
    EXPECT_TRUE(answered && (w.answer.verdict == Verdict::infeasible || w.answer.verdict == Verdict::optimal) &&
                fault.empty())
        << "by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
        << kldiff::verdict_name(w.answer.verdict) << " " << w.answer.objective << " (" << w.answer.note << ") "
        << fault;
  }
}

// Infeasible by an exact solve, by less than the tolerance of a row whose
// limit is 2.5e9 (scaled_lp {7,9} seed 51157): the primal judges held
// points within that tolerance on their way and ended beyond it, where
// every judge agreed. A point a run passed through counts against that
// agreement only where the basis' own point holds the rows and bounds
// exactly but for rounding; one within the tolerance only does not. The
// vertex within the tolerance that the 113-bit phase 1 finds then leads to
// an optimum the check passes, and where the run from it settled nothing
// the agreement would stand. Either answer serves, and every setting
// gives the same one (nine said infeasible and `p` without presolve
// unfinished before the vertex was looked at).
TEST(GeneratedVerdicts, APointARunPassedThroughCountsWhereItHoldsExactly) {
  const kltest::TempDir dir;
  const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, 51157, {7, 9});
  std::set<Verdict> verdicts;
  for (const kldiff::Method& m : klwatch::settings(p.kind)) {
    const klwatch::WatchedAnswer w = klwatch::solve_watched(p, m, dir.file("passed"), kltest::Watchdog{2.0, 30});
    const bool answered = w.ending == klwatch::Ending::answered;
    const std::string fault =
        answered && w.answer.verdict == Verdict::optimal ? kldiff::check_vector(p, w.answer) : std::string();
    const bool allowed = (w.answer.verdict == Verdict::infeasible || w.answer.verdict == Verdict::optimal) &&
                         fault.empty();
    EXPECT_TRUE(answered && allowed) << "by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
                                     << kldiff::verdict_name(w.answer.verdict) << " (" << w.answer.note << ") "
                                     << fault;
    verdicts.insert(w.answer.verdict);
  }
  EXPECT_EQ(verdicts.size(), 1u);
}

// A stop at any iteration, the runs that judge an infeasibility included,
// and the same solve again without the limit: the answer is the fresh
// solve's.
// - 455: the dual taking finer pivots runs along a ray to values of 1e22;
//   stopped there, it left that point, and the solve after it went on from
//   it to an unboundedness the rounding of such terms let stand.
// - 6747, 916, 12372, 16104, 20507 (unbounded): a singular update marks
//   its entering column rejected until the refactorisation after it; a run
//   stopped before that left the mark, and the solve again never let the
//   column enter, by any run of its judges: "infeasible".
// - 1480 (unbounded; unfinished by some settings fresh): from the stopped
//   point the primal held a feasible point, then its phase 2 ran to 1e23
//   and lost it, and every judge after it ended out there: "infeasible".
//   The point it held counts.
// - 550974, 553112 (infeasible as stored, optimal within the tolerance):
//   the answer is reached from the vertex the 113-bit phase 1 finds, after
//   the judges (iterations 29 and 42 without presolve); a stop before or
//   within that run leaves nothing that keeps the solve again from it.
// One problem a test: the sanitizer build's shards share them out, where
// the whole took one shard five minutes.
struct Stopped {
  uint64_t seed;
  kldiff::Size size;
  Verdict verdict;
  bool every_setting;          // else the default's, with presolve and without
  bool or_unfinished = false;  // some settings leave it unfinished fresh too
  int last_limit = 30;
};

void PrintTo(const Stopped& c, std::ostream* out) { *out << "scaled LP " << c.seed; }

class StopAnywhere : public testing::TestWithParam<Stopped> {};

TEST_P(StopAnywhere, ThenTheSolveAgainGivesTheAnswer) {
  const kltest::TempDir dir;
  const Stopped& c = GetParam();
  const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, c.seed, c.size);
  for (kldiff::Method m : klwatch::settings(p.kind)) {
    if (!c.every_setting && (m.letters != "" || m.cross >= 0)) continue;
    for (int limit = 1; limit <= c.last_limit; ++limit) {
      m.iterations = limit;
      kldiff::Method again = m;
      again.iterations = 0;
      const klwatch::WatchedAnswer w = klwatch::watch_answer(
          [&] {
            kldiff::Answer next;
            kldiff::SolveHooks hooks;
            hooks.inspect = [&](const kldiff::Answer&) { next = kldiff::solve_loaded(p, again); };
            kldiff::solve(p, m, dir.file("stopped"), hooks);
            return next;
          },
          m, kltest::Watchdog{2.0, 30});
      const bool left_open = c.or_unfinished && w.answer.verdict == Verdict::unfinished;
      EXPECT_TRUE(w.ending == klwatch::Ending::answered && (w.answer.verdict == c.verdict || left_open))
          << "seed " << c.seed << " by '" << m.name << "' stopped at " << limit << ", then solved again: "
          << klwatch::ending_name(w.ending) << ", " << kldiff::verdict_name(w.answer.verdict) << " ("
          << w.answer.note << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedVerdicts, StopAnywhere,
                         testing::Values(Stopped{455, {7, 9}, Verdict::infeasible, false},
                                         Stopped{6401, {7, 9}, Verdict::optimal, false},
                                         Stopped{6747, {8, 10}, Verdict::unbounded, true},
                                         Stopped{916, {7, 9}, Verdict::unbounded, true},
                                         Stopped{12372, {7, 9}, Verdict::unbounded, true},
                                         Stopped{16104, {7, 9}, Verdict::unbounded, true},
                                         Stopped{20507, {8, 10}, Verdict::unbounded, true},
                                         Stopped{1480, {8, 10}, Verdict::unbounded, true, true},
                                         Stopped{550974, {8, 10}, Verdict::optimal, true},
                                         Stopped{553112, {8, 10}, Verdict::optimal, true, false, 45}),
                         [](const testing::TestParamInfo<Stopped>& info) {
                           return "seed_" + std::to_string(info.param.seed);
                         });

// A run that goes on from a point within the tolerance moves the rows for
// itself (scaled_lp {8,10} seed 671 takes that way by every setting): once
// it has ended, the rows a caller reads are those loaded, bit for bit, and
// the same solve again gives the same answer (from the optimum's basis, to
// the last digits).
TEST(GeneratedVerdicts, RowsMovedForARunArePutBack) {
  const kltest::TempDir dir;
  const kldiff::Instance p = kldiff::generate(Kind::scaled_lp, 671, {8, 10});
  for (kldiff::Method m : klwatch::settings(p.kind)) {
    m.iterations = kldiff::kNoIterationLimit;
    const klwatch::WatchedAnswer w = klwatch::watch_answer(
        [&] {
          std::string fault;
          kldiff::SolveHooks hooks;
          hooks.inspect = [&](const kldiff::Answer& first) {
            std::vector<double> rhs(static_cast<size_t>(p.nrows()) + 1, 0.0);
            if (KLGETRHS(rhs.data(), 0, p.nrows() - 1) != 0) fault += " KLGETRHS refused;";
            for (int i = 0; i < p.nrows(); ++i)
              if (rhs[static_cast<size_t>(i)] != p.rhs[static_cast<size_t>(i)])
                fault += " row " + std::to_string(i) + " reads " + std::to_string(rhs[static_cast<size_t>(i)]) + ";";
            const kldiff::Answer again = kldiff::solve_loaded(p, m);
            if (again.verdict != first.verdict ||
                std::fabs(again.objective - first.objective) > 1e-9 * std::max(1.0, std::fabs(first.objective)))
              fault += " solved again: " + std::string(kldiff::verdict_name(again.verdict)) + " " +
                       std::to_string(again.objective) + ";";
          };
          kldiff::Answer a = kldiff::solve(p, m, dir.file("moved"), hooks);
          a.note += fault;
          return a;
        },
        m, kltest::Watchdog{2.0, 30});
    EXPECT_TRUE(w.ending == klwatch::Ending::answered && w.answer.verdict == Verdict::optimal &&
                w.answer.note.find(';') == std::string::npos)
        << "by '" << m.name << "': " << klwatch::ending_name(w.ending) << ", "
        << kldiff::verdict_name(w.answer.verdict) << " " << w.answer.objective << " (" << w.answer.note << ")";
  }
}

}  // namespace
