// Infeasible verdicts checked as certificates: the checker on small
// problems made by hand (true certificates of every row and column kind
// accepted, in either orientation; wrong ones refused, among them ones off
// by rounding beyond the allowance or by less than the feasibility
// tolerance); generated infeasible LPs of every row type proved by every
// method without a re-solve where the run's own certificate stands; their
// feasible twins never called infeasible; a node's bounds are the node's.
#include "solve/infeasibility_certificate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/scale_exponents.h"
#include "problem/solve_outcome.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "simplex/small_lps.h"
#include "solve/lp_driver.h"
#include "support/library_session.h"
#include "support/random_differential.h"

namespace {

using namespace kl;
using kltest::Column;
using kltest::kInf;
using kltest::Problem;

// Multipliers by caller row (0-based) as the checker takes them (by row
// position, 1-based).
std::vector<double> by_row(const std::vector<double>& y) {
  std::vector<double> v(y.size() + 1, 0.0);
  for (size_t i = 0; i < y.size(); ++i) v[i + 1] = y[i];
  return v;
}

// x + y >= 5 and x + y <= 3 with x, y >= 0.
Problem crossing_rows() {
  Problem p;
  p.row_types = "GL";
  p.rhs = {5, 3};
  p.columns = {{{{0, 1.0}, {1, 1.0}}, 0, kInf, 0}, {{{0, 1.0}, {1, 1.0}}, 0, kInf, 0}};
  return p;
}

// 2x + 2z = 3 and x + z = 2 with x and z free.
Problem equalities_of_free_columns() {
  Problem p;
  p.row_types = "EE";
  p.rhs = {3, 2};
  p.columns = {{{{0, 2.0}, {1, 1.0}}, -kInf, kInf, 0}, {{{0, 2.0}, {1, 1.0}}, -kInf, kInf, 0}};
  return p;
}

// 2 <= x + y <= 6 (a ranged row) with x fixed at 4 and y >= 3.
Problem ranged_row_over_bounds() {
  Problem p;
  p.row_types = "R";
  p.rhs = {6};
  p.ranges = {4};
  p.columns = {{{{0, 1.0}}, 4, 4, 0}, {{{0, 1.0}}, 3, kInf, 0}};
  return p;
}

// x >= lower_limit with x <= 1 and no lower bound; an objective row first.
Problem row_over_an_upper_bound(double lower_limit) {
  Problem p;
  p.row_types = "NG";
  p.rhs = {0, lower_limit};
  p.columns = {{{{0, 1.0}, {1, 1.0}}, -kInf, 1, 1}};
  return p;
}

// x + w >= 5 and x + (1 + e) w <= 3 with x >= 0 and w free: y = (1, -1)
// leaves -e on w.
Problem nearly_parallel_rows(double e) {
  Problem p;
  p.row_types = "GL";
  p.rhs = {5, 3};
  p.columns = {{{{0, 1.0}, {1, 1.0}}, 0, kInf, 0}, {{{0, 1.0}, {1, 1.0 + e}}, -kInf, kInf, 0}};
  return p;
}

// The crossing rows with coefficients far apart, for the scaling to act on.
Problem crossing_rows_far_apart() {
  Problem p;
  p.row_types = "GL";
  p.rhs = {5000, 3000};
  p.columns = {{{{0, 1000.0}, {1, 1000.0}}, 0, kInf, 0}, {{{0, 0.001}, {1, 0.001}}, 0, 1e6, 0}};
  return p;
}

class InfeasibilityCertificate : public kltest::LpSession {
 protected:
  void SetUp() override {
    kltest::LpSession::SetUp();
    KLSETICV(KLIC_IFSCAL, 0);
  }
};

TEST_F(InfeasibilityCertificate, CheckerAcceptsTrueCertificatesAndRefusesWrongOnes) {
  struct Case {
    const char* name;
    Problem problem;
    std::vector<double> y;
    CertificateFault fault;
    int32_t orientation;  // 0: either
    double ztolze;        // the feasibility tolerance the check allows for
  };
  constexpr double kTolerance = 1e-6;  // ZTOLZE's default
  const double e_within = std::ldexp(1.0, -45);  // 1.4e-14 of the terms
  const double e_beyond = std::ldexp(1.0, -40);  // 4.5e-13 of the terms
  const Case cases[] = {
      {"G against L", crossing_rows(), {1, -1}, CertificateFault::kNone, 1, kTolerance},
      {"G against L, negated", crossing_rows(), {-1, 1}, CertificateFault::kNone, -1, kTolerance},
      {"both rows on their open sides", crossing_rows(), {1, 1}, CertificateFault::kRowLimit, 0, kTolerance},
      {"combination on open column bounds", crossing_rows(), {1, -0.5}, CertificateFault::kColumnBound, 1,
       kTolerance},
      {"equalities, free columns", equalities_of_free_columns(), {1, -2}, CertificateFault::kNone, -1, kTolerance},
      {"equalities, free columns left over", equalities_of_free_columns(), {1, -1}, CertificateFault::kColumnBound,
       0, kTolerance},
      {"ranged row over a fixed and a bounded column", ranged_row_over_bounds(), {-1}, CertificateFault::kNone, 1,
       kTolerance},
      {"ranged row, other sign", ranged_row_over_bounds(), {1}, CertificateFault::kNone, -1, kTolerance},
      {"no multipliers", ranged_row_over_bounds(), {0}, CertificateFault::kNoMultipliers, 0, kTolerance},
      {"row over an upper bound", row_over_an_upper_bound(3), {0, 1}, CertificateFault::kNone, 1, kTolerance},
      {"the free row leaned on", row_over_an_upper_bound(3), {1, 1}, CertificateFault::kRowLimit, 0, kTolerance},
      {"the free row's rounding of a zero", row_over_an_upper_bound(3), {1e-17, 1}, CertificateFault::kNone, 1,
       kTolerance},
      {"meeting exactly", row_over_an_upper_bound(1), {0, 1}, CertificateFault::kNoContradiction, 0, 0.0},
      {"apart by 1e-12", row_over_an_upper_bound(1 + 1e-12), {0, 1}, CertificateFault::kNone, 1, 0.0},
      {"apart by rounding", row_over_an_upper_bound(1 + 4e-16), {0, 1}, CertificateFault::kNoContradiction, 0, 0.0},
      {"feasible by 1e-12", row_over_an_upper_bound(1 - 1e-12), {0, 1}, CertificateFault::kNoContradiction, 0, 0.0},
      {"apart by less than the tolerance", row_over_an_upper_bound(1 + 1e-7), {0, 1},
       CertificateFault::kNoContradiction, 0, kTolerance},
      {"apart by more than the tolerance", row_over_an_upper_bound(1 + 1e-5), {0, 1}, CertificateFault::kNone, 1,
       kTolerance},
      {"free column within the rounding", nearly_parallel_rows(e_within), {1, -1}, CertificateFault::kNone, 1,
       kTolerance},
      {"free column beyond the rounding", nearly_parallel_rows(e_beyond), {1, -1}, CertificateFault::kColumnBound, 0,
       kTolerance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KLSETDCV(KLDC_ZTOLZE, c.ztolze);
    ASSERT_EQ(load(c.problem), 0);
    const CertificateJudgement j = judge_infeasibility_certificate(by_row(c.y));
    EXPECT_EQ(j.fault, c.fault) << certificate_fault_text(j.fault);
    if (c.orientation != 0) {
      EXPECT_EQ(j.orientation, c.orientation);
    }
    if (c.fault == CertificateFault::kNone) {
      EXPECT_GT(j.gap, j.allowance);
    }
  }
}

// A coefficient of y'A taken for zero on a free column leaves the proof a
// reach: x + w >= L and x + (1 + e) w <= U part by L - U, and -e w must
// make that up, so the proof covers |w| below (L - U) / e (less the
// tolerance), and the problem is feasible beyond it. Short of the
// infinite value (1e20) the proof is the judges' to weigh; with the rows
// far enough apart that the reach passes the infinite value, or exactly
// parallel, it covers every point the library can hold.
TEST_F(InfeasibilityCertificate, AProofTakingACoefficientForZeroReachesOnlySoFar) {
  struct Case {
    const char* name;
    double e;
    double lower, upper;  // L and U
    bool short_of_infinity;
  };
  const double e = std::ldexp(1.0, -45);  // 2.8e-14: within the rounding
  const Case cases[] = {
      {"rows 2 apart", e, 5, 3, true},
      {"rows 1e8 apart: the reach passes the infinite value", e, 5e7, -5e7, false},
      {"exactly parallel", 0.0, 5, 3, false},
  };
  constexpr double kTolerance = 1e-6;
  KLSETDCV(KLDC_ZTOLZE, kTolerance);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = nearly_parallel_rows(c.e);
    p.rhs = {c.lower, c.upper};
    ASSERT_EQ(load(p), 0);
    const CertificateJudgement j = judge_infeasibility_certificate(by_row({1, -1}));
    ASSERT_EQ(j.fault, CertificateFault::kNone) << certificate_fault_text(j.fault);
    EXPECT_EQ(j.zero_positions.size(), c.e != 0.0 ? 1u : 0u);
    EXPECT_EQ(certificate_short_of_infinity(j), c.short_of_infinity);
    if (c.e != 0.0) {
      const double apart = c.lower - c.upper - kTolerance * (std::fabs(c.lower) + std::fabs(c.upper));
      EXPECT_NEAR(j.reach() * c.e / apart, 1.0, 1e-6);
    } else {
      EXPECT_TRUE(std::isinf(j.reach()));
    }
  }
}

// A point lies within such a proof's reach by its values in the columns
// taken for zero, a basic one's the basis' own: the run's point on the
// rows 2 apart (w small) is, and the same basis with w moved past 2 / e
// is not.
TEST_F(InfeasibilityCertificate, APointIsWithinAProofsReachByItsValuesInTheColumnsTakenForZero) {
  const double e = std::ldexp(1.0, -45);
  ASSERT_EQ(load(nearly_parallel_rows(e)), 0);
  ASSERT_EQ(KLMINIM("p"), 0);
  const CertificateJudgement j = judge_infeasibility_certificate(by_row({1, -1}));
  ASSERT_EQ(j.zero_positions.size(), 1u);
  EXPECT_TRUE(point_within_reach(j));
  const int32_t w = j.zero_positions[0];
  OneBased<double> x = real_array(ARR_X);
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<double> basic = real_array(ARR_BASIC_VALUES);
  const double beyond = -2.0 * j.reach();
  x[w] = beyond;
  for (int32_t i = 1; i <= nrow; ++i)
    if (header[i] == w) basic[i] = beyond;
  EXPECT_FALSE(point_within_reach(j));
}

// The same judgement on the data as they stand, no tolerance taken: a
// contradiction the tolerance closes is still told from a feasible problem
// and from one apart by rounding only.
TEST_F(InfeasibilityCertificate, AContradictionWithinTheToleranceIsToldApart) {
  struct Case {
    const char* name;
    double lower_limit;
    CertificateFault fault;
    bool exact;
  };
  const Case cases[] = {
      {"apart by less than the tolerance", 1 + 1e-7, CertificateFault::kNoContradiction, true},
      {"apart by more than the tolerance", 1 + 1e-5, CertificateFault::kNone, true},
      {"apart by rounding", 1 + 4e-16, CertificateFault::kNoContradiction, false},
      {"meeting exactly", 1, CertificateFault::kNoContradiction, false},
      {"feasible by 1e-12", 1 - 1e-12, CertificateFault::kNoContradiction, false},
  };
  KLSETDCV(KLDC_ZTOLZE, 1e-6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load(row_over_an_upper_bound(c.lower_limit)), 0);
    const CertificateJudgement j = judge_infeasibility_certificate(by_row({0, 1}));
    EXPECT_EQ(j.fault, c.fault) << certificate_fault_text(j.fault);
    EXPECT_EQ(j.exact, c.exact);
  }
}

