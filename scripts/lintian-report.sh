#!/usr/bin/env bash
# Runs lintian on the packages of scripts/package.sh and keeps its text in
# docs/lintian.txt and a picture of it in docs/screenshots/lintian.png (drawn
# by the project's own HTML converter and pdftoppm). Fails when lintian finds
# an error.
set -euo pipefail
cd "$(dirname "$0")/.."
debs=(out/zr3-vestora_*.deb out/zr3-vestora-dbgsym_*.deb)
for d in "${debs[@]}"; do [ -f "$d" ] || { echo "no $d: run scripts/package.sh first" >&2; exit 2; }; done
converter=build/Service/PDF/HTMLtoPDFConverter
[ -x "$converter" ] || cmake --build build --target HTMLtoPDFConverter
rc=0
lintian --fail-on error "${debs[@]}" > /dev/null 2>&1 || rc=$?
{
  echo "\$ lintian --display-level '>=info' ${debs[*]}"
  lintian --display-level '>=info' "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true
  echo "\$ lintian --fail-on error ${debs[*]}; echo \$?"
  echo "$rc"
} > docs/lintian.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
  printf '<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1251">'
  printf '<style>@page{size:A4;margin:0}body{margin:0;background:#1e1e1e}'
  printf 'pre{color:#e0e0e0;font:7pt "DejaVu Sans Mono",monospace;margin:12px}</style></head><body><pre>'
  sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g' docs/lintian.txt
  printf '</pre></body></html>\n'
} > "$tmp/lintian.htm"
"$converter" "$tmp/lintian.htm" "$tmp/lintian.pdf" 2> /dev/null
lines=$(wc -l < docs/lintian.txt)
pdftoppm -png -r 110 -singlefile -x 0 -y 0 -W 909 -H $((lines * 14 + 90)) "$tmp/lintian.pdf" docs/screenshots/lintian
echo "docs/lintian.txt, docs/screenshots/lintian.png (lintian errors: $([ "$rc" -eq 0 ] && echo none || echo some))"
exit "$rc"
