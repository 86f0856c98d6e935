# Shared by scripts/test and scripts/run: install what is missing, configure, build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PMV21_BUILD_DIR:-$ROOT/build}"

# Debian packages the project builds and tests with.
PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libicu-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libpq-dev postgresql libssl-dev openssl
  libxlsxwriter-dev libminizip-dev
  qt6-base-dev fonts-wqy-microhei
  tango-icon-theme  # the pictures scripts/make-bitmaps converts (src/bitmaps)
  # the smoke tests on a real X server: a display, key and mouse events from
  # outside, screenshots, and a look at the stored rows
  qt6-qpa-plugins xvfb xdotool imagemagick sqlite3 unzip
)

install_packages() {
  local missing=()
  local pkg
  for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}
