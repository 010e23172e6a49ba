#!/usr/bin/env bash
# Takes the window's pictures for the documentation into docs/screenshots/:
# the window suite's screenshot cases, on a virtual X display (Xvfb), with a
# verification run on the in-process simulators first.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/tests/test_windows ] || cmake --build build -j8 --target test_windows
mkdir -p docs/screenshots
export ZR3_SCREENSHOT_DIR="$PWD/docs/screenshots"
export QT_QPA_PLATFORM=xcb
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
xvfb-run -a -s "-screen 0 1280x800x24" build/tests/test_windows ScreenshotsTest
# Four stations in one window (--simulate --stations 4).
xvfb-run -a -s "-screen 0 1280x800x24" build/tests/test_windows StationsWindowTest
# The help window, Qt's print dialog in Russian, the report's context menu.
xvfb-run -a -s "-screen 0 1280x800x24" build/tests/test_windows HelpScreenshotsTest
ls -l docs/screenshots
