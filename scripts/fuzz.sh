#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs them.
#   scripts/fuzz.sh smoke               every target over its seeds in fuzz/corpus, a bounded number
#                                       of runs each (the test command does this)
#   scripts/fuzz.sh long [target...]    long runs, all targets or those named: RUNS runs each
#                                       (default 10,000,000 for a text reader, 1,000,000 for the
#                                       others), PARALLEL targets at a time (default 3); the
#                                       corpus of each grows in build/fuzz/corpus/<target>, its log
#                                       is build/fuzz/logs/<target>.txt
#   JOBS=N scripts/fuzz.sh ...          build with at most N jobs (default: the number of processors)
# A finding stops the run with the input saved as build/fuzz/artifacts/<target>-crash-<hash>;
# keep it as a seed once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
shift || true

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"

bin=build/fuzz/bin
mkdir -p build/fuzz/artifacts build/fuzz/logs

seeds_of() {
  case "$1" in
  vh_*_fuzz) echo fuzz/corpus/deliverable ;;
  *) echo "fuzz/corpus/${1%_fuzz}" ;;
  esac
}

is_reader() {
  case "$1" in
  value_array_fuzz | enum_list_fuzz | bracketed_values_fuzz) return 0 ;;
  *) return 1 ;;
  esac
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd "${bin}" && ls -1 -- *_fuzz | sort)
fi

run_one() {
  local target=$1 runs=$2 corpus=$3
  "${bin}/${target}" -runs="${runs}" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/${target}-" "${corpus}" "$(seeds_of "${target}")"
}

case "${mode}" in
smoke)
  for target in "${targets[@]}"; do
    runs=3000
    is_reader "${target}" && runs=200000
    scratch=$(mktemp -d)
    echo "=== fuzz smoke: ${target}, ${runs} runs"
    if ! run_one "${target}" "${runs}" "${scratch}" >"${scratch}.log" 2>&1; then
      tail -n 60 "${scratch}.log"
      rm -rf "${scratch}" "${scratch}.log"
      exit 1
    fi
    grep -E '^stat::number_of_executed_units' "${scratch}.log" || true
    rm -rf "${scratch}" "${scratch}.log"
  done
  echo "=== fuzz smoke passed: ${#targets[@]} targets"
  ;;
long)
  if [ -n "${JOBS:-}" ] && [ -z "${PARALLEL:-}" ]; then
    echo "fuzz: JOBS sets the build jobs; PARALLEL sets how many targets run at a time" >&2
  fi
  parallel=${PARALLEL:-3}
  status=0
  for target in "${targets[@]}"; do
    runs=${RUNS:-1000000}
    is_reader "${target}" && runs=${RUNS:-10000000}
    corpus=build/fuzz/corpus/${target}
    mkdir -p "${corpus}"
    while [ "$(jobs -rp | wc -l)" -ge "${parallel}" ]; do
      wait -n || status=1
    done
    echo "=== fuzz long: ${target}, ${runs} runs (log build/fuzz/logs/${target}.txt)"
    run_one "${target}" "${runs}" "${corpus}" >"build/fuzz/logs/${target}.txt" 2>&1 &
  done
  while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
    wait -n || status=1
  done
  grep -H -E '^stat::number_of_executed_units' build/fuzz/logs/*.txt || true
  exit "${status}"
  ;;
*)
  echo "usage: scripts/fuzz.sh smoke | long [target...]" >&2
  exit 2
  ;;
esac
