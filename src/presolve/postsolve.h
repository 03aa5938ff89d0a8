// Postsolve: the solution and basis of the presolved problem mapped back to
// the original problem.
#ifndef KLSOL_PRESOLVE_POSTSOLVE_H
#define KLSOL_PRESOLVE_POSTSOLVE_H

#include <cstdint>
#include <functional>
#include <vector>

namespace kl {

// The original solution of a point without a basis as postsolve in keep
// mode made it: what the undo of the records and the recomputation leave in
// the original problem's arrays. A final postsolve of the same point, the
// presolved problem untouched since, makes the same, and installs this copy
// instead of undoing every record again.
struct KeptOriginalSolution {
  std::vector<double> x;
  std::vector<double> reduced_costs;
  std::vector<int32_t> status;
  std::vector<int32_t> header;
  int32_t ninf = 0;
  double suminf = 0.0;
  bool held = false;
};

// keep 0: final mode, the presolved problem is given up. keep 1: the original
// solution is produced while the records stay; the caller returns to the
// presolved problem with switch_problem_arrays(0). no_basis on entry: 1 when
// only values exist (no basis); final mode sets it to 1 on return. Does
// nothing when the problem is not presolved. A record that cannot be undone
// sets STATUS_REPORTED (MSG_POSTSOLVE_RECORD_UNREADABLE); the original
// problem is current all the same. kept: in final mode without a basis, a
// solution held from keep mode that stands for the records' undo.
void postsolve(int32_t keep, int32_t& no_basis, const KeptOriginalSolution* kept = nullptr);

// Postsolve once the original problem is current, with the presolved
// solution mapped into postsolve_work (values, carried statuses) and the
// reduced-cost array (row duals), and the basis header in original terms:
// statuses from the carried ones, the undo of every record, statuses in
// line with the bounds, then recompute_original_solution.
void rebuild_original_solution(int32_t keep, int32_t& no_basis);

// Postsolve's last step on the original problem: row values, ninf and
// suminf from the restored column values, then duals and reduced costs.
// Final mode sets no_basis to 1 and prints a forced iteration log line.
void recompute_original_solution(int32_t keep, int32_t& no_basis);

// For a reader of the original solution of a presolved problem (queries,
// solution and basis files): rebuilds a stale factor quietly, postsolves in
// keep mode, runs read() with the original problem current, then returns to
// the presolved problem with its flags, values, reduced costs and
// infeasibility counts as they were. A problem that is not presolved is read
// as it is. no_basis: as for postsolve (queries pass 0; 1 is taken anyway
// when the solution has no basis). kept, when given: receives the original
// solution of a point without a basis for the final postsolve.
void read_original_solution(const std::function<void()>& read, int32_t no_basis = 0,
                            KeptOriginalSolution* kept = nullptr);

}  // namespace kl

#endif
