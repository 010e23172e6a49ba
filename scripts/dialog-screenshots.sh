#!/usr/bin/env bash
# Pictures of every operator dialog, drawn under a virtual X display into
# docs/screenshots/. Usage: scripts/dialog-screenshots.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j8 --target zr3-dialog-screenshots
mkdir -p "$root/docs/screenshots"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tools/zr3-dialog-screenshots" "$root/docs/screenshots"