// x1 >= 1e16, x2 >= 1 and x1 + x2 <= 1e16, both free: the rows part by 1,
// which a sum of their limits in one double (1e16 + 1 rounds to 1e16) loses.
// The library runs with 53-bit x87 precision, so a long double loses it too.
TEST_F(InfeasibilityCertificate, TheContradictionIsSummedBeyondOneDoublesRounding) {
  Problem p;
  p.row_types = "GGG";
  p.rhs = {1e16, 1, -1e16};
  p.columns = {{{{0, 1.0}, {2, -1.0}}, -kInf, kInf, 0}, {{{1, 1.0}, {2, -1.0}}, -kInf, kInf, 0}};
  KLSETDCV(KLDC_ZTOLZE, 0.0);
  ASSERT_EQ(load(p), 0);
  const CertificateJudgement j = judge_infeasibility_certificate(by_row({1, 1, 1}));
  EXPECT_EQ(j.gap, 1.0);
  // Far below the rounding of terms of 1e16: no verdict rests on it.
  EXPECT_EQ(j.fault, CertificateFault::kNoContradiction) << certificate_fault_text(j.fault);
}

// The stored problem is scaled by powers of two; the check reads it in the
// caller's units, so that the judgement and its figures are the same.
TEST_F(InfeasibilityCertificate, ScalingLeavesTheJudgementAsItWas) {
  KLSETDCV(KLDC_ZTOLZE, 0.0);
  CertificateJudgement judged[2];
  for (const int32_t scaling : {0, 1}) {
    KLSETICV(KLIC_IFSCAL, scaling != 0 ? 35 : 0);
    ASSERT_EQ(load(crossing_rows_far_apart()), 0);
    bool scaled = false;
    for (int32_t p = 1; p <= nseq; ++p)
      scaled = scaled || scale_exponent(int_array(ARR_POS_STATUS)[p]) != kNeutralScaleExponent;
    EXPECT_EQ(scaled, scaling != 0);
    judged[scaling] = judge_infeasibility_certificate(by_row({1, -1}));
    EXPECT_EQ(judged[scaling].fault, CertificateFault::kNone);
  }
  EXPECT_EQ(judged[0].gap, judged[1].gap);
  EXPECT_EQ(judged[0].allowance, judged[1].allowance);
}

