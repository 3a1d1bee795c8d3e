#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.  ./test.sh [preset]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
preset="${1:-default}"
scripts/install-deps.sh
if ! cmake --list-presets=configure 2>/dev/null | grep -q "^ *\"$preset\""; then
  echo "test.sh: there is no preset \"$preset\"" >&2
  cmake --list-presets=configure >&2
  exit 2
fi
jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 600
