#!/usr/bin/env bash
# Builds the Debian package into out/: zr3-vestora_<version>_<arch>.deb
# (the program, the simulator, the converters, the exporter and the Jet
# reader program when they are built, the help pages, the menu entry and icons; library dependencies found
# by dpkg-shlibdeps). Install it with: sudo apt install ./out/zr3-vestora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-package
jobs="${JOBS:-$(nproc)}"
scripts/setup.sh --no-build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR3_BUILD_TESTS=OFF -DZR3_BUILD_BENCH=OFF > /dev/null
cmake --build "$dir" -j "$jobs"
rm -f "$dir"/zr3-vestora_*.deb
(cd "$dir" && cpack -G DEB > /dev/null)
mkdir -p out
rm -f out/zr3-vestora_*.deb
cp "$dir"/zr3-vestora_*.deb out/
ls out/zr3-vestora_*.deb
