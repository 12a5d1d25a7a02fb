#!/usr/bin/env bash
# Identification of the simulated measured arm, end to end: armid_sim excites
# the arm (faster than real time), records every tick, fits, validates on a
# second trajectory and writes out/armid/armid.param with its report and
# plot; then the computed-torque program makes the same move with the
# published model and with the identified one (scripts/compare-tracking.sh,
# on the ports 5100, 5200, 5300), and the tracking errors join the report.
# The script prints the report's friction, validation and tracking tables.
#   scripts/run-armid-sim.sh [SECONDS]   (seconds of excitation, default 60)
#   KA_SIM_UNPACED=0 scripts/run-armid-sim.sh   (paced to the wall clock)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
bash scripts/setup-deps.sh
cmake -S . -B build >/dev/null
cmake --build build --target armid_sim -j "$(nproc)"

out="$root/out/armid"
mkdir -p "$out"
status=0
KA_SIM_UNPACED=${KA_SIM_UNPACED:-1} build/tools/armid_sim --seconds "$seconds" --out "$out/armid.param" || status=$?
report="$out/armid.param.report.txt"
if [ "$status" = 0 ]; then
  if cmake --build build --target computedTorque_sim gather user -j "$(nproc)" >/dev/null; then
    bash scripts/compare-tracking.sh "$out" "$root/data/puma560.param" "$out/armid.param" "$report" >/dev/null ||
      { echo "the tracking comparison did not run (see $out/track-*.log)" >&2; status=1; }
  else
    echo "this build has no computedTorque_sim: no tracking comparison" >&2
  fi
fi
if [ -f "$report" ]; then
  echo
  sed -n '/^Friction/,/^Parameter file/p' "$report"
  sed -n '/^Computed torque/,$p' "$report"
fi
echo "armid_sim ended with status $status; the report is $report"
exit "$status"
