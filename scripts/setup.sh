#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing) and builds it
# into build/ (not with --no-build). Safe to run again.
#
#   scripts/setup.sh             packages, then build/ (RelWithDebInfo)
#   scripts/setup.sh --no-build  packages only
#   scripts/setup.sh --ci        packages, then build/ as CI tests it: the same
#                                -O2 code with line tables instead of full
#                                debug information, precompiled headers
#                                (on 2 cores 270 s instead of 480 s), and
#                                warnings as errors (ZR3_WERROR)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev libsqlite3-dev sqlite3 zlib1g-dev
  mdbtools mdbtools-dev libglib2.0-dev xz-utils
  libmariadb-dev mariadb-server mariadb-client galera-4 rsync
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-translations-l10n
  libqt6webenginecore6-bin qt6-pdf-dev qt6-charts-dev libgl-dev
  fonts-liberation2 fonts-dejavu-core
  xvfb xauth zbar-tools poppler-utils libxml2-utils libxml2-dev
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = --no-build ] && exit 0
# Both ways set every flag they differ in, so switching rebuilds the right way.
flags="-O2 -g -DNDEBUG" pch=OFF werror=OFF
[ "${1:-}" = --ci ] && flags="-O2 -g1 -DNDEBUG" pch=ON werror=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" -DZR3_PCH=$pch -DZR3_WERROR=$werror > /dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
