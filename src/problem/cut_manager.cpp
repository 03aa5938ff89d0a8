/*
 * Runs the four registered entries, each only when it is both enabled and non-null, with the call
 * counted first and a USER_ENTRY_SEARCH scope object alive until the entry returns. The CM and TCM
 * forms write the result only after a real call, so the caller must initialise it.
 */
#include "problem/cut_manager.h"

#include "problem/search_state.h"
#include "runtime/call_nesting.h"
#include "runtime/controls.h"

namespace kl {

CutManagerCalls cut_manager_calls;

void invoke_cmi_callback() {
  if (cut_manager_entries.cmi_enabled == 0 || cut_manager_entries.cmi == nullptr) return;
  ++cut_manager_calls.cmi;
  const UserEntryCall in_entry(USER_ENTRY_SEARCH);
  cut_manager_entries.cmi();
}

void invoke_cms_callback() {
  if (cut_manager_entries.cms_enabled == 0 || cut_manager_entries.cms == nullptr) return;
  ++cut_manager_calls.cms;
  const UserEntryCall in_entry(USER_ENTRY_SEARCH);
  cut_manager_entries.cms();
}

void invoke_cm_callback(int32_t& result) {
  if (cut_manager_entries.cm_enabled == 0 || cut_manager_entries.cm == nullptr) return;
  ++cut_manager_calls.cm;
  const UserEntryCall in_entry(USER_ENTRY_SEARCH);
  result = cut_manager_entries.cm();
}

void invoke_tcm_callback(int32_t& result) {
  if (cut_manager_entries.tcm_enabled == 0 || cut_manager_entries.tcm == nullptr) return;
  ++cut_manager_calls.tcm;
  const UserEntryCall in_entry(USER_ENTRY_SEARCH);
  result = cut_manager_entries.tcm();
}

void invoke_cmi_if_set() {
  if (icv(ic::IFCUTP) == 0) return;
  // The lists are marked in use even when no CMI entry is enabled.
  node_cut_lists_in_use = 1;
  invoke_cmi_callback();
}

}  // namespace kl
