/*
 * Tabulates the factors 2^-64 to 2^64 at compile time, turns exponent bytes into factors by
 * lookup, and registers the two problem-wide scale marks as state records.
 */
#include "problem/scale_exponents.h"
#include "problem/store.h"
#include "runtime/state_registry.h"

namespace kl {

namespace {

// At most one loop runs, and every step is exact for the powers used here, -64 to 64.
constexpr double power_of_two(int k) {
  double value = 1.0;
  for (; k > 0; --k) value *= 2.0;
  for (; k < 0; ++k) value /= 2.0;
  return value;
}

constexpr std::array<double, 129> make_scale_powers() {
  std::array<double, 129> table{};
  for (int e = 0; e <= 128; ++e) table[e] = power_of_two(e - kNeutralScaleExponent);
  return table;
}

}  // namespace

// Being constexpr, the table is ready before any dynamic initializer runs.
constexpr std::array<double, 129> scale_powers = make_scale_powers();
int32_t objective_scale_exponent = kNeutralScaleExponent;
int32_t objective_name_row = 0;

double scale_power(uint32_t exponent_byte) {
  return scale_powers[exponent_byte == 0 || exponent_byte > 128 ? kNeutralScaleExponent : exponent_byte];
}

double caller_value_factor(int32_t position, int32_t status_word) {
  const int32_t e = scale_exponent(status_word);
  // Rows take the inverse: byte 67 gives 128 - 67 = 61, factor 1/8, where a column gets 8.
  const int32_t byte = position < store.first_col ? 2 * kNeutralScaleExponent - e : e;
  // A row byte above 127 would make the index zero or negative; such values fall back to factor 1.
  return scale_powers[static_cast<size_t>(byte >= kMinScaleExponent && byte <= kMaxScaleExponent + 1 ? byte
                                                                                                   : kNeutralScaleExponent)];
}

namespace {

const StateRegistration kScaleRecords{{
    state_record(StateRecordId::kObjectiveNameRow, kKeptByBoth, objective_name_row),
    state_record(StateRecordId::kObjectiveScaleExponent, kKeptByBoth, objective_scale_exponent),
}};

}  // namespace

}  // namespace kl
