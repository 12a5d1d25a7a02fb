#!/bin/bash
# The session script as an operator meets it, with its input piped: the
# example's replies and refusals appear in the session's own output marked
# by program, a relative "record" path lands in the directory the session was
# started from, and a file gather cannot open is reported there too.
#   check_session.sh SOURCE_DIR BUILD_DIR
set -u
source=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ka-session.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Each line is typed once the session has answered the one before that it
# depends on (a fixed pause let "exit" overtake a recording on a busy host).
await() {
  local i
  for i in $(seq 300); do grep -qF -- "$1" out.txt 2>/dev/null && return; sleep 0.1; done
}
{
  await "running at"
  echo where
  echo "move 5 0 0"
  echo "move 0.1 -1.5 0 extra"
  echo "record 1 rel.mat"
  await "data are saved in <rel.mat>"
  echo "record 1 $work/no/such/dir/x.mat"
  await "unable to open outfile"
  echo exit
} | BUILD_DIR="$build" KA_SESSION_NO_BUILD=1 timeout 60 "$source/scripts/run-session.sh" --port 5491 >out.txt 2>&1
status=$?
fail=0
expect() {
  grep -qF -- "$1" out.txt || { echo "missing from the session's output: $1"; fail=1; }
}
expect "[holdAndMove_sim] waiting for the console user on 127.0.0.1:${KA_PORT_BASE:-5100}"
expect "[holdAndMove_sim] holdAndMove: time "
expect "[holdAndMove_sim] holdAndMove: refused: joint 2: 5.0000 rad is outside its range"
expect "[holdAndMove_sim] holdAndMove: refused: \"move\" takes three angles"
expect "[gather] (1000) data are saved in <rel.mat>"
expect "[gather] unable to open outfile $work/no/such/dir/x.mat"
expect "[holdAndMove_sim] holdAndMove: end"
[ -f "$work/rel.mat" ] || { echo "rel.mat is not in the directory the session started from"; fail=1; }
[ $status -eq 0 ] || { echo "run-session.sh ended with status $status"; fail=1; }
if [ $fail -ne 0 ]; then
  echo "--- the session's output"; cat out.txt
  exit 1
fi
echo "session: every reply in the operator's output"
