// The infeasible Netlib LPs: every one is proved infeasible (lp_status 2,
// never optimal or unbounded) by every method: the default (the dual), the
// dual, the primal, and the barrier with and without crossover, each with
// presolve on and off; and each verdict by a certificate that stands, but
// for the one listed with its reason. A line per problem says which
// candidate proved each verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "klsol32.h"
#include "solve/infeasibility_certificate.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kInfeasible = 2;

class InfeasibleLp : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {
 protected:
  int32_t solve(const std::string& file, const char* options, int32_t presolve, int32_t cross) {
    kltest::captured_lines().clear();
    EXPECT_EQ(KLINPUT(file.c_str()), 0);
    EXPECT_EQ(KLSETPROB(dir_.file(GetParam()).c_str()), 0);
    KLSETICV(KLIC_IFPRES, presolve);
    // An LP's crossover is on by default: 1 is the default's value.
    KLSETICV(KLIC_CROSS, cross >= 0 ? cross : 1);
    kl::infeasibility_certificate_stats = kl::InfeasibilityCertificateStats{};
    EXPECT_EQ(KLMINIM(options), 0);
    int32_t status = 0;
    KLGETIPV(KLIA_LPSTATUS, &status);
    return status;
  }
  kltest::TempDir dir_;
};

// Which candidate proved the verdict, and by which route: "dual ray",
// "phase-1 duals" or "barrier prices", with "+rows" or "+basis" when it
// was repaired; "none" and the last candidate's fault when none stood.
std::string proof_text() {
  const kl::InfeasibilityCertificateStats& s = kl::infeasibility_certificate_stats;
  std::string text;
  for (int32_t k = 1; k < 4; ++k) {
    if (s.by_source[k] == 0) continue;
    if (!text.empty()) text += ",";
    text += kl::certificate_source_text(static_cast<kl::CertificateSource>(k));
    if (s.repaired_through_rows[k] != 0) text += "+rows";
    if (s.repaired_through_basis[k] != 0) text += "+basis";
  }
  if (text.empty()) return std::string("none (") + kl::certificate_fault_text(s.last.fault) + ")";
  if (s.refused != 0) text += " after " + std::to_string(s.refused) + " refused";
  return text;
}

// The verdicts no certificate proves, with the reason. cplex2 has a point
// within 8.2e-11 of every limit and bound (relative to max(1, |limit|)),
// found by a peer solving for the least such widening: at the feasibility
// tolerance no certificate can exist, and its verdict stands on every
// judge's point lying beyond the tolerance. An excuse is checked too: a
// verdict it excuses that a certificate proves fails, so that an excuse no
// longer needed is seen and taken out, and a verdict cannot slip back to
// the judges' agreement unnoticed.
bool proof_expected(const std::string& name) { return name != "cplex2"; }
// Verdicts whose run's own candidate leaned on an infinite bound and
// stands once repaired (before the repairs, these took the judges'
// re-solves, or had no certificate at all): the route each needs.
struct RepairedRun {
  const char* name;
  const char* options;
  int32_t presolve;
  bool through_basis;  // else through rows
};
const RepairedRun kRepairedRuns[] = {
    {"vol1", "p", 0, true}, {"qual", "", 1, false}, {"refinery", "d", 1, false}, {"forest6", "b", 0, false}};

void expect_repair_route(const std::string& name, const char* options, int32_t presolve) {
  const kl::InfeasibilityCertificateStats& s = kl::infeasibility_certificate_stats;
  for (const RepairedRun& r : kRepairedRuns) {
    if (name != r.name || std::string(options) != r.options || presolve != r.presolve) continue;
    int64_t rows = 0, basis = 0;
    for (int32_t k = 1; k < 4; ++k) {
      rows += s.repaired_through_rows[k];
      basis += s.repaired_through_basis[k];
    }
    EXPECT_EQ(s.refused, 0) << proof_text();
    EXPECT_EQ(r.through_basis ? basis : rows, 1) << proof_text();
  }
}

TEST_P(InfeasibleLp, EveryMethodProvesInfeasibilityByACertificate) {
  KLTEST_REQUIRE_DATA(file, "infeas/" + GetParam() + ".mps");
  const struct {
    const char* name;
    const char* options;
    int32_t cross;  // CROSS, -1 its default
  } methods[] = {{"default (dual)", "", -1},
                 {"option d (dual)", "d", -1},
                 {"option p (primal)", "p", -1},
                 {"option b (barrier, crossover)", "b", -1},
                 {"option b, CROSS 0", "b", 0}};
  std::string line = GetParam() + ":";
  for (const auto& m : methods)
    for (const int32_t presolve : {0, 1}) {
      const int32_t status = solve(file, m.options, presolve, m.cross);
      // cplex2 is infeasible exactly, not beyond the tolerance (below): no
      // judge's point holds it to the tolerance, and one problem gets one
      // verdict by every method.
      EXPECT_EQ(status, kInfeasible) << m.name << ", IFPRES " << presolve;
      line += std::string(" [") + (m.options[0] != '\0' ? m.options : "-") + (m.cross == 0 ? "0" : "") +
              (presolve != 0 ? " pres" : "") + ": " + proof_text() + "]";
      if (m.cross != 0) expect_repair_route(GetParam(), m.options, presolve);
      if (proof_expected(GetParam())) {
        EXPECT_GE(kl::infeasibility_certificate_stats.proved, 1) << m.name << ", IFPRES " << presolve << ": "
                                                                  << proof_text();
      } else {
        EXPECT_EQ(kl::infeasibility_certificate_stats.proved, 0)
            << m.name << ", IFPRES " << presolve << ": a certificate proves it, the excuse is stale";
      }
    }
  std::printf("%s\n", line.c_str());
}

INSTANTIATE_TEST_SUITE_P(Infeas, InfeasibleLp, ::testing::ValuesIn(kltest::mps_problems("infeas")));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InfeasibleLp);

}  // namespace
