/*
 * Detects values that change while a watch is alive without the change being noted. The outermost
 * watch copies the watched arrays, each noted write refreshes the copies, and each enabled watch
 * compares arrays and copies when it is destroyed. All of them share the one global
 * rounding_check, so nested watches must end in reverse order of their start, as scoped objects
 * do.
 */
#include "presolve/rounding_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "problem/array_ids.h"
#include "problem/store.h"

namespace kl {

namespace {

struct WatchedArray {
  int32_t id;
  const char* what;
  // Rows 1..nrow; else positions 1..nseq, or the columns only.
  enum Range { rows, positions, columns } range;
};

constexpr WatchedArray kWatched[] = {
    {ARR_RHS, "right-hand side", WatchedArray::rows},
    {ARR_WORK_RHS, "working right-hand side", WatchedArray::rows},
    {ARR_WORK_VECTOR, "right-hand side in the work vector", WatchedArray::rows},
    {ARR_LOWER, "lower bound", WatchedArray::positions},
    {ARR_UPPER, "upper bound", WatchedArray::positions},
    {ARR_WORK_LOWER, "working lower bound", WatchedArray::columns},
    {ARR_WORK_UPPER, "working upper bound", WatchedArray::columns},
};

const char* watched_name(int32_t id) {
  for (const WatchedArray& w : kWatched)
    if (w.id == id) return w.what;
  return "value";
}

// NaN counts as equal to NaN here; with plain == an untouched NaN would be reported at every
// comparison.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void take_shadows() {
  RoundingCheck& c = rounding_check;
  c.shadows.clear();
  for (const WatchedArray& w : kWatched) {
    const OneBased<double> array = array_of<double>(w.id);
    if (!array) continue;
    RoundingCheck::Shadow s;
    s.id = w.id;
    s.first = w.range == WatchedArray::columns ? store.first_col : 1;
    const int32_t last = w.range == WatchedArray::rows ? nrow : nseq;
    for (int32_t k = s.first; k <= last; ++k) s.values.push_back(array[k]);
    c.shadows.push_back(std::move(s));
  }
  c.watching = true;
}

// Compares every shadow with its array; a value changed behind the API
// is a fault, laid to `pass`, and taken into the shadow so that an outer
// watch does not count it again.
void compare_shadows(const char* pass) {
  RoundingCheck& c = rounding_check;
  ++c.checks;
  for (RoundingCheck::Shadow& s : c.shadows) {
    const OneBased<double> array = array_of<double>(s.id);
    if (!array) continue;
    // The extent is the one copied at the start of the outermost watch, not the current nrow or
    // nseq.
    for (size_t n = 0; n < s.values.size(); ++n) {
      const int32_t k = s.first + static_cast<int32_t>(n);
      if (same(array[k], s.values[n])) continue;
      if (c.faults == 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s: %s of position %d became %.17g (the rounding API left %.17g)", pass,
                      watched_name(s.id), k, array[k], s.values[n]);
        c.first_fault = text;
      }
      ++c.faults;
      s.values[n] = array[k];
    }
  }
}

}  // namespace

RoundingCheck rounding_check;

// Leaves the switch and the shadows alone, so a watch in progress goes on comparing.
void clear_rounding_findings() {
  rounding_check.checks = 0;
  rounding_check.faults = 0;
  rounding_check.first_fault.clear();
}

void shadow_rounded_writes(const double* array, int32_t first, int32_t last) {
  for (RoundingCheck::Shadow& s : rounding_check.shadows) {
    const OneBased<double> watched = array_of<double>(s.id);
    // Arrays are matched by address, and the loop runs on after a match, so ids that share storage
    // are all refreshed.
    if (watched.data() != array) continue;
    const int32_t end = s.first + static_cast<int32_t>(s.values.size());
    // Clips the write to the copied positions: with s.first 11 and ten values, a write to 5..12
    // refreshes 11 and 12. Values are read back from the array, so the write must come before the
    // note.
    for (int32_t k = std::max(first, s.first); k <= last && k < end; ++k)
      s.values[static_cast<size_t>(k - s.first)] = watched[k];
  }
}

RoundingWatch::RoundingWatch(const char* pass) : pass_(pass) {
  if (!rounding_check.enabled) return;
  // Remembered per watch, so switching the check on or off inside the scope does not alter what
  // the destructor does.
  checking_ = true;
  if (rounding_check.watching) return;
  outermost_ = true;
  take_shadows();
}

RoundingWatch::~RoundingWatch() {
  if (!checking_) return;
  compare_shadows(pass_);
  if (!outermost_) return;
  rounding_check.watching = false;
  rounding_check.shadows.clear();
}

}  // namespace kl
