#!/usr/bin/env bash
# Set-up, build and the main job: one verification of a simulated calculator
# on a simulated stand (the in-process simulators on a virtual clock), with
# its protocol written. Pass a scenario name to verify a faulty device
# (build/sim/zr3-sim --list-scenarios lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

home="$PWD/demo"
mkdir -p "$home"
simulate="--simulate"
[ $# -gt 0 ] && simulate="--simulate=$1"

set +e
build/zr3-vestora --headless --home "$home" --yes --verifier "Иванов И.И." \
  --log "$home/exchange.log" verify "$simulate" > "$home/console.txt" 2>&1
rc=$?
set -e
tail -n 3 "$home/console.txt"
echo "Protocol (Windows-1251 HTML): $home/Report.htm"
echo "Results file: $home/PDB.sqlite; exchange log: $home/exchange.log"
exit $rc
