#!/usr/bin/env bash
# The main job, on the simulated arm: the example control program
# (examples/holdAndMove.cpp, built against the simulated PUMA 560), the logger
# `gather` and the console `user`. The script types into `user` what an
# operator would: it starts a recording with gather ("record") and one in the
# control program itself ("log"), moves the arm to a new pose while both
# run, and ends the session with "exit". It leaves both MAT-files and a plot
# of the recorded joint angles and torques in out/ and prints where they are.
#   scripts/run-main.sh [SECONDS]      (the length of the recording, default 4)
# KA_PORT_BASE moves the session's ports (5100, 5200, 5300 and the live
# view's 5400 by default) together, as in run-session.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-4}
source scripts/steps.sh
bash scripts/setup-deps.sh
configure build
build build gather user holdAndMove_sim armview

out="$root/out"
mkdir -p "$out"
mat="$out/main-job.mat"
logmat="$out/main-job-log.mat"
png="$out/main-job.png"
rm -f "$mat" "$logmat" "$png" "$out/servo.log" "$out/gather.log" "$out/user.log" "$out/user.in"

source scripts/processes.sh
port_plan
need_free_ports "$port_command" "$port_console" "$port_gather"

pids=()
shows=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for p in "${pids[@]}" "${shows[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -z "${viewpid:-}" ] || kill "$viewpid" 2>/dev/null || true
  rm -f "$out/user.in"
}
trap cleanup EXIT

# armview shows the arm live while the job runs (3D view, plots, status).
viewpid=""
if ! web_libraries; then
  :  # set-up has said that the live view is off
elif listening "$port_view"; then
  echo "port $port_view is in use: no live view this time"
else
  build/tools/armview --port "$port_view" >"$out/armview.log" 2>&1 & viewpid=$!
  echo "watch the arm live while the job runs: http://127.0.0.1:$port_view/"
fi

# What the control program and gather print is shown as it comes, each line
# marked by its program; their logs keep it all.
: >"$out/servo.log"; : >"$out/gather.log"
show() { tail -n +1 -s 0.1 -F "$2" 2>/dev/null > >(sed -u -n "/./s/^/[$1] /p") & shows+=($!); }
show holdAndMove_sim "$out/servo.log"
show gather "$out/gather.log"

# The control program listens on 5100 and 5300, gather on 5200 (all moved
# by KA_PORT_BASE); user, last, connects to 5100 and then 5200, which lets
# gather go on to 5300.
build/examples/holdAndMove_sim >"$out/servo.log" 2>&1 & pids+=($!)
build/puma/src/gather >"$out/gather.log" 2>&1 & pids+=($!)
waitfor 10 listening "$port_command"
waitfor 10 listening "$port_gather"
waitfor 10 listening "$port_console"

# user reads its lines from a pipe that this script writes.
mkfifo "$out/user.in"
build/puma/src/user <"$out/user.in" >"$out/user.log" 2>&1 & pids+=($!)
exec 3>"$out/user.in"
waitfor 10 grep -q "running at" "$out/servo.log"
say() { echo "$1" >&3; sleep 0.1; }
say "where"
say "record $seconds $mat"
say "log $seconds $logmat"
sleep 0.4
say "move 0.4 -1.1 0.5"
# gather says "data are saved", or why the recording was not (or only
# partly) saved.
waitfor $((seconds + 30)) grep -qE "data are saved|not saved|partial recording" "$out/gather.log"
waitfor $((seconds + 30)) grep -qE "rows saved in|NOT saved|no recording" "$out/servo.log"
say "where"
say "exit"
exec 3>&-
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
pids=()
sleep 0.3  # the last lines through the marking
for p in "${shows[@]}"; do kill "$p" 2>/dev/null || true; done
shows=()
echo "--- the programs' whole output: $out/servo.log (examples/holdAndMove.cpp on the simulated arm), $out/gather.log, $out/user.log"
if ! grep -q "data are saved" "$out/gather.log"; then
  echo "gather did not save the whole recording (see above)" >&2
  exit 1
fi
echo "--- the recordings, read with $KA_PYTHON (Debian's Python, with numpy, scipy, matplotlib)"
"$KA_PYTHON" scripts/plot_gather.py "$mat" "$png"
"$KA_PYTHON" - "$mat" "$logmat" <<'PY'
import os, sys, numpy as np, scipy.io
for f in sys.argv[1:]:
    if not os.path.exists(f):
        print("--- %s: missing" % f)
        continue
    A = scipy.io.loadmat(f)["A"]
    d = np.diff(A[:, 0].astype(float))
    print("--- %s: matrix A, %d x %d, one sample per row: time, joint 2, 3, 5 angles (rad), their torques (N m)"
          % (f, A.shape[0], A.shape[1]))
    print("samples one period (%.4g s) apart: %d of %d steps" % (np.median(d), np.sum(np.abs(d - np.median(d)) < 1e-5), len(d)))
    print("first sample:", " ".join("%.4f" % v for v in A[0, :7]))
    print("last sample: ", " ".join("%.4f" % v for v in A[-1, :7]))
PY
echo "MAT-file (gather):          $mat"
echo "MAT-file (control program): $logmat"
echo "Plot:                       $png"
exit $status
