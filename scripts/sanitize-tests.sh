#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs every test there; any report fails its test. The
# sanitizer options are part of the tests' environment (tests/CMakeLists.txt).
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")/.." && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps
# Warnings stay warnings here: with the sanitizers' checks inlined, gcc
# reports bounds it cannot see were tested (a guarded header read in the
# picture loader); the plain build, which CI runs first, stops on warnings.
hotaru_build "$HOTARU_SRC/build-asan" -DHOTARU_SANITIZE=ON -DHOTARU_WERROR=OFF
cd "$HOTARU_SRC/build-asan"
ctest --output-on-failure -j"$(nproc)"
