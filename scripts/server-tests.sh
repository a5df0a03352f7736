#!/usr/bin/env bash
# Runs the tests again against a Firebird server: starts a private server on
# loopback (scripts/fbserver.sh), checks hotaru-setup against a UTF8 database
# there, then runs the whole suite twice with every test database on the
# server, named once as "localhost:<path>" and once as "localhost/<port>:<path>",
# and last, alone, the tests that restart the server under a running program.
# The server is stopped at the end, whatever happened.
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")/.." && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
. "$HOTARU_SRC/scripts/fbserver.sh"
hotaru_install_deps firebird3.0-server
hotaru_build

trap hotaru_fbserver_stop EXIT
trap 'exit 130' INT TERM
hotaru_fbserver_start

# The program's own database on the server, as a site would create it.
database="localhost/$FBSERVER_PORT:$FBSERVER_DIR/db/hotaru.fdb"
echo "create database '$database' user 'SYSDBA' password '$FBSERVER_PASSWORD' default character set UTF8;" \
  | isql-fb -q
charset=$(echo "select trim(rdb\$character_set_name) from rdb\$database;" \
  | isql-fb -q -user SYSDBA -password "$FBSERVER_PASSWORD" "$database" | awk 'NF { last = $1 } END { print last }')
[ "$charset" = "UTF8" ] || { echo "server-tests: the database has character set '$charset', not UTF8" >&2; exit 1; }
root=$(mktemp -d "$FBSERVER_DIR/root.XXXXXX")
HOTARU_ROOT="$root" HOTARU_DATABASE="$database" HOTARU_USER=SYSDBA HOTARU_PASSWORD="$FBSERVER_PASSWORD" \
  "$HOTARU_SRC/build/hotaru-setup"

export HOTARU_TEST_USER=SYSDBA HOTARU_TEST_PASSWORD="$FBSERVER_PASSWORD"
run_suite() {
  echo "== tests with every database on the server as $1:<path>"
  (cd "$HOTARU_SRC/build" && HOTARU_TEST_SERVER="$1" QT_QPA_PLATFORM=offscreen \
    ctest --output-on-failure -j"$(nproc)")
}
# A name without a port goes to the port of the client's firebird.conf: on
# another port than 3050 the clients read the server's own configuration.
if [ "$FBSERVER_PORT" = 3050 ]; then
  run_suite localhost
else
  FIREBIRD="$FBSERVER_ROOT" run_suite localhost
fi
run_suite "localhost/$FBSERVER_PORT"

# Alone: a restart would break every other test running at the time.
echo "== the server restarted under a running program"
(cd "$HOTARU_SRC/build" && HOTARU_TEST_SERVER="localhost/$FBSERVER_PORT" \
  HOTARU_TEST_SERVER_RESTART="$(printf 'bash %q restart %q %q' "$HOTARU_SRC/scripts/fbserver.sh" "$FBSERVER_DIR" "$FBSERVER_PORT")" \
  QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 tests/test_records --gtest_filter='LostConnection.*')
