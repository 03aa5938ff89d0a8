// Verdicts on random small linear programs: each problem is solved with
// presolve off and on, by the dual and by the primal, and the four answers
// must agree. Every optimal answer is checked against the problem as the
// test built it (bounds, rows and the objective recomputed from the
// values), and every unbounded one must have a feasible point. The
// problems come from a fixed table of seeds through a generator of our
// own, so every run sees the same problems; many of them are infeasible by
// a small margin, with rows that are nearly multiples of each other, the
// kind of problem on which implied bounds cross and phase 1 ends close to
// feasibility.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "simplex/caller_solution_check.h"
#include "simplex/dual_driver.h"
#include "simplex/primal_driver.h"
#include "simplex/small_lps.h"
#include "support/library_session.h"
#include "support/random_differential.h"

namespace {

using namespace kltest;

// splitmix64: the same numbers on every platform and library.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int32_t between(int32_t a, int32_t b) { return a + static_cast<int32_t>(next() % static_cast<uint64_t>(b - a + 1)); }
  bool chance(int32_t percent) { return between(0, 99) < percent; }

 private:
  uint64_t state_;
};

// A random problem of up to 6 rows and 8 columns. Some rows repeat an
// earlier row times a factor, with the right-hand side moved by a small
// amount, so that the rows nearly contradict each other.
Problem random_problem(Generator& g) {
  Problem p;
  const int32_t m = g.between(1, 6);
  const int32_t n = g.between(2, 8);
  std::vector<std::vector<double>> a(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n), 0.0));
  const char types[] = "EGLRL";
  for (int32_t i = 0; i < m; ++i) {
    const char t = types[g.between(0, 4)];
    double rhs = g.between(-6, 10);
    auto& row = a[static_cast<size_t>(i)];
    if (i > 0 && g.chance(30)) {
      static constexpr double kFactors[] = {1.0, -1.0, 2.0, 3.0, 0.5};
      const int32_t from = g.between(0, i - 1);
      const double f = kFactors[g.between(0, 4)];
      for (int32_t j = 0; j < n; ++j) row[static_cast<size_t>(j)] = f * a[static_cast<size_t>(from)][static_cast<size_t>(j)];
      rhs = f * p.rhs[static_cast<size_t>(from)] + 0.01 * g.between(-3, 3);
    } else {
      for (int32_t j = 0; j < n; ++j)
        if (g.chance(55)) row[static_cast<size_t>(j)] = g.chance(50) ? g.between(1, 3) : -g.between(1, 3);
    }
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(t == 'R' ? g.between(0, 6) : 0);
  }
  for (int32_t j = 0; j < n; ++j) {
    Column c;
    for (int32_t i = 0; i < m; ++i)
      if (a[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0.0)
        c.entries.push_back({i, a[static_cast<size_t>(i)][static_cast<size_t>(j)]});
    switch (g.between(0, 6)) {
      case 0: c.lower = 0; c.upper = kInf; break;
      case 1: c.lower = g.between(-3, 2); c.upper = c.lower + g.between(0, 5); break;
      case 2: c.lower = -kInf; c.upper = g.between(-2, 5); break;
      case 3: c.lower = -kInf; c.upper = kInf; break;
      case 4: c.lower = g.between(-2, 2); c.upper = kInf; break;
      case 5: c.lower = g.between(0, 3); c.upper = c.lower; break;
      default: c.lower = 0; c.upper = g.between(1, 6); break;
    }
    c.cost = g.chance(30) ? 0.0 : g.between(-4, 4);
    p.columns.push_back(c);
  }
  return p;
}

// The presolve settings a problem is solved with: reductions chosen by
// IPSLCT, the number of rounds and the elimination's room for fill-in; -1
// leaves the control at its default.
struct PresolveSetting {
  int32_t ipslct, nrpass, nextra;
};
constexpr PresolveSetting kSettings[] = {
    {-1, -1, -1},
    {511, 2, 0},
    {511 & ~0x8, -1, 1000},
    {0x100, 1, 1000},
    {0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40, 3, 0},
    {0x2 | 0x4 | 0x10 | 0x80 | 0x100, 1, 50},
};