// Random LPs around a point x0 within column bounds of every kind (boxed,
// fixed, lower only, upper only, free), with rows of every type; rows 0 and
// 1 hold x0 with a little room on one side: their limits bound the sum of
// their activities. A last row of the type asked for puts that sum beyond
// those limits by `margin` (infeasible) or lets it fall within them by
// -margin (feasible, x0 still a solution).
struct GeneratedLp {
  Problem problem;
  std::vector<double> certificate;  // the rows' combination that proves it
};

GeneratedLp generated_lp(uint32_t seed, char contradiction_type, double margin) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto small_integer = [&] { return std::round(4.0 * unit(random)); };
  constexpr int32_t kColumns = 6;
  const char other_types[] = {'E', 'G', 'L', 'R', 'N'};
  Problem p;
  std::vector<double> x0(kColumns);
  for (int32_t j = 0; j < kColumns; ++j) {
    Column c;
    x0[static_cast<size_t>(j)] = small_integer();
    const double x = x0[static_cast<size_t>(j)];
    switch (j % 5) {
      case 0: c.lower = x - 1; c.upper = x + 2; break;
      case 1: c.lower = x; c.upper = x; break;
      case 2: c.lower = x - 3; c.upper = kInf; break;
      case 3: c.lower = -kInf; c.upper = x + 1; break;
      default: c.lower = -kInf; c.upper = kInf; break;
    }
    p.columns.push_back(c);
  }
  // Rows 0 and 1 limit their activities from above (L, or E, or the upper
  // side of a range) when the contradiction is a lower limit, else from
  // below (G, E, the lower side of a range).
  const bool contradiction_from_below = contradiction_type != 'L';
  std::vector<std::vector<double>> rows;
  const int32_t row_count = 2 + 5;
  for (int32_t i = 0; i < row_count; ++i) {
    std::vector<double> a(kColumns);
    for (double& v : a) v = random() % 3 == 0 ? 0.0 : small_integer() + 0.5 * unit(random);
    double activity = 0.0;
    for (int32_t j = 0; j < kColumns; ++j) activity += a[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    char type = other_types[i % 5];
    if (i < 2) type = (i == 0) ? (contradiction_from_below ? 'L' : 'G') : (seed % 2 == 0 ? 'E' : 'R');
    const double room = 0.25 * std::fabs(unit(random));
    double rhs = activity;
    double range = 0.0;
    switch (type) {
      case 'L': rhs = activity + room; break;
      case 'G': rhs = activity - room; break;
      case 'R':
        // The side rows 0 and 1 limit with the given room, the other wide.
        range = 5.0 + room;
        rhs = contradiction_from_below ? activity + room : activity + 5.0;
        break;
      default: break;
    }
    for (int32_t j = 0; j < kColumns; ++j)
      if (a[static_cast<size_t>(j)] != 0.0) p.columns[static_cast<size_t>(j)].entries.push_back({i, a[static_cast<size_t>(j)]});
    p.row_types += type;
    p.rhs.push_back(rhs);
    p.ranges.push_back(range);
    rows.push_back(a);
  }
  // The sum of rows 0 and 1 and the limit their sides give it.
  const auto side = [&](int32_t i) {
    const char t = p.row_types[static_cast<size_t>(i)];
    const double b = p.rhs[static_cast<size_t>(i)];
    if (t == 'R') return contradiction_from_below ? b : b - p.ranges[static_cast<size_t>(i)];
    return b;
  };
  const double limit = side(0) + side(1);
  const int32_t k = row_count;
  std::vector<double> sum(kColumns);
  for (int32_t j = 0; j < kColumns; ++j) {
    sum[static_cast<size_t>(j)] = rows[0][static_cast<size_t>(j)] + rows[1][static_cast<size_t>(j)];
    if (sum[static_cast<size_t>(j)] != 0.0) p.columns[static_cast<size_t>(j)].entries.push_back({k, sum[static_cast<size_t>(j)]});
  }
  double beyond = contradiction_from_below ? limit + margin : limit - margin;
  // An equality within reach holds x0's own sum.
  if (contradiction_type == 'E' && margin < 0.0) {
    beyond = 0.0;
    for (int32_t j = 0; j < kColumns; ++j) beyond += sum[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
  }
  p.row_types += contradiction_type;
  // A range reaches 2 beyond the limit: [beyond, beyond + 2].
  p.rhs.push_back(contradiction_type == 'R' ? beyond + 2.0 : beyond);
  p.ranges.push_back(contradiction_type == 'R' ? 2.0 : 0.0);
  GeneratedLp g;
  g.problem = p;
  g.certificate.assign(static_cast<size_t>(row_count) + 1, 0.0);
  g.certificate[0] = 1.0;
  g.certificate[1] = 1.0;
  g.certificate[static_cast<size_t>(k)] = -1.0;
  return g;
}

struct Method {
  const char* name;
  const char* options;
  int32_t cross;
};
const Method kMethods[] = {{"dual", "d", 1}, {"primal", "p", 1}, {"barrier", "b", 1}, {"barrier, CROSS 0", "b", 0}};
const char kContradictionTypes[] = {'G', 'L', 'E', 'R'};
constexpr uint32_t kSeeds = 6;

// The certificate planted in each generated problem is one; each method's
// verdict is infeasible; where the run's own certificate stands (every
// simplex verdict here) there is no re-solve, and where it does not (the
// barrier's prices may not be a ray) the judges re-solve.
TEST_F(InfeasibilityCertificate, GeneratedInfeasibleLpsOfEveryRowTypeNeedNoReSolve) {
  for (const char type : kContradictionTypes) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
      const GeneratedLp g = generated_lp(seed, type, 1.0);
      ASSERT_EQ(load(g.problem), 0);
      EXPECT_EQ(judge_infeasibility_certificate(by_row(g.certificate)).fault, CertificateFault::kNone)
          << "row type " << type << " seed " << seed;
      for (const Method& m : kMethods) {
        for (const int32_t presolve : {0, 1}) {
          SCOPED_TRACE(std::string(m.name) + ", row type " + type + ", seed " + std::to_string(seed) + ", IFPRES " +
                       std::to_string(presolve));
          ASSERT_EQ(load(g.problem), 0);
          KLSETICV(KLIC_IFPRES, presolve);
          KLSETICV(KLIC_CROSS, m.cross);
          lp_driver_stats = LpDriverStats{};
          infeasibility_certificate_stats = InfeasibilityCertificateStats{};
          ASSERT_EQ(KLMINIM(m.options), 0);
          EXPECT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_INFEASIBLE);
          const InfeasibilityCertificateStats& s = infeasibility_certificate_stats;
          EXPECT_GE(s.checks, 1);
          EXPECT_GE(s.proved, 1);
          const bool simplex = m.options[0] != 'b';
          if (simplex) {
            EXPECT_EQ(s.refused, 0) << certificate_fault_text(s.last.fault);
          }
          if (s.refused == 0) {
            EXPECT_EQ(lp_driver_stats.infeasibility_rechecks, 0);
          } else {
            EXPECT_GE(lp_driver_stats.infeasibility_rechecks, 1);
          }
        }
      }
    }
  }
}

