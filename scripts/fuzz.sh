#!/usr/bin/env bash
# Runs libFuzzer targets (fuzz/fuzz_<name>.cpp) built with clang, ASan and UBSan
# into build-fuzz/.
#
#   scripts/fuzz.sh TARGET SECONDS   one target, e.g. scripts/fuzz.sh hex_text 60
#   scripts/fuzz.sh all SECONDS      every target, JOBS (default: cores) at a time
#   scripts/fuzz.sh list             the target names
#
# The seeds in fuzz/corpus/<name>/ are read, never written; what the fuzzer
# finds goes to build-fuzz/corpus/<name>/, crashes to build-fuzz/artifacts/<name>/.
# FUZZ_RUNS=<n> also ends each target after n executions (long runs).
# FUZZ_SEED=<n> (default 1) fixes libFuzzer's seed, starts from the seeds
# alone (build-fuzz/seeded/<name>/, emptied first) and leaves out the
# mutations learnt from compared values, so a run depends only on the commit
# and the seed and a finding replays with FUZZ_SEED and FUZZ_RUNS (CI).
# FUZZ_SEED=random explores (long runs): a new seed each run, all mutations,
# growing build-fuzz/corpus/.
# Each run ends with the target's statistics in build-fuzz/logs/<name>.log and
# a summary line with its seed; the script fails when any target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=build-fuzz

targets() {
  for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp | sed 's/^fuzz_//'; done
}

if [ "${1:-}" = list ]; then targets; exit 0; fi
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS" >&2
  exit 2
fi
what=$1
seconds=$2
jobs="${JOBS:-$(nproc)}"
seed="${FUZZ_SEED:-1}"
case "$seed" in
  random) ;;
  # libFuzzer takes 0 for "pick one"; that is spelled random here.
  *[!0-9]* | '' | 0) echo "FUZZ_SEED must be a number from 1 or \"random\": $seed" >&2; exit 2 ;;
esac

if [ "$what" = all ]; then
  names=$(targets)
else
  [ -f "fuzz/fuzz_$what.cpp" ] || { echo "no such target: $what (scripts/fuzz.sh list)" >&2; exit 2; }
  names=$what
fi

scripts/setup.sh --no-build
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR3_FUZZ=ON \
  -DZR3_BUILD_TESTS=OFF -DZR3_BUILD_BENCH=OFF -DZR3_PCH=ON > /dev/null
# shellcheck disable=SC2046
cmake --build "$dir" -j "$jobs" --target $(for n in $names; do echo "fuzz_$n"; done)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p "$dir/logs"

# The log's figures: executions, the last cov/ft, the seed libFuzzer used.
executions() {
  local n
  n=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$1" | grep -o '[0-9]*$' || true)
  # A run stopped by a crash prints no statistics; its last status line has the count.
  [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$1" | tail -1 | tr -d '#' || true)
  echo "${n:-0}"
}
used_seed() { grep -m1 -o 'INFO: Seed: [0-9]*' "$1" | grep -o '[0-9]*$' || echo "?"; }

run_one() {
  local n=$1
  local log="$root/$dir/logs/$n.log" art="$root/$dir/artifacts/$n" work
  local extra=()
  if [ "$seed" = random ]; then
    work="$root/$dir/corpus/$n"
  else
    # Only the committed seeds: a corpus grown by earlier runs would change the path.
    work="$root/$dir/seeded/$n"
    rm -rf "$work"
    # The values of comparisons it would learn from include addresses and the
    # scratch folders' process numbers: with them the same seed takes another path.
    extra+=("-seed=$seed" -reload=0 -use_cmp=0)
  fi
  mkdir -p "$work" "$art" "$root/fuzz/corpus/$n"
  [ -f "$root/fuzz/dict/$n.dict" ] && extra+=("-dict=$root/fuzz/dict/$n.dict")
  [ -n "${FUZZ_RUNS:-}" ] && extra+=("-runs=$FUZZ_RUNS")
  if "$root/$dir/fuzz/fuzz_$n" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
      -rss_limit_mb=4096 -artifact_prefix="$art/" "${extra[@]}" "$work" "$root/fuzz/corpus/$n" \
      > "$log" 2>&1; then
    echo "fuzz_$n: seed $(used_seed "$log"), $(executions "$log") runs, $(grep -o 'cov: [0-9]*' "$log" | tail -1), $(grep -o 'ft: [0-9]*' "$log" | tail -1), corpus $(find "$work" -type f | wc -l), no crash"
  else
    local runs s
    runs=$(executions "$log")
    s=$(used_seed "$log")
    echo "fuzz_$n: FAILED with seed $s after $runs runs, see $dir/logs/$n.log and $art/" >&2
    if [ "$seed" = random ]; then
      echo "  replay: $dir/fuzz/fuzz_$n <the crash file in $art/>" >&2
    else
      echo "  replay: FUZZ_SEED=$s FUZZ_RUNS=$((runs * 2 + 1000)) scripts/fuzz.sh $n 3600" \
           "(or $dir/fuzz/fuzz_$n <the crash file in $art/>)" >&2
    fi
    tail -40 "$log" >&2
    return 1
  fi
}

failed=0
running=0
for n in $names; do
  run_one "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
