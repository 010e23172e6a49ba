#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 chroot (debootstrap) with
# apt, as on a fresh machine, and runs it there: `zr3-vestora --headless --help`,
# --version of the programs, the menu entry and icon, the help pages (the
# window's F1), the man pages, copyright and changelog in place, the programs
# stripped (their symbols in the dbgsym package), one verification on the in-process
# simulators as root with --home and one as a user in their own data folder,
# and the import of a legacy Jet file through the installed reader program.
# Slow (a few minutes, network); not part of .ci/run. Needs root.
#
#   scripts/package-test.sh [DEB]    default: out/zr3-vestora_*.deb (scripts/package.sh)
# MIRROR=<url> overrides the Debian mirror (default: the one apt is configured with).
set -euo pipefail
cd "$(dirname "$0")/.."
deb="${1:-$(ls out/zr3-vestora_*.deb 2>/dev/null | head -1)}"
[ -f "$deb" ] || { echo "no package: run scripts/package.sh first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 2; }

mirror="${MIRROR:-}"
if [ -z "$mirror" ]; then
  mirror=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v security | head -1 || true)
  [ -n "$mirror" ] || mirror=$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | head -1 || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
fi

command -v debootstrap > /dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}

root=$(mktemp -d /var/tmp/zr3-package-test.XXXXXX)
chmod 755 "$root"  # the tree is entered by an unprivileged user too
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "debootstrap bookworm from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.log" 2>&1 || {
  tail -20 "$root.log" >&2
  exit 1
}
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/$name" > /dev/null
in_root zr3-vestora --headless --help
in_root zr3-vestora --version
in_root zr3-sim --version
for f in /usr/lib/zr3-vestora/Service/help/index.htm /usr/lib/zr3-vestora/Service/help/terms.htm \
         /usr/lib/zr3-vestora/Service/help/messages.htm /usr/lib/zr3-vestora/Service/help/help.css \
         /usr/share/man/man1/zr3-vestora.1.gz /usr/share/man/man1/zr3-sim.1.gz \
         /usr/share/doc/zr3-vestora/copyright /usr/share/doc/zr3-vestora/changelog.gz; do
  in_root test -s "$f" || { echo "missing in the package: $f" >&2; exit 1; }
done
# Every program is stripped; its symbols are in the dbgsym package.
dbgsym="${deb/zr3-vestora_/zr3-vestora-dbgsym_}"
[ -f "$dbgsym" ] || { echo "no debug symbols package beside $deb" >&2; exit 1; }
debug_files=$(dpkg-deb -c "$dbgsym")
for p in zr3-vestora zr3-vestora-window zr3-sim Service/zr3-mdb-reader; do
  if readelf -S "$root/usr/lib/zr3-vestora/$p" | grep -q '\.debug_info'; then
    echo "not stripped: $p" >&2
    exit 1
  fi
  id=$(readelf -n "$root/usr/lib/zr3-vestora/$p" | sed -n 's/^ *Build ID: *//p')
  grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<< "$debug_files" ||
    { echo "no debug symbols for $p in $dbgsym" >&2; exit 1; }
done
in_root test -f /usr/share/applications/zr3-vestora.desktop
in_root test -f /usr/share/icons/hicolor/64x64/apps/zr3-vestora.png
in_root mkdir -p /root/station
in_root zr3-vestora --headless --home /root/station --yes --verifier "Иванов И.И." verify --simulate | tail -3
in_root test -s /root/station/PDB-training.sqlite  # --simulate is training: its own file
# A legacy Jet file through the installed reader program (Service/zr3-mdb-reader).
in_root test -x /usr/lib/zr3-vestora/Service/zr3-mdb-reader
in_root test -x /usr/lib/zr3-vestora/zr3-vestora-window
cp tests/fixtures/legacy-mdb/legacy.mdb "$root/tmp/legacy.mdb"
imported=$(in_root zr3-vestora --headless --home /root/station import /tmp/legacy.mdb)
echo "$imported"
grep -qx 'read: 3' <<< "$imported"
# A user without --home: the program folder is not theirs, the data folder is.
in_root useradd -m -u 1500 tester
chroot --userspec=1500:1500 "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/tester LANG=C.UTF-8 \
  zr3-vestora --headless --yes --verifier "Иванов И.И." verify --simulate | tail -3
in_root test -s /home/tester/.local/share/zr3-vestora/PDB-training.sqlite
in_root test ! -e /usr/lib/zr3-vestora/PDB.sqlite
echo "package-test: $name installs and runs on a clean Debian 12"