// The same problems with the last row's limit moved back within reach: x0
// satisfies them, no method calls them infeasible, and the planted
// multipliers prove nothing.
TEST_F(InfeasibilityCertificate, FeasibleTwinsAreNeverCalledInfeasible) {
  for (const char type : kContradictionTypes) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
      const GeneratedLp g = generated_lp(seed, type, -1.0);
      ASSERT_EQ(load(g.problem), 0);
      EXPECT_NE(judge_infeasibility_certificate(by_row(g.certificate)).fault, CertificateFault::kNone);
      for (const Method& m : kMethods) {
        SCOPED_TRACE(std::string(m.name) + ", row type " + type + ", seed " + std::to_string(seed));
        ASSERT_EQ(load(g.problem), 0);
        KLSETICV(KLIC_CROSS, m.cross);
        infeasibility_certificate_stats = InfeasibilityCertificateStats{};
        ASSERT_EQ(KLMINIM(m.options), 0);
        EXPECT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_OPTIMAL);
        EXPECT_EQ(infeasibility_certificate_stats.proved, 0);
      }
    }
  }
}

// Bounds changed after a solve, as a node of the search changes them: the
// certificate is checked against the bounds the run solved with.
TEST_F(InfeasibilityCertificate, ChangedBoundsAreTheOnesProved) {
  // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3.
  ASSERT_EQ(load(kltest::production()), 0);
  ASSERT_EQ(KLMAXIM("d"), 0);
  ASSERT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_OPTIMAL);
  // x >= 3 and y >= 1.5 leave x + y <= 4 and x + 3y <= 6 no point.
  const int32_t columns[] = {0, 1};
  const double lower[] = {3.0, 1.5};
  ASSERT_EQ(KLCHGBDS(2, columns, "LL", lower), 0);
  for (const char* options : {"d", "p"}) {
    SCOPED_TRACE(options);
    lp_driver_stats = LpDriverStats{};
    infeasibility_certificate_stats = InfeasibilityCertificateStats{};
    ASSERT_EQ(KLMAXIM(options), 0);
    EXPECT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_INFEASIBLE);
    EXPECT_EQ(infeasibility_certificate_stats.proved, 1);
    EXPECT_EQ(lp_driver_stats.infeasibility_rechecks, 0);
  }
  // The bounds given back: the same multipliers no longer prove anything,
  // and the problem is solved again.
  const double zero[] = {0.0, 0.0};
  ASSERT_EQ(KLCHGBDS(2, columns, "LL", zero), 0);
  EXPECT_NE(judge_infeasibility_certificate(by_row({1, 0})).fault, CertificateFault::kNone);
  ASSERT_EQ(KLMAXIM("d"), 0);
  EXPECT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_OPTIMAL);
}

