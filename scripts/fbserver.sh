# A private Firebird server for test runs, on loopback only. Sourced.
#
# The server gets a root folder of its own (FIREBIRD): links to the installed
# server's files, its own firebird.conf (loopback address, free port), its own
# security database with a fresh SYSDBA password, and its own lock folder
# (FIREBIRD_LOCK). So it never shares a security database or lock tables with
# a system server that may already run from the same installation, and it
# needs nothing that only root may read. It runs as the calling user, so it
# can write the databases the tests make in their temporary folders.
#
# After hotaru_fbserver_start:
#   FBSERVER_PORT      the port it listens on (127.0.0.1 only)
#   FBSERVER_PASSWORD  the SYSDBA password
#   FBSERVER_ROOT      its root folder; a client with FIREBIRD set to it finds
#                      the port for a name without one ("localhost:/path")
#   FBSERVER_DIR       a folder for databases and the server's files
# hotaru_fbserver_restart stops it and starts it again on the same port, with
# its databases; run as "fbserver.sh restart <FBSERVER_DIR> <FBSERVER_PORT>"
# it does so from another process (a test). The running server's pid is kept
# in $FBSERVER_DIR/server.pid.
# hotaru_fbserver_stop ends it and removes everything it made.

FBSERVER_HOME=$(dirname "$(ls -d /usr/lib/*/firebird/3.0/plugins/libEngine12.so 2>/dev/null | head -n 1)")
FBSERVER_HOME=${FBSERVER_HOME%/plugins}
FBSERVER_EXE=/usr/sbin/firebird
FBSERVER_PID=""
FBSERVER_DIR=""

# The ports something listens on, in hex, one a line. (Connections still
# closing on a port do not keep the server from it.)
hotaru_used_ports() {
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk 'NR > 1 && $4 == "0A" { split($2, a, ":"); print a[2] }' | sort -u
}

# Local addresses listening on the port (hex), one a line.
hotaru_listeners() {
  local hexport
  hexport=$(printf '%04X' "$1")
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null \
    | awk -v p="$hexport" 'NR > 1 && $4 == "0A" { split($2, a, ":"); if (a[2] == p) print a[1] }'
}

hotaru_free_port() {
  local used port
  used=$(hotaru_used_ports)
  for port in $(seq 3050 3150); do
    if ! grep -qx "$(printf '%04X' "$port")" <<<"$used"; then
      echo "$port"
      return 0
    fi
  done
  echo "hotaru_free_port: no free port between 3050 and 3150" >&2
  return 1
}

