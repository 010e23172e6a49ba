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
  --log "$home/exchange.log" verify "$simulate" > "$home/console.txt" 2> "$home/errors.txt"
rc=$?
set -e
# The run's own final lines: the serial, the verdict and the protocol of
# this run, or why nothing was stored. An older Report.htm is never named.
grep -E '^(serial|verdict|report): ' "$home/console.txt" || true
if [ $rc -eq 0 ] || [ $rc -eq 3 ]; then
  report=$(sed -n 's/^report: //p' "$home/console.txt" | tail -n 1)
  echo "Protocol (Windows-1251 HTML): $report"
else
  grep -E '^error: ' "$home/errors.txt" || tail -n 5 "$home/errors.txt"
fi
echo "Results file: $home/PDB.sqlite; exchange log: $home/exchange.log"
echo "Run output: $home/console.txt; messages and errors: $home/errors.txt"
exit $rc
