// Changing the loaded problem: bounds, coefficients, costs, the quadratic
// objective, right-hand sides, ranges, row and column types.
#include "api/edit_export_frame.h"
#include "klsol32.h"
#include "problem/change_problem.h"
#include "problem/quadratic_edit.h"

extern "C" {

// Passes each change to run_edit_export as a check and a body over the same arguments. With a
// stopped LP waiting, the body runs only if the check finds a real change and release_presolved_lp
// succeeds; with none waiting it runs at once. The two quadratic edits use the returning variant,
// because their bodies give the export's result themselves. None of these names is in the table of
// nested exports, so a user function cannot change the problem while another export is under way.
KLAPI int32_t KLCHGBDS(int32_t count, const int32_t* cols, const char* letters, const double* values) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgbds_arguments(count, cols, letters, values); },
      [&] { kl::chgbds(count, cols, letters, values); });
}

KLAPI int32_t KLCHGCOF(int32_t row, int32_t col, double value) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgcof_arguments(row, col, value); }, [&] { kl::chgcof(row, col, value); });
}

KLAPI int32_t KLCHGMCOF(const int32_t* rows, const int32_t* cols, const double* values, int32_t count) {
  // Here count comes last, in the export, the check and the body alike, while the other list edits
  // for linear data take it first.
  return kl::run_edit_export(
      __func__, [&] { return kl::chgmcof_arguments(rows, cols, values, count); },
      [&] { kl::chgmcof(rows, cols, values, count); });
}

KLAPI int32_t KLCHGOBJ(int32_t count, const int32_t* cols, const double* values) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgobj_arguments(count, cols, values); }, [&] { kl::chgobj(count, cols, values); });
}

KLAPI int32_t KLCHGQOBJ(int32_t col1, int32_t col2, double value) {
  // The single change borrows the list check by passing the addresses of its own parameters as
  // arrays of length one: columns 2 and 5 with value 1.5 are checked as a list with a count of 1.
  return kl::run_edit_export_returning(
      __func__, [&] { return kl::chg_qobj_arguments(&col1, &col2, &value, 1); },
      [&] { return kl::chg_qobj_one(col1, col2, value); });
}

KLAPI int32_t KLCHGMQOBJ(const int32_t* cols1, const int32_t* cols2, const double* values, int32_t count) {
  // If the check refuses the call or finds nothing to change, the result is status_code and
  // chg_qobj_many does not run.
  return kl::run_edit_export_returning(
      __func__, [&] { return kl::chg_qobj_arguments(cols1, cols2, values, count); },
      [&] { return kl::chg_qobj_many(cols1, cols2, values, count); });
}

KLAPI int32_t KLCHGRHS(int32_t count, const int32_t* rows, const double* values) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgrhs_arguments(count, rows, values); }, [&] { kl::chgrhs(count, rows, values); });
}

KLAPI int32_t KLCHGRNG(int32_t count, const int32_t* rows, const double* values) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgrng_arguments(count, rows, values); }, [&] { kl::chgrng(count, rows, values); });
}

KLAPI int32_t KLCHGROWTYPE(int32_t count, const int32_t* rows, const char* types) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgrowtype_arguments(count, rows, types); },
      [&] { kl::chgrowtype(count, rows, types); });
}

KLAPI int32_t KLCHGCOLTYPE(int32_t count, const int32_t* cols, const char* types) {
  return kl::run_edit_export(
      __func__, [&] { return kl::chgcoltype_arguments(count, cols, types); },
      [&] { kl::chgcoltype(count, cols, types); });
}

}  // extern "C"
