// Solution, basis and pivot access.
#include "api/export_frame.h"
#include "klsol32.h"
#include "solve/basis_access.h"
#include "simplex/pivot_access.h"
#include "solve/solution_access.h"

extern "C" {

// __func__ is read here, outside the lambda, so run_export receives KLSOLUTION; inside the body it
// would name the lambda's call operator instead. The body captures the arguments by reference, so
// it must not be kept or run after this function returns.
KLAPI int32_t KLSOLUTION(double* x, double* slack, double* dual, double* reduced_cost) {
  return kl::run_export(__func__, [&] {
    kl::get_solution(x, slack, dual, reduced_cost);
  });
}

// Differs from KLIGETBASIS only in the form constant. Arrays read here go back through
// KLLOADBASIS, which passes the same FORM_PLAIN.
KLAPI int32_t KLGETBASIS(int32_t* row_status, int32_t* col_status) {
  return kl::run_export(__func__, [&] {
    kl::get_basis(row_status, col_status, kl::FORM_PLAIN);
  });
}

KLAPI int32_t KLIGETBASIS(int32_t* row_status, int32_t* col_status) {
  return kl::run_export(__func__, [&] {
    kl::get_basis(row_status, col_status, kl::FORM_INTERNAL);
  });
}

KLAPI int32_t KLLOADBASIS(const int32_t* row_status, const int32_t* col_status) {
  return kl::run_export(__func__, [&] {
    kl::ldbasis(row_status, col_status, kl::FORM_PLAIN);
  });
}

// Pairs with KLIGETBASIS: both pass FORM_INTERNAL, whereas KLLOADBASIS would have the same arrays
// taken as FORM_PLAIN.
KLAPI int32_t KLILOADBASIS(const int32_t* row_status, const int32_t* col_status) {
  return kl::run_export(__func__, [&] {
    kl::ldbasis(row_status, col_status, kl::FORM_INTERNAL);
  });
}

// The four counts come first and the four lists after, each group ordered primal rows, primal
// columns, dual rows, dual columns. All eight are int32_t pointers, so the compiler accepts a
// swapped pair.
KLAPI int32_t KLGETINF(int32_t* primal_rows, int32_t* primal_cols, int32_t* dual_rows, int32_t* dual_cols,
                       int32_t* primal_row_list, int32_t* primal_col_list, int32_t* dual_row_list,
                       int32_t* dual_col_list) {
  return kl::run_export(__func__, [&] {
    kl::get_infeasibilities(primal_rows, primal_cols, dual_rows, dual_cols, primal_row_list, primal_col_list,
                            dual_row_list, dual_col_list, kl::FORM_PLAIN);
  });
}

KLAPI int32_t KLIGETINF(int32_t* primal_rows, int32_t* primal_cols, int32_t* dual_rows, int32_t* dual_cols,
                        int32_t* primal_row_list, int32_t* primal_col_list, int32_t* dual_row_list,
                        int32_t* dual_col_list) {
  return kl::run_export(__func__, [&] {
    kl::get_infeasibilities(primal_rows, primal_cols, dual_rows, dual_cols, primal_row_list, primal_col_list,
                            dual_row_list, dual_col_list, kl::FORM_INTERNAL);
  });
}

// Columns come before rows, in the counts and in the lists, which is the reverse of KLGETINF and
// of the basis calls.
KLAPI int32_t KLGETIIS(int32_t* ncols, int32_t* nrows, int32_t* cols, int32_t* rows) {
  return kl::run_export(__func__, [&] {
    kl::get_iis(ncols, nrows, cols, rows);
  });
}

KLAPI int32_t KLPIVOT(int32_t entering, int32_t leaving) {
  return kl::run_export(__func__, [&] {
    kl::pivot_basis(entering, leaving);
  });
}

KLAPI int32_t KLGETPIVOTS(int32_t entering, int32_t* list, double* solution, double* objective, int32_t* count,
                          int32_t maximum) {
  return kl::run_export(__func__, [&] {
    kl::get_pivots(entering, list, solution, objective, count, maximum);
  });
}

KLAPI int32_t KLGETBASICPIV(int32_t* header) {
  return kl::run_export(__func__, [&] {
    kl::get_basic_pivots(header);
  });
}

}  // extern "C"
