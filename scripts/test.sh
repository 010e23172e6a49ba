#!/usr/bin/env bash
# Set-up, build and the whole test suite (unit, link, simulator, storage with a
# throw-away MariaDB server on loopback, reports).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
