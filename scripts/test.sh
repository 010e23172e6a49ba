#!/usr/bin/env bash
# Set-up, build and the whole test suite (unit, link, simulator, storage with a
# throw-away MariaDB server on loopback, reports).
#
#   scripts/test.sh              the suite on the normal build (build/)
#   scripts/test.sh --ci         the same on build/ built as CI builds it
#                                (scripts/setup.sh --ci: line tables only,
#                                precompiled headers): CI's pass
#   scripts/test.sh --sanitize   the suite built with ASan + UBSan by clang
#                                (build-asan/), with the asserts on, without
#                                the real-time run
#   scripts/test.sh --sanitize --core
#                                the same for the core suites only (no window,
#                                dialog, passport or helper-program suites): CI's pass
#   scripts/test.sh --tsan       the threaded parts built with TSan (build-tsan/):
#                                workers, verification runs and their fault table,
#                                import, simulators, links, reports and the window
#                                bridge (offscreen): CI's pass
#   scripts/test.sh --debug      the suite built for debugging, with the asserts
#                                on (build-debug/: Debug, -Og -g, no NDEBUG)
#   scripts/test.sh --debug --core
#                                the same for the core suites only
# Further arguments go to ctest (e.g. -R Storage). JOBS=<n> limits build jobs
# (default: cores), TEST_JOBS=<n> tests run at once (default: twice JOBS).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=normal
setup=()
case "${1:-}" in
  --ci) setup=(--ci); shift ;;
  --sanitize) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
  --debug) mode=debug; shift ;;
esac
core=0
if [ "$mode" = asan ] || [ "$mode" = debug ]; then
  [ "${1:-}" = --core ] && { core=1; shift; }
fi
jobs="${JOBS:-$(nproc)}"
# Most tests wait (on child processes, ptys, servers, time-outs) more than
# they compute: twice as many tests as build jobs run at once, and in the
# normal suite three more for the real-time runs, which ctest starts first
# and which wait on the clock for over a minute.
test_jobs="${TEST_JOBS:-$((jobs * 2))}"

if [ "$mode" = normal ]; then
  scripts/setup.sh "${setup[@]}"
  cd build
  # In CI a test that fails runs once more: the suites against real servers,
  # ptys and the real clock share a loaded machine with the whole suite. The
  # first failure stays in the log with its output; a fault that repeats
  # still fails the run.
  retry=()
  [ "${#setup[@]}" -gt 0 ] && retry=(--repeat until-pass:2)
  exec ctest --output-on-failure -j "$((test_jobs + 3))" --timeout 600 "${retry[@]}" "$@"
fi

scripts/setup.sh --no-build
core_labels='^(app|links|device|stand|sim|storage|proddb|reports|verification|console|faults|export)$'
core_targets=(test_app test_links test_device test_stand test_sim test_storage test_proddb test_reports
  test_verification test_console test_faults test_export zr3-sim zr3-vestora)

if [ "$mode" = debug ]; then
  # The asserts on (no NDEBUG; Qt's own Q_ASSERTs too), code a debugger can
  # follow (-Og), warnings as everywhere else but not as errors.
  dir=build-debug
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-Og -g" \
    "-DCMAKE_C_FLAGS_DEBUG=-Og -g" -DZR3_BUILD_BENCH=OFF -DZR3_PCH=ON > /dev/null
  if [ "$core" = 1 ]; then
    cmake --build "$dir" -j "$jobs" --target "${core_targets[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
  cd "$dir"
  if [ "$core" = 1 ]; then
    exec ctest --output-on-failure -j "$test_jobs" --timeout 600 -L "$core_labels" "$@"
  fi
  exec ctest --output-on-failure -j "$((test_jobs + 3))" --timeout 600 "$@"
fi

# The sanitizers' own advice, and line tables are all their reports need:
# builds take much less time on a small machine.
sanflags="-O1 -g1 -DNDEBUG"
if [ "$mode" = asan ]; then
  # With the asserts on (no NDEBUG): CI's sanitized core pass checks them at
  # no cost of its own, where a debug build of its own would add minutes.
  sanflags="-O1 -g1"
  dir=build-asan
  # clang: the same sanitizers in half gcc's compile time with these flags
  # (clang also builds the fuzz targets).
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$sanflags" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$sanflags" -DZR3_SANITIZE=address,undefined -DZR3_BUILD_BENCH=OFF -DZR3_PCH=ON > /dev/null
  if [ "$core" = 1 ]; then
    cmake --build "$dir" -j "$jobs" --target "${core_targets[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  cd "$dir"
  # The real-time run measures wall-clock behaviour; sanitizers only slow it.
  rc=0
  if [ "$core" = 1 ]; then
    exec ctest --output-on-failure -j "$test_jobs" --timeout 900 -E '^RealTime' -L "$core_labels" "$@"
  fi
  ctest --output-on-failure -j "$test_jobs" --timeout 900 -E '^RealTime' -LE '^(tools|browser)$' "$@" || rc=$?
  # The helper programs and the window render with the system's Qt WebEngine, whose Chromium
  # frees some of its own objects through a base of another size and keeps
  # some at exit: for them that one check is off and those leaks are
  # suppressed (tests/sanitizers/lsan.supp); every other check stays on.
  ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" \
  LSAN_OPTIONS="suppressions=$PWD/../tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    ctest --output-on-failure -j "$jobs" --timeout 900 -L '^(tools|browser)$' "$@" || rc=$?
  exit $rc
fi

dir=build-tsan
# clang, as for ASan: half gcc's compile time. Of the window suites only the
# bridge's three are built.
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DZR3_WINDOW_SUITES=MainWindowTest;RunFromWindowTest;StationsWindowTest" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$sanflags" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$sanflags" -DZR3_SANITIZE=thread -DZR3_BUILD_BENCH=OFF -DZR3_PCH=ON > /dev/null
cmake --build "$dir" -j "$jobs" --target test_device test_stand test_verification test_faults test_storage \
  test_sim test_links test_reports test_windows zr3-sim zr3-vestora
# The window suites' Qt and browser engine are not built with TSan: the
# races TSan imagines inside them are suppressed (tests/sanitizers/tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cd "$dir"
# TSan needs the classic address-space layout; newer kernels randomise more
# than it can map around. The window bridge's suites (label bridge) run
# offscreen like the rest of the window tests.
# Left out, by name: the tests of the mapped-file link. Its participants are
# processes sharing a process-shared robust mutex in shared memory; TSan sees
# only this process's side of it, so every access the other process ordered
# by that lock would be reported as a race. TSan 14 does not even see this
# process take it (pthread_mutex_clocklock is not intercepted) and reports
# each unlock as one of an unlocked mutex, so the in-process framing and
# stale-input cases of that link are left out too.
mapfile_tests='^MapFileLink\.|^MapFileStale\.|^FramingTest\.ModemSocketAndMapFileKindsOpenTheirLinks$'
exec setarch "$(uname -m)" -R ctest --output-on-failure -j "$test_jobs" --timeout 900 \
  -L '^(device|stand|links|storage|sim|verification|faults|reports|bridge)$' -E "$mapfile_tests" "$@"
