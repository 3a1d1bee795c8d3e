#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the operator
# program with a simulated board.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
prog="build/release/bin/ostrevo"
if [[ ! -x "$prog" ]]; then
  echo "run.sh: the operator program is not built yet; libraries and tests are in build/release/bin"
  exit 0
fi
exec "$prog" --sim "$@"