// The candidates a run leaves may lean on an infinite bound that the run
// did not see as such: the dual holds a column in a box a row implies and
// releases it after its verdict. The case is made here from a verdict whose
// own certificate stands, by taking away, in the stored problem, the bound
// the run relied on: the multipliers then lean on an infinite bound, and
// the repair must find the certificate that remains. (A coefficient priced
// as zero, repaired through the basis, is shown on real problems in the
// data tests.)
class RepairedCertificate : public InfeasibilityCertificate {
 protected:
  // Solves, expects an infeasible verdict proved by the run's own
  // multipliers, and clears the counters.
  void solve_to_proved_verdict(const Problem& p, const char* options) {
    ASSERT_EQ(load(p), 0);
    KLSETICV(KLIC_IFPRES, 0);
    infeasibility_certificate_stats = InfeasibilityCertificateStats{};
    ASSERT_EQ(KLMINIM(options), 0);
    ASSERT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_INFEASIBLE);
    ASSERT_EQ(infeasibility_certificate_stats.proved, 1);
    ASSERT_EQ(infeasibility_certificate_stats.refused, 0);
    infeasibility_certificate_stats = InfeasibilityCertificateStats{};
  }
  // The stored position of caller column j (scaling is off: stored values
  // are the caller's).
  static int32_t position(int32_t j) { return store.first_col + j; }
};

