// Boxed convex QPs (kind boxed_qp of support/random_differential.h): every
// column boxed, its bounds 1 to 1e8 from the origin, Q low-rank or of full
// rank, rows of every type through a point near the origin. Each is solved
// by default, by the primal and by the barrier, presolve on and off. The
// default must answer every one with an optimum that the primal (where it
// answers) agrees with and that meets the optimality conditions as the
// exports give them back: the bounds and rows, the reduced costs c + Qx - A'y
// and the gap their signs and the distances to the bounds leave. A barrier
// run that has no answer of its own must have iterated towards one; the
// default then hands the problem to the primal's quadratic engine.
//
// The CI round runs the first seeds. KLSOL_BOXED_QPS=N runs N seeds from
// KLSOL_BOXED_QP_FIRST (1 when unset) and prints how many the barrier alone
// and the default answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "solve/barrier_verdict.h"
#include "support/library_session.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"

namespace {

using kldiff::Instance;
using kldiff::kInf;

// The library's feasibility tolerance (ZTOLZE's default), for every measure.
constexpr double kTolerance = 1e-6;
constexpr uint64_t kCiSeeds = 60;

// What a solve leaves for the caller: its verdict, objective, the four
// arrays of KLSOLUTION, and how the barrier ran.
struct Outcome {
  kldiff::Answer answer;
  std::vector<double> x, slack, dual, reduced_cost;
  int32_t barrier_iterations = 0;
  bool handed_to_primal = false;  // the barrier left no answer; the primal solved the problem
};

Outcome solve(const Instance& p, const std::string& letters, bool presolve, const std::string& stem) {
  Outcome o;
  o.answer.method = (letters.empty() ? std::string("default") : letters) + (presolve ? "" : " IFPRES 0");
  KLFREEXO();
  if (KLINITLZ(nullptr, nullptr) != 0) return o;
  KLDEFINEUOPENTRY(kldiff::quiet_output);
  if (kldiff::load(p, stem.c_str()) != 0) {
    KLFREEXO();
    return o;
  }
  KLSETICV(KLIC_IFPRES, presolve ? 1 : 0);
  KLSETICV(KLIC_ITRLIM, kldiff::kIterationLimit);
  const int64_t handed_before = kl::barrier_verdict_stats.primal_from_slack_after_all;
  const int32_t rc = p.maximise ? KLMAXIM(letters.c_str()) : KLMINIM(letters.c_str());
  o.handed_to_primal = kl::barrier_verdict_stats.primal_from_slack_after_all > handed_before;
  KLGETIPV(KLIA_BARITER, &o.barrier_iterations);
  int32_t lp = 0;
  KLGETIPV(KLIA_LPSTATUS, &lp);
  KLGETDPV(KLDA_OBJVAL, &o.answer.objective);
  o.answer.note = "status " + std::to_string(rc) + ", lpstatus " + std::to_string(lp) + ", barrier iterations " +
                  std::to_string(o.barrier_iterations) + (o.handed_to_primal ? ", handed to the primal" : "");
  o.answer.verdict = rc != 0 ? kldiff::Verdict::error : lp == 1 ? kldiff::Verdict::optimal : kldiff::Verdict::unfinished;
  if (o.answer.verdict == kldiff::Verdict::optimal) {
    o.x.assign(static_cast<size_t>(p.ncols()) + 1, 0.0);
    o.reduced_cost.assign(static_cast<size_t>(p.ncols()) + 1, 0.0);
    o.slack.assign(static_cast<size_t>(p.nrows()) + 1, 0.0);
    o.dual.assign(static_cast<size_t>(p.nrows()) + 1, 0.0);
    const int32_t got = KLSOLUTION(o.x.data(), o.slack.data(), o.dual.data(), o.reduced_cost.data());
    if (got != 0) o.answer.note += ", KLSOLUTION status " + std::to_string(got);
    o.x.resize(static_cast<size_t>(p.ncols()));
    o.answer.x = o.x;
  }
  KLFREEXO();
  return o;
}

// The optimality conditions of an answer, each measure relative to the
// magnitudes it involves. d = c + Qx - A'y and the rows' duals y push a
// position towards a bound by their sign times the sense (a minimisation's
// positive d towards the lower bound); each push times the distance to that
// bound is what the point's objective may lie above the bound its duals
// prove, the gap.
struct Optimality {
  double bounds = 0.0;          // beyond a column's bound, over max(1, |bound|)
  double rows = 0.0;            // activity beyond the row's limits, over max(1, |limit|, its terms)
  double activities = 0.0;      // Ax against b - slack, over 1 + |b| + its terms
  double reduced_costs = 0.0;   // d against c + Qx - A'y, over 1 + the terms
  double gap = 0.0;             // over 1 + |objective|
  double objective = 0.0;       // the reported one against the vector's, over 1 + |objective|
  std::string worst;

