// Queries on the loaded problem and the presolve protection marks. While a
// stopped LP leaves the problem presolved the host's queries answer about
// the problem as loaded (api/edit_export_frame.h); the position map alone
// speaks of presolve's numbering, which it is there to translate.
#include "api/edit_export_frame.h"
#include "klsol32.h"
#include "problem/queries.h"

namespace {

using ValueGetter = void (*)(double*, int32_t, int32_t, int32_t);

// Common path of the exports that fill one double per position: the getter comes in as a function
// pointer, and mode picks caller or stored form. The export passes its own __func__, since taking
// it in here would name the helper instead.
int32_t get_values(const char* export_name, ValueGetter body, double* values, int32_t first, int32_t last,
                   int32_t mode) {
  // The lambda holds the arguments by reference, so it is valid only until this call returns and
  // must not be kept for later.
  return kl::run_read_export(export_name, [&] { body(values, first, last, mode); });
}

using MatrixGetter = void (*)(int32_t*, int32_t*, double*, int32_t, int32_t*, int32_t, int32_t, int32_t);

using kl::LoadedProblemView;

// row_copy: the row-wise getters read a row copy, which a view of the
// problem as loaded makes of its own.
int32_t get_matrix(const char* export_name, MatrixGetter body, LoadedProblemView::RowCopy row_copy, int32_t* starts,
                   int32_t* indices, double* values, int32_t size, int32_t* count, int32_t first, int32_t last,
                   int32_t mode) {
  // row_copy goes to run_read_export and not to the getter: it settles how the view of the loaded
  // problem is built, while the getter receives just the caller's arrays, range and mode.
  return kl::run_read_export(
      export_name, [&] { body(starts, indices, values, size, count, first, last, mode); }, row_copy);
}

}  // namespace

extern "C" {

// Differs from KLIGETOBJ only in the mode: both run kl::getobj over the same range, so a change to
// that getter reaches both exports. The other value queries are paired in the same way.
KLAPI int32_t KLGETOBJ(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getobj, values, first, last, kl::QUERY_CALLER_FORM);
}
KLAPI int32_t KLGETRHS(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getrhs, values, first, last, kl::QUERY_CALLER_FORM);
}
KLAPI int32_t KLGETRNG(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getrng, values, first, last, kl::QUERY_CALLER_FORM);
}
KLAPI int32_t KLGETBDL(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getbdl, values, first, last, kl::QUERY_CALLER_FORM);
}
KLAPI int32_t KLGETBDU(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getbdu, values, first, last, kl::QUERY_CALLER_FORM);
}
// From here the same five getters run again with QUERY_STORED_FORM in place of QUERY_CALLER_FORM;
// nothing is converted in the export itself.
KLAPI int32_t KLIGETOBJ(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getobj, values, first, last, kl::QUERY_STORED_FORM);
}
KLAPI int32_t KLIGETRHS(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getrhs, values, first, last, kl::QUERY_STORED_FORM);
}
KLAPI int32_t KLIGETRNG(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getrng, values, first, last, kl::QUERY_STORED_FORM);
}
KLAPI int32_t KLIGETBDL(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getbdl, values, first, last, kl::QUERY_STORED_FORM);
}
KLAPI int32_t KLIGETBDU(double* values, int32_t first, int32_t last) {
  return get_values(__func__, kl::getbdu, values, first, last, kl::QUERY_STORED_FORM);
}

