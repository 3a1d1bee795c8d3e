#!/usr/bin/env bash
# Builds the release preset and runs every benchmark program (bench_*) in its program
# folder. OpenCV's imgproc is the reference of the image benchmarks: it is installed
# here when missing, and only here (the tests never need it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh scripts/deps/*.txt scripts/bench-deps.txt
cmake --preset release
cmake --build --preset release -j "$(nproc)"
status=0
shopt -s nullglob
for program in build/release/bin/bench_*; do
  [[ -x "$program" && -f "$program" ]] || continue
  echo "== $(basename "$program")"
  (cd build/release/bin && "./$(basename "$program")") || status=1
  echo
done
exit "$status"
