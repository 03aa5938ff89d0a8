// The global search's door and driver: the entry routines of KLGLOBAL, the
// GLOBAL, ?AXGLOBAL and ?INGLOBAL commands and KLMAXIM/KLMINIM, the driver
// that runs start-up, the root, the node loop and node selection and turns
// their outcome into final messages and states, the reset of KLINIGLOBAL
// and the node deletion of KLDELNODE.
//
// Interface summary (the search's words, its clock and the objective
// comparisons are in global/driver_state.h, below the node loop, node
// selection, the node log and the cut rounds that read them):
//   run_global_command()         KLGLOBAL and GLOBAL
//   run_global_if_lp_solved()    ?AXGLOBAL;  run_global_unconditionally() ?INGLOBAL
//   run_global_search()          the search after an optimal LP relaxation
//                                (KLMAXIM/KLMINIM with option g call it)
//   reset_global_search(mode)    KLINIGLOBAL (0) and completion (1)
//   delete_node(node, mode)      KLDELNODE
//   start_global_search(mode), clear_global_counters()
#ifndef KLSOL_GLOBAL_SEARCH_DRIVER_H
#define KLSOL_GLOBAL_SEARCH_DRIVER_H

#include <cstdint>

#include "global/driver_state.h"
#include "problem/store.h"

namespace kl {

// The node loop's stop code in words.
const char* node_stop_text(int32_t code);

// problem_state after a search reset, and after a search stopped early.
inline constexpr int32_t kSearchResetState = PROBLEM_RUN_ENDED;
inline constexpr int32_t kSearchStoppedState = PROBLEM_SEARCH_STOPPED;

// KLGLOBAL and GLOBAL.
void run_global_command();
// ?AXGLOBAL: as run_global_command, but only when a search is under way or
// the last LP was optimal.
void run_global_if_lp_solved();
// ?INGLOBAL.
void run_global_unconditionally();
// Sets and restores the search controls around the driver.
void run_global_search();
// Mode 0 (KLINIGLOBAL): ends a stopped search; mode 1: completion. Puts the
// problem back in its state before the search (root bounds, no cut rows).
void reset_global_search(int32_t mode);
// KLDELNODE: mode 1 removes the node, any other mode its first child.
void delete_node(int32_t node, int32_t mode);

// Mode 1: a fresh search; 0: a continuation.
void start_global_search(int32_t mode);
void clear_global_counters();

}  // namespace kl

#endif
