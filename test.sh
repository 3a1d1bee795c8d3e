#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.  ./test.sh [preset]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
preset="${1:-default}"
scripts/install-deps.sh
jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 600
