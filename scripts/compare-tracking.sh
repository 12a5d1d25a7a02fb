#!/usr/bin/env bash
# The same move under computed torque with two models of the arm, on the
# simulated measured arm: computedTorque_sim --model MODEL, gather and user,
# one session per model; each logs the move in the control program and the
# tracking error (RMS and largest of q - qd per joint over the move) is
# printed, one line per model, and appended to REPORT when given.
#   scripts/compare-tracking.sh OUTDIR MODEL_A MODEL_B [REPORT]
# Needs the ports 5100, 5200, 5300 free; builds nothing (run-armid-sim.sh
# does).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
outdir=$1; modelA=$2; modelB=$3; report=${4:-}
mkdir -p "$outdir"
source scripts/processes.sh
need_free_ports 5100 5200 5300

pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -f "$outdir/user.in"
}
trap cleanup EXIT

# One session: the arm starts upright, moves out and back on synchronised
# quintics, all six joints, while the program logs 7 s.
track() {
  local model=$1 tag=$2
  local log="$outdir/track-$tag.mat"
  rm -f "$log" "$outdir/user.in"
  KA_SIM_POSE=0,-1.5707963,1.5707963,0,0,0 build/examples/computedTorque_sim --model "$model" \
    >"$outdir/track-$tag.servo.log" 2>&1 & pids+=($!)
  build/puma/src/gather >"$outdir/track-$tag.gather.log" 2>&1 & pids+=($!)
  waitfor 10 listening 5100
  waitfor 10 listening 5300
  waitfor 10 listening 5200
  mkfifo "$outdir/user.in"
  build/puma/src/user <"$outdir/user.in" >"$outdir/track-$tag.user.log" 2>&1 & pids+=($!)
  exec 3>"$outdir/user.in"
  waitfor 10 grep -q "running at" "$outdir/track-$tag.servo.log"
  echo "log 7 $log" >&3; sleep 0.3
  echo "movej 0.6 -1.0 1.0 0.5 0.6 0.8 2.5" >&3; sleep 3.0
  echo "movej 0 -1.5707963 1.5707963 0 0 0 2.5" >&3
  waitfor 30 grep -qE "rows saved in|NOT saved|no recording" "$outdir/track-$tag.servo.log"
  echo "exit" >&3
  exec 3>&-
  for p in "${pids[@]}"; do wait "$p" || true; done
  pids=()
  rm -f "$outdir/user.in"
}

track "$modelA" a
track "$modelB" b
/usr/bin/python3 - "$outdir/track-a.mat" "$modelA" "$outdir/track-b.mat" "$modelB" <<'PY' | tee "$outdir/tracking.txt"
import sys, numpy as np, scipy.io
print("Computed torque (computedTorque_sim --model FILE) on the same move, the simulated measured arm:")
print("tracking error q - qd over the move, per joint 1..6, mrad: RMS | largest")
for f, model in zip(sys.argv[1::2], sys.argv[2::2]):
    A = scipy.io.loadmat(f)["A"].astype(float)
    e = (A[:, 1:7] - A[:, 7:13]) * 1000.0
    rms = np.sqrt(np.mean(e ** 2, axis=0)); top = np.max(np.abs(e), axis=0)
    print("  %-40s %s | %s  (all joints RMS %.3f)" % (model[-40:], " ".join("%6.3f" % v for v in rms),
          " ".join("%6.3f" % v for v in top), np.sqrt(np.mean(e ** 2))))
PY
if [ -n "$report" ]; then { echo; cat "$outdir/tracking.txt"; } >>"$report"; fi
