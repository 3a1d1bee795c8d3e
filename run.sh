#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the operator
# program with a simulated board.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# The simulated module is a MIPI sensor: a first run's settings choose the MIPI pin family
# (a settings file that exists already is left as it is).
[[ -e build/release/bin/vgset.ini ]] || printf '[NORMAL]\r\nPIN Channel=0\r\n' > build/release/bin/vgset.ini
# The program needs a display; on a machine without one: xvfb-run -a ./run.sh
exec build/release/bin/ostrevo --sim "$@"
