#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 chroot (debootstrap) with
# apt, as on a fresh machine, and runs it there: `zr3-vestora --headless --help`,
# the menu entry and icon in place, one verification on the in-process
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
in_root test -f /usr/share/applications/zr3-vestora.desktop
in_root test -f /usr/share/icons/hicolor/64x64/apps/zr3-vestora.png
in_root mkdir -p /root/station
in_root zr3-vestora --headless --home /root/station --yes --verifier "Иванов И.И." verify --simulate | tail -3
in_root test -s /root/station/PDB.sqlite
# A legacy Jet file through the installed reader program (Service/zr3-mdb-reader).
in_root test -x /opt/zr3-vestora/Service/zr3-mdb-reader
in_root test -x /opt/zr3-vestora/zr3-vestora-window
cp tests/fixtures/legacy-mdb/legacy.mdb "$root/tmp/legacy.mdb"
imported=$(in_root zr3-vestora --headless --home /root/station import /tmp/legacy.mdb)
echo "$imported"
grep -qx 'read: 3' <<< "$imported"
# A user without --home: the program folder is not theirs, the data folder is.
in_root useradd -m -u 1500 tester
chroot --userspec=1500:1500 "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/tester LANG=C.UTF-8 \
  zr3-vestora --headless --yes --verifier "Иванов И.И." verify --simulate | tail -3
in_root test -s /home/tester/.local/share/zr3-vestora/PDB.sqlite
in_root test ! -e /opt/zr3-vestora/PDB.sqlite
echo "package-test: $name installs and runs on a clean Debian 12"
