#!/usr/bin/env bash
# The default suite on a small, busy machine: N rounds (default 3) of every test on two
# cores shared with two busy loops pinned to the same cores, each round's time and the load
# average printed. Stops at the first round that fails.
#   scripts/loaded-suite.sh [rounds]   CORES=X,Y (default: the last two), PRESET=default,
#                                      CTEST_ARGS="-R regex" to run a part of the suite
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rounds="${1:-3}"
preset="${PRESET:-default}"
n="$(nproc --all)"
cores="${CORES:-$((n >= 2 ? n - 2 : 0)),$((n - 1))}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
pids=()
stop_loops() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_loops EXIT
for _ in 1 2; do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  pids+=("$!")
done
export QT_QPA_PLATFORM=offscreen
status=0
for ((r = 1; r <= rounds; ++r)); do
  start=$SECONDS
  # As ./test.sh runs them: two test cases a core.
  # shellcheck disable=SC2086
  if taskset -c "$cores" ctest --test-dir "build/$preset" --output-on-failure -j 4 --timeout 600 ${CTEST_ARGS:-}; then
    result=passed
  else
    result=failed
    status=1
  fi
  echo "loaded-suite: round $r of $rounds $result in $((SECONDS - start)) s on cores $cores with two busy loops" \
       "(load average $(cut -d' ' -f1-3 /proc/loadavg), $n processors)"
  [ "$status" -eq 0 ] || break
done
exit "$status"
