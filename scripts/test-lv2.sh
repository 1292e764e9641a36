#!/usr/bin/env bash
# The LV2 bundle in hosts others wrote, on the release build: the CTest entries labelled "lv2"
# (tests/lv2/CMakeLists.txt, docs/lv2.md), after scripts/install-lv2-deps.sh has installed the
# tools they need. Here a check skipped for a missing tool fails the run: nothing is dropped
# silently where the tools were meant to be installed.
#   scripts/test-lv2.sh             every check
#   scripts/test-lv2.sh jack ui     only these (with the servers they need)
#   JOBS=N                          at most N checks at once (default: the preset's)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-lv2-deps.sh
if [ ! -f build/release/CTestTestfile.cmake ]; then
  echo "test-lv2: no release build; build it first (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi
args=(--preset release -L lv2)
[ -z "${JOBS:-}" ] || args+=(-j "$JOBS")
if [ $# -gt 0 ]; then
  args+=(-R "^lv2-($(
    IFS='|'
    echo "$*"
  ))\$")
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest "${args[@]}" 2>&1 | tee "$log" || status=$?
if grep -q '(Skipped)$' "$log"; then
  echo "test-lv2: FAILED: checks were skipped for missing tools:" >&2
  grep '(Skipped)$' "$log" >&2
  status=1
fi
exit $status
