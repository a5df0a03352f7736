# Installs the Debian packages the build and the tests need, when missing.
# Sourced by run.sh, test.sh and the scripts of scripts/; extra packages for
# one script are given as arguments.
HOTARU_PACKAGES="cmake g++ make pkg-config qt6-base-dev libgl-dev firebird-dev libfbclient2 \
firebird3.0-server-core fonts-ipafont-gothic fonts-dejavu-core libgtest-dev xvfb xauth x11-utils openbox xdotool poppler-utils \
qt6-translations-l10n"

hotaru_install_deps() {
  local missing=""
  for p in $HOTARU_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  local SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
}

# hotaru_build [build folder [cmake options...]]: the default is build/.
# HOTARU_TARGETS, when set, names the only targets built (everything
# otherwise); HOTARU_JOBS the parallel jobs (all processors otherwise).
hotaru_build() {
  local dir="${1:-$HOTARU_SRC/build}"
  [ $# -gt 0 ] && shift
  cmake -S "$HOTARU_SRC" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  local targets=()
  for t in ${HOTARU_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" -j"${HOTARU_JOBS:-$(nproc)}" "${targets[@]}"
}
