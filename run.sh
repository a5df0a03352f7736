#!/usr/bin/env bash
# Builds ホタル録, prepares the data root and database on first use, and starts it.
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")" && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps
hotaru_build
"$HOTARU_SRC/build/hotaru-setup"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<MSG
No display found: ホタル録 is a desktop program and needs one.
Start it from a desktop session with:   $HOTARU_SRC/build/hotaru
or, for a check without a desktop:       xvfb-run -a $HOTARU_SRC/build/hotaru
MSG
  exit 1
fi
exec "$HOTARU_SRC/build/hotaru"
