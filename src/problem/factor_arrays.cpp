/*
 * Frees each array in one id table and clears the flags that say a factor or solution is there.
 * Edits call the routine directly, and the registration at the end ties it to the stop-factor
 * step.
 */
#include "problem/factor_arrays.h"

#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/state_registry.h"

namespace kl {

namespace {

constexpr int kFactorArrayIds[] = {ARR_ROW_ETA_HEADS, ARR_ROW_ETA_CHAINS, ARR_ETA_VALUE, ARR_U_HIGHEST_SLOT, ARR_ETA_NEXT,
                                   ARR_ETA_ROW,       ARR_U_ROW,          ARR_COLUMN_COUNTS, ARR_INVERT_CHAINS,  ARR_U_CHAINS};

}  // namespace

void free_factor_arrays() {
  for (const int id : kFactorArrayIds) free_array(id, array_cells[id]);
  problem_flags &= ~(PF_LU_ARRAYS | PF_FACTOR_VALID | PF_SOLUTION_CURRENT);
}

namespace {

const StateRegistration kFactorArrayHooks{{}, {{StateStep::kStopFactor, &free_factor_arrays}}};

}  // namespace

}  // namespace kl
