#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need,
# when any of them is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liborocos-kdl-dev libeigen3-dev
  python3 python3-numpy python3-scipy python3-matplotlib
  rt-tests iproute2 procps
  stress-ng
  clang libclang-rt-dev clang-format
  libboost-dev nodejs chromium chromium-driver
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# armview's browser libraries and the browser driver of its tests, from npm.
bash "$(dirname "$0")/setup-web.sh"
