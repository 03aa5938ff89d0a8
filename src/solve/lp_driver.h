// The LP driver: optimise_lp, which prepares the loaded problem, chooses and
// runs the algorithm, maps the outcome to lp_status and the final message
// and writes the solution file. The bodies of KLMINIM and KLMAXIM around it
// are in api/session/optimise_entry.h.
//
// The status letter of the engines (status_letter, factor/simplex_state.h)
// becomes lp_status (problem attribute 1010, LpStatus in problem/store.h):
//   O -> LP_OPTIMAL (OPT_REOPTIMISE: LP_CUTOFF_NOT_BETTER when not better
//   than search_cutoff), N -> LP_INFEASIBLE, U -> LP_UNBOUNDED,
//   D -> LP_CUT_OFF, C, Z, I -> LP_UNFINISHED.
#ifndef KLSOL_SOLVE_LP_DRIVER_H
#define KLSOL_SOLVE_LP_DRIVER_H

#include <cstdint>

#include "factor/simplex_state.h"
#include "problem/store.h"
#include "solve/lp_driver_state.h"

namespace kl {

const char* lp_status_text(int32_t status);

// Value of global_status after a maximise or minimise run that ended O, N or U.
inline constexpr int32_t kGlobalStatusLpSolved = 2;

// Counters a test can read: which fall-backs and re-checks the driver took.
struct LpDriverStats {
  int64_t presolve_unbounded_rechecks = 0;    // presolve said unbounded; the simplex classified the loaded problem
  int64_t presolve_infeasible_rechecks = 0;   // presolve said infeasible outside the search, or after fixings by reduced cost; likewise
  int64_t presolve_conflict_rechecks = 0;     // presolve met a conflict with IFPRES negative; likewise, quietly
  int64_t postsolve_clean_ups = 0;            // primal runs on the original problem after a final postsolve
  int64_t clean_ups_decided_afresh = 0;       // ... that found a point after an infeasible presolved run; the primal decided from a slack basis
  int64_t bound_passes = 0;                   // least bound pass runs
  int64_t dual_fall_backs = 0;                // the dual gave up, the primal took over
  int64_t quadratic_dual_rerouted = 0;        // the dual asked for a quadratic objective; the primal ran
  int64_t infeasibility_rechecks = 0;         // infeasible verdicts judged again from a slack basis
  int64_t barrier_unbounded_rechecks = 0;     // the barrier said unbounded; the primal simplex classified the problem
  int64_t crash_runs = 0;                     // crash_basis called
  int64_t crossed_bounds = 0;                 // infeasible without a run: some column's bounds cross
  int32_t last_algorithm = -1;                // lp_algorithm that last ran
};
extern LpDriverStats lp_driver_stats;

// Optimises the loaded problem in the mode given (OptimiseMode, in
// factor/simplex_state.h). Leaves status_code, status_letter, lp_status,
// objval, the solution arrays and, when maximising or minimising, the
// solution file and the final message.
void optimise_lp(OptimiseMode mode);

// A slack basis, every free column nonbasic at 0, the factor and the
// solution no longer current; after a barrier run without a basis the
// problem has one again.
void start_from_slack_basis();

// The optimum of a search node's LP whose point the search refused
// (an integer solution that fails the check of every optimum): judged as
// every outcome is (solve/outcome_judge.h), its repairs run on the node's
// problem. Leaves the outcome that stands, or the letter Z. False when the
// status word ends the search.
bool settle_node_optimum(OptimiseMode mode);

// Body of KLGETUNB: the unbounded column after the primal (LP_UNBOUNDED) or
// the infeasible row after the dual (LP_INFEASIBLE), in the caller's base;
// -1 when there is none.
void get_unbounded_index(int32_t* index);

}  // namespace kl

#endif
