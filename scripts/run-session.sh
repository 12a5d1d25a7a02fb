#!/usr/bin/env bash
# An interactive session on the simulated arm, to type moves and watch them:
# the example control program (examples/holdAndMove.cpp on the simulated
# PUMA 560), the logger `gather` and the live view `armview` run in the
# background, the console `user` in the foreground. Open the address it
# prints in a browser on this machine, then type at the "puma: N>" prompt:
#
#   move A B C           joint angles of arm joints 2, 3 (from its pi/2
#                        position) and 5, in radians, e.g. move 0.4 -1.1 0.5
#   record SECONDS FILE  record into a MAT-file (a path gather can write)
#   log SECONDS FILE     the same rows, recorded inside the control program
#   where                the time, the pose and the torques
#   exit                 end the session (so does end of input, Ctrl-D)
#
#   scripts/run-session.sh [PORT]     (armview's port, default 5400)
# BUILD_DIR chooses the build directory (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
port=${1:-5400}
build=${BUILD_DIR:-build}
case "$port" in ''|*[!0-9]*) echo "usage: scripts/run-session.sh [PORT]" >&2; exit 2;; esac
source scripts/steps.sh
bash scripts/setup-deps.sh
configure "$build"
build "$build" gather user holdAndMove_sim armview

out="$root/out/session"
mkdir -p "$out"
source scripts/processes.sh
need_free_ports 5100 5200 5300 "$port"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$build/tools/armview" --port "$port" >"$out/armview.log" 2>&1 & pids+=($!)
"$build/examples/holdAndMove_sim" >"$out/servo.log" 2>&1 & pids+=($!)
"$build/puma/src/gather" >"$out/gather.log" 2>&1 & pids+=($!)
waitfor 10 listening "$port"
waitfor 10 listening 5100
waitfor 10 listening 5300
waitfor 10 listening 5200

cat <<TEXT
Watch the arm: http://127.0.0.1:$port/
Commands: move A B C | record SECONDS FILE | log SECONDS FILE | where | exit
The control program's, gather's and armview's output: $out/
TEXT
"$build/puma/src/user" || true
# user has told the control program and gather to end; give them a moment.
for i in $(seq 1 40); do
  kill -0 "${pids[1]}" 2>/dev/null || break
  sleep 0.05
done
echo "--- control program"; tail -n 20 "$out/servo.log"
