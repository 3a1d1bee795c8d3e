#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the operator
# program with a simulated board.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# The program itself gives a first run with --sim settings that find the simulated MIPI
# module (a settings file that exists already is left as it is).
# The program needs a display; on a machine without one: xvfb-run -a ./run.sh
exec build/release/bin/ostrevo --sim "$@"