// x in [0, 1] and w >= 0 with w - x <= 2 (so w <= 3) and w + x >= 10. With
// w's upper bound 3 given, the row w + x >= 10 alone proves it; taken away,
// that row leans on w's infinite bound, and the certificate is the row's
// sum with the first one: 2x >= 8 against x <= 1.
TEST_F(RepairedCertificate, ABoxARowImpliesIsProvedThroughThatRow) {
  Problem p;
  p.row_types = "LG";
  p.rhs = {2, 10};
  p.columns = {{{{0, -1.0}, {1, 1.0}}, 0, 1, 0}, {{{0, 1.0}, {1, 1.0}}, 0, 3, 0}};
  solve_to_proved_verdict(p, "d");
  ASSERT_EQ(infeasibility_certificate_stats.last_source, CertificateSource::kNone);
  real_array(ARR_UPPER)[position(1)] = kInfinity;
  EXPECT_TRUE(infeasibility_certified());
  const InfeasibilityCertificateStats& s = infeasibility_certificate_stats;
  EXPECT_EQ(s.last_source, CertificateSource::kDualRay);
  EXPECT_EQ(s.repaired_through_rows[static_cast<int32_t>(CertificateSource::kDualRay)], 1);
  EXPECT_EQ(s.last.fault, CertificateFault::kNone);
}

