// The regression fixtures whose objectives no method can answer, by every
// method with presolve on and off:
// - cost_beyond_inf and bigcost carry costs at or beyond the infinite value
//   (-1.7e308 and 1e50): the reader refuses them (message 1015), where the
//   run once ended "optimal" at X = 0 with X's reduced cost -1.7e308, or
//   with a NaN objective;
// - nonconvex_qp has an indefinite Q: every method refuses it (message
//   259, status 32), where p and d ended "optimal" -0.5 at the local point
//   (0, 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "klsol32.h"
#include "support/data_dir.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

constexpr int32_t kOptimal = 1;
constexpr int32_t kStatusReported = 32;

const char* const kMethods[] = {"", "d", "p", "b"};

class ObjectiveRefusals : public kltest::LibrarySession {};

TEST_F(ObjectiveRefusals, CostsAtTheInfiniteValueAreRefusedByTheReader) {
  for (const char* name : {"regress/cost_beyond_inf.mps", "regress/bigcost.mps"}) {
    KLTEST_REQUIRE_DATA(file, name);
    for (const char* method : kMethods) {
      for (const int32_t presolve : {1, 0}) {
        SCOPED_TRACE(std::string(name) + " option \"" + method + "\" IFPRES " + std::to_string(presolve));
        KLSETICV(KLIC_IFPRES, presolve);
        kltest::captured_lines().clear();
        EXPECT_NE(KLINPUT(file.c_str()), 0);
        EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), 1015);
        EXPECT_TRUE(kltest::any_line_contains("at or beyond the infinite value"));
        // Nothing is loaded to solve.
        EXPECT_NE(KLMINIM(method), 0);
        EXPECT_NE(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      }
    }
  }
}

TEST_F(ObjectiveRefusals, EveryMethodRefusesTheIndefiniteQp) {
  KLTEST_REQUIRE_DATA(file, "regress/nonconvex_qp.mps");
  for (const char* method : kMethods) {
    for (const int32_t presolve : {1, 0}) {
      SCOPED_TRACE(std::string("option \"") + method + "\" IFPRES " + std::to_string(presolve));
      ASSERT_EQ(KLINPUT(file.c_str()), 0);
      KLSETICV(KLIC_IFPRES, presolve);
      kltest::captured_lines().clear();
      EXPECT_EQ(KLMINIM(method), kStatusReported);
      EXPECT_EQ(kltest::int_attribute_value(KLIA_ERRORCODE), 259);
      EXPECT_NE(kltest::int_attribute_value(KLIA_LPSTATUS), kOptimal);
      EXPECT_TRUE(kltest::any_line_contains("quadratic objective is not convex"));
    }
  }
}

}  // namespace
