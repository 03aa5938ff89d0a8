#!/bin/sh
# Checks that two builds solve every problem of the data set alike, to the
# bit: for a change meant to leave behaviour untouched (a refactoring), run
# it with the build of the commit before and the build after.
#
#   bench/identical_results_compare.sh BEFORE_BUILD AFTER_BUILD [data folder]
#
# Each case runs the console program of both builds in a scratch folder:
# every Netlib LP by the dual (MINIM), the primal (MINIM -p) and the barrier
# with crossover (MINIM -b); every MIPLIB problem by the global search
# (MINIM -g) up to BENCH_NODES nodes (MAXNOD, default 100000: a node limit
# stops both builds at the same point, a clock would not); every QP by
# default and by the barrier. A case is identical
# when the console output (iteration and node logs, objectives, messages;
# clock readings masked) and the bytes of the binary solution file name.sol
# (every value, dual, reduced cost and basis status) are the same. Prints one line per
# case that differs and the counts; exits 1 when any case differs.
#
# BENCH_JOBS (default 3) cases run at once; BENCH_ONLY, a comma-separated
# list of problem names, limits the run to those problems; BENCH_TIMEOUT
# (default 900) seconds bounds each run (a case where both builds time out
# counts as identical only if their output up to then is).
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE_BUILD AFTER_BUILD [data folder]" >&2
  exit 2
fi
data=${3:-${KLSOL_DATA:-$(dirname "$0")/../../shared/data}}
for build in "$1" "$2"; do
  if [ ! -x "$build/bin/klsol" ]; then
    echo "no $build/bin/klsol: build the Release tree first" >&2
    exit 2
  fi
done

exec python3 - "$1/bin/klsol" "$2/bin/klsol" "$data" <<'PYTHON'
import concurrent.futures, hashlib, os, re, shutil, subprocess, sys, tempfile

before, after, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
jobs = int(os.environ.get("BENCH_JOBS", "3"))
timeout = float(os.environ.get("BENCH_TIMEOUT", "900"))
only = [n for n in os.environ.get("BENCH_ONLY", "").split(",") if n]
nodes = int(os.environ.get("BENCH_NODES", "100000"))

def problems(folder, suffix):
    path = os.path.join(data, folder)
    names = sorted(f for f in os.listdir(path) if f.endswith(suffix))
    return [(os.path.join(path, f), f[: -len(suffix)]) for f in names if not only or f[: -len(suffix)] in only]

cases = []
for path, name in problems("netlib", ".mps"):
    cases += [(path, name, "netlib", c) for c in ("MINIM", "MINIM -p", "MINIM -b")]
for path, name in problems("miplib3", ".mps"):
    cases.append((path, name, "miplib", "MAXNOD=%d\nMINIM -g" % nodes))
for path, name in problems("qp", ".qps"):
    cases += [(path, name, "qp", c) for c in ("MINIM", "MINIM -b")]

# Clock readings differ between any two runs: "N seconds", "time N", the
# Time column of the iteration, parametric and node logs.
seconds = re.compile(r"\d+(\.\d+)?(\s+)(seconds?|secs?)\b", re.IGNORECASE)
time_value = re.compile(r"\b(time:?\s+)\d+(\.\d+)?", re.IGNORECASE)
# (a negative objective wide enough to touch the iteration count leaves no
# blank between them)
log_line = re.compile(r"^\s+\d+[\s-]")
compact_node_line = re.compile(r"^ [ *]\s*\d+ +\d+ ")
# (the line is right-trimmed: a node without the integer mark ends in the time)
compact_node_time = re.compile(r" +\d+((?: [ *](?: \d+\.\d\d%)?)?)$")

def without_clock(text):
    lines, timed_table = [], False
    for line in text.splitlines():
        line = line.rstrip()
        head = line.split()
        if head and head[0] in ("Its", "Nodes", "Node"):
            timed_table = head[-1] == "Time" or "Time" in head
        elif compact_node_line.match(line):
            line = compact_node_time.sub(r" T\1", line)
        elif timed_table and log_line.match(line) and len(head) > 2:
            # The width of the time decides the blanks before it: they go too.
            line = line[: line.rstrip().rfind(" ")].rstrip() + " T"
        line = time_value.sub(r"\1T", seconds.sub(r"T\2\3", line))
        lines.append(line)
    return lines

def run(program, path, name, command):
    work = tempfile.mkdtemp(prefix="klsol-identical-")
    try:
        # The problem is read as NAME.mat; the solution file is NAME.sol.
        shutil.copy(path, os.path.join(work, name + ".mat"))
        script = "PROBLEM %s\nINPUT\n%s\nQUIT\n" % (name, command)
        try:
            out = subprocess.run([program], input=script, capture_output=True, text=True, cwd=work,
                                 timeout=timeout).stdout
            ended = "done"
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
            ended = "timeout"
        lines = without_clock(out)
        sol = os.path.join(work, name + ".sol")
        digest = hashlib.sha256(open(sol, "rb").read()).hexdigest() if os.path.exists(sol) else "no file"
        return ended, lines, digest
    finally:
        shutil.rmtree(work, ignore_errors=True)

def compare(case):
    path, name, family, command = case
    return case, run(before, path, name, command), run(after, path, name, command)

counts = {}
differences = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for (path, name, family, command), one, two in pool.map(compare, cases):
        total, same = counts.get(family, (0, 0))
        identical = one[1:] == two[1:] and one[0] == two[0]
        counts[family] = (total + 1, same + (1 if identical else 0))
        label = "%-10s %-7s %-9s" % (name, family, command.split("\n")[-1])
        if not identical:
            differences += 1
            what = []
            if one[0] != two[0]:
                what.append("ended %s / %s" % (one[0], two[0]))
            if one[1] != two[1]:
                where = next((k for k, (a, b) in enumerate(zip(one[1], two[1])) if a != b),
                             min(len(one[1]), len(two[1])))
                what.append("output differs from line %d" % (where + 1))
            if one[2] != two[2]:
                what.append("solution file differs")
            print("%s  DIFFERS: %s" % (label, "; ".join(what)), flush=True)
        elif one[0] == "timeout":
            print("%s  both runs timed out (identical so far)" % label, flush=True)
for family, (total, same) in counts.items():
    print("%-7s %d cases, %d identical" % (family, total, same))
print("%d cases compared, %d differ" % (len(cases), differences))
sys.exit(1 if differences else 0)
PYTHON
