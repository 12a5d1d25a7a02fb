#!/bin/sh
# Installs a build of the framework into a scratch prefix, then configures,
# builds and runs a control program that knows the framework only through
# find_package. Then tries the installed programs: the simulated ones under
# their _sim names, hwdiag_sim, armview with its page (and its notice when
# the browser libraries are missing) and the session script.
#   check_install.sh CMAKE BUILD_DIR SOURCE_DIR CONSUMER_DIR CXX CXX_FLAGS
set -eu
cmake=$1 build=$2 source=$3 consumer=$4 cxx=$5 cxxflags=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/ka-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; exit 1; }

# Nothing installed may point back into the source tree: a program built
# against the package must not depend on it still being there.
if grep -rl -- "$source" "$prefix/lib" --include='*.cmake'; then
  echo "installed package files name the source tree $source" >&2
  exit 1
fi

"$cmake" -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$cxxflags" >"$work/configure.log" || {
  cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" -j4
"$work/build/hold_sim"

# The installed programs, as a new user finds them under bin/.
for p in gather user hwdiag_sim holdAndMove_sim holdSix_sim armview kapuma-session; do
  [ -x "$prefix/bin/$p" ] || { echo "bin/$p is not installed" >&2; exit 1; }
done
[ -f "$prefix/share/kapuma/armview/web/index.html" ] || { echo "armview's page is not installed" >&2; exit 1; }
"$prefix/bin/hwdiag_sim" --help | grep -q "itimer FREQUENCY LOOP" || { echo "hwdiag_sim --help" >&2; exit 1; }
"$prefix/bin/hwdiag_sim" encoder 1 >/dev/null || { echo "hwdiag_sim encoder 1 failed" >&2; exit 1; }
"$prefix/bin/armview" --help 2>"$work/armview.err" || { cat "$work/armview.err"; exit 1; }
# Without its browser libraries the installed armview says the live view is
# unavailable and serves a page that says so.
rm -rf "$prefix/share/kapuma/armview/lib"
"$prefix/bin/armview" --help 2>"$work/armview.err"
grep -q "the 3D view and plots are unavailable" "$work/armview.err" || {
  echo "armview without its libraries:"; cat "$work/armview.err"; exit 1; }
grep -q "unavailable" "$prefix/share/kapuma/armview/unavailable/index.html"

# The installed session script runs an installed control program.
cd "$work"
{ sleep 1; echo where; sleep 0.5; echo exit; } | "$prefix/bin/kapuma-session" --port 5493 holdSix_sim >"$work/session.txt" 2>&1 || {
  cat "$work/session.txt"; exit 1; }
grep -q "^\[holdSix_sim\] holdSix: time " "$work/session.txt" || { cat "$work/session.txt"; exit 1; }
echo "installed package: programs, armview, session script in order"