  bool holds() const {
    return bounds <= kTolerance && rows <= kTolerance && activities <= kTolerance && reduced_costs <= kTolerance &&
           gap <= kTolerance && objective <= kTolerance;
  }
  std::string report() const {
    std::ostringstream s;
    s << "bounds " << bounds << ", rows " << rows << ", activities " << activities << ", reduced costs "
      << reduced_costs << ", gap " << gap << ", objective " << objective << " (worst at " << worst << ")";
    return s.str();
  }
};

Optimality check_optimality(const Instance& p, const Outcome& o) {
  Optimality c;
  const int n = p.ncols(), m = p.nrows();
  const double sense = p.maximise ? -1.0 : 1.0;
  const auto note = [&c](double& measure, double value, const std::string& where) {
    if (value > measure) {
      measure = value;
      c.worst = where;
    }
  };
  // Qx and the size of its terms.
  std::vector<double> qx(static_cast<size_t>(n), 0.0), q_size(static_cast<size_t>(n), 0.0);
  for (const auto& [a, b, v] : p.quadratic) {
    qx[static_cast<size_t>(a)] += v * o.x[static_cast<size_t>(b)];
    q_size[static_cast<size_t>(a)] += std::fabs(v * o.x[static_cast<size_t>(b)]);
    if (a == b) continue;
    qx[static_cast<size_t>(b)] += v * o.x[static_cast<size_t>(a)];
    q_size[static_cast<size_t>(b)] += std::fabs(v * o.x[static_cast<size_t>(a)]);
  }
  const double f = kldiff::objective_at(p, o.x);
  c.objective = std::fabs(o.answer.objective - f) / (1.0 + std::fabs(f));
  double gap = 0.0;
  // A push towards a bound: its product with the distance, or, against an
  // absent bound, with the position's extent.
  const auto add_gap = [&gap](double push, double value, double lo, double up, double extent) {
    if (push > 0.0) gap += push * (lo > -kInf ? std::max(value - lo, 0.0) : extent);
    if (push < 0.0) gap -= push * (up < kInf ? std::max(up - value, 0.0) : extent);
  };

  std::vector<double> activity(static_cast<size_t>(m), 0.0), size(static_cast<size_t>(m), 0.0);
  for (int j = 0; j < n; ++j) {
    const auto uj = static_cast<size_t>(j);
    const double x = o.x[uj];
    double ya = 0.0, ya_size = 0.0;
    for (const auto& [r, a] : p.columns[uj]) {
      const auto ur = static_cast<size_t>(r);
      activity[ur] += a * x;
      size[ur] += std::fabs(a * x);
      ya += o.dual[ur] * a;
      ya_size += std::fabs(o.dual[ur] * a);
    }
    const std::string where = "column " + std::to_string(j);
    const double lo = p.lower[uj], up = p.upper[uj];
    if (lo > -kInf) note(c.bounds, (lo - x) / std::max(1.0, std::fabs(lo)), where);
    if (up < kInf) note(c.bounds, (x - up) / std::max(1.0, std::fabs(up)), where);
    const double expected = p.cost[uj] + qx[uj] - ya;
    const double terms = 1.0 + std::fabs(p.cost[uj]) + q_size[uj] + ya_size;
    note(c.reduced_costs, std::fabs(o.reduced_cost[uj] - expected) / terms, where);
    add_gap(sense * o.reduced_cost[uj], x, lo, up, std::max(1.0, std::fabs(x)));
  }
  for (int i = 0; i < m; ++i) {
    const auto ui = static_cast<size_t>(i);
    const std::string where = "row " + std::to_string(i);
    const char t = p.row_types[ui];
    const double b = p.rhs[ui];
    const double lo = t == 'E' || t == 'G' ? b : t == 'R' ? b - std::fabs(p.ranges[ui]) : -kInf;
    const double up = t == 'G' ? kInf : b;
    const double r = activity[ui];
    note(c.activities, std::fabs(r - (b - o.slack[ui])) / (1.0 + std::fabs(b) + size[ui]), where);
    if (lo > -kInf) note(c.rows, (lo - r) / std::max({1.0, std::fabs(lo), size[ui]}), where);
    if (up < kInf) note(c.rows, (r - up) / std::max({1.0, std::fabs(up), size[ui]}), where);
    add_gap(sense * o.dual[ui], r, lo, up, std::max(1.0, size[ui]));
  }
  c.gap = gap / (1.0 + std::fabs(f));
  if (c.gap > kTolerance) c.worst += "; gap";
  return c;
}

bool same_objective(double a, double b) { return std::fabs(a - b) <= kldiff::objective_tolerance(b); }

struct Figures {
  int instances = 0;
  int barrier_runs = 0;
  int barrier_optima = 0;     // barrier runs that answered alone
  int default_runs = 0;
  int default_answers = 0;    // default runs optimal with the conditions met
  int handed_to_primal = 0;   // default runs the primal finished
};

class BoxedQuadraticPrograms : public kltest::LibrarySession {
 protected:
  // Checks one instance every way; the failures name it.
  void check(uint64_t seed, Figures& figures) {
    const Instance p = kldiff::generate(kldiff::Kind::boxed_qp, seed);
    const std::string stem = dir_.path() + "/boxed";
    std::vector<Outcome> defaults, primals;
    ++figures.instances;
    for (const bool presolve : {true, false}) {
      defaults.push_back(solve(p, "", presolve, stem));
      primals.push_back(solve(p, "p", presolve, stem));
      const Outcome barrier = solve(p, "b", presolve, stem);
      const std::string label = "boxed QP " + std::to_string(seed) + "\n" + kldiff::describe(p);
      ++figures.barrier_runs;
      if (barrier.answer.verdict == kldiff::Verdict::optimal) {
        ++figures.barrier_optima;
        const Optimality c = check_optimality(p, barrier);
        EXPECT_TRUE(c.holds()) << label << barrier.answer.method << ": " << c.report();
      } else {
        // Without an answer the run must at least have gone past its
        // starting point.
        EXPECT_GT(barrier.barrier_iterations, 1) << label << barrier.answer.method << ": " << barrier.answer.note;
      }
      const Outcome& d = defaults.back();
      // The default runs the same barrier first; where it has no answer,
      // the primal gives it.
      if (barrier.answer.verdict != kldiff::Verdict::optimal) {
        EXPECT_TRUE(d.handed_to_primal) << label << d.answer.method << ": " << d.answer.note;
      }
      ++figures.default_runs;
      figures.handed_to_primal += d.handed_to_primal ? 1 : 0;
      if (d.answer.verdict != kldiff::Verdict::optimal) {
        ADD_FAILURE() << label << d.answer.method << " has no answer: " << d.answer.note;
        continue;
      }
      const Optimality c = check_optimality(p, d);
      EXPECT_TRUE(c.holds()) << label << d.answer.method << " (" << d.answer.note << "): " << c.report();
      if (c.holds()) ++figures.default_answers;
    }
    // Every optimum found agrees with the default's.
    const double reference = defaults.front().answer.objective;
    for (const auto* runs : {&defaults, &primals}) {
      for (const Outcome& o : *runs) {
        if (o.answer.verdict != kldiff::Verdict::optimal) continue;
        EXPECT_TRUE(same_objective(o.answer.objective, reference))
            << "boxed QP " << seed << ": " << o.answer.method << " " << o.answer.objective << " against the default's "
            << reference << "\n"
            << kldiff::describe(p);
      }
    }
  }

