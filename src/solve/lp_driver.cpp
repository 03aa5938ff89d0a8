// The LP driver: optimise_lp, which prepares the problem (presolve or the
// bound pass), runs the algorithm, maps the outcome back to the original
// problem and reports it. The bodies of KLMINIM and KLMAXIM, which run it
// before the global search and the successive-LP passes, are in
// api/session/optimise_entry.cpp.
//
// The barrier (IALG 4, option b, or IALG 1 with a quadratic objective) runs
// through barrier_front; without a crossover its solution has no basis
// (problem flag 0x10000), and the solution file is then written without a
// classification.
#include "solve/lp_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/options.h"
#include "barrier/barrier_params.h"
#include "factor/basis.h"
#include "factor/crash.h"
#include "problem/factor_arrays.h"
#include "problem/scaling.h"
#include "factor/starting_basis.h"
#include "files/solution_file.h"
#include "problem/cut_manager.h"
#include "problem/search_state.h"
#include "presolve/array_switch.h"
#include "presolve/postsolve.h"
#include "presolve/presolve_driver.h"
#include "presolve/presolve_state.h"
#include "presolve/reduce_pass.h"
#include "problem/loader.h"
#include "problem/matrix_storage.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/callbacks.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/platform.h"
#include "runtime/result_files.h"
#include "solve/barrier_front.h"
#include "solve/barrier_verdict.h"
#include "solve/infeasibility_certificate.h"
#include "solve/objective_convexity.h"
#include "solve/optimum_check.h"
#include "solve/outcome_judge.h"
#include "simplex/basic_values.h"
#include "simplex/dual_driver.h"
#include "factor/iteration_log.h"
#include "simplex/primal_driver.h"
#include "simplex/primal_state.h"
#include "factor/simplex_state.h"
#include "solve/successive_lp.h"
#include "solve/verdict_checks.h"
#include "runtime/state_registry.h"

namespace kl {

LpDriverStats lp_driver_stats;

const char* lp_status_text(int32_t status) {
  switch (status) {
    case LP_OPTIMAL: return "optimal";
    case LP_INFEASIBLE: return "infeasible";
    case LP_CUTOFF_NOT_BETTER: return "optimal, not better than the cutoff";
    case LP_UNFINISHED: return "unfinished";
    case LP_UNBOUNDED: return "unbounded";
    case LP_CUT_OFF: return "cut off";
    default: return "unknown";
  }
}

namespace {

// IFMEM bits used by the driver.
constexpr int32_t kIfmemNoSolutionFile = 0x4;

constexpr uint32_t kPresolveMarks = PS_PRESOLVE_TRACE | PS_SEARCH_FIXED;  // 0x8000 | 0x800

bool user_set(int control) { return integer_set_flags[control] > 0; }

void set_bits(OneBased<int32_t> status, int32_t k, uint32_t clear, uint32_t set) {
  status[k] = static_cast<int32_t>((static_cast<uint32_t>(status[k]) & ~clear) | set);
}

// Controls an LP call may change for its own work; they read as before once
// the call is over.
struct SavedControls {
  double peturb = 0.0;
  double bigm = 0.0;
  int32_t ifbigm = 0;
  void take() {
    peturb = dcv(dc::PETURB);
    bigm = dcv(dc::BIGM);
    ifbigm = icv(ic::IFBIGM);
  }
  void restore(OptimiseMode mode) const {
    dcv(dc::PETURB) = peturb;
    if (mode < OPT_REOPTIMISE) {
      dcv(dc::BIGM) = bigm;
      icv(ic::IFBIGM) = ifbigm;
    }
  }
};

// Algorithm for this call: a forced choice, else by IALG. The dual prices a
// linear objective only: asked to solve a quadratic one it would report the
// optimum of another problem, so such a call goes to the primal, whose
// quadratic engine handles it, with a line saying so.
void choose_algorithm(OptimiseMode mode) {
  if (lp_algorithm > kAlgorithmBarrier) {
    lp_algorithm -= kAlgorithmForcedOffset;
  } else {
    switch (icv(ic::IALG)) {
      case 1: lp_algorithm = nqelem > 0 ? kAlgorithmBarrier : kAlgorithmDual; break;
      case 3: lp_algorithm = kAlgorithmPrimal; break;
      case 4: lp_algorithm = kAlgorithmBarrier; break;
      default: lp_algorithm = kAlgorithmDual; break;
    }
  }
  if (lp_algorithm == kAlgorithmDual && nqelem > 0) {
    lp_algorithm = kAlgorithmPrimal;
    ++lp_driver_stats.quadratic_dual_rerouted;
    if (mode < OPT_REOPTIMISE) {
      begin_message(MSG_QUADRATIC_TO_PRIMAL);
      emit_message();
    }
  }
}

// Presolve's bound pass in its least form: the working bounds are the
// problem's own, and the objective constant of the fixed columns is set.
void run_bound_pass() {
  ++lp_driver_stats.bound_passes;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> work_lower = real_array(ARR_WORK_LOWER);
  OneBased<double> work_upper = real_array(ARR_WORK_UPPER);
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    // A basic fixed column is priced and valued as basic, not as a constant.
    if ((status[j] & PS_FIXED) != 0 && (status[j] & PS_BASIC) != 0) set_bits(status, j, PS_FIXED, 0);
    set_bits(status, j, kPresolveMarks, 0);
  }
  if (work_lower && work_upper) {
    for (int32_t k = 1; k <= nseq; ++k) {
      work_lower[k] = lower[k];
      work_upper[k] = upper[k];
    }
  }
  build_row_copy();
  fixed_columns_objective_constant();
}

// The per-position scratch of the optimisers starts clear for the primal
// that takes over from the dual.
void clear_scale_work() {
  OneBased<int32_t> stamps = int_array(ARR_SCALE_WORK);
  if (!stamps) return;
  for (int32_t p = 1; p <= nseq; ++p) stamps[p] = 0;
}

// After the crash every nonbasic column sits where the primal can start
// from it: at a finite bound, or at zero.
void place_columns_after_crash() {
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  OneBased<double> x = real_array(ARR_X);
  const double ztolze = dcv(dc::ZTOLZE);
  const auto at_zero = [&](int32_t j) {
    set_bits(status, j, PS_AT_UPPER, PS_NONBASIC_BETWEEN);
    if (x) x[j] = 0.0;
  };
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    const int32_t s = status[j];
    if ((s & PS_BASIC) != 0) continue;
    if (lower[j] < 0.0 && upper[j] > ztolze) {
      at_zero(j);
    } else if ((s & PS_AT_UPPER) != 0 && (s & PS_FINITE_UPPER) == 0) {
      set_bits(status, j, PS_AT_UPPER, 0);
      if ((s & PS_FINITE_LOWER) == 0) at_zero(j);
    } else if ((s & PS_AT_UPPER) == 0 && (s & PS_FINITE_LOWER) == 0) {
      if ((s & PS_FINITE_UPPER) != 0) {
        set_bits(status, j, 0, PS_AT_UPPER);
      } else {
        at_zero(j);
      }
    }
  }
}

