#!/bin/sh
# Checks that loading and solving a problem a second time in the same
# process repeats the first run: runs lp_solve_bench on every LP of the
# Netlib folder with -l 1 and with -l 2 (which reports the second round),
# for the dual and the primal, without and with presolve, and lists every
# problem whose status, iterations or objective differ between the two.
#
#   bench/repeat_solve_check.sh [build directory] [netlib folder]
#
# BENCH_JOBS (default 3) problems run at once; BENCH_ONLY, a
# comma-separated list of problem names, limits the run to those problems;
# BENCH_TIMEOUT (default 600) seconds bounds each run. Exits 1 when any
# difference is found.
set -eu

build=${1:-build}
folder=${2:-${KLSOL_DATA:-$(dirname "$0")/../../shared/data}/netlib}
bench="$build/bin/lp_solve_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench: build the Release tree first (cmake --build $build)" >&2
  exit 1
fi

exec python3 - "$bench" "$folder" <<'PYTHON'
import concurrent.futures, os, subprocess, sys

bench, folder = sys.argv[1], sys.argv[2]
jobs = int(os.environ.get("BENCH_JOBS", "3"))
timeout = float(os.environ.get("BENCH_TIMEOUT", "600"))
only = [n for n in os.environ.get("BENCH_ONLY", "").split(",") if n]
files = sorted(f for f in os.listdir(folder) if f.endswith(".mps"))
if only:
    files = [f for f in files if f[:-4] in only]

def run(path, algorithm, presolve, rounds):
    command = [bench, "-a", algorithm, "-l", str(rounds)] + (["-n"] if presolve else []) + [path]
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=timeout).stdout.split()
    except subprocess.TimeoutExpired:
        return ("timeout", "", "")
    if len(out) < 4:
        return ("failed", "", "")
    return (out[1], out[2], out[3])  # status, objective, iterations

cases = [(f, a, p) for f in files for a in ("d", "p") for p in (False, True)]

def check(case):
    f, a, p = case
    path = os.path.join(folder, f)
    return case, run(path, a, p, 1), run(path, a, p, 2)

differences = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for (f, a, p), once, twice in pool.map(check, cases):
        label = "%-10s %s %s" % (f[:-4], "dual  " if a == "d" else "primal", "presolve" if p else "plain   ")
        if once != twice:
            differences += 1
            print("%s  once: %s %s its %s   twice: %s %s its %s" % ((label,) + once + twice), flush=True)
print("%d runs compared, %d differ" % (len(cases), differences))
sys.exit(1 if differences else 0)
PYTHON
