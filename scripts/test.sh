#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, integration and end-to-end tests
# (dev preset, g++), then the fuzz targets for a bounded time (fuzz preset, clang).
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
