/*
 * Holds the outcome of the last run and registers it during static initialisation, with resets
 * that restore the same values the definitions start from.
 */
#include "problem/solve_outcome.h"

#include "runtime/state_registry.h"

namespace kl {

char status_letter = ' ';
OptimiseMode optimise_mode = OPT_NONE;
int32_t lp_algorithm = kAlgorithmPrimal;

namespace {

// lp_algorithm gets a reset below but no record here.
const StateRegistration kSolveOutcomeRecords{{
    state_record(StateRecordId::kStatusLetter, kKeptByBoth, status_letter),
    state_record(StateRecordId::kOptimiseMode, kKeptByBoth, optimise_mode),
}};

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kIteration, status_letter, [] { status_letter = ' '; }),
        state_reset(ResetStage::kIteration, optimise_mode, [] { optimise_mode = OPT_NONE; }),
        state_reset(ResetStage::kIteration, lp_algorithm, [] { lp_algorithm = kAlgorithmPrimal; }),
    }};

}  // namespace

}  // namespace kl
