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
# Two test cases a core: most of them spend their time waiting on the simulated board's
# frames and the UI's events (the default suite on 2 cores: 167 s one a core, 101 s two).
# A case that keeps more of the machine busy says so (cmake/TestCosts.cmake), and CTest
# starts it only when its processors are free.
ctest --test-dir "build/$preset" --output-on-failure -j "$((jobs * 2))" --timeout 600
