#!/usr/bin/env bash
# Builds ホタル録 and runs every test headless.
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")" && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps
hotaru_build
cd "$HOTARU_SRC/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
