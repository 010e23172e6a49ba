#!/usr/bin/env bash
# Runs clang-tidy 14 with the project's .clang-tidy (clang-tidy finds it above
# the sources) over every source file under src/, on the compile commands of
# a build (build/ by default, made by scripts/setup.sh when it has none; the
# generated Qt headers must exist).
# Fails when any check of .clang-tidy finds something.
#
#   scripts/tidy.sh              all of src/
#   scripts/tidy.sh REGEX...     only the files whose path matches, e.g. src/links/
# BUILD_DIR=<dir> uses another build; JOBS=<n> files at once (default: cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir="${BUILD_DIR:-build}"
jobs="${JOBS:-$(nproc)}"
if [ ! -f "$dir/compile_commands.json" ]; then
  [ "$dir" = build ] || { echo "no $dir/compile_commands.json" >&2; exit 2; }
  scripts/setup.sh
fi
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$tidy" ] || { echo "run-clang-tidy (clang-tidy 14) is not installed" >&2; exit 2; }
files=("$root/src/")
[ $# -gt 0 ] && files=("$@")
exec "$tidy" -p "$dir" -j "$jobs" -quiet "${files[@]}"
