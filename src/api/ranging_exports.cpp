// Ranging: the analysis and the range queries.
#include "api/export_frame.h"
#include "klsol32.h"
#include "solve/range_access.h"
#include "simplex/ranging.h"

extern "C" {

// Takes no output arrays: the analysis runs here, and its figures are fetched through KLROWRANGE
// and KLCOLRANGE.
KLAPI int32_t KLRANGE(void) {
  return kl::run_export(__func__, [&] {
    kl::range_problem();
  });
}

// All four outputs are plain double pointers, upper before lower in each pair, so the compiler
// would not notice two swapped arguments.
KLAPI int32_t KLROWRANGE(double* upper_activity, double* lower_activity, double* upper_unit_cost,
                         double* lower_unit_cost) {
  return kl::run_export(__func__, [&] {
    kl::get_row_ranges(upper_activity, lower_activity, upper_unit_cost, lower_unit_cost);
  });
}

// Adds an upper and lower cost pair to the outputs KLROWRANGE has.
KLAPI int32_t KLCOLRANGE(double* upper_activity, double* lower_activity, double* upper_unit_cost,
                         double* lower_unit_cost, double* upper_cost, double* lower_cost) {
  return kl::run_export(__func__, [&] {
    kl::get_column_ranges(upper_activity, lower_activity, upper_unit_cost, lower_unit_cost, upper_cost, lower_cost);
  });
}

}  // extern "C"
