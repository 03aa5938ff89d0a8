/*
 * Repeats LP solves whose matrix coefficients are recomputed from the solution before, until the
 * result settles or a pass limit is reached. recurse_problem first solves again from the present
 * basis and applies the NE and NL rows; each pass then calls update_recurse_coefficients ahead of
 * optimise_lp, so new coefficients come from the last optimum. The entries carry state between
 * passes: current holds the last value for damping, and b of a CV entry holds its column's value
 * from before the solve. IFMEM and two bits of problem_flags are changed for the passes and put
 * back on each way out.
 */
#include "solve/successive_lp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "problem/factor_arrays.h"
#include "problem/scaling.h"
#include "files/solution_file.h"
#include "klsol/message_ids.h"
#include "presolve/postsolve.h"
#include "problem/array_ids.h"
#include "problem/matrix_storage.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "factor/iteration_log.h"
#include "solve/lp_driver.h"
#include "simplex/primal_driver.h"
#include "factor/simplex_state.h"

namespace kl {

// ---------------------------------------------------------------------------
// New coefficients from the current solution.

namespace {

constexpr int32_t kIfmemNoSolutionFile = 0x4;
constexpr double kDivisorResultLimit = 1e10;
constexpr double kObjectiveChangeFloor = 1e-6;

// The value of a position in the solution; a missing argument counts as 1.
// A fixed column off the between state sits at its bound, whatever the
// value array holds.
double solution_value(int32_t p) {
  if (p <= 0) return 1.0;
  const uint32_t s = static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]);
  if ((s & PS_FIXED) != 0 && (s & (PS_BASIC | PS_NONBASIC_BETWEEN)) == 0) return real_array(ARR_LOWER)[p];
  return real_array(ARR_X)[p];
}

bool upper_only(int32_t p) {
  if (p <= 0) return false;
  const uint32_t s = static_cast<uint32_t>(int_array(ARR_POS_STATUS)[p]);
  return (s & PS_FINITE_UPPER) != 0 && (s & PS_FINITE_LOWER) == 0;
}

// The exponent byte of kinds DV, MU and CL as a factor; a byte of 0 (never
// scaled) is neutral.
double entry_scale_factor(const RecurseEntry& e) {
  const int32_t byte = e.scale == 0 ? kNeutralScaleExponent : e.scale;
  return std::ldexp(1.0, byte - kNeutralScaleExponent);
}

// Nonbasic at a bound widens the step box or the coefficient, basic or
// between narrows it.
double growth_factor(int32_t a) {
  const uint32_t s = static_cast<uint32_t>(int_array(ARR_POS_STATUS)[a]);
  return (s & (PS_BASIC | PS_NONBASIC_BETWEEN)) == 0 ? dcv(dc::EXPAND) : dcv(dc::SHRINK);
}

double divided_value(const RecurseEntry& e) {
  const double tiny = dcv(dc::ZTOLZE);
  const double xa = solution_value(e.a);
  const double xb = solution_value(e.b);
  if (std::fabs(xb) >= tiny) return e.base * xa / xb;
  // The sign comes from the bounds, not from the tiny xb: negative if b has only an upper bound.
  // When xa is tiny as well, the bounds of a decide instead.
  double divisor = upper_only(e.b) ? -tiny : tiny;
  if (std::fabs(xa) < tiny) divisor = upper_only(e.a) ? -tiny : tiny;
  return std::clamp(e.base * xa / divisor, -kDivisorResultLimit, kDivisorResultLimit);
}
// restore puts IFMEM back whole but replaces only the two run bits of problem_flags, so other
// flags that the solves changed, such as PF_NO_BASIS, keep their new state.
struct RunWords {
  int32_t ifmem = 0;
  uint32_t flag_bits = 0;  // the bits of PF_SEARCH_RUNNING and PF_CLOCK_STARTED held before
  void restore() const {
    icv(ic::IFMEM) = ifmem;
    constexpr uint32_t kRunBits = PF_SEARCH_RUNNING | PF_CLOCK_STARTED;
    problem_flags = (problem_flags & ~kRunBits) | flag_bits;
  }
};

