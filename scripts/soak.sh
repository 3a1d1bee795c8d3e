#!/usr/bin/env bash
# Soak run: the operator program's main dialog (offscreen, no display needed) over the
# simulated board, through N cycles (default 8) of test mode with its MTF item + PLAY, the
# item running on the live chart, a recording switched on and off, an automatic SAVE and
# STOP, printing the resident memory after each STOP (and the memory the program holds
# from the allocator) with the item's runs. Memory should not grow after the second cycle.
# Works from a fresh clone: the build makes the driver and the runtime files it copies.
#   scripts/soak.sh [cycles]          PRESET=default (optimised, with debug information) by default
# The run works in a temporary copy of the program folder's runtime files (settings,
# sensor files and library, the saved picture and the recordings), removed afterwards.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cycles="${1:-8}"
preset="${PRESET:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target ostrevo_soak >/dev/null
bin="build/$preset/bin"
home="$(mktemp -d "${TMPDIR:-/tmp}/ostrevo-soak.XXXXXX")"
trap 'rm -rf "$home"' EXIT
# The runtime files beside the program (not the executables nor the libraries, which the
# driver loads from its own folder).
find "$bin" -mindepth 1 -maxdepth 1 -type f ! -perm -u+x ! -name "*.so*" -exec cp {} "$home/" \;
cp -r "$bin/CameraConfig" "$home/"
rm -f "$home/vgset.ini"  # a first run, as `ostrevo --sim` makes it
echo "soak: $cycles cycles, preset $preset, load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
OSTREVO_HOME="$home" TESTRIG_SIM=1 QT_QPA_PLATFORM=offscreen "$bin/ostrevo_soak" "$cycles"
