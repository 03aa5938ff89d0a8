// The outcome of an optimisation as a child process reports it to the
// test: one line per run (the LP status, the iteration count and the
// objective), read back in the parent. For tests whose runs may hang and
// therefore go in a child under a watchdog.
#ifndef KLSOL_TESTS_SUPPORT_CHILD_OUTCOMES_H
#define KLSOL_TESTS_SUPPORT_CHILD_OUTCOMES_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/child_process.h"
#include "support/library_session.h"

namespace kltest {

struct RunOutcome {
  int32_t status = -1;
  int32_t iterations = -1;
  double objective = 0.0;
};

// The current problem's outcome after a run, as one line.
inline std::string outcome_line() {
  char line[96];
  std::snprintf(line, sizeof line, "%d %d %.17g\n", int_attribute_value(KLIA_LPSTATUS),
                int_attribute_value(KLIA_ITCNT), objective_value());
  return line;
}

// The outcomes body's child reported, one a line; none when it hung,
// crashed or did not get through its set-up.
inline std::vector<RunOutcome> outcomes_in_child(const std::function<std::string()>& body, unsigned seconds) {
  const ChildReport child = run_in_child(body, seconds);
  std::vector<RunOutcome> outcomes;
  if (!child.started || child.crashed) return outcomes;
  size_t at = 0;
  for (size_t end; (end = child.text.find('\n', at)) != std::string::npos; at = end + 1) {
    RunOutcome o;
    if (std::sscanf(child.text.c_str() + at, "%d %d %lf", &o.status, &o.iterations, &o.objective) == 3)
      outcomes.push_back(o);
  }
  return outcomes;
}

}  // namespace kltest

#endif
