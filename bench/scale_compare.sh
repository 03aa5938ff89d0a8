#!/bin/sh
# Scale benchmark: two generated LP families at four sizes each, up to about
# a million nonzeros, solved by this library beside the peers HiGHS and CLP:
#
#   barrier+x  barrier with crossover (ours as by default; HiGHS ipm; CLP
#              -barrier)
#   barrier    barrier without crossover (ours CROSS 0; HiGHS ipm with
#              run_crossover off; CLP -crossover off -barrier)
#   dual       dual simplex (HiGHS simplex_strategy 1; CLP -dualsimplex)
#
# every one with its presolve on. Per run: status, objective, CPU seconds of
# the solve and peak memory (resident high-water mark of the process, from
# /usr/bin/time -v); per solver and method the growth exponent of time
# against nonzeros (least-squares slope of log time on log nonzeros over the
# sizes it solved); per instance a check that every optimal answer is the
# same optimum (relative difference at most 1e-6, else marked "DIFF").
#
#   bench/scale_compare.sh [build directory]
#
# The build directory (default: build) must hold bin/lp_barrier_bench and
# bin/lp_solve_bench, built in Release. Environment:
#   BENCH_MAX_NZ       size limit: skip instances with more nonzeros (default:
#                      none); e.g. 150000 for a quick run
#   BENCH_FAMILIES     "plan transport" (default both)
#   BENCH_METHODS      "barrier+x barrier dual" (default all three)
#   BENCH_SOLVERS      "ours highs clp" (default all three)
#   BENCH_TIMEOUT      CPU seconds before a run is stopped (default 600); a
#                      run is also stopped after 4 times that in wall time
#   BENCH_SCRATCH      folder for the generated files (default: a new
#                      temporary folder, removed at the end; a given folder
#                      is kept, and files already in it are reused)
#   BENCH_GENERATOR    the generator (default ../shared/bench/gen_lp.py
#                      beside the project, else $KLSOL_DATA/../bench/gen_lp.py)
#   HIGHS              the HiGHS program (default ../shared/peers/highs/bin/highs,
#                      found the same way; see bench/highs_peer.sh)
#
# Times are CPU seconds of the solve: ours as measured by the runner inside
# KLMINIM (reading the file is not counted); CLP's own "time" figure of the
# solve (it counts CPU time); HiGHS's "HiGHS run time" (wall time of its
# solve; one thread). A peer that is missing or does not start is left out
# and the table says so. The script only prints: it exits 0 whatever the
# results, so it never fails a build.
set -u

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
export BENCH_BUILD="$build"
# The shared folder beside the project, else beside the data folder.
shared="$here/../../shared"
if [ ! -d "$shared" ] && [ -n "${KLSOL_DATA:-}" ]; then shared="$KLSOL_DATA/.."; fi
export BENCH_GENERATOR="${BENCH_GENERATOR:-$shared/bench/gen_lp.py}"
# A HiGHS whose lib/libhighs.so.1 is not a usable library runs through a
# link in a temporary folder (bench/highs_peer.sh), removed at the end.
. "$here/highs_peer.sh"
highs_peer_prepare "${HIGHS:-$shared/peers/highs/bin/highs}"
trap highs_peer_cleanup EXIT
export HIGHS

for program in lp_barrier_bench lp_solve_bench; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "no $build/bin/$program: build the Release tree first (cmake --build $build)"
    exit 0
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "no /usr/bin/time (Debian package time): peak memory cannot be read"
  exit 0
fi
if [ ! -f "$BENCH_GENERATOR" ]; then
  echo "no generator $BENCH_GENERATOR (set BENCH_GENERATOR)"
  exit 0
fi

python3 - <<'EOF' || true
import math, os, re, resource, shutil, signal, subprocess, sys, tempfile

build = os.environ["BENCH_BUILD"]
generator = os.environ["BENCH_GENERATOR"]
highs = os.environ["HIGHS"]
max_nz = float(os.environ.get("BENCH_MAX_NZ", "inf") or "inf")
timeout = float(os.environ.get("BENCH_TIMEOUT", "600"))
families = os.environ.get("BENCH_FAMILIES", "plan transport").split()
methods = os.environ.get("BENCH_METHODS", "barrier+x barrier dual").split()
solvers = os.environ.get("BENCH_SOLVERS", "ours highs clp").split()
scratch = os.environ.get("BENCH_SCRATCH", "")
keep_scratch = bool(scratch)
if scratch:
    os.makedirs(scratch, exist_ok=True)
