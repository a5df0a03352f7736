#!/usr/bin/env bash
# Builds the Debian package of ホタル録: build/hotaru_<version>_<arch>.deb,
# with hotaru and hotaru-setup, the desktop entry, the icon and the manual
# pages. Install it with: sudo apt install ./build/hotaru_<version>_<arch>.deb
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")/.." && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps dpkg-dev # dpkg-shlibdeps finds the libraries' packages
BUILD="$HOTARU_SRC/build"
# Only what the package holds is built here, not the tests and benches.
cmake -S "$HOTARU_SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target hotaru hotaru-setup hotaru_man
rm -f "$BUILD"/hotaru_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$BUILD"/hotaru_*.deb
