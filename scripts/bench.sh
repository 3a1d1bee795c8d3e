#!/usr/bin/env bash
# Builds the release preset and runs every benchmark program (bench_*) in its program
# folder, pinned to two cores (BENCH_CPUS, default "0,1"; empty: not pinned), with the
# machine's load printed before each, since a busy machine slows every figure.
# OpenCV's imgproc is the reference of the image benchmarks: it is installed here when
# missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh scripts/deps/*.txt scripts/bench-deps.txt
cmake --preset release
cmake --build --preset release -j "$(nproc)"
cpus="${BENCH_CPUS-0,1}"
pin=()
if [[ -n "$cpus" ]] && command -v taskset >/dev/null 2>&1; then pin=(taskset -c "$cpus"); fi
status=0
shopt -s nullglob
for program in build/release/bin/bench_*; do
  [[ -x "$program" && -f "$program" ]] || continue
  echo "== $(basename "$program") (CPUs ${cpus:-any}; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors)"
  (cd build/release/bin && "${pin[@]}" "./$(basename "$program")") || status=1
  echo
done
exit "$status"
