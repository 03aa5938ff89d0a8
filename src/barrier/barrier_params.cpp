/*
 * Holds the parts of the barrier's control record that need code: its default keys, its log output
 * and the wording of its statuses. The record carries the text to print and the switch that
 * decides whether it prints, so both log routines work from the record alone.
 */
#include "barrier/barrier_params.h"

#include <cstring>

#include "klsol/message_ids.h"
#include "runtime/messages.h"

namespace kl {

// Returns string literals, so the pointer stays valid and is not to be freed; a value outside the
// enum gets the default text, not null.
const char* barrier_status_text(int32_t status) {
  switch (status) {
    case BARRIER_LISTS_TOO_LONG: return "factor lists do not fit";
    case BARRIER_NOT_CONVEX: return "quadratic objective not convex";
    case BARRIER_SPACE_SHORT: return "work space too short";
    case BARRIER_GO_ON: return "no verdict";
    case BARRIER_NOT_CONVERGED: return "stopped without convergence";
    case BARRIER_OPTIMAL: return "optimal";
    case BARRIER_UNBOUNDED: return "unbounded";
    case BARRIER_INFEASIBLE: return "infeasible";
    case BARRIER_STOPPED_SHORT: return "stopped without convergence short of the iteration limit";
    case BARRIER_NUMERICAL_FAILURE: return "numerical failure of the factorisation";
    default: return "unknown barrier status";
  }
}

void set_barrier_defaults(barrier_params& params) {
  // Keep the fields the defaults do not own, take every key from a fresh
  // record.
  barrier_params fresh;
  // A field missing from this list falls back to its initialiser in the struct: an
  // `objective_sense` of -1 set before the call comes back as +1.
  fresh.col_count = params.col_count;
  fresh.quad_col_count = params.quad_col_count;
  fresh.row_count = params.row_count;
  fresh.var_count = params.var_count;
  fresh.matrix_nz = params.matrix_nz;
  fresh.quad_nz = params.quad_nz;
  fresh.in_place_count = params.in_place_count;
  fresh.pivot_count = params.pivot_count;
  fresh.factor_space = params.factor_space;
  fresh.free_space = params.free_space;
  fresh.index_shift = params.index_shift;
  fresh.l1_block_rows = params.l1_block_rows;
  fresh.iteration_flags = params.iteration_flags;
  fresh.print_word = params.print_word;
  std::memcpy(fresh.message_buffer, params.message_buffer, sizeof fresh.message_buffer);
  params = fresh;
}

void log_barrier_detail(barrier_params& params) {
  if (params.print_word <= 0) return;
  const char* text = params.message_buffer;
  // The bounded length lets a buffer filled to its last byte, with no terminator, print without
  // reading past it.
  const size_t length = strnlen(text, sizeof params.message_buffer);
  insert_message_chars(text, static_cast<int32_t>(length));
  emit_message();
}

void log_barrier_line(barrier_params& params) {
  // Flipping the sign reuses the > 0 test: -1 becomes 1 and prints, 1 becomes -1 and stays silent,
  // 0 stays 0. The second flip restores the caller's value.
  params.print_word = -params.print_word;
  log_barrier_detail(params);
  params.print_word = -params.print_word;
}

void report_barrier_space_failure(const barrier_params& params, int32_t status) {
  begin_message(MSG_BARRIER_SPACE_SHORT);
  insert_message_int(status);
  insert_message_int(params.factor_space);
  emit_message();
}

}  // namespace kl
