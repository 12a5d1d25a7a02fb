# Shell functions for the scripts that run the system's programs on the
# system's ports (run-main.sh, run-session.sh). Sourced, not run.

# listening PORT: true while some socket of this host listens on the TCP port.
listening() { ss -ltnH "sport = :$1" 2>/dev/null | grep -q .; }

# need_free_ports PORT...: ends the script when one of the ports is in use.
need_free_ports() {
  local p
  for p in "$@"; do
    if listening "$p"; then echo "port $p is in use: is another session running?" >&2; exit 1; fi
  done
}

# waitfor SECONDS COMMAND...: until the command succeeds; ends the script
# when it has not within SECONDS.
waitfor() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    if [ $SECONDS -ge $end ]; then echo "timed out waiting for: $*" >&2; exit 1; fi
    sleep 0.05
  done
}