  void round(uint64_t first, uint64_t count, bool print) {
    Figures f;
    for (uint64_t seed = first; seed < first + count; ++seed) check(seed, f);
    if (print) {
      std::printf("boxed QPs %llu..%llu: the barrier alone answered %d of %d runs; the default %d of %d (%d by the primal "
                  "after the barrier)\n",
                  static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                  f.barrier_optima, f.barrier_runs, f.default_answers, f.default_runs, f.handed_to_primal);
    }
  }

  kltest::TempDir dir_;
};

// CI's round, or the long one when the environment asks for it.
TEST_F(BoxedQuadraticPrograms, DefaultAnswersEveryOneWithAVerifiedOptimum) {
  const char* asked = std::getenv("KLSOL_BOXED_QPS");
  if (asked == nullptr) {
    round(1, kCiSeeds, false);
    return;
  }
  const char* first = std::getenv("KLSOL_BOXED_QP_FIRST");
  round(first != nullptr ? std::strtoull(first, nullptr, 10) : 1, std::strtoull(asked, nullptr, 10), true);
}

// Boxed QPs on which the barrier alone stopped unfinished. With the costs
// shifted to the lower bounds, Q v joined the costs and v'Qv/2 the
// objective constant (6.5e16 on 4, 2.3e16 on 150, whose objectives then
// moved in steps of 4), so that the objectives, the gradient and with it
// the duals returned were mostly rounding; on 47 the run went on for 80
// iterations to objectives that were not a number. The move that closes
// the rows at the end spent the duals' accuracy over distances of 1e8 (36:
// x0 in [-62.9, 1e8] at -0.5 came back with a reduced cost of -3.5e-8,
// a gap of 3.5 against the upper bound).
TEST_F(BoxedQuadraticPrograms, BarrierAloneSolvesBoundsFarFromTheOptimum) {
  for (const uint64_t seed : {4, 36, 47, 150}) {
    const Instance p = kldiff::generate(kldiff::Kind::boxed_qp, seed);
    for (const bool presolve : {true, false}) {
      const Outcome o = solve(p, "b", presolve, dir_.path() + "/boxed");
      ASSERT_EQ(kldiff::verdict_name(o.answer.verdict), std::string("optimal"))
          << "boxed QP " << seed << " by " << o.answer.method << ": " << o.answer.note << "\n"
          << kldiff::describe(p);
      const Optimality c = check_optimality(p, o);
      EXPECT_TRUE(c.holds()) << "boxed QP " << seed << " by " << o.answer.method << ": " << c.report();
    }
  }
}

}  // namespace
