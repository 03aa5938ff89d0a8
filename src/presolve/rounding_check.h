// Checking code for the rounding API (rounding.h): whether a pass of
// presolve changed a right-hand side, a row's slack bound or a column's own
// or working bound other than through it, so that the error the new value
// carries went unrecorded. A watch keeps a shadow of those values from the
// start of a pass; each write of the API updates the shadow with the
// array; at the end of the pass the two must agree. On in a Debug build,
// and wherever a test switches it on; a Release build pays one test of a
// flag per write.
#ifndef KLSOL_PRESOLVE_ROUNDING_CHECK_H
#define KLSOL_PRESOLVE_ROUNDING_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/arrays.h"

namespace kl {

#ifdef NDEBUG
inline constexpr bool kRoundingCheckByDefault = false;
#else
inline constexpr bool kRoundingCheckByDefault = true;
#endif

// The check's switch, the shadow of the watch in progress and what the
// check has found since its findings were last cleared.
//   enabled: whether passes are watched (on by default in a Debug build).
//   watching: a watch is in progress; shadows holds, for each watched
//     array (by array id), its values at positions first..last as the
//     start of the watch and the rounding API's writes since left them:
//     the right-hand sides (ARR_RHS, ARR_WORK_RHS and the work vector, rows
//     1..nrow), the bounds (ARR_LOWER and ARR_UPPER, positions 1..nseq: the rows'
//     slack bounds and the columns' own bounds) and the working bounds of
//     the columns (ARR_WORK_UPPER and ARR_WORK_LOWER, first column..nseq; their row
//     positions hold the activity sums, which the activity data keep).
//   checks: watched passes compared at their end.
//   faults: values found changed other than through the API;
//     first_fault describes the first (the pass, the array, the position,
//     the two values).
struct RoundingCheck {
  struct Shadow {
    int32_t id = 0;
    int32_t first = 1;
    std::vector<double> values;
  };
  bool enabled = kRoundingCheckByDefault;
  bool watching = false;
  std::vector<Shadow> shadows;
  int32_t checks = 0;
  int32_t faults = 0;
  std::string first_fault;
};
extern RoundingCheck rounding_check;

// Clears the findings.
void clear_rounding_findings();

// The rounding API wrote array[k] (array[first..last]): a watch in
// progress takes the value into its shadow.
void shadow_rounded_writes(const double* array, int32_t first, int32_t last);
inline void note_rounded_write(OneBased<double> array, int32_t k) {
  if (rounding_check.watching) shadow_rounded_writes(array.data(), k, k);
}
inline void note_rounded_writes(OneBased<double> array, int32_t first, int32_t last) {
  if (rounding_check.watching) shadow_rounded_writes(array.data(), first, last);
}

// Watches one pass while it is in scope, when the check is enabled. The
// outermost watch takes the shadow; a watch within it (a family of a
// round) compares at its own end as well, so that a fault is laid to the
// innermost pass that made it.
class RoundingWatch {
 public:
  explicit RoundingWatch(const char* pass);
  ~RoundingWatch();
  RoundingWatch(const RoundingWatch&) = delete;
  RoundingWatch& operator=(const RoundingWatch&) = delete;

 private:
  const char* pass_;
  bool checking_ = false;
  bool outermost_ = false;
};

}  // namespace kl

#endif
