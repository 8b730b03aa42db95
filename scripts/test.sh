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
step ctest --preset dev -j "$jobs"

step cmake --preset fuzz
step cmake --build --preset fuzz -j "$jobs"
step ctest --preset fuzz -j "$jobs"

# The configure step builds the Windows libraries from Debian's sources once per machine and
# version (~/.cache/kelvo-hub/windows-deps);
# the Wine prefix is made once in build/win32 (about 15 s).
step cmake --preset win32
step cmake --build --preset win32 -j "$jobs"
# The installers a maker publishes, with the program of each bundle type (about 40 s).
step cmake --build --preset win32 -j "$jobs" --target installers
step ctest --preset win32
