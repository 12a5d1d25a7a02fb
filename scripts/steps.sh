# Shell functions for the scripts that set up, build and run the system
# (run-main.sh, run-session.sh, test.sh). Sourced, not run. Each long step
# says what it does; a step with nothing to do costs nothing.

# The Python of the scripts: Debian's, which scripts/setup-deps.sh installs
# with numpy, scipy and matplotlib, whatever python3 comes first on PATH.
KA_PYTHON=/usr/bin/python3

# say TEXT...: one line of progress, marked as the scripts'.
say_step() { echo "== $*"; }

# configure DIR [CMAKE OPTIONS...]: configures the build in DIR once. A build
# directory that is already configured is left alone: build() brings it up
# to date when a CMakeLists.txt has changed.
configure() {
  local dir=$1; shift
  [ -f "$dir/CMakeCache.txt" ] && return 0
  say_step "configuring the build in $dir/ (cmake, once)"
  local log="$dir/configure.log"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "configuring failed; the whole log: $log" >&2
    exit 1
  fi
}

# build DIR [TARGET...]: builds the targets (all when none) in DIR with
# every core. It says how far the build is each time its percentage passes a
# tenth, and at least every 20 s while it goes on (the step under way), so
# that a long compile is never a silent stretch; then how long it took, which
# it also leaves in KA_BUILD_SECONDS. On a failure the end of the log and its
# path.
KA_BUILD_SECONDS=0
build() {
  local dir=$1; shift
  local what=${*:-everything}
  local log="$dir/build.log"
  local args=()
  [ $# -eq 0 ] || args=(--target "$@")
  local start=$SECONDS
  say_step "building $what in $dir/"
  : >"$log"
  # Named targets: the build system is brought up to date first, since a
  # target that a changed CMakeLists.txt added or renamed is unknown to the
  # old one (a build of everything does this by itself).
  if [ $# -ne 0 ] && ! cmake --build "$dir" --target cmake_check_build_system >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "configuring failed; the whole log: $log" >&2
    exit 1
  fi
  cmake --build "$dir" "${args[@]}" -j "$(nproc)" >>"$log" 2>&1 &
  local pid=$! status=0 tenth=-1 said=$SECONDS step pct
  # Only the lines of steps that compile or link something carry news;
  # targets already up to date say nothing.
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    step=$(grep -E '^\[ *[0-9]+%\] (Building|Linking)' "$log" | tail -n 1 || true)
    if [ -n "$step" ]; then
      pct=${step#[}; pct=${pct%%%*}; pct=${pct// /}
      if [ $((pct / 10)) -gt "$tenth" ]; then
        tenth=$((pct / 10)); said=$SECONDS
        echo "   $step"
        continue
      fi
    fi
    if [ $((SECONDS - said)) -ge 20 ]; then
      said=$SECONDS
      echo "   still building after $((SECONDS - start)) s${step:+, at: $step}"
    fi
  done
  wait "$pid" || status=$?
  KA_BUILD_SECONDS=$((SECONDS - start))
  if [ $status -ne 0 ]; then
    grep -E 'error|Error|\*\*\*' "$log" | head -n 30 >&2
    echo "the build failed after $KA_BUILD_SECONDS s; the whole log: $log" >&2
    exit 1
  fi
  [ "$KA_BUILD_SECONDS" -lt 2 ] || say_step "built in $KA_BUILD_SECONDS s"
}

# web_libraries: true when armview's browser libraries are installed
# (scripts/setup-web.sh); without them there is no live view.
web_libraries() {
  [ -f tools/armview/node_modules/three/build/three.module.js ] \
    && [ -f tools/armview/node_modules/uplot/dist/uPlot.iife.min.js ]
}