// Seeds whose problems once ended with a wrong verdict: infeasible ones
// called optimal with a column outside its bounds (3660, 5605, 17400) or
// unbounded (3000, 10075, 10257), and one on which the dual confirmed its
// verdict for ever (8377).
constexpr uint64_t kFaultSeeds[] = {3000, 3660, 5605, 8377, 10075, 10257, 17400};

struct Verdict {
  int32_t status = 0;
  double objective = 0.0;
  std::vector<double> x;
};

constexpr double kFeasibilityTolerance = 1e-6;
constexpr int32_t kIterationLimit = 20000;

// Where an answer "optimal" fails the problem as built, or empty. A row
// may miss its limits by the tolerance relative to the size of its terms.
std::string check_optimum(const Problem& p, const Verdict& v) {
  std::ostringstream fault;
  double objective = 0.0;
  std::vector<double> activity(p.row_types.size(), 0.0);
  std::vector<double> magnitude(p.row_types.size(), 0.0);
  for (size_t j = 0; j < p.columns.size(); ++j) {
    const Column& c = p.columns[j];
    const double xj = v.x[j];
    if (xj < c.lower - kFeasibilityTolerance || xj > c.upper + kFeasibilityTolerance)
      fault << " column " << j << " = " << xj << " outside [" << c.lower << ", " << c.upper << "]";
    objective += c.cost * xj;
    for (const auto& [i, a] : c.entries) {
      activity[static_cast<size_t>(i)] += a * xj;
      magnitude[static_cast<size_t>(i)] += std::fabs(a * xj);
    }
  }
  for (size_t i = 0; i < p.row_types.size(); ++i) {
    double lo = -kInf, up = kInf;
    const double b = p.rhs[i];
    switch (p.row_types[i]) {
      case 'E': lo = up = b; break;
      case 'L': up = b; break;
      case 'G': lo = b; break;
      case 'R': lo = b - p.ranges[i]; up = b; break;
      default: break;
    }
    const double tol = kFeasibilityTolerance * (1.0 + std::fabs(b) + magnitude[i]);
    if (activity[i] < lo - tol || activity[i] > up + tol)
      fault << " row " << i << " activity " << activity[i] << " outside [" << lo << ", " << up << "]";
  }
  if (std::fabs(objective - v.objective) > kFeasibilityTolerance * (1.0 + std::fabs(objective)))
    fault << " objective " << v.objective << " but the values give " << objective;
  return fault.str();
}

class RandomLpVerdicts : public LpSession {
 protected:
  Verdict solve(const Problem& p, bool maximise, bool presolve, bool primal, const PresolveSetting& s) {
    Verdict v;
    // A fresh session: nothing of an earlier solve (a grown BIGM, a
    // control set once) carries over.
    KLFREEXO();
    EXPECT_EQ(KLINITLZ(nullptr, nullptr), 0);
    if (s.nextra >= 0) KLSETICV(KLIC_NEXTRA, s.nextra);
    EXPECT_EQ(load(p), 0);
    KLSETICV(KLIC_IFPRES, presolve ? 1 : 0);
    // Far beyond what these problems need: a run that cycles ends
    // unfinished instead of hanging the test.
    KLSETICV(KLIC_ITRLIM, kIterationLimit);
    if (s.ipslct >= 0) KLSETICV(KLIC_IPSLCT, s.ipslct);
    if (s.nrpass >= 0) KLSETICV(KLIC_NRPASS, s.nrpass);
    const char* letters = primal ? "p" : "";
    if (maximise)
      KLMAXIM(letters);
    else
      KLMINIM(letters);
    v.status = int_attribute_value(KLIA_LPSTATUS);
    v.objective = objective_value();
    if (v.status == 1) {
      v.x.assign(p.columns.size(), 0.0);
      std::vector<double> slack(p.row_types.size()), dual(p.row_types.size()), d(p.columns.size());
      KLSOLUTION(v.x.data(), slack.data(), dual.data(), d.data());
    }
    captured_lines().clear();
    return v;
  }
};

