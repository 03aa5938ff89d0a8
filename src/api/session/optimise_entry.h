// The bodies of KLMINIM and KLMAXIM: the LP relaxation through the LP
// driver (solve/lp_driver.h), then, as the option letters ask, the
// cut-manager entry, successive LP and the global search.
#ifndef KLSOL_API_SESSION_OPTIMISE_ENTRY_H
#define KLSOL_API_SESSION_OPTIMISE_ENTRY_H

namespace kl {

// Body of KLMAXIM: the option letters in option_flags (b, d, p, g, l, r are
// read and cleared). Result in status_code and lp_status.
void maximise_problem();
// Body of KLMINIM.
void minimise_problem();

}  // namespace kl

#endif
