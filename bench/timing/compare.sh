#!/bin/sh
# Runs the KaTimer latency bench and cyclictest side by side, at the same
# FIFO priority and 1 kHz, for the same time, and prints both in one table
# with the ratio of their 99th percentiles.
#
#   bench/timing/compare.sh BENCH_PROGRAM [SECONDS] [PRIORITY]
#
# cyclictest (Debian package rt-tests) reports whole microseconds.
set -eu
bench=$1
seconds=${2:-30}
priority=${3:-80}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cyclictest -m -p "$priority" -i 1000 -D "$seconds" -q -h 20000 >"$out/cyclictest" 2>&1 &
ct=$!
"$bench" "$seconds" "$priority" >"$out/bench"
wait "$ct"

/usr/bin/python3 - "$out/bench" "$out/cyclictest" <<'PY'
import sys
bench = open(sys.argv[1]).read().split("\n")
row = bench[2].split()
k = [float(x) for x in row[1:6]]
hist = []
for line in open(sys.argv[2]):
    parts = line.split()
    if len(parts) == 2 and parts[0].isdigit():
        hist.append((int(parts[0]), int(parts[1])))
total = sum(c for _, c in hist)
def pct(q):
    rank = max(1, -(-int(q * total * 1000) // 1000))
    run = 0
    for us, c in hist:
        run += c
        if run >= rank:
            return float(us)
    return float("nan")
seen = [us for us, c in hist if c]
c = [float(min(seen)), pct(0.5), pct(0.99), pct(0.999), float(max(seen))]
print(bench[0])
print("%-12s %8s %9s %8s %9s %8s %7s" % ("", "min_us", "median_us", "p99_us", "p99.9_us", "max_us", "missed"))
print("%-12s %8.1f %9.1f %8.1f %9.1f %8.1f %7s" % tuple(["KaTimer"] + k + [row[6]]))
print("%-12s %8.1f %9.1f %8.1f %9.1f %8.1f %7s" % tuple(["cyclictest"] + c + ["-"]))
print("p99 KaTimer / cyclictest: %.2f" % (k[2] / c[2] if c[2] else float("nan")))
PY
