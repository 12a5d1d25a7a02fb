# Shell functions for the scripts that run the system's programs on the
# system's ports (run-main.sh, run-session.sh). Sourced, not run.

# port_plan [BASE]: the session's ports for a base (empty: KA_PORT_BASE, and
# when that is unset or empty the fixed 5100): sets port_command (the base),
# port_console (+100), port_gather (+200) and port_view (+300). A base that
# is not a plain number putting all four within 1024..65535 ends the script
# with status 2, as it ends every program of the session.
port_plan() {
  local b=${1:-${KA_PORT_BASE:-}}
  b=${b:-5100}
  if ! [[ "$b" =~ ^[0-9]{1,5}$ ]] || [ $((10#$b)) -lt 1024 ] || [ $((10#$b + 300)) -gt 65535 ]; then
    echo "port base \"$b\" cannot be used: a number from 1024 to 65235 (its four ports within 1024..65535)" >&2
    exit 2
  fi
  b=$((10#$b))
  port_command=$b port_console=$((b + 100)) port_gather=$((b + 200)) port_view=$((b + 300))
}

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
