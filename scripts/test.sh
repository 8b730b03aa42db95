#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, integration and end-to-end tests
# (dev preset, g++), then the fuzz targets for a bounded time (fuzz preset, clang), then the
# core and the Windows services cross-built with mingw-w64 and tested under Wine (win32 preset).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each step's time, for the README's figures and for seeing which step grows.
step() {
  local started=$SECONDS
  "$@"
  echo "== step '$*' took $((SECONDS - started)) s" >&2
}

step scripts/install-deps.sh test

step cmake --preset dev
step cmake --build --preset dev -j "$jobs"

# The dev tests take longest, and their end-to-end part runs one case at a time, mostly waiting
# on the program under test. The other builds go on meanwhile at the lowest priority, so that
# they take only what the tests leave; their tests come after, since the Windows tests use the
# dev hub's port as well.
dev_tests_log=build/dev/ctest.log
timed_dev_tests() {
  local started=$SECONDS status=0
  ctest --preset dev -j "$jobs" >"$dev_tests_log" 2>&1 || status=$?
  echo "== step 'ctest --preset dev -j $jobs' took $((SECONDS - started)) s" >>"$dev_tests_log"
  return "$status"
}
# In a process group of their own, so that whatever ends this script early ends them too.
set -m
timed_dev_tests &
dev_tests=$!
set +m
trap 'kill -- "-$dev_tests" 2>/dev/null || true' EXIT

step nice -n 19 cmake --preset fuzz
step nice -n 19 cmake --build --preset fuzz -j "$jobs"

# The configure step builds the Windows libraries from Debian's sources once per machine and
# version (~/.cache/kelvo-hub/windows-deps);
# the Wine prefix is made once in build/win32 (about 15 s).
step nice -n 19 cmake --preset win32
step nice -n 19 cmake --build --preset win32 -j "$jobs"
# The installers a maker publishes, with the program of each bundle type (about 40 s).
step nice -n 19 cmake --build --preset win32 -j "$jobs" --target installers

dev_status=0
wait "$dev_tests" || dev_status=$?
trap - EXIT
cat "$dev_tests_log"
if [ "$dev_status" -ne 0 ]; then exit "$dev_status"; fi

# The fuzz targets (each for a fixed time, no ports) run beside the Windows tests, which mostly
# wait on Wine.
fuzz_tests_log=build/fuzz/ctest.log
step ctest --preset fuzz -j "$jobs" >"$fuzz_tests_log" 2>&1 &
fuzz_tests=$!
win32_status=0
step ctest --preset win32 || win32_status=$?
fuzz_status=0
wait "$fuzz_tests" || fuzz_status=$?
cat "$fuzz_tests_log"
if [ "$win32_status" -ne 0 ]; then exit "$win32_status"; fi
exit "$fuzz_status"