else:
    scratch = tempfile.mkdtemp(prefix="klsol_scale_")

# Four sizes per family; nonzeros of the matrix as the generator builds them
# (plan: 8 per product and period less the first period's stock, plus the
# overtime columns; transport: 2 N^2).
def plan_nz(p, t):
    r = max(5, p // 10)
    return p * t * 6 + p * (2 * t - 1) + r * t
SIZES = {
    "plan": [(("plan", "250", "24"), plan_nz(250, 24), "plan 250x24"),
             (("plan", "500", "32"), plan_nz(500, 32), "plan 500x32"),
             (("plan", "1000", "48"), plan_nz(1000, 48), "plan 1000x48"),
             (("plan", "2000", "64"), plan_nz(2000, 64), "plan 2000x64")],
    "transport": [(("transport", "200"), 2 * 200 ** 2, "transport 200"),
                  (("transport", "350"), 2 * 350 ** 2, "transport 350"),
                  (("transport", "500"), 2 * 500 ** 2, "transport 500"),
                  (("transport", "700"), 2 * 700 ** 2, "transport 700")],
}

def limit_cpu():
    # The solver inherits the limit through /usr/bin/time; past it the
    # system stops it (SIGXCPU, or SIGKILL at the hard limit).
    resource.setrlimit(resource.RLIMIT_CPU, (int(math.ceil(timeout)), int(math.ceil(timeout)) + 5))

def timed(command):
    """Runs command under /usr/bin/time -v in its own process group, with
    at most `timeout` CPU seconds and 4 times that in wall time (on a busy
    machine wall time stretches); returns (output, peak_kb, timed_out)."""
    full = ["/usr/bin/time", "-v"] + command
    process = subprocess.Popen(full, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                               preexec_fn=limit_cpu, start_new_session=True)
    try:
        out, err = process.communicate(timeout=4 * timeout)
    except subprocess.TimeoutExpired:
        # The whole group: /usr/bin/time and the solver under it.
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return "", float("nan"), True
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    peak = float(match.group(1)) if match else float("nan")
    if re.search(r"Command terminated by signal (24|9)\b", err):
        return "", peak, True
    return out + err, peak, False

def run_ours(method, path):
    if method == "dual":
        out, peak, late = timed([os.path.join(build, "bin", "lp_solve_bench"), "-n", "-a", "d", path])
        if late:
            return "timeout", math.nan, math.nan, peak
        fields = out.split("\n")[0].split()
        # name status objective iterations seconds peak_kb cpu_seconds
        if len(fields) < 7:
            return "failed", math.nan, math.nan, peak
        status = "optimal" if fields[1] == "1" else "status " + fields[1]
        return status, float(fields[2]), float(fields[6]), peak
    command = [os.path.join(build, "bin", "lp_barrier_bench"), "-n"]
    if method == "barrier+x":
        command.append("-x")
    out, peak, late = timed(command + [path])
    if late:
        return "timeout", math.nan, math.nan, peak
    fields = out.split("\n")[0].split()
    # name lp_status status_word objective iterations cpu_seconds wall_seconds solves
    if len(fields) < 8:
        return "failed", math.nan, math.nan, peak
    status = "optimal" if fields[1] == "1" else "status " + fields[1]
    return status, float(fields[3]), float(fields[5]), peak

def run_clp(method, path):
    command = ["clp", path]
    if method == "dual":
        command.append("-dualsimplex")
    elif method == "barrier":
        command += ["-crossover", "off", "-barrier"]
    else:
        command.append("-barrier")
    out, peak, late = timed(command)
    if late:
        return "timeout", math.nan, math.nan, peak
    match = re.search(r"Optimal objective (\S+) - \d+ iterations time ([0-9.]+)", out)
    if not match:
        status = "infeasible" if "infeasible" in out.lower() else "failed"
        return status, math.nan, math.nan, peak
    return "optimal", float(match.group(1)), float(match.group(2)), peak

def run_highs(method, path):
    options = os.path.join(scratch, "highs_%s.opt" % method.replace("+", "x"))
    with open(options, "w") as f:
        # log_file: HiGHS would otherwise leave a Highs.log in the current folder.
        f.write("threads = 1\nlog_file = %s\n" % os.devnull)
        if method == "dual":
            f.write("simplex_strategy = 1\n")
        if method == "barrier":
            f.write("run_crossover = off\n")
    solver = "simplex" if method == "dual" else "ipm"
    out, peak, late = timed([highs, "--model_file", path, "--solver", solver, "--presolve", "on",
                             "--options_file", options])
    if late:
        return "timeout", math.nan, math.nan, peak
    status = re.search(r"Model status\s*:\s*(.+)", out)
    objective = re.search(r"Objective value\s*:\s*(\S+)", out)
    seconds = re.search(r"HiGHS run time\s*:\s*([0-9.]+)", out)
    if not (status and objective and seconds):
        return "failed", math.nan, math.nan, peak
    word = status.group(1).strip().lower()
    return ("optimal" if word == "optimal" else word), float(objective.group(1)), float(seconds.group(1)), peak

RUNNERS = {"ours": run_ours, "highs": run_highs, "clp": run_clp}

notes = []
if "highs" in solvers:
    try:
        probe = subprocess.run([highs, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace", timeout=60)
        if probe.returncode != 0:
            raise OSError(probe.stdout.strip().splitlines()[-1] if probe.stdout.strip() else "exit status %d"
                          % probe.returncode)
    except (OSError, subprocess.TimeoutExpired) as error:
        notes.append("HiGHS left out: %s does not start (%s)" % (highs, error))
        solvers = [s for s in solvers if s != "highs"]
if "clp" in solvers and shutil.which("clp") is None:
    notes.append("CLP left out: no clp on the path (Debian package coinor-clp)")
    solvers = [s for s in solvers if s != "clp"]

try:
    load = open("/proc/loadavg").read().split()[:3]
except OSError:
    load = ["?"] * 3
print("scale benchmark: families %s, methods %s, solvers %s, size limit %s nonzeros, timeout %g CPU s"
      % (" ".join(families), " ".join(methods), " ".join(solvers),
         "none" if max_nz == float("inf") else "%d" % max_nz, timeout))
print("load average at start: %s" % " ".join(load))
for note in notes:
    print(note)
print()

header = "%-16s %9s %-9s %-6s %-9s %16s %10s %9s %s" % ("instance", "nonzeros", "method", "solver", "status",
                                                        "objective", "cpu_s", "peak_MB", "check")
print(header)
print("-" * len(header))
sys.stdout.flush()

figures = {}  # (family, method, solver) -> [(nz, seconds)]
differences = 0
for family in families:
    for arguments, nz, label in SIZES.get(family, []):
        if nz > max_nz:
            continue
        path = os.path.join(scratch, label.replace(" ", "_") + ".mps")
        if not os.path.exists(path):
            subprocess.run([sys.executable, generator] + list(arguments[:1]) + list(arguments[1:]) + [path, "1"],
                           check=True, stdout=subprocess.DEVNULL)
        for method in methods:
            results = []
            for solver in solvers:
                status, objective, seconds, peak = RUNNERS[solver](method, path)
                results.append((solver, status, objective, seconds, peak))
                if status == "optimal":
                    figures.setdefault((family, method, solver), []).append((nz, seconds))
            optima = [r[2] for r in results if r[1] == "optimal"]
            reference = optima[0] if optima else math.nan
            for solver, status, objective, seconds, peak in results:
                check = ""
                if status == "optimal":
                    gap = abs(objective - reference) / max(1.0, abs(reference))
                    check = "same" if gap <= 1e-6 else "DIFF %.1e" % gap
                    if gap > 1e-6:
                        differences += 1
                print("%-16s %9d %-9s %-6s %-9s %16.9g %10.3f %9.1f %s"
                      % (label, nz, method, solver, status, objective, seconds, peak / 1024.0, check))
                sys.stdout.flush()
    print()

print("growth exponent of CPU time against nonzeros (slope of log time on log nonzeros):")
for (family, method, solver), points in sorted(figures.items()):
    points = [(n, s) for n, s in points if s > 0]
    if len(points) < 2:
        print("  %-10s %-9s %-6s  (fewer than two sizes solved)" % (family, method, solver))
        continue
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(s) for _, s in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    print("  %-10s %-9s %-6s  %.2f  (%d sizes)" % (family, method, solver, slope, len(points)))
print()
try:
    load = open("/proc/loadavg").read().split()[:3]
except OSError:
    load = ["?"] * 3
print("load average at end: %s" % " ".join(load))
print("optimal answers that differ from the instance's first optimum: %d" % differences)
if not keep_scratch:
    shutil.rmtree(scratch, ignore_errors=True)
EOF
exit 0
