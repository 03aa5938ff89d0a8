// Adding and deleting rows, columns and names of the loaded problem.
#include "api/edit_export_frame.h"
#include "klsol32.h"
#include "problem/add_rows_cols.h"
#include "presolve/add_rows_presolved.h"
#include "problem/delete_rows_cols.h"

namespace {

// Turns each call into a pair for run_edit_export: a check that only judges the arguments and a
// body that makes the change. The check runs only while a stopped LP's presolved form is waiting;
// otherwise the body runs at once, so it cannot count on the check having been made. Both must be
// given the same arguments, or one edit would be judged and another made. KLADDROWS_PRE stays
// outside this path and leaves the presolved form in place.
kl::AddedRows added_rows(int32_t nrows, int32_t nelems, const char* row_types, const double* rhs,
                         const double* ranges, const int32_t* starts, const int32_t* cols, const double* values) {
  // Designated initialisers must follow the order in which AddedRows declares its members, so
  // reordering the struct means reordering this list.
  return kl::AddedRows{.nrows = nrows,
                       .nelems = nelems,
                       .types = row_types,
                       .rhs = rhs,
                       .ranges = ranges,
                       .starts = starts,
                       .columns = cols,
                       .values = values};
}

}  // namespace

extern "C" {

KLAPI int32_t KLADDROWS(int32_t nrows, int32_t nelems, const char* row_types, const double* rhs,
                        const double* ranges, const int32_t* starts, const int32_t* cols, const double* values) {
  // Only the check reads this bundle; addrow takes the same arguments one by one.
  const kl::AddedRows call = added_rows(nrows, nelems, row_types, rhs, ranges, starts, cols, values);
  return kl::run_edit_export(
      __func__, [&] { return kl::addrow_arguments(call); },
      [&] { kl::addrow(nrows, nelems, row_types, rhs, ranges, starts, cols, values); });
}

KLAPI int32_t KLADDROWS_PRE(int32_t nrows, int32_t nelems, const char* row_types, const double* rhs,
                            const double* ranges, const int32_t* starts, const int32_t* cols, const double* values,
                            int32_t* codes) {
  // Made for a presolved problem: its rows go to the presolved form.
  return kl::run_export_returning(__func__, [&]() -> int32_t {
    // What add_rows_presolved returns is the export's result. Only a refused call or an exception
    // returns status_code instead.
    return kl::add_rows_presolved(added_rows(nrows, nelems, row_types, rhs, ranges, starts, cols, values), codes);
  });
}

KLAPI int32_t KLADDCOLS(int32_t ncols, int32_t nelems, const double* objective, const int32_t* starts,
                        const int32_t* rows, const double* values, const double* lower, const double* upper) {
  return kl::run_edit_export(
      __func__, [&] { return kl::addcol_arguments(ncols, nelems, objective, starts, rows, values, lower, upper); },
      [&] { kl::addcol(ncols, nelems, objective, starts, rows, values, lower, upper); });
}

KLAPI int32_t KLADDNAMES(int32_t type, const char* names, int32_t first, int32_t last) {
  return kl::run_edit_export(
      __func__, [&] { return kl::addnames_arguments(type, names, first, last); },
      [&] { kl::addnames(type, names, first, last); });
}

KLAPI int32_t KLDELROWS(int32_t nrows, const int32_t* rows) {
  // While a stopped LP waits, the row numbers are checked against the problem as loaded, and
  // delrow runs only once the presolved form is given up, so both read them in the same numbering.
  return kl::run_edit_export(
      __func__, [&] { return kl::delrow_arguments(nrows, rows); }, [&] { kl::delrow(nrows, rows); });
}

KLAPI int32_t KLDELCOLS(int32_t ncols, const int32_t* cols) {
  return kl::run_edit_export(
      __func__, [&] { return kl::delcol_arguments(ncols, cols); }, [&] { kl::delcol(ncols, cols); });
}

}  // extern "C"
