#!/usr/bin/env bash
# Static analysis of the project's own C++ sources with Debian's cppcheck:
# warnings, style, performance, portability, and functions nothing calls
# (that check needs the whole program in one process, so the run is not
# split; it takes a few seconds). Its configuration is scripts/cppcheck/:
# project.cfg teaches it the test and benchmark macros, suppressions.xml
# lists the checks that are off and why, and the API functions that stay
# although nothing in the tree calls them. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v cppcheck >/dev/null 2>&1; then
  echo "static-check: cppcheck is not installed (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi
list="$(mktemp)"
trap 'rm -f "$list"' EXIT
git ls-files '*.cpp' | grep -v '/node_modules/' >"$list"
start=$(date +%s)
cppcheck -q --std=c++17 --language=c++ \
  --library=posix,googletest,scripts/cppcheck/project.cfg \
  --enable=warning,style,performance,portability,unusedFunction \
  --suppress-xml=scripts/cppcheck/suppressions.xml \
  -U__SANITIZE_ADDRESS__ \
  -Iinclude -Isim/include -IkaPuma/include -Ipuma/src -Iruntime -Isrc -Itests -Itools \
  --file-list="$list" --error-exitcode=1 \
  --template='{file}:{line}: {severity} ({id}): {message}'
echo "static-check: $(wc -l <"$list") files, no findings ($(($(date +%s) - start)) s)"
