#!/usr/bin/env bash
# Set-up, build and the main job: the calculator and stand simulators served
# by zr3-sim, talked to through the device operations.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "The verification front end is not built yet; the build is in build/."
