#!/usr/bin/env bash
# The main job: the logger `gather` and the console `user` record a few
# samples from the sample source (examples/sampleSource.cpp), which stands in
# for a control program. Builds what it needs in build/, drives `user` from
# this script, and prints where the MAT-file is.
#   scripts/run-main.sh [SAMPLES]      (default 200 samples, 2 s at 100 Hz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
samples=${1:-200}
bash scripts/setup-deps.sh
cmake -S . -B build >/dev/null
cmake --build build --target gather user sampleSource -j "$(nproc)"

out="$root/out"
mkdir -p "$out"
mat="$out/sample.mat"
rm -f "$mat" "$out"/*.log "$out/user.in"

listening() { ss -ltnH "sport = :$1" 2>/dev/null | grep -q .; }
for p in 5100 5200 5300; do
  if listening "$p"; then echo "port $p is in use: is another session running?" >&2; exit 1; fi
done

pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -f "$out/user.in"
}
trap cleanup EXIT

waitfor() {   # waitfor SECONDS COMMAND...: until the command succeeds
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    if [ $SECONDS -ge $end ]; then echo "timed out waiting for: $*" >&2; exit 1; fi
    sleep 0.05
  done
}

build/examples/sampleSource >"$out/sampleSource.log" 2>&1 & pids+=($!)
waitfor 5 listening 5100
waitfor 5 listening 5300
build/puma/src/gather >"$out/gather.log" 2>&1 & pids+=($!)
waitfor 5 listening 5200

# user reads its lines from a pipe that this script writes.
mkfifo "$out/user.in"
build/puma/src/user <"$out/user.in" >"$out/user.log" 2>&1 & pids+=($!)
exec 3>"$out/user.in"
echo "record $samples $mat" >&3
waitfor $((samples / 100 + 30)) grep -q "data are saved" "$out/gather.log"
waitfor 5 grep -q "gather done" "$out/sampleSource.log"
echo "exit" >&3
exec 3>&-
wait "${pids[@]}"
pids=()

echo "--- user"; cat "$out/user.log"; echo
echo "--- gather"; cat "$out/gather.log"
echo "--- sample source"; cat "$out/sampleSource.log"
/usr/bin/python3 - "$mat" <<'PY'
import sys, scipy.io
A = scipy.io.loadmat(sys.argv[1])["A"]
print("--- %s: matrix A, %d x %d (one sample per row: time, then 12 signals)" % (sys.argv[1], A.shape[0], A.shape[1]))
print("first sample:", " ".join("%.3f" % v for v in A[0]))
print("last sample: ", " ".join("%.3f" % v for v in A[-1]))
PY
echo "MAT-file: $mat"
