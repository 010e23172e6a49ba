#!/usr/bin/env bash
# Runs clang-tidy 14 with the project's .clang-tidy (clang-tidy finds it above
# the sources) over every source file under src/, on the compile commands of
# a build (build/ by default, made by scripts/setup.sh when it has none; the
# generated Qt headers must exist). Installs clang-tidy-14
# (scripts/setup.sh --no-build) when it is missing.
# Fails when any check of .clang-tidy finds something.
#
#   scripts/tidy.sh              all of src/
#   scripts/tidy.sh REGEX...     only the files whose path matches, e.g. src/links/
#   scripts/tidy.sh --changed BASE
#                                only the files under src/ that differ from the
#                                commit BASE (e.g. origin/main), with those that
#                                include a changed header of src/
# BUILD_DIR=<dir> uses another build; JOBS=<n> files at once (default: cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir="${BUILD_DIR:-build}"
jobs="${JOBS:-$(nproc)}"
command -v run-clang-tidy-14 > /dev/null || scripts/setup.sh --no-build
if [ ! -f "$dir/compile_commands.json" ]; then
  [ "$dir" = build ] || { echo "no $dir/compile_commands.json" >&2; exit 2; }
  scripts/setup.sh
fi
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$tidy" ] || { echo "run-clang-tidy (clang-tidy 14) is not installed" >&2; exit 2; }

files=("$root/src/")
if [ "${1:-}" = --changed ]; then
  [ $# -eq 2 ] || { echo "usage: scripts/tidy.sh --changed BASE" >&2; exit 2; }
  changed=$(git diff --name-only --diff-filter=d "$2" -- src | grep -E '\.(cpp|h)$' || true)
  headers=$(grep -E '\.h$' <<< "$changed" | sed 's#^src/##' || true)
  sources=$(grep -E '\.cpp$' <<< "$changed" || true)
  if [ -n "$headers" ]; then
    # A header is checked through the sources that include it.
    sources+=$'\n'$(grep -rlF -f <(sed 's/.*/#include "&"/' <<< "$headers") src --include='*.cpp' || true)
  fi
  mapfile -t files < <(grep -v '^$' <<< "$sources" | sort -u | sed "s#^#$root/#; s#\$#\$#")
  if [ ${#files[@]} -eq 0 ]; then
    echo "tidy: no source under src/ differs from $2"
    exit 0
  fi
  echo "tidy: ${#files[@]} files that differ from $2 or include a header that does"
elif [ $# -gt 0 ]; then
  files=("$@")
fi

# The build's commands as clang sees them: without gcc's precompiled header
# (a .gch clang cannot read; every source includes what it uses anyway), and
# without complaints about gcc's own warning options.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -e 's# -Winvalid-pch##g' -e 's# -include [^ "]*/cmake_pch\.hxx##g' \
  "$dir/compile_commands.json" > "$db/compile_commands.json"
exec "$tidy" -p "$db" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-conversion -extra-arg=-Wno-shadow "${files[@]}"
