#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
exec build/dev/src/kelvo-hub "$@"
