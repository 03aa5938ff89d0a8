// The table of user entries. The sink reads the output entries from it, and
// the invokers, which send the end-of-call signal to the sink before a log
// entry, are in callback_invokers.cpp.
#include "runtime/callbacks.h"

namespace kl {

UserEntries user_entries;

void reset_user_entries() {
  // The wide output entry survives start-up, so a host working in wide
  // strings can see the banner by registering it before KLINITLZ.
  UserEntry<KLWideOutputEntry> kept = user_entries.uopvb;
  user_entries = UserEntries{};
  user_entries.uopvb = kept;
}

void define_console_entry(KLConsoleEntry f) { user_entries.console.set(f); }

int32_t has_ube_entry() { return user_entries.ube.function != nullptr ? 1 : 0; }
int32_t has_uon_entry() { return user_entries.uon.function != nullptr ? 1 : 0; }
int32_t has_ucb_entry() { return user_entries.ucb.function != nullptr ? 1 : 0; }

}  // namespace kl