// Generated LPs infeasible by construction, of both generators (the
// scaled one with coefficients over many orders of magnitude): every
// method's infeasible verdict is proved by a certificate.
TEST_F(RepairedCertificate, GeneratedInfeasibleLpsAreProved) {
  int32_t solved = 0;
  for (uint64_t seed = 1; solved < 40 && seed < 2000; ++seed) {
    for (const kldiff::Kind kind : {kldiff::Kind::lp, kldiff::Kind::scaled_lp}) {
      if (solved == 40) break;  // forty in all, though a seed may give two
      const kldiff::Instance g = kldiff::generate(kind, seed);
      if (g.shape != kldiff::Shape::infeasible && g.shape != kldiff::Shape::infeasible_and_ray) continue;
      ++solved;
      for (const char* options : {"d", "p", "b"}) {
        for (const int32_t presolve : {0, 1}) {
          SCOPED_TRACE(kldiff::describe(g) + ", options " + options + ", IFPRES " + std::to_string(presolve));
          ASSERT_EQ(kldiff::load(g), 0);
          KLSETICV(KLIC_IFPRES, presolve);
          infeasibility_certificate_stats = InfeasibilityCertificateStats{};
          ASSERT_EQ(KLMINIM(options), 0);
          EXPECT_EQ(kltest::int_attribute_value(ATTR_LP_STATUS), LP_INFEASIBLE);
          EXPECT_GE(infeasibility_certificate_stats.proved, 1) << certificate_fault_text(infeasibility_certificate_stats.last.fault);
        }
      }
    }
  }
  EXPECT_EQ(solved, 40);
}

// Generated feasible LPs (around a point inside every bound) stopped after
// a few iterations, most of them still in phase 1: whatever multipliers
// the stopped run leaves, repaired or not, prove nothing.
TEST_F(RepairedCertificate, StoppedRunsOfFeasibleLpsGetNoCertificate) {
  int32_t judged = 0;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    for (const kldiff::Kind kind : {kldiff::Kind::lp, kldiff::Kind::scaled_lp}) {
      const kldiff::Instance g = kldiff::generate(kind, seed);
      if (g.shape != kldiff::Shape::around_point) continue;
      for (const char* options : {"d", "p"}) {
        for (const int32_t limit : {1, 2, 3, 5}) {
          SCOPED_TRACE(kldiff::describe(g) + ", options " + options + ", ITRLIM " + std::to_string(limit));
          ASSERT_EQ(kldiff::load(g), 0);
          KLSETICV(KLIC_IFPRES, 0);
          KLSETICV(KLIC_ITRLIM, limit);
          ASSERT_EQ(KLMINIM(options), 0);
          if (kltest::int_attribute_value(ATTR_LP_STATUS) == LP_OPTIMAL) continue;
          ++judged;
          const char kept = status_letter;
          status_letter = kLetterInfeasible;
          EXPECT_FALSE(infeasibility_certified()) << certificate_source_text(infeasibility_certificate_stats.last_source);
          status_letter = kept;
        }
      }
    }
  }
  EXPECT_GT(judged, 100);
}

