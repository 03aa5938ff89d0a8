// LPs unbounded along a ray checked in exact arithmetic
// (support/exact_ray_lps.h), solved by every method with presolve on and
// off: each must end "unbounded", never "unfinished" with its ray refused,
// and KLGETUNB must name the column the final message names (or none when
// the message names none). Each twin, the same LP boxed, must end optimal
// at a point that holds its rows and bounds, its objective proved by the
// duals KLSOLUTION returns (a Lagrangian bound within rounding of it).
//
// CI runs a few dozen instances: the first seeds, and those whose rays the
// primal refused (a row whose every term was rounding of the solve judged
// by a share of those terms: unfinished, or optimal after the blocker that
// judgement named was rejected as a pivot of 1e-20). KLSOL_EXACT_RAYS=N
// runs seeds 1..N instead and prints, per method, how many rays and twins
// ended otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/exact_ray_lps.h"
#include "support/random_differential.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"
#include "support/unbounded_column.h"

namespace {

using kldiff::Answer;
using kldiff::Instance;
using kldiff::Verdict;

// CI's round: the first seeds (both kinds of data, both senses, every row
// type), and the seeds whose rays were refused.
constexpr uint64_t kCiFirstSeeds = 20;
constexpr uint64_t kRefusedRaySeeds[] = {86, 156, 246, 249, 250, 471, 1296, 1414, 1668, 1717, 1825, 1870};
// Rays some method still misses (its ray check refuses the direction the
// simplex finds): they may end unfinished, never optimal. On 1674 the
// barrier's optimum was refused by its check, the primal from it found the
// ray, the ray check refused it and the primal from a slack basis ended
// "optimal" unchecked, with a reduced cost of the wrong sign by 1.7e8.
constexpr uint64_t kMissedRaySeeds[] = {710, 1674};

// The gap between an optimum's objective and the Lagrangian bound its duals
// y (KLSOLUTION's) prove, as a share of the magnitudes the bound sums; y is
// taken as it comes where it bounds (a row's dual pushing against an
// infinite limit bounds nothing and counts 0). Every column of a twin is
// boxed, so every reduced cost c_j - y'a_j bounds at one end.
double duality_gap(const Instance& p, const Answer& a, const std::vector<double>& y_in) {
  const double sense = p.maximise ? -1.0 : 1.0;
  std::vector<double> y(y_in);
  double bound = 0.0, terms = 0.0;
  for (int i = 0; i < p.nrows(); ++i) {
    const auto u = static_cast<size_t>(i);
    const char t = p.row_types[u];
    const double b = p.rhs[u];
    const double lo = t == 'E' || t == 'G' ? b : t == 'R' ? b - std::fabs(p.ranges[u]) : -kldiff::kInf;
    const double up = t == 'E' || t == 'L' || t == 'R' ? b : kldiff::kInf;
    // Minimising sense x c: y_i a_i x >= y_i lo_i for y_i > 0, y_i up_i below.
    const double yi = sense * y[u];
    const double limit = yi > 0.0 ? lo : up;
    if (yi == 0.0 || std::fabs(limit) >= kldiff::kInf) {
      y[u] = 0.0;
      continue;
    }
    bound += yi * limit;
    terms += std::fabs(yi * limit);
  }
  for (int j = 0; j < p.ncols(); ++j) {
    const auto u = static_cast<size_t>(j);
    double reduced = sense * p.cost[u];
    double reduced_terms = std::fabs(p.cost[u]);
    for (const auto& [i, v] : p.columns[u]) {
      reduced -= sense * y[static_cast<size_t>(i)] * v;
      reduced_terms += std::fabs(y[static_cast<size_t>(i)] * v);
    }
    const double end = reduced > 0.0 ? p.lower[u] : p.upper[u];
    bound += reduced * end;
    terms += reduced_terms * std::fabs(end);
  }
  const double objective = sense * kldiff::objective_at(p, a.x);
  return (objective - bound) / std::max({1.0, terms, std::fabs(objective)});
}

// What a solve's session shows beyond the verdict: how KLGETUNB and the
// message disagree on an unbounded column (empty: they agree), and an
// optimum's duality gap.
struct Look {
  std::string unbounded_fault;
  double gap = 0.0;
};

Answer solve_and_look(const Instance& p, const kldiff::Method& m, const std::string& stem, Look& look) {
  kldiff::SolveHooks hooks;
  hooks.output = kltest::capture_plain;
  hooks.inspect = [&](const Answer& a) {
    if (a.verdict == Verdict::unbounded) look.unbounded_fault = kltest::unbounded_column_disagreement();
    if (a.verdict != Verdict::optimal) return;
    std::vector<double> y(static_cast<size_t>(p.nrows()) + 1, 0.0);
    int32_t rows = -1;
    KLGETIPV(KLIA_NROW, &rows);
    if (rows != p.nrows() || KLSOLUTION(nullptr, nullptr, y.data(), nullptr) != 0) {
      look.gap = 1.0;
      return;
    }
    look.gap = duality_gap(p, a, y);
  };
  kltest::captured_lines().clear();
  return kldiff::solve(p, m, stem, hooks);
}

// Figures per method: rays and twins solved, and those that ended
// otherwise than they must.
struct Tally {
  int rays = 0, rays_missed = 0, twins = 0, twins_missed = 0;
};

// The gap an optimum's duals may leave: the barrier without a crossover
// stops within its own tolerances of the optimum.
constexpr double kGapTolerance = 1e-6;

void run_round(const std::vector<uint64_t>& seeds, const std::string& dir, std::map<std::string, Tally>& tally) {
  for (const uint64_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const klrays::RayLp r = klrays::generate_ray_lp(seed);
    ASSERT_TRUE(klrays::is_exact_ray(r.lp, r.d)) << kldiff::describe(r.lp);
    for (const kldiff::Method& m : kldiff::methods(kldiff::Kind::lp)) {
      if (m.reread) continue;
      Tally& t = tally[m.name];
      Look ray_look;
      const Answer ray = solve_and_look(r.lp, m, dir + "/ray", ray_look);
      ++t.rays;
      const bool ray_ok = ray.verdict == Verdict::unbounded && ray_look.unbounded_fault.empty();
      if (!ray_ok) ++t.rays_missed;
      EXPECT_STREQ(kldiff::verdict_name(ray.verdict), "unbounded")
          << m.name << " (" << ray.note << ")\n" << kldiff::describe(r.lp);
      EXPECT_EQ(ray_look.unbounded_fault, "") << m.name << "\n" << kldiff::describe(r.lp);

      Look twin_look;
      const Answer twin = solve_and_look(r.twin, m, dir + "/twin", twin_look);
      ++t.twins;
      const std::string fault = twin.verdict == Verdict::optimal ? kldiff::check_vector(r.twin, twin) : "";
      const bool twin_ok = twin.verdict == Verdict::optimal && fault.empty() && twin_look.gap <= kGapTolerance;
      if (!twin_ok) ++t.twins_missed;
      EXPECT_STREQ(kldiff::verdict_name(twin.verdict), "optimal")
          << m.name << " (" << twin.note << ")\n" << kldiff::describe(r.twin);
      EXPECT_EQ(fault, "") << m.name << "\n" << kldiff::describe(r.twin);
      EXPECT_LE(twin_look.gap, kGapTolerance) << m.name << ", objective " << twin.objective << "\n"
                                              << kldiff::describe(r.twin);
    }
  }
}

void print_tally(const std::map<std::string, Tally>& tally) {
  std::printf("%-22s %8s %12s %8s %12s\n", "method", "rays", "not unbdd", "twins", "not optimal");
  for (const auto& [name, t] : tally)
    std::printf("%-22s %8d %12d %8d %12d\n", name.c_str(), t.rays, t.rays_missed, t.twins, t.twins_missed);
}

TEST(ExactRays, AMissedRayIsNeverCalledOptimal) {
  kltest::TempDir dir;
  for (const uint64_t seed : kMissedRaySeeds) {
    const klrays::RayLp r = klrays::generate_ray_lp(seed);
    for (const kldiff::Method& m : kldiff::methods(kldiff::Kind::lp)) {
      if (m.reread) continue;
      Look look;
      const Answer ray = solve_and_look(r.lp, m, dir.path() + "/ray", look);
      EXPECT_NE(ray.verdict, Verdict::optimal) << "seed " << seed << " by " << m.name << "\n" << kldiff::describe(r.lp);
    }
  }
  KLFREEXO();
}

TEST(ExactRays, EveryMethodCallsTheRayUnboundedAndItsTwinOptimal) {
  kltest::TempDir dir;
  const char* asked = std::getenv("KLSOL_EXACT_RAYS");
  std::vector<uint64_t> seeds;
  const uint64_t count = asked != nullptr ? std::strtoull(asked, nullptr, 10) : kCiFirstSeeds;
  for (uint64_t seed = 1; seed <= count; ++seed) seeds.push_back(seed);
  if (asked == nullptr) seeds.insert(seeds.end(), std::begin(kRefusedRaySeeds), std::end(kRefusedRaySeeds));
  std::map<std::string, Tally> tally;
  run_round(seeds, dir.path(), tally);
  KLFREEXO();
  if (asked != nullptr) print_tally(tally);
}

}  // namespace
