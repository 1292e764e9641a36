#!/usr/bin/env bash
# The module benchmark for the Windows DLLs: builds wv_module_bench.exe and the DLLs with
# the win32 preset's compiler and flags (those dist.sh ships) into build/win32-bench, and runs
# it under Wine, which runs the code natively. Arguments go to wv_module_bench
# (--repetitions=N, --min-time=S, --filter=TEXT, --csv=FILE; a --csv path is relative to the
# repository). WV_CPU=N pins the run (Wine's server included) to core N.
#
#   WV_CPU=9 scripts/bench-win32.sh --csv=out/bench-win32.csv
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/win32-bench
prefix=$PWD/build/win32/wineprefix
cmake --preset win32 -B "$build" -DWV_BUILD_BENCH=ON -DWV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target wv_module_bench >/dev/null
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
pin=()
[ -n "${WV_CPU:-}" ] && pin=(taskset -c "$WV_CPU")
"${pin[@]}" cmake/wine-run.sh "$prefix" "$build/bin/wv_module_bench.exe" "$@"
