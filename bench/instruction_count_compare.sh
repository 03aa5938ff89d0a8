#!/bin/sh
# Compares the work two builds do to solve the Netlib LPs, counted in
# user-space instructions executed inside KLMINIM (valgrind's callgrind,
# collecting in that call only): unlike a clock the count does not depend on
# the machine's load, so two builds can be told apart by a fraction of a
# percent while other work runs, and a sandbox without hardware counters can
# still count. Prints, per problem and setting, the counts, their ratio
# (after / before) and whether the iteration counts and objectives agree;
# then per setting the geometric mean of the ratios over the problems whose
# solve takes the before build at least BENCH_MIN_INSTRUCTIONS (default 4e7,
# some 10 ms of a solve at the 3 to 4e9 instructions a second a quiet
# machine runs these at: the small problems measure the fixed cost of a
# solve, not its iterations), and the worst of them.
#
#   bench/instruction_count_compare.sh BEFORE_BUILD AFTER_BUILD [netlib folder]
#
# Each build's own lp_solve_bench runs, with the library beside it (so a
# copied bin folder serves as a build too). Settings, BENCH_SETTINGS
# (comma-separated, default all): d (the dual, presolve off), dpre (the dual,
# presolve on), p (the primal, presolve off), b (the barrier with crossover,
# presolve on), default (no method named, presolve on). BENCH_ONLY, a
# comma-separated list of problem names, limits the run; BENCH_JOBS (default
# 4) runs at once; BENCH_TIMEOUT (default 900) seconds bounds each run under
# valgrind (some fifty times the native time).
# BENCH_PEAK, a comma-separated list of name:setting (default
# d6cube:p,d6cube:d), also reports the peak resident size of those runs
# natively, from /usr/bin/time -v.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE_BUILD AFTER_BUILD [netlib folder]" >&2
  exit 2
fi
folder=${3:-${KLSOL_DATA:-$(dirname "$0")/../../shared/data}/netlib}
for build in "$1" "$2"; do
  if [ ! -x "$build/bin/lp_solve_bench" ]; then
    echo "no $build/bin/lp_solve_bench: build the Release tree first" >&2
    exit 2
  fi
done
if ! command -v valgrind >/dev/null; then
  echo "valgrind is needed to count instructions" >&2
  exit 2
fi

exec python3 - "$1/bin/lp_solve_bench" "$2/bin/lp_solve_bench" "$folder" <<'PYTHON'
import concurrent.futures, math, os, re, subprocess, sys, tempfile

before, after, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
jobs = int(os.environ.get("BENCH_JOBS", "4"))
timeout = float(os.environ.get("BENCH_TIMEOUT", "900"))
min_instructions = float(os.environ.get("BENCH_MIN_INSTRUCTIONS", "4e7"))
only = [n for n in os.environ.get("BENCH_ONLY", "").split(",") if n]
arguments = {
    "d": ["-a", "d"],
    "dpre": ["-a", "d", "-n"],
    "p": ["-a", "p"],
    "b": ["-a", "b", "-n"],
    "default": ["-a", "", "-n"],
}
settings = [s for s in os.environ.get("BENCH_SETTINGS", ",".join(arguments)).split(",") if s]
for s in settings:
    if s not in arguments:
        sys.exit("unknown setting %s (known: %s)" % (s, ", ".join(arguments)))
peaks = [p.split(":") for p in os.environ.get("BENCH_PEAK", "d6cube:p,d6cube:d").split(",") if p]

names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".mps"))
names = [n for n in names if not only or n in only]
if not names:
    sys.exit("no problems in " + folder)

def environment(program):
    # The library beside the program, so that a copied build runs its own.
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = os.path.dirname(program) + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return env

def path(name):
    return os.path.join(folder, name + ".mps")

def figures(text):
    # name status objective iterations seconds peak_kb cpu_seconds
    line = text.strip().splitlines()[-1].split() if text.strip() else []
    if len(line) < 7:
        return None
    return {"status": line[1], "objective": line[2], "iterations": line[3]}

def counted(program, name, setting):
    with tempfile.TemporaryDirectory(prefix="klsol-icount-") as scratch:
        out = os.path.join(scratch, "callgrind.out")
        run = subprocess.run(["timeout", str(int(timeout)), "valgrind", "--tool=callgrind",
                              "--toggle-collect=KLMINIM", "--callgrind-out-file=" + out, program]
                             + arguments[setting] + [path(name)], capture_output=True, text=True,
                             env=environment(program))
        result = figures(run.stdout)
        if result is None or not os.path.exists(out):
            return None
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    result["instructions"] = int(line.split()[1])
                    return result
    return None

cases = [(n, s) for s in settings for n in names]
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    counts = {}
    futures = {(c, b): pool.submit(counted, program, *c)
               for c in cases for b, program in (("before", before), ("after", after))}
    for key, future in futures.items():
        counts[key] = future.result()

print("%-9s %-8s %14s %14s %7s  %s" % ("problem", "setting", "before", "after", "ratio", "iterations (before/after), objective"))
summary = {}
everything = {}
for name, setting in cases:
    b, a = counts[((name, setting), "before")], counts[((name, setting), "after")]
    if b is None or a is None:
        print("%-9s %-8s %s" % (name, setting, "failed or timed out"))
        continue
    ratio = a["instructions"] / b["instructions"]
    same = b["iterations"] == a["iterations"] and b["objective"] == a["objective"]
    note = "same" if same else "DIFFER %s/%s %s/%s" % (b["iterations"], a["iterations"], b["objective"], a["objective"])
    print("%-9s %-8s %14d %14d %7.4f  %s" % (name, setting, b["instructions"], a["instructions"], ratio, note))
    everything.setdefault(setting, []).append(ratio)
    if b["instructions"] >= min_instructions:
        summary.setdefault(setting, []).append((ratio, name, same))

print()
def geomean(ratios):
    return math.exp(sum(math.log(r) for r in ratios) / len(ratios)) if ratios else float("nan")

print("over %.3g instructions (geomean of every problem beside it):" % min_instructions)
print("%-8s %9s %9s %9s %9s  %s" % ("setting", "problems", "geomean", "(all)", "differ", "worst"))
for setting in settings:
    rows = summary.get(setting, [])
    worst = ", ".join("%s %.4f" % (n, r) for r, n, _ in sorted(rows, reverse=True)[:4])
    print("%-8s %9d %9.4f %9.4f %9d  %s" % (setting, len(rows), geomean([r for r, _, _ in rows]),
                                           geomean(everything.get(setting, [])),
                                           sum(1 for r in rows if not r[2]), worst))

if peaks:
    print()
    print("peak resident size, kB (/usr/bin/time -v)")
    for name, setting in peaks:
        if setting not in arguments or not os.path.exists(path(name)):
            continue
        sizes = []
        for program in (before, after):
            run = subprocess.run(["timeout", str(int(timeout)), "/usr/bin/time", "-v", program] + arguments[setting]
                                 + [path(name)], capture_output=True, text=True, env=environment(program))
            found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
            sizes.append(found.group(1) if found else "?")
        print("%-9s %-8s %10s %10s" % (name, setting, sizes[0], sizes[1]))
PYTHON
