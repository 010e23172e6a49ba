#!/usr/bin/env bash
# clang-format 14 with the project's .clang-format over the C++ sources of
# src/ sim/ tools/ tests/ bench/ fuzz/ (not the byte-exact test fixtures).
# Installs clang-format-14 (scripts/setup.sh --no-build) when it is missing.
#
#   scripts/format.sh            rewrites every file that differs from the style
#   scripts/format.sh --check    changes nothing; lists what differs and fails
#                                when anything does (CI)
#   scripts/format.sh [--check] PATH...   only those files or folders
# JOBS=<n> files at once (default: cores).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
command -v clang-format-14 > /dev/null || scripts/setup.sh --no-build
roots=(src sim tools tests bench fuzz)
[ $# -gt 0 ] && roots=("$@")
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "${roots[@]}" -path tests/fixtures -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 \
  | sort -z > "$list"
[ -s "$list" ] || { echo "format: no C++ files under ${roots[*]}" >&2; exit 2; }
if [ "$check" = 1 ]; then
  # --dry-run -Werror: one warning per place that differs, and a failure.
  xargs -0 -n 20 -P "${JOBS:-$(nproc)}" clang-format-14 --style=file --dry-run -Werror < "$list" \
    || { echo "format: files differ from .clang-format (scripts/format.sh rewrites them)" >&2; exit 1; }
  echo "format: $(tr -cd '\0' < "$list" | wc -c) files as .clang-format writes them"
else
  xargs -0 -n 20 -P "${JOBS:-$(nproc)}" clang-format-14 --style=file -i < "$list"
fi
