#!/usr/bin/env bash
# The Debian package as an administrator and a user meet it: builds it,
# installs it with apt, starts the installed program the way the desktop's
# menu does (the desktop entry's Exec line, in the home folder) for a fresh
# account with no data root, under Xvfb with openbox; checks that the main
# menu shows with its title, size and icon (a screenshot of it is kept in
# build/package-test/), ends it with its own button, and removes the package
# again, checking that none of its files is left. Run as root the program
# runs as the unprivileged user nobody, as a user of an office would.
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")/.." && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps xvfb xauth x11-utils xdotool openbox imagemagick desktop-file-utils
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
OUT="$HOTARU_SRC/build/package-test"
CAPTION="ホタル録　メニュー画面"
CLIENT_SIZE="794x572" # the main menu's 800 by 600 outer size, less the frame

fail() {
  echo "package-tests: $*" >&2
  exit 1
}
installed() {
  dpkg-query -W -f='${Status}' hotaru 2>/dev/null | grep -q "install ok installed"
}
apt_get() {
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"
}

if installed; then
  echo "A hotaru package is installed already: it is removed first, the test installs the one built here."
  apt_get remove --purge hotaru >/dev/null
fi

DEB="$("$HOTARU_SRC/scripts/package.sh" | tail -n 1)"
echo "Package: $DEB"
dpkg-deb --field "$DEB" Package Version Architecture Depends Section
EXPECTED="./usr/bin/hotaru
./usr/bin/hotaru-setup
./usr/share/applications/hotaru.desktop
./usr/share/icons/hicolor/scalable/apps/hotaru.svg
./usr/share/man/man1/hotaru-setup.1.gz
./usr/share/man/man1/hotaru.1.gz"
CONTENTS="$(dpkg-deb --contents "$DEB" | awk '$1 !~ /^d/ {print $NF}' | sort)"
[ "$CONTENTS" = "$EXPECTED" ] || fail "the package holds:
$CONTENTS
expected:
$EXPECTED"

WORK="$(mktemp -d)"
chmod 755 "$WORK"
cleanup() {
  rm -rf "$WORK"
  if installed; then apt_get remove --purge hotaru >/dev/null || true; fi
}
trap cleanup EXIT

apt_get install "$DEB" >/dev/null
installed || fail "apt did not install $DEB"
FILES="$(dpkg-query -L hotaru)"
desktop-file-validate /usr/share/applications/hotaru.desktop
for page in hotaru hotaru-setup; do
  man -w "$page" >/dev/null || fail "no manual page $page(1)"
done

# A fresh account: an empty home folder and a runtime folder of its own, as
# a desktop session gives, and nothing else of this machine's settings.
FRESH_HOME="$WORK/home"
RUNTIME="$WORK/runtime"
mkdir -p "$FRESH_HOME" "$RUNTIME" "$WORK/shots"
chmod 700 "$RUNTIME"
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R "$(id -u nobody):$(id -g nobody)" "$FRESH_HOME" "$RUNTIME" "$WORK/shots"
  AS_USER=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
EXEC_LINE="$(sed -n 's/^Exec=//p' /usr/share/applications/hotaru.desktop)"

# Runs inside the X session: the window manager, the program from its menu
# entry, the checks, then its own "終了する" button.
cat >"$WORK/session.sh" <<'SESSION'
set -euo pipefail
openbox >/dev/null 2>&1 &
WM=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
cd "$HOME"
$EXEC_LINE 2>"$SHOTS/hotaru.stderr" &
PROGRAM=$!
WID="$(timeout 60 xdotool search --sync --onlyvisible --name "^$CAPTION\$" | head -n 1)" || {
  import -window root "$SHOTS/desktop.png" || true
  echo "no window \"$CAPTION\" within 60 s" >&2
  exit 1
}
sleep 1 # let it paint before the screenshots
import -window root "$SHOTS/desktop.png"
import -window "$WID" "$SHOTS/mainmenu.png"
TITLE="$(xprop -id "$WID" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')"
SIZE="$(xwininfo -id "$WID" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
SHOT="$(identify -format '%wx%h' "$SHOTS/mainmenu.png")"
ICON=no
xprop -id "$WID" _NET_WM_ICON 2>/dev/null | grep -q "Icon (" && ICON=yes
WINDOWS="$(xdotool search --onlyvisible --name '.' | while read -r w; do xdotool getwindowname "$w"; done | sort -u | tr '\n' '|')"
echo "title=$TITLE size=$SIZE screenshot=$SHOT icon=$ICON windows=$WINDOWS" >"$SHOTS/result"
# "終了する" sits at 226,384 and is 311 by 73.
xdotool mousemove --window "$WID" 381 420 click 1
for _ in $(seq 300); do
  kill -0 "$PROGRAM" 2>/dev/null || break
  sleep 0.1
done
RC=0
if kill -0 "$PROGRAM" 2>/dev/null; then
  kill "$PROGRAM"
  RC=timeout
fi
wait "$PROGRAM" || [ "$RC" != 0 ] || RC=$?
echo "exit=$RC" >>"$SHOTS/result"
kill "$WM" 2>/dev/null || true
SESSION

echo "Starting \"$EXEC_LINE\" for a fresh account under Xvfb"
"${AS_USER[@]}" env -i HOME="$FRESH_HOME" XDG_RUNTIME_DIR="$RUNTIME" PATH=/usr/local/bin:/usr/bin:/bin \
  LANG=C.UTF-8 SHOTS="$WORK/shots" EXEC_LINE="$EXEC_LINE" CAPTION="$CAPTION" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$WORK/session.sh" || SESSION_FAILED=1
rm -rf "$OUT"
mkdir -p "$OUT"
cp -r "$WORK/shots/." "$OUT/"
[ -z "${SESSION_FAILED:-}" ] || fail "the X session failed; see $OUT ($(cat "$OUT/hotaru.stderr" 2>/dev/null))"
RESULT="$(tr '\n' ' ' <"$OUT/result")"
echo "Seen: $RESULT"
case "$RESULT" in
  *"title=$CAPTION size=$CLIENT_SIZE screenshot=$CLIENT_SIZE icon=yes windows=$CAPTION| exit=0"*) ;;
  *) fail "expected the main menu \"$CAPTION\" alone at $CLIENT_SIZE with the package's icon and a clean end, saw: $RESULT" ;;
esac
ROOT="$FRESH_HOME/TsumugiKobo_InterBase"
[ -s "$ROOT/R730DataBase/DEMOTSUMUGIKOBO.IB" ] || fail "no database made under $ROOT"
[ -f "$ROOT/R730TableNames/ZodoTsumugiConnection/SAMPLE.dat" ] || fail "no sample ledger settings under $ROOT"
[ -e "$FRESH_HOME/R730TMMmutex999.ch" ] || fail "the lock file was not taken in the home folder"

apt_get remove --purge hotaru >/dev/null
! installed || fail "the package is still installed"
LEFT=""
while read -r path; do
  [ -z "$path" ] && continue
  if [ -d "$path" ]; then
    # A folder stays only while another package or file still uses it.
    if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then LEFT="$LEFT $path"; fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    LEFT="$LEFT $path"
  fi
done <<<"$FILES"
[ -z "$LEFT" ] || fail "left after removal:$LEFT"
echo "Package installed, started from its menu entry on a fresh account, and removed cleanly."