std::string describe(const Problem& p) {
  std::ostringstream s;
  s << "rows";
  for (size_t i = 0; i < p.row_types.size(); ++i)
    s << " " << p.row_types[i] << " " << p.rhs[i] << (p.row_types[i] == 'R' ? " range " + std::to_string(p.ranges[i]) : "");
  for (const Column& c : p.columns) {
    s << "\n  [" << c.lower << ", " << c.upper << "] cost " << c.cost << ":";
    for (const auto& [i, a] : c.entries) s << " (" << i << ", " << a << ")";
  }
  return s.str();
}

// Presolve on and off, dual and primal: one verdict, and an optimum that
// is one of the problem as built. Each problem comes from its own seed:
// seeds 1 to kSeedCount, then the seeds of faults mended.
TEST_F(RandomLpVerdicts, PresolveAndAlgorithmsAgree) {
  constexpr uint64_t kSeedCount = 400;
  std::vector<uint64_t> seeds;
  for (uint64_t s = 1; s <= kSeedCount; ++s) seeds.push_back(s);
  seeds.insert(seeds.end(), std::begin(kFaultSeeds), std::end(kFaultSeeds));
  const char* const names[4] = {"presolve off, dual", "presolve off, primal", "presolve on, dual",
                                "presolve on, primal"};
  int32_t optimal = 0, infeasible = 0, unbounded = 0;
  for (const uint64_t seed : seeds) {
    Generator g(seed);
    const Problem p = random_problem(g);
    const bool maximise = g.chance(50);
    const PresolveSetting& setting = kSettings[g.between(0, static_cast<int32_t>(std::size(kSettings)) - 1)];
    Verdict v[4];
    for (int32_t r = 0; r < 4; ++r) v[r] = solve(p, maximise, r >= 2, r % 2 == 1, setting);
    const std::string where = "seed " + std::to_string(seed) + (maximise ? " (max)" : " (min)") + ", IPSLCT " +
                              std::to_string(setting.ipslct) + ", NRPASS " + std::to_string(setting.nrpass) +
                              ", NEXTRA " + std::to_string(setting.nextra) + "\n" + describe(p);
    bool any_unbounded = false;
    for (int32_t r = 0; r < 4; ++r) {
      EXPECT_TRUE(v[r].status == 1 || v[r].status == 2 || v[r].status == 5)
          << names[r] << ": lp_status " << v[r].status << "\n" << where;
      EXPECT_EQ(v[r].status, v[0].status) << names[r] << " against " << names[0] << "\n" << where;
      if (v[r].status == 1) {
        const std::string fault = check_optimum(p, v[r]);
        EXPECT_TRUE(fault.empty()) << names[r] << ":" << fault << "\n" << where;
        if (v[0].status == 1) {
          EXPECT_NEAR(v[r].objective, v[0].objective, 1e-6 * (1.0 + std::fabs(v[0].objective)))
              << names[r] << "\n" << where;
        }
      }
      any_unbounded = any_unbounded || v[r].status == 5;
    }
    // Unbounded needs a feasible point: the same rows with no objective.
    if (any_unbounded) {
      Problem rows_only = p;
      for (Column& c : rows_only.columns) c.cost = 0.0;
      EXPECT_EQ(solve(rows_only, false, false, false, kSettings[0]).status, 1)
          << "unbounded, but the rows alone are not feasible\n" << where;
    }
    optimal += v[0].status == 1;
    infeasible += v[0].status == 2;
    unbounded += v[0].status == 5;
  }
  // The table keeps a fair share of each verdict.
  EXPECT_GT(optimal, 50);
  EXPECT_GT(infeasible, 50);
  EXPECT_GT(unbounded, 20);
}