// Spare rows lie between the rows and the columns (room a search keeps
// for its cut rows), nonbasic and fixed as loaded, without a multiplier:
// the certificate passes them over. Generated LPs are loaded with spare
// rows and judged, as a stopped run (feasible ones) and as a verdict
// (infeasible ones), each as without the spare rows, every vector by row
// read within its rows. The stopped runs' candidates lean on infinite
// bounds and go to the repair through the basis, which reads every
// nonbasic position.
TEST_F(RepairedCertificate, SpareRowsTakeNoPartInTheJudgement) {
  struct Judged {
    bool proved = false;
    CertificateSource source = CertificateSource::kNone;
    CertificateFault fault = CertificateFault::kNoMultipliers;
    double gap = 0.0;
  };
  const auto judge = [&](const kldiff::Instance& g, const char* options, int32_t limit, int32_t spare_rows) {
    Judged j;
    KLSETICV(KLIC_NRXTRA, spare_rows);
    EXPECT_EQ(kldiff::load(g), 0);
    EXPECT_EQ(store.first_col, nrow + spare_rows + 1);
    KLSETICV(KLIC_IFPRES, 0);
    KLSETICV(KLIC_ITRLIM, limit);
    EXPECT_EQ(KLMINIM(options), 0);
    if (kltest::int_attribute_value(ATTR_LP_STATUS) == LP_OPTIMAL) return j;
    const char kept = status_letter;
    status_letter = kLetterInfeasible;
    infeasibility_certificate_stats = InfeasibilityCertificateStats{};
    j.proved = infeasibility_certified();
    j.source = infeasibility_certificate_stats.last_source;
    j.fault = infeasibility_certificate_stats.last.fault;
    j.gap = infeasibility_certificate_stats.last.gap;
    EXPECT_EQ(infeasibility_certificate_stats.numbering_faults, 0);
    status_letter = kept;
    return j;
  };
  int32_t judged = 0, proved = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    const kldiff::Instance g = kldiff::generate(kldiff::Kind::lp, seed);
    const bool infeasible = g.shape == kldiff::Shape::infeasible || g.shape == kldiff::Shape::infeasible_and_ray;
    if (!infeasible && g.shape != kldiff::Shape::around_point) continue;
    for (const char* options : {"d", "p"}) {
      for (const int32_t limit : infeasible ? std::vector<int32_t>{1000000} : std::vector<int32_t>{1, 3}) {
        SCOPED_TRACE(kldiff::describe(g) + ", options " + options + ", ITRLIM " + std::to_string(limit));
        const Judged plain = judge(g, options, limit, 0);
        const Judged spare = judge(g, options, limit, 40);
        EXPECT_EQ(spare.proved, plain.proved);
        EXPECT_EQ(spare.source, plain.source);
        EXPECT_EQ(spare.fault, plain.fault);
        EXPECT_EQ(spare.gap, plain.gap);
        if (plain.source != CertificateSource::kNone) ++judged;
        if (infeasible) proved += plain.proved ? 1 : 0;
      }
    }
  }
  KLSETICV(KLIC_NRXTRA, 0);
  EXPECT_GT(judged, 20);
  EXPECT_GT(proved, 5);
}

// The judgement takes multipliers by row: a vector of another size is no
// certificate, and is counted as a fault of the caller's numbering (a
// build with checks stops at it; this one only where it does not).
#ifdef NDEBUG
TEST_F(InfeasibilityCertificate, MultipliersOfAnotherSizeAreNoCertificate) {
  ASSERT_EQ(load(crossing_rows()), 0);
  infeasibility_certificate_stats = InfeasibilityCertificateStats{};
  EXPECT_EQ(judge_infeasibility_certificate(by_row({1, -1})).fault, CertificateFault::kNone);
  EXPECT_EQ(infeasibility_certificate_stats.numbering_faults, 0);
  for (const std::vector<double>& y : {std::vector<double>{1, -1}, std::vector<double>{1, -1, 0, 0}}) {
    EXPECT_EQ(judge_infeasibility_certificate(y).fault, CertificateFault::kNoMultipliers);
  }
  EXPECT_EQ(infeasibility_certificate_stats.numbering_faults, 2);
}
#endif

}  // namespace
