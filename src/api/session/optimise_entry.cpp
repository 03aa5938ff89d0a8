// The bodies of KLMINIM and KLMAXIM. They sit above the global search they
// may start, which is why they are not in the LP driver: the driver solves
// one LP, these decide what follows it.
#include "api/session/optimise_entry.h"

#include <cstdint>

#include "factor/simplex_state.h"
#include "global/driver_state.h"
#include "global/node_loop.h"
#include "global/search_driver.h"
#include "presolve/array_switch.h"
#include "problem/cut_manager.h"
#include "problem/scale_exponents.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/callbacks.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/options.h"
#include "runtime/platform.h"
#include "runtime/result_files.h"
#include "factor/iteration_log.h"
#include "solve/lp_driver.h"
#include "solve/successive_lp.h"

namespace kl {

namespace {

// The option letters this body reads, each cleared as it is read.
struct OptionLetters {
  bool barrier = false;  // b
  bool dual = false;     // d
  bool primal = false;   // p
  bool global = false;   // g
  bool lp_only = false;  // l
  bool recurse = false;  // r
};

bool take_letter(char letter) {
  const bool given = option_set(letter);
  option_flags[letter - 'a'] = 0;
  return given;
}

OptionLetters take_option_letters() {
  OptionLetters o;
  o.barrier = take_letter('b');
  o.global = take_letter('g');
  o.dual = take_letter('d');
  o.primal = take_letter('p');
  o.lp_only = take_letter('l');
  o.recurse = take_letter('r');
  return o;
}

// The body shared by maximise_problem and minimise_problem.
void optimise_entry(OptimiseMode mode) {
  begin_body();
  if (!require_problem()) {
    if (icv(ic::IFPMSG) > 0) end_of_call();
    return;
  }
  set_fpu_mode(1);
  problem_flags &= ~PF_SEARCH_RUNNING;
  const int32_t ifmem_at_entry = icv(ic::IFMEM);
  icv(ic::IFMEM) |= kIfmemInCallBit;

  const OptionLetters o = take_option_letters();
  const auto finish = [&]() {
    if (icv(ic::IFPMSG) > 0) end_of_call();
    icv(ic::IFMEM) = ifmem_at_entry;
    problem_flags &= ~PF_CLOCK_STARTED;
    set_fpu_mode(0);
  };

  // The timing mode is set before any period starts: a period started in
  // the mode of an earlier call and read in this one mixes processor and
  // calendar time.
  if (o.global)
    start_search_clock(0);
  else
    set_processor_timing(icv(ic::CPUTIME) != 0);
  if (o.recurse) {
    problem_flags |= PF_CLOCK_STARTED;
    start_clock();
  }
  const bool global = !o.lp_only && (has_ube_entry() != 0 || original_problem.nglent != 0);
  const bool search_follows = o.global && global;
  lp_driver.global_problem = global ? 1 : 0;
  if (!global && (problem_flags & PF_PRESOLVED_GLOBAL) != 0 && (problem_flags & PF_SEARCH_RUNNING) == 0) {
    // The form an earlier search presolved is of no use to an LP. A search
    // stopped in it ends first: its cut rows, node store and cut lists are
    // in that form's numbering and would outlive it.
    reset_global_search(0);
    discard_presolved_problem();
  }
  if (global) {
    if (icv(ic::IFCUTP) != 0) {
      invoke_cmi_if_set();
      if (status_code != STATUS_OK) {
        finish();
        return;
      }
    }
    problem_flags |= PF_SEARCH_RUNNING;
    if ((problem_flags & PF_PRESOLVED_LP) != 0) {
      report_plain_error(MSG_LAST_LP_NOT_FINISHED);
      icv(ic::IQUIET) = 0;
      finish();
      return;
    }
    if (search_follows) icv(ic::IFMEM) |= kIfmemNoSolutionFileBit;
  }

  if (o.barrier) {
    lp_algorithm = kAlgorithmBarrier + kAlgorithmForcedOffset;
  } else if (o.dual) {
    lp_algorithm = kAlgorithmDual + kAlgorithmForcedOffset;
  } else if (o.primal) {
    lp_algorithm = kAlgorithmPrimal + kAlgorithmForcedOffset;
  }

  // The cut-off an earlier search left behind (its last solution's value)
  // belongs to that search: a fresh optimisation is not cut off by it.
  if (global_search_started == 0 && double_set_flags[dc::CUTOFF] == 0)
    dcv(dc::CUTOFF) = (mode == OPT_MAXIMISE ? -1.0 : 1.0) * kDefaultCutoff;
  // The LP and the search that follows it are one run.
  const ResultRun run(search_follows && global_search_started != 0);
  seed_random();
  optimise_lp(mode);
  if (status_code != STATUS_OK) {
    finish();
    return;
  }
  if (global && icv(ic::IFCUTP) != 0 && lp_status == LP_OPTIMAL) {
    lp_driver.search_cutoff = dcv(dc::CUTOFF) * scale_powers[objective_scale_exponent];
    run_node_callbacks(1);
    if (status_code != STATUS_OK) {
      finish();
      return;
    }
  }

  if (o.recurse) {
    recurse_problem();
    if (status_code != STATUS_OK) {
      finish();
      return;
    }
  }
  if (search_follows) {
    icv(ic::IFMEM) = ifmem_at_entry | kIfmemInCallBit;
    // A search under way goes on from its table of nodes whatever its LP
    // gave: solved again with the incumbent's cut-off, that LP (the last
    // node's) is often cut off, and the search then never went on.
    if (lp_status == LP_OPTIMAL || global_search_started != 0) {
      run_global_search();
    } else if (lp_status == LP_INFEASIBLE) {
      // Proven infeasible before the search began, by the relaxation or by
      // presolve's integer reductions: the search is over and found no
      // integer solution, whichever of the two proved it.
      mip_status = MIP_FINISHED_NO_SOLUTION;
    }
  }
  finish();
}

}  // namespace

void maximise_problem() { optimise_entry(OPT_MAXIMISE); }

void minimise_problem() { optimise_entry(OPT_MINIMISE); }

}  // namespace kl
