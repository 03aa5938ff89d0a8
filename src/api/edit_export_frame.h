// The frame of the exports that change the loaded problem.
#ifndef KLSOL_API_EDIT_EXPORT_FRAME_H
#define KLSOL_API_EDIT_EXPORT_FRAME_H

#include <cstdint>

#include "api/export_frame.h"
#include "solve/presolved_lp_release.h"

namespace kl {

// run_export for a change to the problem: a problem left in the presolved
// form of an unfinished LP is first given up for the problem as loaded
// (solve/presolved_lp_release.h), whose rows and columns the caller's
// indices name and which keeps the change; a postsolve that fails ends the
// call with its status word.
template <class Body>
int32_t run_edit_export(const char* export_name, Body&& body) noexcept {
  return run_export(export_name, [&] {
    if (release_presolved_lp()) body();
  });
}

// The same for the edits whose body returns the export's result itself.
template <class Body>
int32_t run_edit_export_returning(const char* export_name, Body&& body) noexcept {
  return run_export_returning(export_name, [&]() -> int32_t {
    if (!release_presolved_lp()) return status_code;
    return body();
  });
}

}  // namespace kl

#endif