bool has_cv_entries() {
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k)
    if (entries[k].kind == RK_CV) return true;
  return false;
}

}  // namespace
void fix_recurse_rows() {
  RecurseEntry* entries = recurse_entries();
  for (int32_t k = 0; entries != nullptr && k < recurse_entry_count; ++k) {
    const RecurseEntry& e = entries[k];
    if ((e.kind != RK_NE && e.kind != RK_NL) || e.row <= 0 || e.row > nrow) continue;
    int32_t& type = int_array(ARR_ROW_TYPE)[e.row];
    int32_t& status = int_array(ARR_POS_STATUS)[e.row];
    type &= ~static_cast<int32_t>(ROW_E | ROW_L | ROW_N);
    if (e.kind == RK_NE) {
      type |= ROW_E;
      status &= ~static_cast<int32_t>(PS_FREE | PS_AT_UPPER | PS_FIXED | PS_FINITE_LOWER | PS_FINITE_UPPER);
      status |= static_cast<int32_t>(PS_FIXED | PS_FINITE_LOWER | PS_FINITE_UPPER);
      real_array(ARR_LOWER)[e.row] = 0.0;
      real_array(ARR_UPPER)[e.row] = 0.0;
    } else {
      type |= ROW_L;
      // PS_FINITE_UPPER is not cleared here, unlike in the NE branch, and the upper bound is left
      // alone, so a limit the row already had on that side stays.
      status &= ~static_cast<int32_t>(PS_FREE | PS_AT_UPPER | PS_FIXED | PS_FINITE_LOWER);
      status |= static_cast<int32_t>(PS_FINITE_LOWER);
      real_array(ARR_LOWER)[e.row] = 0.0;
    }
  }
}

bool update_recurse_coefficients(bool first_pass) {
  RecurseEntry* entries = recurse_entries();
  if (entries == nullptr) return true;
  const double w = dcv(dc::ZTSTEP);
  // Entries that leave the switch by continue stay false here, so write_entries can tell which
  // ones got a new coefficient in this pass.
  std::vector<bool> computed(static_cast<size_t>(recurse_entry_count), false);
  for (int32_t k = 0; k < recurse_entry_count; ++k) {
    RecurseEntry& e = entries[k];
    double v = 0.0;
    switch (e.kind) {
      case RK_DV:
        v = divided_value(e) * entry_scale_factor(e);
        break;
      case RK_MU:
        v = e.base * solution_value(e.a) * solution_value(e.b) * entry_scale_factor(e);
        break;
      case RK_CL:
        v = e.base * solution_value(e.a) * entry_scale_factor(e);
        break;
      case RK_BX: {
        if (e.a <= 0) continue;
        const int32_t at = e.column > 0 ? find_in_column(e.column, e.row) : 0;
        e.element = at;
        const double element = at > 0 ? real_array(ARR_ELEM_VALUE)[at] : 0.0;
        // The factor is blended with 1 by the step: growth 0.5 and w 0.5 give 1 - 0.5 * 0.5 =
        // 0.75, so an element of 8 becomes 6.
        v = (1.0 - (1.0 - growth_factor(e.a)) * w) * element;
        break;
      }
      case RK_CV:
        // The column's value is kept as float bits in the integer field b, so it must be read back
        // with the same cast, not as a number.
        e.b = std::bit_cast<int32_t>(e.column > 0 ? static_cast<float>(solution_value(e.column)) : 0.0f);
        continue;
      case RK_SB: {
        if (e.column <= 0 || e.a <= 0) continue;
        // Works from the upper bound as it now stands, so the changes compound over passes: at w 1
        // and growth 0.5, a box of 10 becomes 5, then 2.5.
        const double s = (1.0 - (1.0 - growth_factor(e.a)) * w) * real_array(ARR_UPPER)[e.column];
        set_step_box(e.column, s);
        e.current = s;
        continue;
      }
      default:
        continue;
    }
    v = dropped_if_tiny(v);
    // With w 0.25, a new value of 8 and a previous one of 4 give 5. The first pass has no previous
    // value to use, so write_entries is told to damp against the matrix.
    if (!first_pass) v = dropped_if_tiny(w * v + (1.0 - w) * e.current);
    e.current = v;
    computed[static_cast<size_t>(k)] = true;
  }
  return write_entries(computed, first_pass ? Damping::kFirstPass : Damping::kNone);
}

// ---------------------------------------------------------------------------
// The pass driver.

