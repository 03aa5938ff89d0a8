// Checks that the reals a caller hands to a load or an edit are numbers the
// store can hold: a NaN or an infinite coefficient, cost, right-hand side or
// range would be stored as it is and reach the optimisers, which then report
// "optimal" with a NaN objective or a false cut-off. Bounds may be infinite
// in their own direction (a lower bound of minus infinity, an upper bound of
// plus infinity), as the library's 1e20 already is.
//
// An objective coefficient (a cost, a quadratic entry, the objective
// constant) must also lie below the infinite value 1e20 in magnitude: an
// objective at or beyond it is one the library cannot tell from an infinite
// one, and a cost near the largest double overflows in the first sum it
// enters, so that the engines price it as NaN or stop at a point that is no
// optimum. Such a value is reported with MSG_COST_BEYOND_INFINITY instead.
//
// Each check reports the first bad entry with MSG_VALUE_NOT_FINITE (routine
// name, the export's argument number and the entry as the caller counts it,
// from 0 under IFDBG 1), sets error_number to MSG_VALUE_NOT_FINITE,
// error_value the entry and the given status word, and returns false; it
// changes nothing else.
#ifndef KLSOL_PROBLEM_VALUE_CHECKS_H
#define KLSOL_PROBLEM_VALUE_CHECKS_H

#include <cstdint>

namespace kl {

enum class ValueKind {
  kFinite,      // coefficients, costs, right-hand sides
  kLowerBound,  // finite or minus infinity
  kUpperBound,  // finite or plus infinity
  kRange,       // finite or infinite either way (a range beyond 5e19 is none)
  kObjective,   // finite and below the infinite value in magnitude
};

bool value_usable(double value, ValueKind kind);
// An objective coefficient the store can hold: below the infinite value in
// magnitude (false for a NaN too).
bool cost_usable(double value);

// Entry k (0-based) of an argument holding value.
bool check_value(double value, ValueKind kind, int32_t argument, int64_t k, const char* routine_name,
                 int32_t status);
// Entries begin .. end - 1 of values.
bool check_values(const double* values, int64_t begin, int64_t end, ValueKind kind, int32_t argument,
                  const char* routine_name, int32_t status);

// MSG_LOAD_BAD_COUNT: a count or start that cannot describe the call
// (argument number, the caller's entry, the value); STATUS_REPORTED.
void report_count_error(int32_t argument, int32_t entry, int64_t value, const char* routine_name);

}  // namespace kl

#endif