// Reads by column, so it asks for kNoRowCopy and spares the view a row copy it would not use.
KLAPI int32_t KLGETCOLS(int32_t* starts, int32_t* rows, double* values, int32_t size, int32_t* count, int32_t first,
                        int32_t last) {
  return get_matrix(__func__, kl::getcols, LoadedProblemView::kNoRowCopy, starts, rows, values, size, count, first,
                    last, kl::QUERY_CALLER_FORM);
}
KLAPI int32_t KLIGETCOLS(int32_t* starts, int32_t* rows, double* values, int32_t size, int32_t* count,
                         int32_t first, int32_t last) {
  return get_matrix(__func__, kl::getcols, LoadedProblemView::kNoRowCopy, starts, rows, values, size, count, first,
                    last, kl::QUERY_STORED_FORM);
}
// kl::getrows reads the row copy, so this must pass kOwnRowCopy; with kNoRowCopy, a view of the
// problem as loaded would lack the row-wise form the getter walks.
KLAPI int32_t KLGETROWS(int32_t* starts, int32_t* cols, double* values, int32_t size, int32_t* count, int32_t first,
                        int32_t last) {
  return get_matrix(__func__, kl::getrows, LoadedProblemView::kOwnRowCopy, starts, cols, values, size, count, first,
                    last, kl::QUERY_CALLER_FORM);
}
// Stored form changes the mode alone; the row copy is needed just as in KLGETROWS.
KLAPI int32_t KLIGETROWS(int32_t* starts, int32_t* cols, double* values, int32_t size, int32_t* count,
                         int32_t first, int32_t last) {
  return get_matrix(__func__, kl::getrows, LoadedProblemView::kOwnRowCopy, starts, cols, values, size, count, first,
                    last, kl::QUERY_STORED_FORM);
}

// Types are characters and have no caller or stored form, so no mode is passed and the export
// skips the get_values helper.
KLAPI int32_t KLGETROWTYPE(char* types, int32_t first, int32_t last) {
  return kl::run_read_export(__func__, [&] {
    kl::getrowtype(types, first, last);
  });
}

KLAPI int32_t KLGETCOLTYPE(char* types, int32_t first, int32_t last) {
  return kl::run_read_export(__func__, [&] {
    kl::getcoltype(types, first, last);
  });
}

KLAPI int32_t KLGETNAMES(int32_t type, char* names, int32_t first, int32_t last) {
  return kl::run_read_export(__func__, [&] {
    kl::getnames(type, names, first, last);
  });
}

// Works the opposite way to KLGETNAMES: a type and a name go in, and the position comes back
// through index, not as the return value.
KLAPI int32_t KLGETINDEX(int32_t type, const char* name, int32_t* index) {
  return kl::run_read_export(__func__, [&] {
    kl::find_name_index(type, name, index);
  });
}

KLAPI int32_t KLGETQOBJ(int32_t col1, int32_t col2, double* value) {
  return kl::run_read_export(__func__, [&] {
    kl::get_qobj(col1, col2, value);
  });
}

// Filled in two steps inside one run_read_export, so both read the same view: first the counts and
// type characters, then the columns, limits, starts and reference values.
KLAPI int32_t KLGETGLOBAL(int32_t* nentities, int32_t* nsets, char* entity_types, int32_t* entity_columns,
                          double* entity_limits, char* set_types, int32_t* set_starts, int32_t* set_columns,
                          double* set_refs) {
  return kl::run_read_export(__func__, [&] {
    kl::get_global_types(nentities, nsets, entity_types, set_types);
    // The second step runs only if the first left STATUS_OK; after a failure there,
    // get_global_arrays is not called and the remaining five arrays are not filled by it.
    if (kl::status_code == kl::STATUS_OK)
      kl::get_global_arrays(entity_columns, entity_limits, set_starts, set_columns, set_refs);
  });
}

KLAPI int32_t KLGETMAP(int32_t* positions) {
  // Uses run_export and not run_read_export: a view of the problem as loaded would hide the
  // presolved numbering that this map translates.
  kl::run_export(__func__, [&] { kl::get_position_map(positions); });
  // Returns 0 whatever run_export gave, so the return value carries no status from
  // get_position_map.
  return 0;
}

KLAPI int32_t KLGETRCLASS(int32_t* classes) {
  return kl::run_read_export(__func__, [&] {
    kl::get_row_class(classes);
  });
}

// Goes through run_edit_export because it changes the problem's marks. The argument check and the
// edit are separate callables, and only the check returns a value; both must be given the same
// four arguments.
KLAPI int32_t KLSETPFLAG(int32_t nrows, int32_t ncols, const int32_t* rows, const int32_t* cols) {
  return kl::run_edit_export(
      __func__, [&] { return kl::prevecs_arguments(nrows, ncols, rows, cols); },
      [&] { kl::prevecs(nrows, ncols, rows, cols); });
}

}  // extern "C"
