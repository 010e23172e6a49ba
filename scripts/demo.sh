#!/usr/bin/env bash
# Set-up, build and the main job: one verification of a simulated calculator
# on a simulated stand (the in-process simulators on a virtual clock), with
# its protocol written. Pass a scenario name to verify a faulty device
# (build/sim/zr3-sim --list-scenarios lists them).
# A simulated run is training: its record goes to the training results file
# (PDB-training.sqlite) and its documents to the training folders
# (PDF/УЧЕБНЫЙ/...); every page says "УЧЕБНЫЙ РЕЖИМ". The demo then shows the
# training flow on: the training archive (--training list), the acceptance
# sheet and the passport with its protocol of the same record.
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
  serial=$(sed -n 's/^serial: //p' "$home/console.txt" | tail -n 1)
  echo "Protocol (Windows-1251 HTML): $report"
  echo "--- the training archive (zr3-vestora --headless --training list):"
  build/zr3-vestora --headless --home "$home" --training list --limit 3 || true
  echo "--- the acceptance sheet of $serial (--training sheet):"
  build/zr3-vestora --headless --home "$home" --training sheet "$serial" | head -n 3 || true
  if [ $rc -eq 0 ]; then
    echo "--- the passport and its protocol (--training passports):"
    QT_QPA_PLATFORM=offscreen build/zr3-vestora --headless --home "$home" --training \
      passports "$serial" --protocol-pdf --passport-pdf 2>> "$home/errors.txt" || true
  fi
else
  grep -E '^error: ' "$home/errors.txt" || tail -n 5 "$home/errors.txt"
fi
echo "Training results file: $home/PDB-training.sqlite (the real PDB.sqlite is never touched);"
echo "exchange log: $home/exchange.log"
echo "Run output: $home/console.txt; messages and errors: $home/errors.txt"
exit $rc
