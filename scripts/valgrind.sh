#!/usr/bin/env bash
# Runs the integration tests once under valgrind's memcheck, on the release build (valgrind and
# the sanitizers do not mix): the host core's tests, the command line's tests and the validator
# over every deliverable, whose checks run in forked children that memcheck follows. Any error or
# leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"

memcheck=(valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,possible
  --error-exitcode=99 --quiet)
bin=build/release/bin
for test in host_tests cli_tests; do
  echo "=== valgrind: ${test}"
  "${memcheck[@]}" "${bin}/${test}" --gtest_brief=1
done
echo "=== valgrind: wvhost validate --all"
"${memcheck[@]}" "${bin}/wvhost" validate --all
echo "=== valgrind passed"
