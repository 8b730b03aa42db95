#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, integration and end-to-end tests
# (dev preset, g++), then the fuzz targets for a bounded time (fuzz preset, clang), then the
# core and the Windows services cross-built with mingw-w64 and tested under Wine (win32 preset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

# The configure step builds the Windows libraries from Debian's sources once (build/win32/deps);
# the Wine prefix is made once in build/win32 (about 15 s).
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
ctest --preset win32
