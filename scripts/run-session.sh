#!/usr/bin/env bash
# An interactive session: a control program, the logger `gather` and the live
# view `armview` in the background, the console `user` in the foreground.
# What the control program, gather and armview print appears in the same
# terminal as it comes, each line marked by its program ("[gather] ..."),
# above the "puma: N>" prompt. Open the address it prints in a browser on
# this machine, then type at the prompt. The example control program
# (examples/holdAndMove.cpp, the default) understands:
#
#   move A B C           joint angles of arm joints 2, 3 (from its pi/2
#                        position) and 5, in radians, e.g. move 0.4 -1.1 0.5
#   record SECONDS FILE  record into a MAT-file (gather writes it; a relative
#                        path is taken from the directory you started in)
#   log SECONDS FILE     the same rows, recorded inside the control program
#   where                the time (s), the pose (rad) and the torques (N m)
#   exit                 end the session (so do Ctrl-D and Ctrl-C)
#
#   scripts/run-session.sh [--port-base B] [--port N] [PROGRAM [ARGS...]]
#   kapuma-session [--port-base B] [--port N] [PROGRAM [ARGS...]]   (as installed)
#
# PROGRAM is any control program built on the servo runtime (default
# holdAndMove_sim): a path, or the name of a program of this build (e.g.
# computedTorque_sim), which is built first (installed: a program in the
# package's bin/ or on PATH). It runs the simulated arm or
# the real one as its backend decides. B moves every port of the session
# together (default KA_PORT_BASE, else 5100): the control program's command
# port at B, gather's console port at B+100, the gather port at B+200 and the
# live view at B+300; given a base, the session's telemetry ring is
# /kapuma-telemetry-B (unless KA_TELEMETRY_NAME names one) and its logs in
# out/session-B, so that two
# sessions on different bases run side by side. N is armview's port and wins
# over B+300 (default 5400); a lone number is read as N too. The programs run in the directory the script
# was started from. BUILD_DIR chooses the build directory (default build/);
# KA_SESSION_NO_BUILD=1 skips set-up and build.
set -euo pipefail
opdir=$(pwd)
here="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"
# In the source tree (scripts/run-session.sh) it builds what it runs; as
# installed (bin/kapuma-session) it runs the installed programs, its helpers
# in share/kapuma/scripts.
if [ -f "$here/../CMakeLists.txt" ] && [ -f "$here/steps.sh" ]; then
  intree=1
  helpers=$here
  cd "$here/.."
  root=$(pwd)
  build=${BUILD_DIR:-build}
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  bindirs=("$build/examples" "$build/tools" "$build")
  gather=$build/puma/src/gather user=$build/puma/src/user armview=$build/tools/armview
  out="$root/out/session"
else
  intree=0
  prefix=$(cd "$here/.." && pwd)
  helpers=$prefix/share/kapuma/scripts
  [ -f "$helpers/steps.sh" ] || { echo "run-session: no helpers in $helpers" >&2; exit 1; }
  cd "$prefix"
  bindirs=("$prefix/bin")
  gather=$prefix/bin/gather user=$prefix/bin/user armview=$prefix/bin/armview
  out="${TMPDIR:-/tmp}/kapuma-session.$(id -u)"
fi

usage() { echo "usage: scripts/run-session.sh [--port-base B] [--port N] [PROGRAM [ARGS...]]" >&2; exit 2; }
port=""
base=${KA_PORT_BASE:-}
if [ $# -eq 1 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  port=$1; shift
fi
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage; port=$2; shift 2 ;;
    --port-base) [ $# -ge 2 ] || usage; base=$2; [ -n "$base" ] || usage; shift 2 ;;
    *) break ;;
  esac
done
source "$helpers/processes.sh"
port_plan "$base"
if [ -n "$base" ]; then
  # Every program of the session reads its ports from the base, and the
  # session has a telemetry ring of its own.
  export KA_PORT_BASE=$port_command
  export KA_TELEMETRY_NAME=${KA_TELEMETRY_NAME:-/kapuma-telemetry-$port_command}
  out="$out-$port_command"  # and logs of its own
fi
port=${port:-$port_view}
[[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || usage
case "${1:-}" in -*) usage ;; esac
program=${1:-holdAndMove_sim}
[ $# -eq 0 ] || shift
args=("$@")

source "$helpers/steps.sh"
if [ $intree -eq 1 ] && [ "${KA_SESSION_NO_BUILD:-0}" != 1 ]; then
  targets=(gather user armview)
  # A bare name may be a program of this build; a path is taken as it is.
  if [[ "$program" != */* ]] && [ -f "$build/Makefile" ] && grep -q "^$program:" "$build/Makefile"; then
    targets+=("$program")
  fi
  bash scripts/setup-deps.sh
  configure "$build"
  build "$build" "${targets[@]}"
fi
case "$program" in
  */*) case "$program" in /*) path=$program ;; *) path="$opdir/$program" ;; esac ;;
  *) path=$(find "${bindirs[@]}" -maxdepth 1 -type f -name "$program" -perm -u+x 2>/dev/null | head -n 1)
     [ -n "$path" ] || path=$(command -v "$program" || true) ;;
esac
if [ -z "$path" ] || [ ! -x "$path" ]; then
  echo "run-session: no control program \"$program\" (a path, or a program in ${bindirs[0]})" >&2
  exit 2
fi
name=$(basename "$path")

mkdir -p "$out"
need_free_ports "$port_command" "$port_console" "$port_gather" "$port"
: >"$out/servo.log"; : >"$out/gather.log"; : >"$out/armview.log"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The programs run in the operator's directory: a relative "record" or "log"
# path is taken from there. Each in a session of its own: Ctrl-C at the
# console ends the session through the console's exit, in order, rather than
# interrupting every program at once.
follow=()
if [ $intree -eq 0 ] || web_libraries; then
  # (The installed armview says itself when its libraries are missing.)
  (cd "$opdir" && exec setsid "$armview" --port "$port") >"$out/armview.log" 2>&1 & pids+=($!)
  follow+=(--follow "armview=$out/armview.log")
elif [ "${KA_SESSION_NO_BUILD:-0}" = 1 ]; then
  # (Otherwise set-up has said so.)
  echo "live view off: armview's browser libraries are not installed (scripts/setup-web.sh)"
fi
(cd "$opdir" && exec setsid "$path" "${args[@]}") >"$out/servo.log" 2>&1 & servo=$!; pids+=($servo)
(cd "$opdir" && exec setsid "$gather") >"$out/gather.log" 2>&1 & pids+=($!)
# A control program that ends before it listens (a bad argument, a refused
# set-up) says why.
fail() { echo "run-session: $name did not start; it said:" >&2; cat "$out/servo.log" >&2; exit 1; }
waitfor 10 bash -c "! kill -0 $servo 2>/dev/null || ss -ltnH 'sport = :$port_command' | grep -q ." ; kill -0 $servo 2>/dev/null || fail
waitfor 10 listening "$port_gather"
waitfor 10 listening "$port_console"
[ ${#follow[@]} -eq 0 ] || waitfor 10 listening "$port"

[ ${#follow[@]} -eq 0 ] || echo "Watch the arm: http://127.0.0.1:$port/"
echo "Console of $name (type \"help\" for its commands; exit, Ctrl-D or Ctrl-C end the session)"
echo "The programs' whole output: $out/ (this terminal's helper runs on $KA_PYTHON)"
status=0
"$KA_PYTHON" "$helpers/session-console.py" --follow "$name=$out/servo.log" --follow "gather=$out/gather.log" \
  "${follow[@]}" --wait "$servo" -- "$user" || status=$?
exit $status
