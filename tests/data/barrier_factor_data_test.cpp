// The barrier's numeric factorisation on the normal equations of Netlib
// problems: every form, kernel family and push choice reproduces K to a
// backward error of 1e-12 and leaves the matrix entries as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/factor/numeric_factor.h"
#include "barrier/factor/push_factor.h"
#include "support/barrier_system.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/normal_equations.h"

namespace {

class BarrierFactorNetlib : public kltest::LibrarySessionOf<::testing::TestWithParam<std::string>> {};

struct Snapshot {
  std::vector<int32_t> pivot_order, factor_first, factor_last, var_state, factor_index;
  kl::barrier_params params;
};

TEST_P(BarrierFactorNetlib, EveryFormReproducesTheNormalEquations) {
  const std::string path = kltest::data_file("netlib/" + GetParam() + ".mps");
  if (path.empty()) GTEST_SKIP() << "KLSOL_DATA has no netlib/" << GetParam() << ".mps";
  const kltest::SparseColumns a = kltest::read_mps_columns(path);
  ASSERT_GT(a.cols_count, 0);
  kltest::NormalSystem ns = kltest::make_normal_system(a, 17, 0.0);
  ASSERT_EQ(ns.status, 0);
  ns.sys.params.TRABS = 1e-12;  // the trial factorisation's tolerance catches dependent rows
  const Snapshot start{ns.pivot_order, ns.factor_first, ns.factor_last, ns.sys.var_state, ns.sys.factor_index,
                       ns.sys.params};
  const std::vector<double> matrix(ns.sys.factor_value.begin(),
                                   ns.sys.factor_value.begin() + ns.sys.params.matrix_nz + 1);
  std::vector<double> reference;  // the pull form's inverses by rank
  int32_t reference_removed = 0;
  struct Setting {
    int32_t pushfact, l2_loop;
    bool first_level;
  };
  std::vector<Setting> settings = {{0, 4, false}, {0, 8, false}};
  for (int32_t v : {1, 2, 3, 4})
    for (int32_t loop : {4, 8})
      for (bool l1 : {false, true}) settings.push_back({v, loop, l1});
  for (const Setting& st : settings) {
    ns.pivot_order = start.pivot_order;
    ns.factor_first = start.factor_first;
    ns.factor_last = start.factor_last;
    ns.sys.var_state = start.var_state;
    ns.sys.factor_index = start.factor_index;
    ns.sys.params = start.params;
    ns.sys.params.PUSHFACT = -st.pushfact;
    ns.sys.params.L2_LOOP = st.l2_loop;
    ns.sys.params.L1_CACHE = st.first_level ? 32 : -1;
    ns.sys.params.L2_CACHE = 512;
    kltest::block_normal_system(ns);
    ns.diag = ns.diagonal;
    int32_t dropped = -1, removed = 0;
    auto& s = ns.sys;
    if (st.pushfact == 0) {
      kl::factor_normal_matrix(s.params, kltest::factor_arrays(ns), dropped, removed);
    } else {
      kl::factor_normal_matrix_push(s.params, kltest::factor_arrays(ns), dropped, removed);
    }
    SCOPED_TRACE("PUSHFACT " + std::to_string(st.pushfact) + " L2_LOOP " + std::to_string(st.l2_loop) +
                 (st.first_level ? " first-level" : ""));
    EXPECT_EQ(dropped, 0);
    for (uint32_t seed : {1u, 2u}) EXPECT_LE(kltest::product_backward_error(ns, seed), 1e-12);
    for (size_t e = 1; e < matrix.size(); ++e) ASSERT_EQ(s.factor_value[e], matrix[e]) << "entry " << e;
    std::vector<double> inverses(ns.diag.begin() + 1, ns.diag.begin() + 1 + s.params.pivot_count);
    if (reference.empty()) {
      reference = inverses;
      reference_removed = removed;
      continue;
    }
    // Pull and push give the same factor when no pivot is near the
    // tolerance; with dependent rows (israel has more rows than columns) the
    // two may judge a cancelled pivot differently, their references
    // differing. Ill-conditioned pivots (fit1p) differ by more than eps.
    if (removed != 0 || reference_removed != 0) continue;
    ASSERT_EQ(inverses.size(), reference.size());
    for (size_t k = 0; k < inverses.size(); ++k)
      ASSERT_NEAR(inverses[k], reference[k], 1e-6 * std::fabs(reference[k])) << "rank " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierFactorNetlib,
                         ::testing::Values("afiro", "israel", "fit1p", "greenbeb", "pilotnov", "d6cube", "ship08l",
                                           "sierra", "maros", "degen2", "scsd8", "stair", "bnl1", "fit2d"));

}  // namespace
