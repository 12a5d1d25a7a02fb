#!/usr/bin/env bash
# Builds everything and runs every test, then sums the run up: per area (test
# program) what passed and failed, the slowest tests, each failure by name,
# and how long the build and the run took. Both show their progress as they
# go (the build at least every 20 s).
# The whole of ctest's output stays in a log file whose path it prints. The
# status is ctest's: 0 when every test passed.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   address + undefined-behaviour sanitizer build in build-asan/
#   scripts/test.sh --tsan       thread sanitizer build in build-tsan/, of the tests that start the
#                                runtime's threads only (and what they run)
# Anything after "--" goes to ctest as it is (e.g. -- -R Session).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
dir=build
opts=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) dir=build-asan; opts=(-DKA_SANITIZE=ON -DKA_BUILD_BENCH=OFF) ;;
    --tsan) dir=build-tsan; opts=(-DKA_TSAN=ON -DKA_BUILD_BENCH=OFF)
      tsan=(runtime_test runtime_parts_test runtime_rig_test runtime_process_test telemetry_ring_test
        telemetry_runtime_test safety_test hwdiag_sim_test simarm_program_test programs_recording_test e2e_main_job_test) ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: scripts/test.sh [--sanitize|--tsan] [-- CTEST ARGUMENTS]" >&2; exit 2 ;;
  esac
  shift
done
bash scripts/setup-deps.sh
configure "$dir" "${opts[@]}"
if [ -n "${tsan+x}" ]; then
  # Only those tests, each program's cases labelled with its name; not the
  # faults sent from outside (SIGSEGV, SIGFPE, a stack overflow), which the
  # sanitizer's runtime takes itself and can hang in: the other builds run
  # them.
  build "$dir" "${tsan[@]}"
  # Nor the test whose console thread reads the fake arm's record, ordered
  # after the runtime's writes only by a connection, which the sanitizer
  # does not see.
  extra=(-L "^($(IFS='|'; echo "${tsan[*]}"))\$" -E 'ANullPointerAStackOverflowAndAnAbort|ServoEndedByAnyTerminatingSignal|AFatalSignalDuringAMove|InitManipulatorListensOnBothPortsAndPowersOnOnlyOnceBothCompanionsAreIn' "${extra[@]}")
else
  build "$dir"
fi

log="$(pwd)/$dir/test-log.txt"
listing="$dir/test-list.json"
ctest --test-dir "$dir" -N --show-only=json-v1 "${extra[@]}" >"$listing"
total=$("$KA_PYTHON" -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["tests"]))' "$listing")
say_step "running $total tests in $dir/ (ctest, $(nproc) at a time; the whole output goes to $log)"
status=0
: >"$log"
run_start=$SECONDS
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${extra[@]}" >"$log" 2>&1 &
pid=$!
# How far the run is, every tenth of the tests, and each failure as it comes.
tail -n +1 -s 0.2 -f --pid=$pid "$log" | awk -v total="$total" '
  /^ *[0-9]+\/[0-9]+ Test +#/ {
    n++
    if ($0 ~ /\*\*\*|Not Run/ && $0 !~ /Skipped|Disabled/) { failed++; print "   failed: " $4 }
    if (total > 0 && int(n * 10 / total) > shown) { shown = int(n * 10 / total); printf "   %d of %d tests done%s\n", n, total, failed ? ", " failed " failed" : "" }
    fflush()
  }' || true
wait $pid || status=$?
run_seconds=$((SECONDS - run_start))
echo
"$KA_PYTHON" scripts/test-summary.py "$listing" "$log"
grep -E '^[0-9]+% tests passed' "$log" || true
echo "whole log: $log (Python: $KA_PYTHON)"
say_step "the build took $KA_BUILD_SECONDS s, the tests $run_seconds s"
exit $status
