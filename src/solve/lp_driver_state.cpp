#include "solve/lp_driver_state.h"

#include "runtime/state_registry.h"

namespace kl {

LpDriverState lp_driver;

namespace {

// A record per word: the file writes the primal's BIGM at the start of the
// run after the cutoff.
const StateRegistration kLpDriverRecords{
    {
        state_record(StateRecordId::kLpDriverSearchCutoff, kKeptByBoth, lp_driver.search_cutoff),
        state_record(StateRecordId::kLpDriverPresolveActive, kKeptByBoth, lp_driver.presolve_active),
        state_record(StateRecordId::kLpDriverNoBasis, kKeptByBoth, lp_driver.no_basis),
        state_record(StateRecordId::kLpDriverGlobalProblem, kKeptByBoth, lp_driver.global_problem),
    },
    {},
    {
        state_reset(ResetStage::kAnalysis, lp_driver, [] { lp_driver = LpDriverState{}; }),
    }};

}  // namespace

}  // namespace kl
