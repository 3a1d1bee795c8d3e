#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a while:  scripts/fuzz.sh <target> <seconds>
# Builds the fuzz preset (clang, AddressSanitizer + UBSan) and fuzzes in one process. New corpus entries go to
# build/fuzz/corpus/<target>/ (the seeds in fuzz/corpus/<target>/ are only read); a
# crashing input is written to build/fuzz/findings/<target>/ and ends the run: minimise
# it, copy it into fuzz/corpus/<target>/ and mend the fault.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
targets=$(sed -n '/^set(OSTREVO_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt | tr -d '()' | tr ' ' '\n' |
          grep -v -x -e '' -e 'setOSTREVO_FUZZ_TARGETS')
usage() { echo "usage: $0 <target> <seconds>   targets:" $targets >&2; exit 2; }
[[ $# -eq 2 ]] || usage
target="$1" seconds="$2"
grep -qx -- "$target" <<<"$targets" || { echo "$0: unknown target '$target'" >&2; usage; }
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "$0: seconds must be a whole number above 0" >&2; exit 2; }

scripts/install-deps.sh scripts/deps/*.txt scripts/deps/fuzz/*.txt
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-3}" --target "fuzz_$target"

out="build/fuzz/corpus/$target" findings="build/fuzz/findings/$target"
mkdir -p "$out" "$findings"
export OSTREVO_HOME="$PWD/build/fuzz/bin/"
exec "build/fuzz/fuzz/fuzz_$target" "$out" "fuzz/corpus/$target" \
  -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=4096 -timeout=20 \
  -artifact_prefix="$findings/" -print_final_stats=1
