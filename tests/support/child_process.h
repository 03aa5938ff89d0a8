// Running a piece of a long test round in a child process, so that a crash
// of the library is reported and the round goes on.
#ifndef KLSOL_TESTS_SUPPORT_CHILD_PROCESS_H
#define KLSOL_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace kltest {

// What a child process sent back, and how it ended.
struct ChildReport {
  std::string text;         // what `body` returned in the child
  bool started = true;      // false: no pipe or no process could be had
  bool crashed = false;     // the child did not exit normally with 0
  int signal = 0;           // the signal that ended it, when one did
};

// Runs body in a forked child and returns its text through a pipe. A child
// still running after `seconds` (when positive) is ended by SIGALRM, so
// that a hang is reported like a crash.
inline ChildReport run_in_child(const std::function<std::string()>& body, unsigned seconds = 0) {
  ChildReport result;
  int channel[2];
  if (::pipe(channel) != 0) {
    result.started = false;
    return result;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    result.started = false;
    return result;
  }
  if (child == 0) {
    ::close(channel[0]);
    if (seconds > 0) ::alarm(seconds);
    const std::string report = body();
    for (size_t at = 0; at < report.size();) {
      const ssize_t n = ::write(channel[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    result.text.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace kltest

#endif