// The fault first found: x1 ends "optimal" at 6.022 above its bound 6. The
// last implied-bound pass of presolve left x1 the working range
// [6.022, 6]; the dual built a box on it and released x1 at 6.022, where
// the primal clean-up after postsolve counted nothing infeasible. Presolve
// now reports the crossing itself; the dual still refuses a crossed box
// and the primal still puts a held value back on its bound, should a
// problem ever reach them that way.
Problem nearly_feasible() {
  Problem p;
  p.row_types = "EELL";
  p.rhs = {8, -16.0386, -47, 9};
  p.columns = {{{{0, 4.0}, {1, -1.0}, {2, -3.0}, {3, 4.0}}, -kInf, 1, -1},
               {{{0, 1.0}, {1, -2.0}, {2, -6.0}, {3, 1.0}}, 0, 6, 0},
               {{{0, -2.0}, {1, 4.0}, {2, 12.0}, {3, -2.0}}, -1, kInf, 0},
               {{{0, -4.0}, {1, 1.0}, {2, 3.0}, {3, -4.0}}, -kInf, kInf, 1},
               {{{0, 2.0}, {1, -0.5}, {2, -1.5}, {3, 2.0}}, 2, 2, -1}};
  return p;
}

TEST_F(RandomLpVerdicts, NearlyFeasibleProblemIsInfeasibleEveryWay) {
  const PresolveSetting elimination{0x100, 1, 1000};
  for (int32_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const bool presolve = r >= 2, primal = r % 2 == 1;
    EXPECT_EQ(solve(nearly_feasible(), false, presolve, primal, elimination).status, 2);
  }
}

// Problems both primal and dual infeasible: infeasible every way, never
// unbounded.
TEST_F(RandomLpVerdicts, PrimalAndDualInfeasibleIsInfeasible) {
  struct Case {
    const char* name;
    Problem problem;
  };
  Problem contradicting_rows_and_a_ray;  // x - y >= 2, x - y <= 1, min -x - y
  contradicting_rows_and_a_ray.row_types = "GL";
  contradicting_rows_and_a_ray.rhs = {2, 1};
  contradicting_rows_and_a_ray.columns = {{{{0, 1.0}, {1, 1.0}}, 0, kInf, -1}, {{{0, -1.0}, {1, -1.0}}, 0, kInf, -1}};
  Problem forced_out_of_bounds;  // a singleton row forces z = -1.392, z in [-1, 1]
  forced_out_of_bounds.row_types = "EL";
  forced_out_of_bounds.rhs = {-1.392, 5};
  forced_out_of_bounds.columns = {{{{0, 1.0}}, -1, 1, 0},
                                  {{{1, 1.0}}, 0, kInf, -1},
                                  {{{1, -1.0}}, 0, kInf, -1}};
  Problem empty_column_with_a_cost;  // x + y >= 3 with x, y <= 1; free z
  empty_column_with_a_cost.row_types = "G";
  empty_column_with_a_cost.rhs = {3};
  empty_column_with_a_cost.columns = {{{{0, 1.0}}, 0, 1, 0}, {{{0, 1.0}}, 0, 1, 0}, {{}, -kInf, kInf, 1}};
  const Case cases[] = {{"contradicting rows and a ray", contradicting_rows_and_a_ray},
                        {"forced out of its bounds", forced_out_of_bounds},
                        {"an empty column with a cost", empty_column_with_a_cost}};
  for (const Case& c : cases) {
    for (const PresolveSetting& setting : kSettings) {
      for (int32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(solve(c.problem, false, r >= 2, r % 2 == 1, setting).status, 2)
            << c.name << ", run " << r << ", IPSLCT " << setting.ipslct << ", NEXTRA " << setting.nextra;
      }
    }
  }
}

