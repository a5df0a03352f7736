#!/usr/bin/env bash
# Builds ホタル録 (the program and hotaru-setup only: ./test.sh builds the
# tests and benchmarks), prepares the data root and database on first use,
# and starts it.
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<MSG
No display found: ホタル録 is a desktop program and needs one.
Run $0 from a desktop session, or for a check without a desktop:
  xvfb-run -a $0
MSG
  exit 1
fi
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps
LOG="$HOTARU_SRC/build/build.log"
mkdir -p "$HOTARU_SRC/build"
echo "Building ホタル録 and hotaru-setup (the first time takes a few minutes; the compiler's output goes to build/build.log)..."
if ! HOTARU_TARGETS="hotaru hotaru-setup" hotaru_build >"$LOG" 2>&1; then
  tail -n 40 "$LOG"
  echo "The build failed; the whole output is in $LOG." >&2
  exit 1
fi
"$HOTARU_SRC/build/hotaru-setup"
exec "$HOTARU_SRC/build/hotaru"
