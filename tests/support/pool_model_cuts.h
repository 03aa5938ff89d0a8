// Counts the records of the cut pool that hold presolve's model cuts, read
// from the records themselves: stored by the library, exactly the model-cut
// type, not a bound record.
#ifndef KLSOL_TESTS_SUPPORT_POOL_MODEL_CUTS_H
#define KLSOL_TESTS_SUPPORT_POOL_MODEL_CUTS_H

#include <cstdint>

#include "klsol32.h"
#include "problem/array_ids.h"
#include "problem/cut_store.h"
#include "runtime/arrays.h"

namespace kltest {

inline int32_t pool_model_cuts() {
  if (kl::array_cells[kl::ARR_CUT_RECORD] == nullptr) return 0;
  int32_t records = 0;
  KLGETICV(KLIC_MXCPOL, &records);
  int32_t count = 0;
  for (int32_t r = 1; r <= records; ++r) {
    const int32_t flags = kl::cut_record_field(r, kl::CUT_FIELD_FLAGS);
    if (kl::cut_record_field(r, kl::CUT_FIELD_FIRST) >= 0 && (flags & (8 | 16)) == 0 &&
        (flags & kl::CUT_BY_LIBRARY) != 0 && kl::cut_record_field(r, kl::CUT_FIELD_TYPE) == kl::kModelCutType)
      ++count;
  }
  return count;
}

}  // namespace kltest

#endif
