#!/usr/bin/env bash
# Runs the integration tests once under valgrind's memcheck, on the release build (valgrind and
# the sanitizers do not mix): the host core's tests, the command line's tests and the validator
# with its stress checks over every deliverable, whose checks run in forked children that
# memcheck follows. Any error or leak fails the run.
#   WVHOST_STRICT_SCALE   the stress checks' counts times this (default 0.1: a tenth of them)
#   JOBS=N                build with at most N jobs, and run at most N validators at a time
#                         (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build --preset release -j "${jobs}"

memcheck=(valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,possible
  --error-exitcode=99 --quiet)
bin=build/release/bin
for test in host_tests patchfile_tests render_tests serve_tests cli_tests; do
  echo "=== valgrind: ${test}"
  "${memcheck[@]}" "${bin}/${test}" --gtest_brief=1
done

# `validate --strict` runs every check of a plain `validate` and the stress checks after them.
# At a tenth of their counts, each deliverable still goes through 1,000 open/close cycles (and as
# many of its editor), 10 instances alive at once, blocks of 1, 16384 and a random size with an
# event on every frame, 1 MB texts on every text pin, and panels of 0x0 to 4096x4096; every count
# is at least one whatever the scale. The validator takes deliverables one after another, and
# under memcheck the 16384-frame blocks take most of a deliverable's time, so each deliverable
# gets a validator of its own, as many at a time as there are cores; each report is printed whole
# (memcheck's findings, which go to the validator's error stream, with it) as it ends.
scale=${WVHOST_STRICT_SCALE:-0.1}
echo "=== valgrind: wvhost validate --strict, every deliverable, WVHOST_STRICT_SCALE=${scale}"
logs=$(mktemp -d)
trap 'rm -rf "${logs}"' EXIT
# The deliverables of `validate --all`: the plug-in folder's libraries but the drawing layer.
names=()
for file in build/release/plugins/*.so; do
  name=$(basename "${file}" .so)
  [[ "${name}" == lib* ]] || names+=("${name}")
done
[ ${#names[@]} -gt 0 ] || {
  echo "valgrind.sh: no deliverable in build/release/plugins" >&2
  exit 1
}
# Memcheck would put its own operator new in place of the validator's counting one, whose counts
# the checks of leaks and of allocations in process calls read; told to leave the executable's
# allocation functions alone, it watches the malloc beneath them instead (a delete that does not
# match its new is then seen by AddressSanitizer in the debug preset, not here).
validate=("${memcheck[@]}" --soname-synonyms=somalloc=nouserintercepts "${bin}/wvhost" validate)
# Each validator, when it ends, writes its deliverable and exit status to a pipe the loop reads.
mkfifo "${logs}/ended"
exec 3<>"${logs}/ended"
start_one() {
  {
    local status=0
    WVHOST_STRICT_SCALE=${scale} "${validate[@]}" --strict "$1" >"${logs}/$1.txt" 2>&1 3>&- ||
      status=$?
    echo "$1 ${status}" >&3
  } &
}
failed=()
running=0
finish_one() {
  local name status
  read -r name status <&3
  cat "${logs}/${name}.txt"
  [ "${status}" -eq 0 ] || failed+=("${name} (exit status ${status})")
  running=$((running - 1))
}
for name in "${names[@]}"; do
  while [ "${running}" -ge "${jobs}" ]; do finish_one; done
  start_one "${name}"
  running=$((running + 1))
done
while [ "${running}" -gt 0 ]; do finish_one; done
wait
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== valgrind: validate --strict failed for ${failed[*]}" >&2
  exit 1
fi
echo "=== valgrind passed"