hotaru_fbserver_start() {
  [ -x "$FBSERVER_EXE" ] || { echo "hotaru_fbserver_start: $FBSERVER_EXE missing (firebird3.0-server)" >&2; return 1; }
  FBSERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/hotaru-fbserver.XXXXXX")
  FBSERVER_ROOT="$FBSERVER_DIR/root"
  mkdir -p "$FBSERVER_ROOT" "$FBSERVER_DIR/lock" "$FBSERVER_DIR/db"
  local f
  for f in "$FBSERVER_HOME"/*; do
    case "$(basename "$f")" in
      firebird.conf|databases.conf|firebird.log|intl) ;;
      *) ln -s "$f" "$FBSERVER_ROOT/$(basename "$f")" ;;
    esac
  done
  # The character sets' module (WIN1252 and the rest): the server does not
  # load it through links, so its folder is copied whole.
  cp -rL "$FBSERVER_HOME/intl" "$FBSERVER_ROOT/intl"
  FBSERVER_PORT=$(hotaru_free_port)
  FBSERVER_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  # The port is set here, not with the server's -p switch: that switch makes
  # it listen on every address, whatever RemoteBindAddress says.
  cat >"$FBSERVER_ROOT/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $FBSERVER_PORT
SecurityDatabase = $FBSERVER_DIR/security3.fdb
UdfAccess = None
CONF
  : >"$FBSERVER_ROOT/databases.conf"

  # The security database is made the way Debian's package makes its own,
  # through the embedded engine, with the server's own schema script.
  (
    export FIREBIRD="$FBSERVER_ROOT" FIREBIRD_LOCK="$FBSERVER_DIR/lock"
    echo "create database '$FBSERVER_DIR/security3.fdb';" | isql-fb -q
    isql-fb -q -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$FBSERVER_DIR/security3.fdb"
    echo "create or alter user SYSDBA password '$FBSERVER_PASSWORD';" \
      | isql-fb -q -user SYSDBA "$FBSERVER_DIR/security3.fdb"
  ) >"$FBSERVER_DIR/setup.log" 2>&1 || {
    cat "$FBSERVER_DIR/setup.log" >&2
    echo "hotaru_fbserver_start: could not make the security database" >&2
    return 1
  }

  hotaru_fbserver_launch || return 1
  echo "Firebird server for the tests: 127.0.0.1 port $FBSERVER_PORT (pid $FBSERVER_PID)"
}

# Starts the server of $FBSERVER_DIR and waits until it listens on its port,
# on loopback only.
hotaru_fbserver_launch() {
  FIREBIRD="$FBSERVER_ROOT" FIREBIRD_LOCK="$FBSERVER_DIR/lock" \
    "$FBSERVER_EXE" >>"$FBSERVER_DIR/server.out" 2>&1 </dev/null &
  FBSERVER_PID=$!
  echo "$FBSERVER_PID" >"$FBSERVER_DIR/server.pid"

  local i
  for i in $(seq 1 300); do
    if ! kill -0 "$FBSERVER_PID" 2>/dev/null; then
      cat "$FBSERVER_DIR/server.out" >&2
      echo "hotaru_fbserver_start: the server ended at once" >&2
      FBSERVER_PID=""
      return 1
    fi
    [ -n "$(hotaru_listeners "$FBSERVER_PORT")" ] && break
    sleep 0.1
  done
  local addresses
  addresses=$(hotaru_listeners "$FBSERVER_PORT")
  if [ -z "$addresses" ]; then
    echo "hotaru_fbserver_start: nothing listens on port $FBSERVER_PORT after 30 s" >&2
    return 1
  fi
  # 127.0.0.1 in /proc/net/tcp's byte order, or ::1 in tcp6.
  if grep -qvxE '0100007F|00000000000000000000000001000000' <<<"$addresses"; then
    echo "hotaru_fbserver_start: the server listens beyond loopback ($addresses)" >&2
    return 1
  fi
}

# Whether the process runs (a zombie waiting for its parent does not).
hotaru_running() {
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null && ! awk '{ exit $3 != "Z" }' "/proc/$1/stat" 2>/dev/null
}

# Ends the running server (TERM, then KILL after 10 s) and waits until it is gone.
hotaru_fbserver_end() {
  local pid i
  pid=$(cat "$FBSERVER_DIR/server.pid" 2>/dev/null || true)
  rm -f "$FBSERVER_DIR/server.pid"
  hotaru_running "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    hotaru_running "$pid" || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    hotaru_running "$pid" || break
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

hotaru_fbserver_restart() {
  FBSERVER_ROOT="$FBSERVER_DIR/root"
  hotaru_fbserver_end
  hotaru_fbserver_launch
}

hotaru_fbserver_stop() {
  if [ -n "$FBSERVER_DIR" ] && [ -f "$FBSERVER_DIR/server.pid" ]; then
    hotaru_fbserver_end
    echo "Firebird server for the tests stopped"
  fi
  FBSERVER_PID=""
  if [ -n "$FBSERVER_DIR" ]; then
    rm -rf "$FBSERVER_DIR"
    FBSERVER_DIR=""
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = restart ] && [ $# -eq 3 ]; then
  FBSERVER_DIR=$2
  FBSERVER_PORT=$3
  hotaru_fbserver_restart
fi
