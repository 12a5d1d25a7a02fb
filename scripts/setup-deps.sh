#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need,
# when any of them is missing, then the live view's browser libraries
# (scripts/setup-web.sh). Only the build's own packages are required: the
# browser tests' (Node.js, Chromium) and the live view's libraries are
# fetched when they can be, and their absence costs one line, not the run.
# With everything in place it does nothing and takes no time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
required=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liborocos-kdl-dev libeigen3-dev libboost-dev
  python3 python3-numpy python3-scipy python3-matplotlib
  iproute2 procps cppcheck
)
optional=(
  rt-tests stress-ng
  clang libclang-rt-dev clang-format
  nodejs npm chromium chromium-driver
)

# missing PACKAGE...: the packages among them that are not installed.
missing() {
  dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '$NF == "installed" { print $1 }' \
    | sort >/tmp/ka-setup-present.$$ || true
  printf '%s\n' "$@" | sort | comm -23 - /tmp/ka-setup-present.$$
  rm -f /tmp/ka-setup-present.$$
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=0
# install PACKAGE...: apt-get install, showing each package as it goes in.
install() {
  if [ $updated -eq 0 ]; then
    echo "== reading Debian's package lists (apt-get update)"
    $SUDO apt-get update -qq || true
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$@" \
    | grep --line-buffered -E '^(Get:|Unpacking|Setting up)' | sed -u 's/^/   /'
  return "${PIPESTATUS[0]}"
}

mapfile -t need < <(missing "${required[@]}")
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${#need[@]} Debian packages the build needs: ${need[*]}"
  if ! install "${need[@]}"; then
    echo "setup: could not install ${need[*]} (apt-get failed; see above): the system cannot be built" >&2
    exit 1
  fi
fi
mapfile -t want < <(missing "${optional[@]}")
# Some Node.js packages carry npm themselves.
if command -v npm >/dev/null 2>&1; then
  for i in "${!want[@]}"; do [ "${want[$i]}" != npm ] || unset 'want[i]'; done
  want=("${want[@]}")
fi
if [ ${#want[@]} -gt 0 ]; then
  echo "== installing ${#want[@]} Debian packages for the browser tests and the tools: ${want[*]}"
  install "${want[@]}" || echo "setup: could not install ${want[*]}; going on without them (the tests that need them are skipped)"
fi
# The live view's libraries: their absence is told, and the rest goes on.
bash "$here/setup-web.sh" --if-possible