void recurse_problem() {
  begin_body();
  if (!require_problem()) return;
  if (status_letter != kLetterOptimal) {
    report_plain_error(MSG_LAST_LP_NOT_FINISHED);
    return;
  }
  const OptimiseMode sense_mode = sense_factor < 0.0 ? OPT_MAXIMISE : OPT_MINIMISE;
  if ((problem_flags & PF_NO_BASIS) != 0) {
    begin_message(MSG_RECURSE_BARRIER_RESOLVE);
    emit_message();
  }
  // The passes start from an optimum of the current matrix, solved again
  // from the present basis.
  // No cutoff applies: the optimum must read as optimal, not as "not
  // better than the cutoff" of a search.
  const int32_t kept_algorithm = lp_algorithm;
  const double kept_cutoff = lp_driver.search_cutoff;
  // An infinite cutoff on the worse side of the sense excludes no optimum. It and lp_algorithm are
  // put back before the status test, so a failed solve restores them too.
  lp_driver.search_cutoff = sense_factor < 0.0 ? -kInfinity : kInfinity;
  lp_algorithm = (problem_flags & PF_NO_BASIS) != 0 ? kAlgorithmBarrier + kAlgorithmForcedOffset
                                                    : kAlgorithmPrimal + kAlgorithmForcedOffset;
  optimise_lp(OPT_REOPTIMISE);
  lp_algorithm = kept_algorithm;
  lp_driver.search_cutoff = kept_cutoff;
  if (status_code != STATUS_OK) return;

  // Undoes the objective's power-of-two scale for the pass message: an exponent two above neutral
  // gives 0.25, so an objval of 40 is shown as 10.
  const double unscale = std::ldexp(1.0, kNeutralScaleExponent - objective_scale_exponent);
  if ((problem_flags & PF_SEARCH_RUNNING) == 0) start_clock();
  moved_entry_count() = 0;
  refresh_factor();
  if (status_code != STATUS_OK) return;
  fix_recurse_rows();

  RunWords saved;
  saved.ifmem = icv(ic::IFMEM);
  saved.flag_bits = problem_flags & (PF_SEARCH_RUNNING | PF_CLOCK_STARTED);
  // From here to the end of the loop, any new early return must call saved.restore() first, or the
  // caller keeps the altered IFMEM and flags.
  icv(ic::IFMEM) |= kIfmemNoSolutionFile;
  problem_flags = (problem_flags & ~PF_SEARCH_RUNNING) | PF_CLOCK_STARTED;

  const bool cv_entries = has_cv_entries();
  const int32_t limit = icv(ic::NRCRLP);
  bool converged = false;
  for (int32_t pass = 1; pass <= limit; ++pass) {
    const double before = objval;
    if (!update_recurse_coefficients(pass == 1)) {
      saved.restore();
      return;
    }
    // The factor was made for the old coefficients, so it is dropped before the solve and
    // refreshed after it.
    free_factor_arrays();
    optimise_lp(sense_mode);
    if (status_code != STATUS_OK || lp_status == LP_UNFINISHED || check_stop_request() != 0) {
      saved.restore();
      return;
    }
    refresh_factor();
    if (status_code != STATUS_OK) {
      saved.restore();
      return;
    }
    int32_t moved = 0;
    if (cv_entries) {
      converged = count_moved_entries(moved);
    } else {
      // The test is relative: at objval 1000 and ZTOLRC 1e-3, a change of up to about 1 counts as
      // settled. The floor keeps the threshold above zero when the objective is 0. Without CV
      // entries, moved is just a 0 or 1 flag.
      converged = std::fabs(before - objval) <= (std::fabs(objval) + kObjectiveChangeFloor) * dcv(dc::ZTOLRC);
      moved = converged ? 0 : 1;
    }
    begin_message(MSG_RECURSE_PASS);
    insert_message_int(pass);
    insert_message_int(moved);
    insert_message_real(objval * unscale);
    emit_message();
    if (converged) break;
  }
  // Also reached when NRCRLP is 0 or less: no pass runs and converged is still false.
  if (!converged) {
    begin_message(MSG_RECURSE_PASS_LIMIT);
    insert_message_int(limit);
    emit_message();
    mark_moved_columns();
    // The count was set to 0 before the passes, so -1 tells a run that hit the limit with no
    // column marked from one that converged.
    if (moved_entry_count() == 0) moved_entry_count() = -1;
  }
  // Must come before the tests below: during the passes the search bit is cleared and the no-file
  // bit is set, which would hide an enclosing search and suppress the solution file.
  saved.restore();
  if ((problem_flags & PF_SEARCH_RUNNING) != 0) return;

  begin_message(MSG_RECURSE_TIME);
  insert_message_int(elapsed_seconds());
  emit_message();
  const bool no_basis = (problem_flags & PF_NO_BASIS) != 0;
  const bool write_file = (icv(ic::IFMEM) & kIfmemNoSolutionFile) == 0;
  if ((problem_flags & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0) {
    // The file speaks of the original problem: the values as postsolve left them.
    read_original_solution([&]() {
      if (write_file) write_solution_file(no_basis ? SOLUTION_NO_BASIS : SOLUTION_AS_LEFT);
    });
  } else if (write_file) {
    write_solution_file(no_basis ? SOLUTION_NO_BASIS : SOLUTION_RECOMPUTED);
  }
}

}  // namespace kl
