#!/usr/bin/env bash
# Installs armview's browser libraries (three.js, uPlot) and the browser
# driver of its tests (playwright-core) from npm into
# tools/armview/node_modules, exactly as tools/armview/package-lock.json pins
# them, when they are missing or the lock has changed. armview serves these
# files itself: no page fetches anything from the internet at run time. The
# tests drive Debian's Chromium (scripts/setup-deps.sh); no browser is
# downloaded.
set -euo pipefail
cd "$(dirname "$0")/../tools/armview"
if ! command -v npm >/dev/null 2>&1; then
  echo "installing: npm"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
# One installer at a time: builds started side by side share this tree.
exec 9>.setup-web.lock
flock 9
stamp=node_modules/.installed-lock.json
if [ -f "$stamp" ] && cmp -s "$stamp" package-lock.json \
   && [ -f node_modules/three/build/three.module.js ] && [ -f node_modules/uplot/dist/uPlot.iife.min.js ] \
   && [ -d node_modules/playwright-core ]; then
  exit 0
fi
echo "installing the browser libraries of armview (npm ci)"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