// Seed 8377: judging the primal's infeasible verdict from a slack basis,
// the dual reached its verdict with updates pending, and the run that
// confirmed it on a fresh factor pivoted away and back to the same basis,
// for ever; such a verdict now goes to the primal. Presolve finds this one
// itself today, so the run only shows that it ends with the right verdict.
TEST_F(RandomLpVerdicts, DegenerateVerdictRecheckEnds) {
  Problem p;
  p.row_types = "LRRLGL";
  p.rhs = {-6, -3, 1, 3, -3, 7};
  p.ranges = {0, 0, 2, 0, 0, 0};
  p.columns = {{{{0, 3.0}, {3, 2.0}, {5, -2.0}}, 0, 4, -4},
               {{{5, -1.0}}, -2, kInf, 0},
               {{{0, 1.0}, {2, -2.0}, {5, 3.0}}, -kInf, kInf, 2},
               {{{1, 1.0}, {2, 1.0}, {4, 1.0}, {5, 1.0}}, -kInf, -1, -4},
               {{{1, -1.0}, {2, -1.0}, {4, -1.0}, {5, 1.0}}, 0, kInf, -4},
               {{{0, 1.0}, {1, -2.0}, {3, 1.0}, {4, -2.0}}, 0, kInf, 3}};
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(solve(p, true, r >= 2, r % 2 == 1, {0x100, 1, 1000}).status, 2) << r;
}

// LPs with coefficients, bounds and right-hand sides spread over 1e-7..1e7
// (the scaled LPs of tests/support/random_differential.h), where a point
// the optimisers hold to their tolerances in scaled units may miss the
// caller's: every method, presolve on and off, and every answer called
// optimal must hold in what the exports return (KLSOLUTION, KLGETBASIS),
// its residuals recomputed (simplex/caller_solution_check.h). Seed 27 ended
// "optimal" by the dual without presolve with duals that priced two basic
// columns at 0.02 and -9.9; seed 13 by the barrier without crossover with
// a reduced cost of the wrong sign at a free column.
class BadlyScaledLps : public LpSession {
 protected:
  void run(uint64_t first, uint64_t count) {
    struct Method {
      const char* name;
      const char* letters;
      bool presolve;
      int32_t cross;
    };
    const Method methods[] = {{"default", "", true, -1}, {"d", "d", true, -1},    {"p", "p", true, -1},
                              {"b", "b", true, -1},      {"b CROSS 0", "b", true, 0}};
    int32_t optimal = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
      const kldiff::Instance p = kldiff::generate_scaled_lp(seed);
      for (const Method& m : methods) {
        for (const bool presolve : {true, false}) {
          KLFREEXO();
          ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
          KLDEFINEUOPENTRY(kldiff::quiet_output);
          ASSERT_EQ(kldiff::load(p, dir.file("scaled").c_str()), 0);
          KLSETICV(KLIC_IFPRES, presolve ? 1 : 0);
          KLSETICV(KLIC_ITRLIM, kldiff::kIterationLimit);
          if (m.cross >= 0) KLSETICV(KLIC_CROSS, m.cross);
          const int32_t rc = p.maximise ? KLMAXIM(m.letters) : KLMINIM(m.letters);
          if (rc != 0 || int_attribute_value(KLIA_LPSTATUS) != 1) continue;
          ++optimal;
          CallerProblem problem;
          problem.read();
          CallerSolution x(problem.nrows, problem.ncols);
          ASSERT_EQ(x.fetch(), 0);
          EXPECT_EQ(optimum_fault(problem, x, objective_value(), p.maximise ? -1.0 : 1.0, caller_basis(problem)), "")
              << "seed " << seed << " by " << m.name << (presolve ? "" : " IFPRES 0") << "\n"
              << kldiff::describe(p);
        }
      }
    }
    // About a third of the answers are optima.
    EXPECT_GT(optimal, static_cast<int32_t>(count));
  }
};

TEST_F(BadlyScaledLps, OptimaHoldInWhatTheExportsReturn) { run(1, 60); }
TEST_F(BadlyScaledLps, OptimaHoldInWhatTheExportsReturnOnMoreSeeds) { run(61, 940); }

}  // namespace