// The crash for the primal, when no basis was loaded or kept. Returns false
// when the LU arrays could not be had (STATUS_NO_MEMORY after
// MSG_ARRAY_NO_MEMORY).
bool run_crash() {
  if ((problem_flags & PF_LU_ARRAYS) == 0) {
    free_factor_arrays();
    if (alloc_lu_arrays() != 0) return false;
  }
  if ((problem_flags & PF_LU_ARRAYS) != 0 &&
      static_cast<int64_t>(icv(ic::M_E_)) > static_cast<int64_t>(kCrashDriverEtaFactor) * nrow) {
    CrashArguments a;
    a.icrash = icv(ic::ICRASH);
    a.phase2_start = 2;
    a.pcrash = dcv(dc::PCRASH);
    a.algorithm_value = kAlgorithmForcedOffset - lp_algorithm;
    a.typed_entry_count = recurse_entry_count;
    a.ztolda = dcv(dc::ZTOLDA);
    a.sense_factor = sense_factor;
    a.ztcr = dcv(dc::ZTCR);
    a.eta_capacity = eta_file.eta_capacity;
    ++lp_driver_stats.crash_runs;
    crash_basis(a, icv(ic::IFNBAS));
  }
  release_lu_arrays();
  place_columns_after_crash();
  return true;
}

// Presolve of the loaded problem. presolved := true when the presolved
// problem is current; infeasible_to_judge := true when presolve's infeasible
// verdict goes to the simplex on the problem as loaded. False when the call
// ends (presolve has reported).
//
// A round of presolve that calls the problem unbounded has shown only that
// the objective falls without limit over the rows it kept: that is dual
// infeasibility, and a problem that is also primal infeasible is not
// unbounded. Likewise an infeasibility found after columns were fixed by
// their reduced costs shows only that there is no optimum: those fixings
// may cut every feasible point off an unbounded problem. Such verdicts go
// back to the loaded problem, which the simplex then solves and classifies.
bool run_presolve(bool& presolved, bool& infeasible_to_judge) {
  presolved = false;
  presolve_state.conflict_stop = 0;
  const int32_t ipslct = icv(ic::IPSLCT);
  if ((problem_flags & PF_SEARCH_RUNNING) == 0) icv(ic::IPSLCT) = ipslct | kSelectNoEntitySweeps;
  int32_t outcome = PRESOLVE_DONE;
  presolve_problem(outcome);
  icv(ic::IPSLCT) = ipslct;
  switch (outcome) {
    case PRESOLVE_DONE:
      if (presolve_state.conflict_stop != 0) {
        // With IFPRES negative a conflict ends the reductions without a
        // word: the problem has no optimum, and what presolve did after it
        // (bounds dropped as implied by rows that cannot all hold) may hide
        // that. The simplex classifies the problem as loaded.
        restore_original_problem();
        ++lp_driver_stats.presolve_conflict_rechecks;
        return true;
      }
      lp_driver.presolve_active = 1;
      carry_point_to_presolved_problem();
      problem_flags |= (problem_flags & PF_SEARCH_RUNNING) != 0 ? PF_PRESOLVED_GLOBAL : PF_PRESOLVED_LP;
      presolved = true;
      return true;
    case PRESOLVE_INFEASIBLE:
      restore_original_problem();
      if (presolve_cost_fixings != 0 || (problem_flags & PF_SEARCH_RUNNING) == 0) {
        // Presolve decides each conflict on rows rounded to its tolerances
        // and on bounds it derived through them, where the problem as
        // loaded may still hold a point: its verdict is no proof. The
        // simplex solves the problem as loaded, and an infeasible verdict
        // there stands only when the judges agree. In the search presolve
        // reasons from integrality too, which no LP judge can follow.
        ++lp_driver_stats.presolve_infeasible_rechecks;
        if (presolve_cost_fixings != 0) {
          begin_message(MSG_PRESOLVE_INFEASIBLE_UNPROVEN);
          insert_message_int(presolve_cost_fixings);
        } else {
          begin_message(MSG_PRESOLVE_INFEASIBLE_TO_CONFIRM);
          infeasible_to_judge = true;
        }
        emit_message();
        status_letter = kLetterUnfinished;
        lp_status = LP_UNFINISHED;
        presolve_state.unbounded_position = 0;
        return true;
      }
      lp_algorithm = kAlgorithmPrimal;
      return false;
    case PRESOLVE_UNBOUNDED:
      restore_original_problem();
      ++lp_driver_stats.presolve_unbounded_rechecks;
      begin_message(MSG_PRESOLVE_UNBOUNDED_UNPROVEN);
      emit_message();
      status_letter = kLetterUnfinished;
      lp_status = LP_UNFINISHED;
      presolve_state.unbounded_position = 0;
      return true;
    default:
      // The capacities: presolve has put the loaded problem back.
      return false;
  }
}

