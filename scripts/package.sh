#!/usr/bin/env bash
# Builds the Debian packages into out/:
#   zr3-vestora_<version>_<arch>.deb         the programs (stripped), the help
#       pages, man pages, menu entry, icons, copyright and changelog; library
#       dependencies found by dpkg-shlibdeps
#   zr3-vestora-dbgsym_<version>_<arch>.deb  the programs' debug symbols
#       (/usr/lib/debug/.build-id), for gdb and crash reports
# and checks them with lintian when it is installed (any error fails).
# Install with: sudo apt install ./out/zr3-vestora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-package
jobs="${JOBS:-$(nproc)}"
scripts/setup.sh --no-build
# Debian's build flags with every hardening option: -O2 with full debug
# information (it goes into the dbgsym package; source paths relative, so
# that builds repeat), stack protector, fortified functions, read-only
# relocations bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -DNDEBUG"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  -DZR3_BUILD_TESTS=OFF -DZR3_BUILD_BENCH=OFF > /dev/null
cmake --build "$dir" -j "$jobs"

version=$(sed -n 's/^project(zr3_vestora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' packaging/changelog | head -1)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/zr3-vestora
dbg=$stage/zr3-vestora-dbgsym
umask 022
DESTDIR=$root cmake --install "$dir" --prefix / > /dev/null

# Split the debug information off every program and strip it, as dh_strip does.
elves=()
ids=()
while IFS= read -r -d '' f; do
  readelf -h "$f" > /dev/null 2>&1 || continue
  id=$(readelf -n "$f" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p' | head -1)
  [ -n "$id" ] || { echo "no build id: $f" >&2; exit 1; }
  debug=$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  mkdir -p "$(dirname "$debug")"
  objcopy --only-keep-debug --compress-debug-sections "$f" "$debug"
  chmod 0644 "$debug"
  objcopy --remove-section=.comment --remove-section=.note --strip-unneeded \
    --add-gnu-debuglink="$debug" "$f"
  elves+=("$f")
  ids+=("$id")
done < <(find "$root" -type f -perm -u+x -print0)
# The debug package's documents are the program package's (as debhelper does).
mkdir -p "$dbg/usr/share/doc"
ln -s zr3-vestora "$dbg/usr/share/doc/zr3-vestora-dbgsym"
find "$root" "$dbg" -type d -exec chmod 0755 {} +
find "$root" "$dbg" -type f ! -perm -u+x -exec chmod 0644 {} +

# Library dependencies of the stripped programs (the production database's
# client library is loaded when first used, so it is named by hand).
mkdir -p "$stage/shlibs/debian"
printf 'Source: zr3-vestora\n\nPackage: zr3-vestora\nArchitecture: any\n' > "$stage/shlibs/debian/control"
shlibs=$(cd "$stage/shlibs" && dpkg-shlibdeps -O -e"${elves[@]}" 2> /dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

control() {  # package-root, then the fields
  local r=$1
  shift
  mkdir -p "$r/DEBIAN"
  {
    printf '%s\n' "$@"
  } > "$r/DEBIAN/control"
  (cd "$r" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum) > "$r/DEBIAN/md5sums"
  chmod 0644 "$r/DEBIAN/control" "$r/DEBIAN/md5sums"
}
size() { du -sk --exclude=DEBIAN "$1" | cut -f1; }

control "$root" \
  "Package: zr3-vestora" \
  "Version: $version" \
  "Architecture: $arch" \
  "Maintainer: $maintainer" \
  "Installed-Size: $(size "$root")" \
  "Depends: $shlibs, libmariadb3, qt6-translations-l10n" \
  "Recommends: fonts-liberation2, xdg-utils" \
  "Section: science" \
  "Priority: optional" \
  "Description: verification workstation for ZR3 heat calculators" \
  " ZR3 Vestora verifies ZR3-family heat calculators (USB) on a PLN5" \
  " calibration stand (serial port): it identifies the calculator, drives the" \
  " stand through the test points, judges every value against the tolerance" \
  " tables, locks the calibration of a passed device and stores the verdict." \
  " Protocols, passports and registry exports are made from stored results." \
  " The interface and the operator's manual are in Russian." \
  " ." \
  " Includes the calculator and stand simulators for training (zr3-sim)."
control "$dbg" \
  "Package: zr3-vestora-dbgsym" \
  "Source: zr3-vestora" \
  "Version: $version" \
  "Auto-Built-Package: debug-symbols" \
  "Architecture: $arch" \
  "Maintainer: $maintainer" \
  "Installed-Size: $(size "$dbg")" \
  "Depends: zr3-vestora (= $version)" \
  "Section: debug" \
  "Priority: optional" \
  "Description: debug symbols for zr3-vestora" \
  "Build-Ids: ${ids[*]}"

mkdir -p out
rm -f out/zr3-vestora_*.deb out/zr3-vestora-dbgsym_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "out/zr3-vestora_${version}_${arch}.deb" > /dev/null
dpkg-deb --root-owner-group -Zxz --build "$dbg" "out/zr3-vestora-dbgsym_${version}_${arch}.deb" > /dev/null
ls out/zr3-vestora_*.deb out/zr3-vestora-dbgsym_*.deb
if command -v lintian > /dev/null; then
  lintian --fail-on error out/zr3-vestora_${version}_${arch}.deb out/zr3-vestora-dbgsym_${version}_${arch}.deb
fi
