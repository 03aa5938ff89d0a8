// The global search's shared words, its clock and its objective
// comparisons (global/driver_state.h).
#include "global/driver_state.h"

#include "factor/simplex_state.h"
#include "problem/run_clock.h"
#include "runtime/controls.h"
#include "runtime/platform.h"
#include "runtime/state_registry.h"

namespace kl {

// Holds the words shared across the global search, with its clock and objective comparisons. The
// search state is registered for saving through the field walk below, while the counters in
// search_stats are not registered here.
SearchDriverState search;
SearchDriverStats search_stats;

// A scale of 0 returns the value unchanged instead of dividing by it.
double caller_objective(double internal) {
  const double scale = dcv(kObjectiveScaleSlot);
  return scale != 0.0 ? internal / scale : internal;
}

void start_search_clock(int32_t flag) {
  (void)flag;
  set_processor_timing(icv(ic::CPUTIME) != 0);
  search.clock_start = clock_hundredths();
  start_clock();
}

// Whole seconds, rounded down: 250 hundredths give 2. It counts from the last start_search_clock
// call.
int32_t search_elapsed_seconds() { return (clock_hundredths() - search.clock_start) / 100; }

// With sense factor 1, 5 beats 7; with -1, 7 beats 5. Equal values are not better.
bool better_objective(double a, double b) { return (a - b) * sense_factor < 0.0; }

void each_field(FieldWalk& f, SearchDriverState& s) {
  f(s.scaled_cutoff), f(s.scaled_addcut), f(s.scaled_target), f(s.node_cutoff_value), f(s.dive_state);
  f(s.pending_work), f(s.first_child_open), f(s.second_child_open), f(s.branched_fractional_count);
  f(s.pending_fractional_count), f(s.list_selection_count), f(s.log_line_counter), f(s.current_node_number);
  f(s.fractional_count), f(s.fractional_entity_count), f(s.clock_start), f(s.stop_flag), f(s.last_stop_code);
  f(s.node_in_process);
}

namespace {

// A saved search continues from its driver's state.
const StateRegistration kSearchDriverRecords{{state_record(StateRecordId::kSearchDriver, kKeptByBoth, search)}};

}  // namespace

}  // namespace kl
