#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   address + undefined-behaviour sanitizer build in build-asan/
#   scripts/test.sh --tsan       thread sanitizer build in build-tsan/, of the tests that start the
#                                runtime's threads only (and what they run)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
dir=build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  opts=(-DKA_SANITIZE=ON -DKA_BUILD_BENCH=OFF)
fi
if [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  opts=(-DKA_TSAN=ON -DKA_BUILD_BENCH=OFF)
  tsan=(runtime_test runtime_parts_test runtime_rig_test runtime_process_test telemetry_ring_test
    telemetry_runtime_test safety_test hwdiag_sim_test simarm_program_test recording_test e2e_main_job_test)
fi
jobs=$(nproc)
cmake -S . -B "$dir" "${opts[@]}" >/dev/null
if [ -n "${tsan+x}" ]; then
  # Each test program's cases carry its name as their label.
  cmake --build "$dir" -j "$jobs" --target "${tsan[@]}"
  labels="^($(IFS='|'; echo "${tsan[*]}"))\$"
  # Not the faults sent from outside (SIGSEGV, SIGFPE, a stack overflow): the
  # sanitizer's runtime takes those itself and can hang in them. The other
  # builds run them.
  faults='ANullPointerAStackOverflowAndAnAbort|ServoEndedByAnyTerminatingSignal'
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L "$labels" -E "$faults"
  exit 0
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
