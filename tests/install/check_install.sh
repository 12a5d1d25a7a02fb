#!/bin/sh
# Installs a build of the framework into a scratch prefix, then configures,
# builds and runs a control program that knows the framework only through
# find_package.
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
