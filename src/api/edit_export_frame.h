// The frames of the exports that read or change the loaded problem: one
// numbering for both while a stopped LP leaves the problem presolved.
//
// An unfinished LP keeps its presolved form so that the next optimisation
// goes on from where it stopped, but the caller knows nothing of presolve's
// numbering: it loaded its rows and columns, reads them and changes them.
// So, while that form waits with the problem as loaded behind it, the
// host's reads answer about the problem as loaded (LoadedProblemView, which
// leaves the stopped run untouched), and an edit is checked against the
// problem as loaded and then made to it (solve/presolved_lp_release.h). A
// count read then used as an index bound, and a value read and written
// back, mean the same rows and columns. The reads answer so too about the
// form a global search presolved, which stays for the search (and which
// the edits do not change).
#ifndef KLSOL_API_EDIT_EXPORT_FRAME_H
#define KLSOL_API_EDIT_EXPORT_FRAME_H

#include <cstdint>

#include "api/export_frame.h"
#include "presolve/array_switch.h"
#include "problem/edit_arguments.h"
#include "runtime/call_nesting.h"
#include "solve/presolved_lp_release.h"

namespace kl {

// run_export for a read of the problem. A user entry's read inside a run
// answers about the problem the run works on, as the solution and pivot
// queries there do.
template <class Body>
int32_t run_read_export(const char* export_name, Body&& body,
                        LoadedProblemView::RowCopy row_copy = LoadedProblemView::kNoRowCopy) noexcept {
  return run_export(export_name, [&] {
    if (call_nesting.depth > 1) {
      body();
      return;
    }
    const LoadedProblemView loaded(row_copy);
    body();
  });
}

// Whether an edit may go on to its body: at once for a problem that is not
// in a stopped LP's presolved form; otherwise once check (the body's own
// checks, EditArguments) finds, against the problem as loaded, that the call
// changes it, and the presolved form is given up. A refused call keeps its
// status word and message, and a refused or empty one leaves the stopped run
// able to go on; a postsolve that fails ends the call with its status word.
template <class Check>
bool ready_for_edit(Check&& check) {
  if (!loaded_problem_waits()) return true;
  EditArguments arguments = EditArguments::kRefused;
  {
    const LoadedProblemView loaded;
    begin_body();
    arguments = check();
  }
  return arguments == EditArguments::kChange && release_presolved_lp();
}

// run_export for a change to the problem: check, then body.
template <class Check, class Body>
int32_t run_edit_export(const char* export_name, Check&& check, Body&& body) noexcept {
  return run_export(export_name, [&] {
    if (ready_for_edit(check)) body();
  });
}

// The same for the edits whose body returns the export's result itself.
template <class Check, class Body>
int32_t run_edit_export_returning(const char* export_name, Check&& check, Body&& body) noexcept {
  return run_export_returning(export_name, [&]() -> int32_t {
    if (!ready_for_edit(check)) return status_code;
    return body();
  });
}

}  // namespace kl

#endif
