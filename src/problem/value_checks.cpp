/*
 * Screens incoming reals before they are stored and turns a refusal into the library's error state
 * plus a message. The array check runs the single-value check per entry, which asks a pure
 * predicate and calls the reporter only on refusal. Bad counts have a separate reporter that tests
 * nothing itself.
 */
#include "problem/value_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "klsol/message_ids.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/frame.h"
#include "runtime/messages.h"

namespace kl {

namespace {

constexpr int32_t kRoutineNameChars = 8;

void report_refused(double value, int32_t argument, int64_t k, const char* routine_name, int32_t status) {
  // With IFDBG 0, k = 4 is reported as entry 5; with IFDBG 1, as 4. Clamping keeps a huge index
  // from wrapping when narrowed.
  const int32_t entry = static_cast<int32_t>(std::clamp<int64_t>(k + 1 - icv(ic::IFDBG), INT32_MIN, INT32_MAX));
  // Only kObjective refuses finite values, so a finite one here is a cost that is too large; an
  // infinite cost counts as not finite.
  const int32_t message = std::isfinite(value) ? MSG_COST_BEYOND_INFINITY : MSG_VALUE_NOT_FINITE;
  error_number = message;
  error_value = entry;
  status_code = status;
  begin_message(message);
  insert_message_chars(routine_name, kRoutineNameChars);
  insert_message_int(argument);
  insert_message_int(entry);
  if (message == MSG_COST_BEYOND_INFINITY) insert_message_real(value);
  emit_message();
}

}  // namespace

bool value_usable(double value, ValueKind kind) {
  // Must come first: NaN compares unequal to everything, so both bound tests below would accept
  // it.
  if (std::isnan(value)) return false;
  switch (kind) {
    case ValueKind::kFinite:
      return std::isfinite(value);
    case ValueKind::kLowerBound:
      return value != HUGE_VAL;
    case ValueKind::kUpperBound:
      return value != -HUGE_VAL;
    case ValueKind::kRange:
      return true;
    case ValueKind::kObjective:
      return cost_usable(value);
  }
  return false;
}

bool cost_usable(double value) { return std::fabs(value) < kInfinity; }

bool check_value(double value, ValueKind kind, int32_t argument, int64_t k, const char* routine_name,
                 int32_t status) {
  if (value_usable(value, kind)) return true;
  report_refused(value, argument, k, routine_name, status);
  return false;
}

bool check_values(const double* values, int64_t begin, int64_t end, ValueKind kind, int32_t argument,
                  const char* routine_name, int32_t status) {
  // An empty range passes without reading values; k stays relative to values, not begin.
  for (int64_t k = begin; k < end; ++k) {
    if (!check_value(values[k], kind, argument, k, routine_name, status)) return false;
  }
  return true;
}

void report_count_error(int32_t argument, int32_t entry, int64_t value, const char* routine_name) {
  // A count of 3000000000 is shown as 2147483647.
  const int32_t shown = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  error_number = MSG_LOAD_BAD_COUNT;
  error_value = shown;
  status_code = STATUS_REPORTED;
  begin_message(MSG_LOAD_BAD_COUNT);
  insert_message_chars(routine_name, static_cast<int32_t>(std::strlen(routine_name)));
  insert_message_int(argument);
  insert_message_int(entry);
  insert_message_int(shown);
  emit_message();
}

}  // namespace kl
