// Running a piece of a long test round in a child process, so that a crash
// of the library is reported and the round goes on, and a run that never
// ends is stopped by a watchdog and reported as such.
#ifndef KLSOL_TESTS_SUPPORT_CHILD_PROCESS_H
#define KLSOL_TESTS_SUPPORT_CHILD_PROCESS_H

#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kltest {

// What a child process sent back, and how it ended.
struct ChildReport {
  std::string text;        // what `body` returned in the child
  bool started = true;     // false: no pipe or no process could be had
  bool crashed = false;    // the child did not exit normally with 0
  int signal = 0;          // the signal that ended it, when one did
  bool timed_out = false;  // the watchdog ended it (then crashed too)
  double cpu_seconds = 0;  // the child's processor time, user and system
};

// How long a child may run. A run that loops spins on the processor, so
// the processor time it takes is the measure, which a loaded machine does
// not stretch; the wall clock is a backstop for one that blocks.
struct Watchdog {
  double cpu_seconds = 0;     // 0: no limit
  unsigned wall_seconds = 0;  // 0: no limit
};

namespace detail {

struct StartedChild {
  pid_t pid = -1;
  int channel = -1;  // the read end of its pipe
};

// Forks a child that runs body under the watchdog and writes what it
// returns to a pipe.
inline StartedChild start_child(const std::function<std::string()>& body, const Watchdog& watchdog) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return {};
  }
  if (child == 0) {
    ::close(channel[0]);
    // The processor-time timer ends the child with SIGPROF, the wall-clock
    // one with SIGALRM: neither is caught, so either ends it at once.
    if (watchdog.cpu_seconds > 0) {
      itimerval timer{};
      timer.it_value.tv_sec = static_cast<time_t>(watchdog.cpu_seconds);
      timer.it_value.tv_usec =
          static_cast<suseconds_t>((watchdog.cpu_seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
      ::signal(SIGPROF, SIG_DFL);
      ::setitimer(ITIMER_PROF, &timer, nullptr);
    }
    if (watchdog.wall_seconds > 0) {
      ::signal(SIGALRM, SIG_DFL);
      ::alarm(watchdog.wall_seconds);
    }
    const std::string report = body();
    for (size_t at = 0; at < report.size();) {
      const ssize_t n = ::write(channel[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  return {child, channel[0]};
}

// Waits for the child (its pipe read to the end) and says how it ended.
inline void finish_child(pid_t pid, ChildReport& result) {
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.timed_out = result.signal == SIGPROF || result.signal == SIGALRM;
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace detail

// Runs body in a forked child under the watchdog and returns its text
// through a pipe.
inline ChildReport run_in_child(const std::function<std::string()>& body, const Watchdog& watchdog) {
  ChildReport result;
  const detail::StartedChild child = detail::start_child(body, watchdog);
  if (child.pid < 0) {
    result.started = false;
    return result;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(child.channel, buffer, sizeof buffer)) > 0;)
    result.text.append(buffer, static_cast<size_t>(n));
  ::close(child.channel);
  detail::finish_child(child.pid, result);
  return result;
}

// The same with a wall-clock limit alone: a child still running after
// `seconds` (when positive) is ended by SIGALRM, so that a hang is reported
// like a crash.
inline ChildReport run_in_child(const std::function<std::string()>& body, unsigned seconds = 0) {
  return run_in_child(body, Watchdog{0, seconds});
}

// Runs step(0) .. step(count - 1) one after another in as few forked
// children as it can, each step under the watchdog as if it had a child of
// its own (the timers set afresh before it), and returns a report per step:
// its text, its processor time, and how it ended. A child sends each step's
// text as the step ends; a crash or the watchdog ends the step it was in,
// and the steps after that go on in a new child. A fork and the pages it
// copies cost more than a small solve: a round of thousands of solves spent
// most of its time there.
inline std::vector<ChildReport> run_steps_in_children(int count, const std::function<std::string(int)>& step,
                                                      const Watchdog& watchdog) {
  std::vector<ChildReport> results(static_cast<size_t>(count > 0 ? count : 0));
  const auto cpu_now = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  for (int first = 0; first < count;) {
    int channel[2];
    if (::pipe(channel) != 0) {
      for (int k = first; k < count; ++k) results[static_cast<size_t>(k)].started = false;
      break;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(channel[0]);
      ::close(channel[1]);
      for (int k = first; k < count; ++k) results[static_cast<size_t>(k)].started = false;
      break;
    }
    if (pid == 0) {
      ::close(channel[0]);
      ::signal(SIGPROF, SIG_DFL);
      ::signal(SIGALRM, SIG_DFL);
      for (int k = first; k < count; ++k) {
        if (watchdog.cpu_seconds > 0) {
          itimerval timer{};
          timer.it_value.tv_sec = static_cast<time_t>(watchdog.cpu_seconds);
          timer.it_value.tv_usec =
              static_cast<suseconds_t>((watchdog.cpu_seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
          ::setitimer(ITIMER_PROF, &timer, nullptr);
        }
        if (watchdog.wall_seconds > 0) ::alarm(watchdog.wall_seconds);
        const double before = cpu_now();
        const std::string text = step(k);
        // Each record: "k seconds length" on a line, then the text.
        char header[80];
        std::snprintf(header, sizeof header, "%d %.6f %zu\n", k, cpu_now() - before, text.size());
        const std::string record = header + text;
        for (size_t at = 0; at < record.size();) {
          const ssize_t n = ::write(channel[1], record.data() + at, record.size() - at);
          if (n <= 0) ::_exit(1);
          at += static_cast<size_t>(n);
        }
      }
      ::_exit(0);
    }
    ::close(channel[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    ChildReport ending;
    detail::finish_child(pid, ending);
    // The whole records, in order from `first`.
    int next = first;
    double recorded = 0;
    for (size_t at = 0; at < received.size();) {
      const size_t line_end = received.find('\n', at);
      if (line_end == std::string::npos) break;
      int k = -1;
      double seconds = 0;
      size_t length = 0;
      if (std::sscanf(received.c_str() + at, "%d %lf %zu", &k, &seconds, &length) != 3 || k != next ||
          received.size() - (line_end + 1) < length)
        break;
      ChildReport& r = results[static_cast<size_t>(k)];
      r.text = received.substr(line_end + 1, length);
      r.cpu_seconds = seconds;
      recorded += seconds;
      at = line_end + 1 + length;
      ++next;
    }
    if (next == count) break;
    // The step the child was in when it ended, with what the child spent
    // beyond the steps before it.
    ChildReport& r = results[static_cast<size_t>(next)];
    r.crashed = true;
    r.signal = ending.signal;
    r.timed_out = ending.timed_out;
    r.cpu_seconds = std::max(0.0, ending.cpu_seconds - recorded);
    first = next + 1;
  }
  return results;
}

// Runs body(0) .. body(count - 1) in `count` children at once, without a
// watchdog (each child watches its own runs), and returns their reports in
// that order.
inline std::vector<ChildReport> run_in_children(int count, const std::function<std::string(int)>& body) {
  std::vector<ChildReport> results(static_cast<size_t>(count > 0 ? count : 0));
  std::vector<detail::StartedChild> children;
  for (int k = 0; k < count; ++k) {
    children.push_back(detail::start_child([&body, k] { return body(k); }, Watchdog{}));
    if (children.back().pid < 0) results[static_cast<size_t>(k)].started = false;
  }
  // Every pipe is drained as it fills: a child blocked on a full pipe would
  // never end.
  for (;;) {
    std::vector<pollfd> open;
    std::vector<size_t> owner;
    for (size_t k = 0; k < children.size(); ++k)
      if (children[k].channel >= 0) {
        open.push_back({children[k].channel, POLLIN, 0});
        owner.push_back(k);
      }
    if (open.empty()) break;
    if (::poll(open.data(), open.size(), -1) < 0) continue;
    for (size_t e = 0; e < open.size(); ++e) {
      if (open[e].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(open[e].fd, buffer, sizeof buffer);
      if (n > 0) {
        results[owner[e]].text.append(buffer, static_cast<size_t>(n));
      } else {
        ::close(open[e].fd);
        children[owner[e]].channel = -1;
      }
    }
  }
  for (size_t k = 0; k < children.size(); ++k)
    if (children[k].pid >= 0) detail::finish_child(children[k].pid, results[k]);
  return results;
}

}  // namespace kltest

#endif
