#!/usr/bin/env bash
# Installs armview's browser libraries (three.js, uPlot) and the browser
# driver of its tests (playwright-core) from npm into
# tools/armview/node_modules, exactly as tools/armview/package-lock.json pins
# them, when they are missing or the lock has changed. armview serves these
# files itself: no page fetches anything from the internet at run time. The
# tests drive Debian's Chromium (scripts/setup-deps.sh); no browser is
# downloaded.
#
# Only the live view and its browser tests need them: the servo programs,
# gather, user and hwdiag never do. With --if-possible (as setup-deps.sh
# runs it) a failure to fetch them (no network, no npm) is told in one line
# and the script ends with status 0; without it, with status 1. After a
# failed fetch, --if-possible does not try again for an hour (a machine
# without network would pay for it on every run); run this script by hand to
# try at once.
#   scripts/setup-web.sh [--if-possible]
set -euo pipefail
cd "$(dirname "$0")/../tools/armview"
lenient=0
[ "${1:-}" != "--if-possible" ] || lenient=1

unavailable() {
  echo "live view off: $1; armview shows no 3D view or plots and the browser tests are skipped" \
       "(run scripts/setup-web.sh once npm can reach its registry)"
  [ $lenient -eq 1 ] && exit 0
  exit 1
}

stamp=node_modules/.installed-lock.json
complete() {
  [ -f "$stamp" ] && cmp -s "$stamp" package-lock.json \
    && [ -f node_modules/three/build/three.module.js ] && [ -f node_modules/uplot/dist/uPlot.iife.min.js ] \
    && [ -d node_modules/playwright-core ]
}
complete && exit 0

failed=.setup-web.failed  # the lock's checksum, written when a fetch failed
sum=$(cksum <package-lock.json)
if [ $lenient -eq 1 ] && [ -f "$failed" ] && [ "$(cat "$failed")" = "$sum" ] \
   && [ -n "$(find "$failed" -mmin -60 2>/dev/null)" ]; then
  echo "live view off: the browser libraries could not be fetched at $(date -r "$failed" +%H:%M);" \
       "run scripts/setup-web.sh to try again"
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  unavailable "npm is not installed (scripts/setup-deps.sh installs it from Debian)"
fi
# One installer at a time: builds started side by side share this tree.
exec 9>.setup-web.lock
flock 9
complete && exit 0
echo "== fetching the live view's browser libraries (npm ci: three.js, uPlot, playwright-core; about 10 MB)"
# A machine without network access fails at once rather than after npm's
# minutes of retries; a package already in npm's cache is taken from there.
log=$(mktemp "${TMPDIR:-/tmp}/ka-npm.XXXXXX")
if PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error --prefer-offline \
     --fetch-retries=1 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000 --fetch-timeout=30000 \
     >"$log" 2>&1; then
  cp package-lock.json "$stamp"
  rm -f "$log" "$failed"
  exit 0
fi
reason=$(grep -m1 -E 'npm (ERR!|error) (code|network|request)' "$log" | sed 's/^npm \(ERR!\|error\) //' || true)
rm -f "$log"
# A half-done install must not pass for a whole one.
rm -f "$stamp"
echo "$sum" >"$failed"
unavailable "npm could not fetch three.js and uPlot${reason:+ ($reason)}"