// Whether prepare_lp presolves the loaded problem or runs the bound pass on
// it: either way the row copy is built afresh there.
bool presolve_or_bound_pass_due() {
  return store.unpresolvable_count == 0 && (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0;
}

// Whether some column's bounds cross: such a problem has no feasible point.
// The engines would not see it, since they hold a nonbasic column at one of
// its bounds and test only basic values against theirs, and would call the
// problem optimal at that bound. A bound change (KLCHGBDS accepts any pair,
// so that a caller may move a column's range one bound at a time) or a node
// of the search leaves such bounds; a load refuses them. A maximise or
// minimise call names the columns (MSG_LOAD_CROSSED_BOUNDS); a
// re-optimisation is quiet.
bool columns_cross(OptimiseMode mode) {
  return count_crossed_columns(dcv(dc::ZTOLZE), mode < OPT_REOPTIMISE) > 0;
}

// What a maximise or minimise call of optimise_lp prepares before the run.
// False when the call must end (status word set). With crossed bounds the
// problem is not presolved: the verdict needs no reduction, and presolve
// would reason from bounds that hold no point.
bool prepare_lp(OptimiseMode mode, bool crossed, bool& presolve_infeasible) {
  factor.work_vector_count = 0;
  factor.work_vector_state = WV_CLEAR_ALL;
  if (user_set(ic::IFNBAS) && icv(ic::IFNBAS) == 0) set_slack_basis();
  if ((problem_flags & PF_CLOCK_STARTED) == 0) start_clock();
  sense_factor = mode == OPT_MAXIMISE ? -std::fabs(sense_factor) : std::fabs(sense_factor);
  if (sense_factor == 0.0) sense_factor = mode == OPT_MAXIMISE ? -1.0 : 1.0;
  primal_end_flags = 0;

  if (presolve_or_bound_pass_due()) {
    bool presolved = false;
    // A quadratic objective read from a problem file is solved as read. The
    // cut rows of a search under way are not presolved: presolve would take
    // them for model rows and leave a form without them while the cut-row
    // count still names them, and the search's node records and root cut
    // rows name the form it worked on, which must stay current.
    if (icv(ic::IFPRES) != 0 && icv(ic::IPSLCT) != 0 && file_quadratic_entry_count == 0 && !crossed &&
        cut_row_count <= 0) {
      const bool go_on = run_presolve(presolved, presolve_infeasible);
      // Presolve builds the row copy of the problem it leaves current,
      // unless it stopped before taking the problem over.
      if ((problem_flags & PF_ROW_COPY) == 0) build_row_copy();
      if (!go_on) return false;
    }
    if (!presolved) run_bound_pass();
  }

  if (icv(ic::IFNBAS) == 0 && lp_algorithm == kAlgorithmPrimal && icv(ic::ICRASH) != 0 && !crossed) {
    if (!run_crash()) return false;
  }

  icv(ic::IFNBAS) = 1;
  normalise_status_flags();
  ratio_tolerance = dcv(dc::ZTOLRP);
  problem_flags |= PF_DRIVER_SETUP;
  if (!user_set(ic::INOINV)) icv(ic::INOINV) = 0;
  return true;
}

// lp_status and the problem flags from the status letter.
void map_status_letter(OptimiseMode mode) {
  const bool fresh_solve = mode <= OPT_MINIMISE;
  switch (status_letter) {
    case kLetterOptimal:
      lp_status = LP_OPTIMAL;
      if (mode == OPT_REOPTIMISE && (objval - lp_driver.search_cutoff) * sense_factor >= 0.0)
        lp_status = LP_CUTOFF_NOT_BETTER;
      if (fresh_solve) {
        problem_flags &= ~PF_DRIVER_SETUP;
        global_status = kGlobalStatusLpSolved;
      }
      break;
    case kLetterInfeasible:
      lp_status = LP_INFEASIBLE;
      if (fresh_solve) {
        problem_flags &= ~PF_DRIVER_SETUP;
        global_status = kGlobalStatusLpSolved;
      }
      break;
    case kLetterUnbounded:
      lp_status = LP_UNBOUNDED;
      if (fresh_solve) {
        problem_flags &= ~PF_DRIVER_SETUP;
        global_status = kGlobalStatusLpSolved;
      }
      break;
    case kLetterCutOff:
      lp_status = LP_CUT_OFF;
      if (fresh_solve) problem_flags &= ~PF_DRIVER_SETUP;
      break;
    default:
      // Consumes an interrupt that arrived after the engine's last test.
      check_stop_request();
      lp_status = LP_UNFINISHED;
      break;
  }
}

// The solution file of a problem still presolved is written in original
// terms: postsolve in keep mode, then back to the presolved problem.
void write_presolved_solution_file() {
  const int32_t entering = entering_column;
  // The presolved problem keeps its own values for the run that goes on.
  read_original_solution([] { write_solution_file(SOLUTION_AS_LEFT); }, lp_driver.no_basis);
  entering_column = entering;
}

// kept_as_left: the values postsolve left stand. A run cut off on the
// presolved problem proved its bound there; the original basis postsolve
// makes of a point that is not optimal need not price to that bound, so it
// is not refactorised over it.
void write_final_solution_file(bool kept_as_left) {
  if ((problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0) {
    write_presolved_solution_file();
  } else if ((problem_flags & PF_NO_BASIS) != 0) {
    write_solution_file(SOLUTION_NO_BASIS);
  } else if (lp_driver.no_basis == 0 && !kept_as_left) {
    reinvert_and_recompute();
    write_solution_file(SOLUTION_RECOMPUTED);
  } else {
    write_solution_file(SOLUTION_AS_LEFT);
  }
}

// The final message of a maximise or minimise call.
void report_outcome() {
  if (status_letter == kLetterOptimal) {
    begin_message(MSG_OUTCOME_OPTIMAL);
    emit_message();
  } else if (status_letter == kLetterUnbounded) {
    int32_t q = entering_column;
    int32_t first_col = store.first_col;
    if (q > 0 && (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0) {
      OneBased<int32_t> map = int_array(ARR_POSITION_MAP);
      if (map) q = map[q];
      first_col = original_problem.first_col;
    }
    // A slack that enters unbounded names no column.
    if (q >= first_col) {
      begin_message(MSG_LP_UNBOUNDED_COLUMN);
      insert_message_name8(position_name(q));
    } else {
      begin_message(MSG_LP_UNBOUNDED);
    }
    emit_message();
  } else if (itcnt >= icv(ic::ITRLIM)) {
    status_letter = kLetterUnfinished;
    begin_message(MSG_LP_ITERATION_LIMIT);
    emit_message();
  } else if (status_letter == kLetterStopped) {
    status_letter = kLetterUnfinished;
    begin_message(MSG_OUTCOME_UNFINISHED);
    emit_message();
  } else if (status_letter == kLetterCutOff) {
    begin_message(MSG_LP_CUT_OFF);
    emit_message();
  } else if (status_letter == kLetterInfeasible) {
    begin_message(MSG_OUTCOME_INFEASIBLE);
    emit_message();
  } else {
    // An engine that gave up is unfinished, not infeasible.
    begin_message(MSG_OUTCOME_UNFINISHED);
    emit_message();
  }
}

bool primal_from_slack_basis(OptimiseMode mode);

// The presolved problem given up for the original one (MSG_POSTSOLVE_START):
// the solution and basis mapped back, then a primal run on the original
// problem from that basis, which is optimal there up to the tolerances of the
// presolved solve. kept: the original solution held when the barrier's point
// was judged, which stands for the undo of the records while the point is
// the verified optimum left as it was. False when the status word ends the
// call.
bool postsolve_and_clean_up(OptimiseMode mode, const KeptOriginalSolution& kept) {
  begin_message(MSG_POSTSOLVE_START);
  emit_message();
  lp_driver.presolve_active = 0;
  // Final mode always reports no basis on return; the clean-up asks
  // whether the presolved solve left one.
  const bool had_basis = lp_driver.no_basis == 0;
  int32_t no_basis = lp_driver.no_basis;
  postsolve(0, no_basis, status_letter == kLetterOptimal ? &kept : nullptr);
  // The columns fixed before presolve are in the problem again; their share
  // of the objective is the original problem's own.
  if ((problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0) fixed_columns_objective_constant();
  if (!had_basis || status_letter == kLetterCutOff) return true;
  ++lp_driver_stats.postsolve_clean_ups;
  // The count is the presolved problem's: with none of its rows an
  // inequality (or no rows at all), the slacks of the rows postsolve put
  // back would never be priced, and the clean-up could call a point optimal
  // that a slack improves.
  count_inequality_rows();
  dcv(dc::PETURB) = 0.0;
  const int32_t ifbigm = icv(ic::IFBIGM);
  icv(ic::IFBIGM) = bigm_mode;
  const int32_t itcnt_before = itcnt;
  const char letter_before = status_letter;
  bigm_at_start = dcv(dc::BIGM);
  primal_simplex(mode, SimplexCall::kRun);
  icv(ic::IFBIGM) = ifbigm;
  if (status_code != STATUS_OK) return false;
  // A clean-up that finds a point where the infeasible presolved run found
  // none starts from that run's last point mapped back, which may lie far
  // out along the directions its phase 1 followed: a clean-up has been
  // seen to end optimal there on an infeasible problem, on values of 1e16
  // whose rounding hid rows broken by whole units. The primal decides
  // afresh from a slack basis, its infeasible verdict judged as any other.
  if (letter_before == kLetterInfeasible && (status_letter == kLetterOptimal || status_letter == kLetterUnbounded)) {
    ++lp_driver_stats.clean_ups_decided_afresh;
    return primal_from_slack_basis(mode);
  }
  // A clean-up that finds infeasible what the presolved run did not starts
  // from the mapped-back point, which after a ray lies wherever the run
  // stopped along it; its phase 1 has been seen to end there on a feasible
  // problem. Its verdict, as any the clean-up ends with, is judged on the
  // problem as loaded (settle_outcome).
  const int32_t itrlog = icv(ic::ITRLOG);
  if (itrlog != 0 && itcnt > 0 && itcnt == itcnt_before && itcnt % itrlog == 0) iteration_log(1);
  return true;
}

// The dual simplex, and the primal after it when the dual gives up. False
// when the status word ends the call.
bool run_dual(OptimiseMode mode) {
  int32_t dual_result = DUAL_FINISHED;
  dual_simplex(mode, SimplexCall::kRun, &dual_result);
  if (status_code != STATUS_OK) return false;
  if (dual_result == DUAL_FALL_BACK) {
    ++lp_driver_stats.dual_fall_backs;
    clear_scale_work();
    bigm_at_start = dcv(dc::BIGM);
    primal_simplex(mode, SimplexCall::kCleanUp);
    if (status_code != STATUS_OK) return false;
  }
  return true;
}

}  // namespace

// A free column would otherwise stay nonbasic at its value, which a run
// along a ray (the barrier's, or a simplex phase 1 following an unbounded
// objective) may have driven to 1e16 or more: phase 1 would then measure
// the rows against sums of that size, where rounding decides whether they
// hold. A shift or an absorbed infeasibility the last run left in the
// working right-hand side goes too: a judge that ran on rows moved by a few
// units in the last digits has been seen to reach another verdict than the
// same judge on the rows as loaded.
void start_from_slack_basis() {
  set_slack_basis();
  restore_working_rhs();
  shift_active = 0;
  shift_count = 0;
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if ((static_cast<uint32_t>(status[j]) & PS_FREE) != 0) x[j] = 0.0;
  normalise_status_flags();
  problem_flags &= ~(PF_FACTOR_VALID | PF_SOLUTION_CURRENT | PF_NO_BASIS);
  lp_driver.no_basis = 0;
}

namespace {

// The primal simplex from a slack basis, the call going on as a primal
// run. False when the status word ends the call.
bool primal_from_slack_basis(OptimiseMode mode) {
  start_from_slack_basis();
  lp_algorithm = kAlgorithmPrimal;
  bigm_at_start = dcv(dc::BIGM);
  primal_simplex(mode, SimplexCall::kRun);
  return status_code == STATUS_OK;
}

// The primal from the crash basis a primal call starts from (ICRASH; a
// slack basis where the caller set none), the call going on as a primal
// run. False when the status word ends the call.
bool primal_from_crash_basis(OptimiseMode mode) {
  start_from_slack_basis();
  lp_algorithm = kAlgorithmPrimal;
  if (icv(ic::ICRASH) != 0 && (problem_flags & PF_ROW_COPY) != 0) {
    if (!run_crash()) return false;
    normalise_status_flags();
    problem_flags &= ~(PF_FACTOR_VALID | PF_SOLUTION_CURRENT | PF_NO_BASIS);
  }
  bigm_at_start = dcv(dc::BIGM);
  primal_simplex(mode, SimplexCall::kRun);
  return status_code == STATUS_OK;
}

// A line before a judge runs, unless the run is a quiet re-optimisation
// (the nodes of a global search), which keeps its log to the counters: one
// line per node would bury the node log.
bool judge_may_report(OptimiseMode mode) { return mode < OPT_REOPTIMISE || icv(ic::IQUIET) == 0; }

// One judge of an infeasible verdict, from a slack basis: the dual, or the
// primal with pure phase-1 pricing (costs ignored while infeasible, as in a
// feasibility question). False when the status word ends the call.
bool judge_infeasibility(OptimiseMode mode, bool dual) {
  ++lp_driver_stats.infeasibility_rechecks;
  start_from_slack_basis();
  bigm_at_start = dcv(dc::BIGM);
  if (dual) return run_dual(mode);
  const int32_t kept_mode = bigm_mode;
  const double kept_bigm = dcv(dc::BIGM);
  bigm_mode = 0;
  dcv(dc::BIGM) = bigm_fallback;
  bigm_at_start = bigm_fallback;
  lp_algorithm = kAlgorithmPrimal;
  primal_simplex(mode, SimplexCall::kRun);
  bigm_mode = kept_mode;
  dcv(dc::BIGM) = kept_bigm;
  return status_code == STATUS_OK;
}

// The share of an offender's stored tolerance a tightened run works to,
// and the least tolerance it is given. On rows scaled over many
// magnitudes an offender's stored tolerance can be 1e-12 and less: a
// floor above it leaves the run seeing nothing the check found (scaled
// LPs 11869 and 50386, unbounded, and 100485, optimal, ended unfinished
// by most settings under a floor of 1e-11). A row's stored values can be
// smaller still, and its tolerance with them: scaled LP 280494 {7,9} has
// a row whose caller's tolerance is 1.5e-17 stored, and every judge came
// back to a ray from a point 10 times that beyond it, which a feasibility
// floor of 1e-14 hid from each.
constexpr double kTightenShare = 0.5;
constexpr double kTightenFloor = 1e-14;
constexpr double kTightenFeasibilityFloor = 1e-20;

// Double control n tightened to kTightenShare of `value` (at least
// `floor`, at most its own value) where `apply`, else as it is.
double tightened(int n, double value, bool apply, double floor = kTightenFloor) {
  return apply ? std::min(dcv(n), std::max(kTightenShare * value, floor)) : dcv(n);
}

// The primal from the point's basis under the tolerances its caller set for
// it. Keeps the algorithm the call reports but for a ray. False when the
// status word ends the call.
bool primal_from_its_basis(OptimiseMode mode) {
  const int32_t algorithm = lp_algorithm;
  bigm_at_start = dcv(dc::BIGM);
  primal_simplex(mode, SimplexCall::kCleanUp);
  if (status_letter != kLetterUnbounded) lp_algorithm = algorithm;
  return status_code == STATUS_OK;
}

// primal_fine_pricing for the life of a run that prices finer than ZTCOST.
class FinePricingRun {
 public:
  explicit FinePricingRun(bool on) : saved_(primal_fine_pricing) { primal_fine_pricing = saved_ || on; }
  ~FinePricingRun() { primal_fine_pricing = saved_; }
  FinePricingRun(const FinePricingRun&) = delete;
  FinePricingRun& operator=(const FinePricingRun&) = delete;

 private:
  bool saved_;
};

// The primal from a refused point's basis, its feasibility and pricing
// tolerances tightened to the offenders, so that what the check found is
// what the run sees. A miss of a row or bound prices finer too: the
// infeasibility the tightened tolerance uncovers lies on a row the scaling
// took down many magnitudes, and its phase 1 prices the columns that would
// remove it below ZTCOST (scaled LP 290126 stopped 8e-7 short after one
// iteration, and every judge after it reached the refused point again;
// 71095, optimal, and 240873, infeasible by 0.17 of a row's limit, ended
// unfinished so).
bool primal_from_point(OptimiseMode mode, const OptimumCheck& c) {
  ++optimum_check_stats.primal_passes;
  const ScopedDoubleControl feasibility(
      dc::ZTOLZE, tightened(dc::ZTOLZE, c.stored_primal_tolerance, c.primal_offends(), kTightenFeasibilityFloor));
  double pricing_tolerance = tightened(dc::ZTCOST, c.stored_dual_tolerance, c.dual_offends());
  if (c.primal_offends()) pricing_tolerance = std::min(pricing_tolerance, dcv(dc::ZTCOST) * kFinePricingShare);
  const ScopedDoubleControl pricing(dc::ZTCOST, pricing_tolerance);
  const FinePricingRun fine(c.primal_offends());
  // A vertex refused for its duality gap measured each move up to the first
  // basic variable an entry beyond ZTETA brings to a bound: the run pivots
  // on such entries too, or it takes the move for a ray that the ray check
  // refuses and comes back to the vertex (scaled LP 60226 {8,10} without
  // presolve stood at -1.51 where its minimum is -526784.62).
  const ScopedDoubleControl pivots(
      dc::ZTOLPV, c.refused_by == OptimumMeasure::kGap ? std::min(dcv(dc::ZTOLPV), dcv(dc::ZTETA)) : dcv(dc::ZTOLPV));
  // Once a factor of the call has failed its residual test, the ratio test
  // refuses a pivot small beside its column's largest entry and sets the
  // column aside: a wrong-signed reduced cost on such a column is never
  // acted on, and the run ends where it started (scaled LP 547929 {8,10},
  // unbounded, was left unfinished so by the dual-first settings, a pivot
  // of 7e-8 beside an entry of 3e4). The run takes the ratio test of a
  // trusted factor, which leaves such a pivot out and looks past it. A
  // factor of its own that fails the test switches the stricter rules on
  // again, and where they were on they stay on after it.
  struct StricterRulesKept {
    int32_t before = factor_accurate;
    ~StricterRulesKept() { factor_accurate = std::min(factor_accurate, before); }
  } kept;
  if (c.dual_offends()) factor_accurate = 1;
  return primal_from_its_basis(mode);
}

// The primal from the point's basis with ZTOLZE widened to the sum of the
// infeasibilities its basic values have left (stored, scaled terms): a
// point the caller's tolerance takes for feasible then is feasible to the
// run too, and its phase 2 goes on from it.
bool primal_with_widened_feasibility(OptimiseMode mode) {
  const ScopedDoubleControl feasibility(
      dc::ZTOLZE, std::max(dcv(dc::ZTOLZE), std::min(kWidenedFeasibilityShare * suminf, kWidestFeasibility)));
  return primal_from_its_basis(mode);
}

// The primal from the point's basis on rows moved to hold it: each basic
// position beyond a bound by more than ZTOLZE (stored terms) is placed on
// that bound, and the right-hand side takes up the move for the run. The
// point holds the rows as given to the caller's tolerance, so the moves
// are within it; an optimum of the moved rows whose moved positions stay
// basic misses the rows as given by the point's own amounts once they are
// put back, and its reduced costs do not depend on the right-hand side.
bool primal_with_rows_moved(OptimiseMode mode) {
  restore_working_rhs();
  reinvert_and_recompute();
  if ((problem_flags & PF_FACTOR_VALID) == 0 || !real_array(ARR_RHS) || !real_array(ARR_WORK_RHS))
    return primal_from_its_basis(mode);
  // The rows as given come back however the run ends, an unwinding
  // included, with the values on them.
  struct RowsPutBack {
    std::vector<double> given;
    bool done = false;
    void now() {
      if (done) return;
      done = true;
      if (OneBased<double> rhs = real_array(ARR_RHS)) std::copy(given.begin(), given.end(), rhs.data());
      restore_working_rhs();
    }
    ~RowsPutBack() { now(); }
  } put_back{{real_array(ARR_RHS).data(), real_array(ARR_RHS).data() + nrow}};
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  OneBased<double> lower = real_array(ARR_LOWER);
  OneBased<double> upper = real_array(ARR_UPPER);
  const double t = dcv(dc::ZTOLZE);
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t j = header[i];
    if ((status[j] & PS_FREE) != 0) continue;
    if ((status[j] & PS_FINITE_LOWER) != 0 && x[j] < lower[j] - t)
      absorb_shift(j, lower[j] - x[j]);
    else if ((status[j] & PS_FINITE_UPPER) != 0 && x[j] > upper[j] + t)
      absorb_shift(j, upper[j] - x[j]);
  }
  // The run takes the moved rows for the rows as given: its own shifts and
  // their removal start from them.
  OneBased<double> rhs = real_array(ARR_RHS);
  OneBased<double> work_rhs = real_array(ARR_WORK_RHS);
  for (int32_t i = 1; i <= nrow; ++i) rhs[i] = work_rhs[i];
  const bool ok = primal_from_its_basis(mode);
  put_back.now();
  if (!ok) return false;
  reinvert_and_recompute();
  return status_code == STATUS_OK;
}

// The primal from the vertex the 113-bit phase 1 found within the
// tolerance, on rows moved to hold its basic values, as from a judge's
// point within it. A vertex the doubles cannot take (a singular factor)
// leaves the run from a slack basis, whose outcome is judged as any.
bool primal_from_vertex(OptimiseMode mode, const OutcomeJudge::VertexStart& vertex) {
  start_from_slack_basis();
  if (set_basis(vertex.basic, vertex.at_upper)) normalise_status_flags();
  lp_algorithm = kAlgorithmPrimal;
  bigm_at_start = dcv(dc::BIGM);
  return primal_with_rows_moved(mode);
}

// The dual from a slack basis taking pivots down to kFinePivotShare of
// ZTOLPV, its other tolerances the caller's.
bool dual_with_fine_pivots(OptimiseMode mode) {
  const ScopedDoubleControl pivots(dc::ZTOLPV, dcv(dc::ZTOLPV) * kFinePivotShare);
  return judge_infeasibility(mode, true);
}

// The primal from the point's basis pricing to kFinePricingShare of ZTCOST,
// its other tolerances the caller's.
bool primal_with_fine_pricing(OptimiseMode mode) {
  const ScopedDoubleControl pricing(dc::ZTCOST, dcv(dc::ZTCOST) * kFinePricingShare);
  const FinePricingRun fine(true);
  return primal_from_its_basis(mode);
}

void report_refused_optimum(int32_t message, const OptimumCheck& c) {
  char value_text[32];
  char tolerance_text[32];
  std::snprintf(value_text, sizeof value_text, "%.3e", c.refusing_value());
  std::snprintf(tolerance_text, sizeof tolerance_text, "%.1e", optimum_measure_tolerance(c.refused_by));
  begin_message(message);
  insert_message_string(optimum_measure_text(c.refused_by));
  insert_message_string(value_text);
  insert_message_string(tolerance_text);
  insert_message_name8(c.position > 0 ? position_name(c.position) : kNoName8);
  emit_message();
}

// The line that says why an outcome does not stand and what follows it.
void report_judgement(const Judgement& j) {
  const bool again = j.ruling == Ruling::kUnfinished;
  switch (j.doubt) {
    case Doubt::kOptimumRefused:
      if (j.by == Rejudge::kPrimalFromPoint) {
        report_refused_optimum(MSG_OPTIMUM_REFUSED, j.check);
        return;
      }
      if (again) {
        report_refused_optimum(MSG_OPTIMUM_REFUSED_AGAIN, j.check);
        return;
      }
      break;
    case Doubt::kBeyondInfinity:
      report_optimum_beyond_infinity(again);
      return;
    case Doubt::kNoRay:
      // The barrier's verdict has no direction to judge.
      if (!again && lp_algorithm == kAlgorithmBarrier) {
        ++lp_driver_stats.barrier_unbounded_rechecks;
        begin_message(MSG_BARRIER_UNBOUNDED_RECHECK);
        emit_message();
        return;
      }
      report_ray_refused(again, j.ray);
      return;
    case Doubt::kNoCertificate:
      // The judges from a slack basis have their line; the runs from a
      // point and after the judges' agreement the line that names them.
      if (again || (j.by != Rejudge::kDualFromSlack && j.by != Rejudge::kPhaseOneFromSlack)) break;
      // The barrier's verdict has no phase 1 behind it.
      if (lp_algorithm == kAlgorithmBarrier) {
        begin_message(MSG_BARRIER_INFEASIBLE_RECHECK);
      } else {
        begin_message(MSG_INFEASIBILITY_RECHECK);
        insert_message_real(dcv(dc::SUMINF));
      }
      emit_message();
      return;
    default:
      break;
  }
  begin_message(again ? MSG_VERDICT_UNSETTLED : MSG_VERDICT_JUDGED_AGAIN);
  insert_message_string(doubt_text(j.doubt));
  if (!again) insert_message_string(rejudge_text(j.by));
  emit_message();
}

// A judge from a slack basis starts phase 1 as the call's first run did,
// with the BIGM penalties and weight the call started with, not as the
// runs before it left them (given up for pure phase 1, or raised): the dual
// taking finer pivots fell back to a primal that, after pure phase 1 had
// been taken up, stopped 0.96 short where the same run with the penalties
// went on to the ray (scaled LP 13381 by p, unbounded, was infeasible),
// and the order the judges ran in decided the verdict. Not at a search's
// nodes, whose judge prunes on the judges' agreement.
void restore_call_bigm(const JudgeContext& c) {
  if (c.bigm < 0.0 || !c.check_optima) return;
  dcv(dc::BIGM) = c.bigm;
  bigm_mode = c.bigm_mode;
}

// Runs the judge the ruling names; run: the barrier's, for its crossover.
// False when the status word ends the call.
bool run_judge(OptimiseMode mode, const Judgement& j, OutcomeJudge& judge, const BarrierRun* run) {
  switch (j.by) {
    case Rejudge::kPrimalFromSlack:
    case Rejudge::kPrimalEveryEntry:
    case Rejudge::kDualFromSlack:
    case Rejudge::kPhaseOneFromSlack:
    case Rejudge::kDualFinePivots:
    case Rejudge::kPrimalFromCrash:
      restore_call_bigm(judge.context());
      break;
    default:
      break;
  }
  switch (j.by) {
    case Rejudge::kPrimalFromPoint:
      return primal_from_point(mode, j.check);
    case Rejudge::kCrossover:
      if (run != nullptr && run->start.kept) {
        cross_over_barrier_point(mode, *run);
        return status_code == STATUS_OK;
      }
      return primal_from_slack_basis(mode);
    case Rejudge::kPrimalFromSlack:
      return primal_from_slack_basis(mode);
    case Rejudge::kPrimalFromCrash:
      return primal_from_crash_basis(mode);
    case Rejudge::kPrimalEveryEntry: {
      const ScopedDoubleControl drop(dc::ZTETA, std::min(dcv(dc::ZTETA), kRejudgeDropTolerance));
      return primal_from_slack_basis(mode);
    }
    case Rejudge::kDualFromSlack:
      return judge_infeasibility(mode, true);
    case Rejudge::kPhaseOneFromSlack:
      return judge_infeasibility(mode, false);
    case Rejudge::kKeptPoint:
      ++outcome_judge_stats.kept_points_restored;
      judge.kept().put_back();
      return true;
    case Rejudge::kPrimalWidened:
      return primal_with_widened_feasibility(mode);
    case Rejudge::kPrimalFinePricing:
      return primal_with_fine_pricing(mode);
    case Rejudge::kOtherPointFinePricing:
      if (!judge.put_back_other_judge_point()) return true;
      reinvert_and_recompute();
      return primal_with_fine_pricing(mode);
    case Rejudge::kPrimalRowsMoved:
      return primal_with_rows_moved(mode);
    case Rejudge::kDualFinePivots:
      return dual_with_fine_pivots(mode);
    case Rejudge::kAgreedPoint:
    case Rejudge::kProvedPoint:
      (j.by == Rejudge::kAgreedPoint ? judge.agreed() : judge.proved()).put_back();
      reinvert_and_recompute();
      return true;
    case Rejudge::kJudgePointNoneHolds:
      judge.first_judge_point().put_back();
      reinvert_and_recompute();
      return true;
    case Rejudge::kVertexWithinTolerance:
      return primal_from_vertex(mode, judge.vertex_within_tolerance());
    case Rejudge::kNone:
      break;
  }
  return true;
}

// Which outcomes a settling of the call rules on.
enum class SettleScope {
  // The problem the method ran on, before a presolved one is given up:
  // infeasible verdicts, on the rows and bounds that run saw, and the
  // barrier's unbounded one, which only the primal classifies.
  kMethodsOwn,
  // The problem as loaded at the call's end: every outcome.
  kEveryOutcome,
};

bool in_scope(SettleScope scope, RunOutcome outcome) {
  if (scope == SettleScope::kEveryOutcome) return true;
  return outcome == RunOutcome::kInfeasible ||
         (outcome == RunOutcome::kUnbounded && lp_algorithm == kAlgorithmBarrier && entering_column <= 0);
}

// Rules on the outcome of the last run and has it judged again until it
// stands or the call is unfinished (solve/outcome_judge.h). An optimum is
// checked on a fresh factor of its basis. False when the status word ends
// the call.
bool settle_outcome(OptimiseMode mode, OutcomeJudge& judge, const BarrierRun* run, SettleScope scope) {
  for (;;) {
    const RunOutcome outcome = current_run_outcome();
    if (!in_scope(scope, outcome) && !judge.probing()) return true;
    if (outcome == RunOutcome::kOptimal && judge.context().check_optima && !optimum_beyond_infinity() &&
        (problem_flags & (PF_PRESOLVED_LP | PF_NO_BASIS)) == 0)
      reinvert_and_recompute();
    const Judgement j = judge.judge(outcome);
    if (j.ruling == Ruling::kStands) return true;
    // An unfinished ruling given already on this form is not said again.
    if (judge_may_report(mode) && j.doubt != Doubt::kNone) report_judgement(j);
    if (j.ruling == Ruling::kUnfinished) {
      if (outcome == RunOutcome::kOptimal) ++optimum_check_stats.unfinished;
      status_letter = kLetterUnfinished;
      return true;
    }
    judge.ran(j.by);
    if (!run_judge(mode, j, judge, run)) return false;
  }
}

// Presolve's infeasible verdict, sent to the simplex on the problem as loaded
// (MSG_PRESOLVE_INFEASIBLE_TO_CONFIRM), is overturned by a feasible point
// only: an outcome that stands. A run that the judges left unfinished found
// none; presolve's verdict stands where that run's last point breaks a row
// or bound beyond the caller's tolerance, as a verdict every judge reaches
// does (an optimum the check refused there is no feasible point). A run
// stopped by the caller or by its iteration limit decides nothing.
void keep_unrefuted_presolve_infeasibility() {
  if (status_letter != kLetterUnfinished || itcnt >= icv(ic::ITRLIM)) return;
  if ((problem_flags & PF_NO_BASIS) != 0) return;
  reinvert_and_recompute();
  const OptimumCheck c = check_optimum();
  const double tolerance = dcv(dc::ZTOLZE);
  if (c.row > tolerance || c.bound > tolerance) status_letter = kLetterInfeasible;
}

// The verdict on the barrier's point, decided on the problem as the caller
// gave it: the point of a problem presolved for this LP is judged as
// postsolve maps it back, the presolved problem kept for what follows (the
// crossover's start and the simplex's judges work on it). Only an optimal
// status and a run stopped without a verdict read the point. kept: the
// original solution of a verified optimum, which the final postsolve
// installs; empty for every other verdict, whose point the runs that follow
// move.
BarrierVerdict judge_barrier_point(const BarrierRun& run, const OutcomeJudge& judge, KeptOriginalSolution& kept) {
  BarrierPoint point;
  point.status = run.status;
  point.quadratic = run.quadratic;
  point.judge = &judge;
  point.crossover_start = run.start.kept;
  point.objective_constant = run.objective_constant;
  point.search = (problem_flags & PF_SEARCH_RUNNING) != 0;
  BarrierVerdict verdict;
  const auto decide = [&] { verdict = decide_barrier_verdict(point); };
  const bool reads_point = barrier_status_admits_crossover(run.status);
  if (reads_point && (problem_flags & PF_PRESOLVED_LP) != 0) {
    // The point has no basis (PF_NO_BASIS): postsolve maps its values as
    // they stand. The constant is the problem's as loaded (postsolve in keep
    // mode leaves the presolved problem's in the control).
    read_original_solution(
        [&] {
          point.objective_constant = original_problem.objective_constant;
          decide();
        },
        lp_driver.no_basis, &kept);
    if (verdict.kind != BarrierVerdictKind::kOptimal) kept = KeptOriginalSolution{};
  } else {
    decide();
  }
  return verdict;
}

// What the verdict makes of the call: its outcome, or the crossover and the
// primal simplex from the point, or the primal from a slack basis (the
// judge's repairs of a point without a basis). False when the status word
// ends the call.
bool act_on_barrier_verdict(OptimiseMode mode, const BarrierRun& run, const BarrierVerdict& verdict,
                            OutcomeJudge& judge) {
  // The objective of the point returned, whatever the barrier's own
  // bookkeeping made of it.
  if (verdict.barrier_status == BARRIER_OPTIMAL) objval = verdict.measures.objective;
  if (verdict.kind == BarrierVerdictKind::kCrossOver) {
    judge.ran(Rejudge::kCrossover);
    cross_over_barrier_point(mode, run);
    return status_code == STATUS_OK;
  }
  if (verdict.kind == BarrierVerdictKind::kPrimalFromSlack) {
    judge.ran(Rejudge::kPrimalFromSlack);
    return primal_from_slack_basis(mode);
  }
  // The iteration limit MAXITER is the caller's stop, as ITRLIM is the
  // simplex's: no judge goes on from the point it left. (In a search the
  // node's LP has no stop to stand on: its letter says infeasible, for the
  // judges to rule on.)
  if (verdict.kind == BarrierVerdictKind::kUnfinished && verdict.barrier_status == BARRIER_NOT_CONVERGED &&
      verdict.outcome.letter == kLetterUnfinished)
    judge.caller_limit_reached();
  const BarrierOutcome& o = verdict.outcome;
  if (o.letter != 0) status_letter = o.letter;
  if (o.lp_status != LP_NOT_SOLVED) lp_status = o.lp_status;
  if (o.status_word) status_code = STATUS_REPORTED;
  return status_code == STATUS_OK;
}

// The barrier, and what its outcome means for the rest of the call. False
// when the call ends here: a status word (letter Z, MSG_OUTCOME_UNFINISHED).
// run: the barrier's, kept for the judge's crossover; kept: as
// judge_barrier_point leaves it; judge: the call's.
bool run_barrier_path(OptimiseMode mode, BarrierRun& run, KeptOriginalSolution& kept, OutcomeJudge& judge) {
  run = barrier_front(mode);
  bool go_on = status_code == STATUS_OK;
  JudgeContext context = judge.context();
  context.crossover_start = run.start.kept;
  judge.set_context(context);
  if (go_on && run.end == BarrierEnd::kPoint) {
    const BarrierVerdict verdict = judge_barrier_point(run, judge, kept);
    report_barrier_verdict(verdict);
    go_on = act_on_barrier_verdict(mode, run, verdict, judge);
  }
  if (!go_on) {
    status_letter = kLetterUnfinished;
    begin_message(MSG_OUTCOME_UNFINISHED);
    emit_message();
    return false;
  }
  // The search's cut-off margin is at least PERCUT percent of the objective
  // the barrier reached (in the caller's units).
  const double scale = dcv(kObjectiveScaleSlot);
  const double caller_objective = std::fabs(objval) / (scale != 0.0 ? scale : 1.0);
  dcv(dc::ADDCUT) =
      sense_factor * std::min(sense_factor * dcv(dc::ADDCUT), -(dcv(dc::PERCUT) * 0.01 * caller_objective));
  bigm_at_start = dcv(dc::BIGM);
  return true;
}

void run_lp(OptimiseMode mode, SavedControls& saved) {
  status_code = STATUS_OK;
  saved.take();
  if (!require_problem()) return;
  // Presolve reads the column copy only, and it and the bound pass build the
  // row copy afresh: one made now would be overwritten unread, on a large
  // problem a pass over every element scattered across the rows.
  const bool row_copy_built_later =
      mode < OPT_REOPTIMISE && (problem_flags & PF_COLUMN_COPY) != 0 && presolve_or_bound_pass_due();
  if ((problem_flags & PF_ROW_COPY) == 0 && !row_copy_built_later) build_row_copy();
  if ((problem_flags & PF_COLUMN_COPY) == 0) build_column_copy();
  problem_flags &= ~PF_NO_BASIS;
  lp_driver.no_basis = 0;
  log_line_counter = 0;
  if (mode < OPT_REOPTIMISE) {
    itcnt = 0;
    // A solve starts phase 1 with the costs and the BIGM penalties, as a
    // loaded problem does: a run that gave them up (pure phase 1) must not
    // steer the next call's runs, which would then follow another path and
    // reach another verdict than a fresh load. Without a positive BIGM
    // there are no penalties to weigh the costs against.
    if (dcv(dc::BIGM) > 0.0) bigm_mode = 1;
  }
  lp_status = LP_UNFINISHED;

  choose_algorithm(mode);
  const bool crossed = columns_cross(mode);

  bool presolve_infeasible = false;
  if (mode < OPT_REOPTIMISE && !prepare_lp(mode, crossed, presolve_infeasible)) return;
  // Presolve's infeasible verdict is the simplex's to confirm, as its
  // message says: a barrier point near a problem without one is no answer.
  if (presolve_infeasible && lp_algorithm == kAlgorithmBarrier)
    lp_algorithm = nqelem > 0 ? kAlgorithmPrimal : kAlgorithmDual;

  // The barrier tests convexity on its own copy before it solves; the
  // primal's quadratic engine makes the same test here, or it would call a
  // stationary point of an objective that is not convex optimal.
  if (mode < OPT_REOPTIMISE && nqelem > 0 && lp_algorithm != kAlgorithmBarrier && !crossed &&
      !refuse_objective_not_convex()) {
    status_letter = kLetterUnfinished;
    begin_message(MSG_OUTCOME_UNFINISHED);
    emit_message();
    return;
  }

  lp_driver_stats.last_algorithm = lp_algorithm;
  bigm_at_start = dcv(dc::BIGM);
  const bool dual_ran = lp_algorithm == kAlgorithmDual;
  KeptOriginalSolution kept_original;
  // An optimum is checked on the problem as loaded; a search's presolved
  // problem is its own, and a node's optimum is the search's to check.
  OutcomeJudge judge(JudgeContext{.quadratic = nqelem > 0,
                                  .dual_ran = dual_ran,
                                  .check_optima = mode < OPT_REOPTIMISE,
                                  .bigm = dcv(dc::BIGM),
                                  .bigm_mode = bigm_mode});
  BarrierRun barrier_run;
  const BarrierRun* ran_barrier = nullptr;
  if (crossed) {
    ++lp_driver_stats.crossed_bounds;
    status_letter = kLetterInfeasible;
    // No row of a run to name (KLGETUNB), nor a column.
    leaving_row = 0;
    entering_column = 0;
  } else if (lp_algorithm == kAlgorithmBarrier) {
    ran_barrier = &barrier_run;
    if (!run_barrier_path(mode, barrier_run, kept_original, judge)) return;
  } else if (dual_ran) {
    if (!run_dual(mode)) return;
  } else {
    primal_simplex(mode, SimplexCall::kRun);
    if (status_code != STATUS_OK) return;
  }
  // The barrier's own infeasible verdict (its crossover left no basis, or
  // none was asked for) is judged as a simplex's is: its divergence test
  // reads the same on a feasible problem whose solves have lost their
  // accuracy, and on an unbounded one. Crossed bounds are their own proof.
  if (!crossed && !settle_outcome(mode, judge, ran_barrier, SettleScope::kMethodsOwn)) return;

  const bool presolved_run = (problem_flags & PF_PRESOLVED_LP) != 0;
  if (presolved_run) {
    // A stopped run keeps its presolved form so that the next call can go on
    // from where it stopped.
    if (status_letter != kLetterStopped && itcnt < icv(ic::ITRLIM)) {
      if (!postsolve_and_clean_up(mode, kept_original)) return;
      judge.new_form();
      // The crossover's start holds the presolved problem's positions, which
      // the problem as loaded does not share: copied over it, its status
      // words (scale exponents and bound bits) would stand for the loaded
      // problem's, and every read and solve after would see another problem.
      barrier_run.start = CrossoverStart{};
      JudgeContext context = judge.context();
      context.crossover_start = false;
      judge.set_context(context);
    }
  }
  if (!crossed && !settle_outcome(mode, judge, ran_barrier, SettleScope::kEveryOutcome)) return;
  if (presolve_infeasible && !judge.point_beyond_reach()) keep_unrefuted_presolve_infeasibility();
  // After postsolve the clean-up run has left its own solution; only an
  // optimum is refactorised, which settle_outcome did before its check.
  const bool recompute = !presolved_run || status_letter == kLetterOptimal;
  const bool checked = status_letter == kLetterOptimal && !crossed && judge.context().check_optima;
  if ((problem_flags & (PF_PRESOLVED_LP | PF_NO_BASIS)) == 0 && mode < OPT_REOPTIMISE && recompute && !checked)
    reinvert_and_recompute();
  map_status_letter(mode);
  problem_flags |= PF_SOLUTION_CURRENT;

  if (mode < OPT_REOPTIMISE && (icv(ic::IFMEM) & kIfmemNoSolutionFile) == 0)
    write_final_solution_file((presolved_run && status_letter == kLetterCutOff) ||
                              (status_letter == kLetterOptimal && judge.refined_point()));
  if (mode == OPT_REOPTIMISE) return;
  report_outcome();
}

}  // namespace

void optimise_lp(OptimiseMode mode) {
  // Called alone (not from a body that started the run), the solve is a run.
  const ResultRun run(global_search_started != 0);
  SavedControls saved;
  optimise_mode = mode;
  // Every solve starts trusting the factor; a failed residual test of an
  // invert during the run switches the stricter pivot rules on.
  factor_accurate = 1;
  run_lp(mode, saved);
  saved.restore(mode);
}

bool settle_node_optimum(OptimiseMode mode) {
  OutcomeJudge judge(JudgeContext{.quadratic = nqelem > 0});
  return settle_outcome(mode, judge, nullptr, SettleScope::kEveryOutcome);
}

void get_unbounded_index(int32_t* index) {
  begin_body();
  if (!require_problem()) return;
  int32_t result = -1;
  const bool presolved = (problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
  OneBased<int32_t> map = int_array(ARR_POSITION_MAP);
  if (lp_algorithm == kAlgorithmDual) {
    if (lp_status == LP_INFEASIBLE && leaving_row > 0) {
      int32_t row = leaving_row;
      OneBased<int32_t> rows = int_array(ARR_FACTOR_ROWS);
      if (factor.factor_permuted != 0 && rows) row = rows[row];
      if (presolved && map) row = map[row];
      if (row > 0) result = row_to_caller(row);
    }
  } else if (lp_status == LP_UNBOUNDED && entering_column > 0) {
    int32_t p = entering_column;
    int32_t first_col = store.first_col;
    if (presolved && map) {
      p = map[p];
      first_col = original_problem.first_col;
    }
    // A slack that enters unbounded names no column.
    if (p >= first_col) result = p - first_col + 1 - icv(ic::IFDBG);
  }
  if (index != nullptr) *index = result;
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, lp_driver_stats, [] { lp_driver_stats = LpDriverStats{}; }),
    }};

}  // namespace

}  // namespace kl
