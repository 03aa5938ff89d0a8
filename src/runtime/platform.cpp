#include "runtime/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kl {

volatile std::sig_atomic_t interrupt_flag = 0;

namespace {

std::fenv_t saved_environment;
bool environment_saved = false;
std::fenv_t host_environment;
bool host_environment_saved = false;

// The classic 15-bit linear congruential generator, private to the library
// so runs repeat whatever the host does with its own generator.
uint32_t random_state = 1;

// The handler stays installed (no reset to the default action), so a second
// Ctrl-C interrupts again instead of killing the host.
extern "C" void on_interrupt(int) { interrupt_flag = 1; }

void set_library_mode() {
  std::fesetenv(FE_DFL_ENV);  // every exception masked, round to nearest
  std::fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
  // x87: all exceptions masked, 53-bit precision, round to nearest.
  unsigned short control_word = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(control_word));
#endif
}

int64_t coarse_monotonic_nanoseconds() {
  struct timespec now {};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return -1;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The last memory figures and when they were read: the barrier sizes its
// factor space from them at every solve, and producing the status text
// costs the kernel more than a tiny solve's arithmetic. Figures a second old
// serve that estimate as well as fresh ones.
struct MemoryStatusReading {
  int64_t read_at = -1;  // coarse monotonic nanoseconds; -1: none held
  uint64_t total_physical = 0;
  uint64_t available = 0;
};
MemoryStatusReading last_memory_status;
constexpr int64_t kMemoryStatusLifetime = 1000000000;

// The status text from its start, cut at the end of the last whole line
// read; empty when the file cannot be read.
std::string read_memory_status_text() {
  const int file = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  char buffer[8192];
  const ssize_t n = ::read(file, buffer, sizeof buffer);
  ::close(file);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<size_t>(n));
  const size_t last_line_end = text.rfind('\n');
  text.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
  return text;
}

}  // namespace

void forget_memory_status() { last_memory_status = MemoryStatusReading{}; }

bool processor_has_fused_multiply_add() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool fused = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return fused;
#else
  return false;
#endif
}

namespace {

bool read_memory_status_afresh(uint64_t& total_physical, uint64_t& available) {
  total_physical = 0;
  available = 0;
  bool have_total = false, have_available = false;
  const std::string text = read_memory_status_text();
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kb) == 1) {
      total_physical = kb * 1024ULL;
      have_total = true;
    } else if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
      available = kb * 1024ULL;
      have_available = true;
    }
  }
  if (have_total && have_available) return true;
  // Kernels without MemAvailable: free plus buffer memory is the nearest
  // figure sysinfo gives.
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  const uint64_t unit = info.mem_unit > 0 ? info.mem_unit : 1;
  if (!have_total) total_physical = static_cast<uint64_t>(info.totalram) * unit;
  if (!have_available) available = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
  return total_physical > 0;
}

}  // namespace

bool read_memory_status(uint64_t& total_physical, uint64_t& available) {
  const int64_t now = coarse_monotonic_nanoseconds();
  const MemoryStatusReading& last = last_memory_status;
  if (now >= 0 && last.read_at >= 0 && now >= last.read_at && now - last.read_at < kMemoryStatusLifetime) {
    total_physical = last.total_physical;
    available = last.available;
    return true;
  }
  if (!read_memory_status_afresh(total_physical, available)) return false;
  last_memory_status = MemoryStatusReading{now, total_physical, available};
  return true;
}

namespace {

bool timing_by_processor = true;

// The last reading of the process's processor time and the tick of the
// coarse monotonic clock it was taken in. Processor time has no fast path:
// every reading is a system call, and a tiny solve reads the clock some
// twenty times (its timed period, stop tests, log lines, the barrier's
// factorisation times), which cost more than its arithmetic. Within one
// tick the process can have run no longer than the tick, so the reading
// taken earlier in the same tick stands for it: at most one tick old.
struct ProcessorTimeReading {
  int64_t tick = -1;  // coarse monotonic nanoseconds; -1: none held
  int64_t processor = 0;
};
ProcessorTimeReading last_processor_time;

}  // namespace

bool read_processor_time(int64_t& nanoseconds) {
  const int64_t tick = coarse_monotonic_nanoseconds();
  if (tick >= 0 && tick == last_processor_time.tick) {
    nanoseconds = last_processor_time.processor;
    return true;
  }
  struct timespec now {};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return false;
  nanoseconds = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  last_processor_time = ProcessorTimeReading{tick, nanoseconds};
  return true;
}

void set_processor_timing(bool processor) { timing_by_processor = processor; }

bool processor_timing() { return timing_by_processor; }

// Calendar time reads the seconds of the coarse real-time clock, which is
// what time() reads, without time()'s resolver: every solve starts the
// clock, and on the first one that resolver searched the vDSO's symbol table
// for its entry.
int32_t clock_hundredths() {
  struct timespec now {};
  int64_t processor = 0;
  if (timing_by_processor && read_processor_time(processor)) {
    const int64_t hundredths = processor / 10000000;
    return static_cast<int32_t>(hundredths % 2147483647);
  }
  const std::time_t seconds = clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 ? now.tv_sec : std::time(nullptr);
  return static_cast<int32_t>(seconds * 100 % 2147483647);
}

// SA_RESTART: a console read under way when Ctrl-C arrives goes on reading
// instead of failing, so the interrupt is never taken for the end of input.
void arm_interrupt() {
  interrupt_flag = 0;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void clear_interrupt() { interrupt_flag = 0; }

int32_t poll_interrupt() {
  int32_t value = interrupt_flag;
  interrupt_flag = 0;
  return value;
}

int32_t pager_prompt() {
  std::fputs("Press RETURN to continue or any other character to quit...", stdout);
  std::fflush(stdout);
  int c = std::getchar();
  if (c == '\n') return 0;
  // Drop the rest of the answer so it is not taken as the next input line.
  while (c != '\n' && c != EOF) c = std::getchar();
  interrupt_flag = 1;
  return 1;
}

void clear_fpu_flags() { std::feclearexcept(FE_ALL_EXCEPT); }

void set_fpu_mode(int32_t mode) {
  clear_fpu_flags();
  if (mode == 1) {
    std::fegetenv(&saved_environment);
    environment_saved = true;
    set_library_mode();
  } else if (environment_saved) {
    std::fesetenv(&saved_environment);
  }
}

void save_host_fpu_environment() {
  std::fegetenv(&host_environment);
  host_environment_saved = true;
}

void restore_host_fpu_environment() {
  if (!host_environment_saved) return;
  std::fesetenv(&host_environment);
  host_environment_saved = false;
}

bool module_directory(std::string& directory) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_directory), &info) == 0 || info.dli_fname == nullptr) return false;
  std::string path = info.dli_fname;
  // Linked into a program rather than loaded as a library, the loader may
  // give no usable path for the module; the program's own file then is it.
  if (path.find('/') == std::string::npos) {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    path.assign(buffer, static_cast<std::size_t>(n));
  }
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) {
    directory.clear();
    return true;
  }
  directory = path.substr(0, cut);
  return true;
}

int32_t random_15bit() {
  random_state = random_state * 1103515245u + 12345u;
  return static_cast<int32_t>((random_state / 65536u) % 32768u);
}

double random_unit() { return random_15bit() / 32767.0; }

void seed_random() { random_state = 1; }

double log_by_ref(const double& x) { return std::log(x); }
double log10_by_ref(const double& x) { return std::log10(x); }
double sqrt_by_ref(const double& x) { return std::sqrt(x); }

}  // namespace kl
