#!/usr/bin/env bash
# Instruction counts per sample frame of each processing module and of the demo patch in the
# development host, from callgrind (they repeat exactly, unlike times), checked against
# bench/icount_baseline.txt: any count more than 5 % away from its baseline is reported and the
# script fails. Each case runs for N and 2N frames; the difference over N is the count per frame,
# so that loading and setting up cancel out.
#
#   scripts/icount.sh            check (builds the release variant first)
#   scripts/icount.sh --update   record the current counts as the new baseline
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=bench/icount_baseline.txt
tolerance=5
update=0
[ "${1:-}" = "--update" ] && update=1

command -v valgrind >/dev/null || bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-4}" --target wv_icount >/dev/null
tool=build/release/bin/wv_icount

collected() { # case frames
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tool" "$1" "$2" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# The module cases on the rare input set, then on the dense one (a change at every frame).
modules=(counter clock gatemaker multislider arraytoseq)
dense=(counter-dense clock-dense gatemaker-dense multislider-dense multislider-steady-dense
  arraytoseq-dense)
# chained-start counts instances, not frames: instructions per instance of a chained patch read,
# made, started and rendered for 10 ms (a start that grew with the square of the chain's length
# shows as a count that grows with N).
declare -A frames=([host]=220500 [host-events]=220500 [host-1frame]=44100 [direct]=220500
  [direct-1frame]=44100 [chained-start]=1000)
# The floors they are compared with, in 64-frame calls on the same inputs.
floors=(floor/rare/c floor/rare/d floor/rare/e floor/dense/c floor/dense/e floor/dense/r)
for c in "${modules[@]}" "${dense[@]}" "${floors[@]}"; do frames[$c]=65536; done
cases=("${modules[@]}" "${dense[@]}" "${floors[@]}" host host-events host-1frame direct
  direct-1frame chained-start)

declare -A now
for c in "${cases[@]}"; do
  n=${frames[$c]}
  a=$(collected "$c" "$n")
  b=$(collected "$c" $((2 * n)))
  now[$c]=$(awk -v a="$a" -v b="$b" -v n="$n" 'BEGIN { printf "%.2f", (b - a) / n }')
done

if [ "$update" = 1 ]; then
  {
    echo "# instructions per sample frame (callgrind, release); scripts/icount.sh --update"
    for c in "${cases[@]}"; do echo "$c ${now[$c]}"; done
  } >"$baseline"
  echo "icount: baseline written to $baseline"
  cat "$baseline"
  exit 0
fi

status=0
printf '%-24s %12s %12s %9s\n' case baseline now change
for c in "${cases[@]}"; do
  base=$(awk -v c="$c" '$1 == c { print $2 }' "$baseline")
  if [ -z "$base" ]; then
    printf '%-24s %12s %12s %9s  no baseline\n' "$c" - "${now[$c]}" -
    status=1
    continue
  fi
  verdict=$(awk -v a="$base" -v b="${now[$c]}" -v t="$tolerance" \
    'BEGIN { d = (b - a) / a * 100; printf "%+.1f%% %s", d, (d > t || d < -t) ? "CHANGED" : "ok" }')
  printf '%-24s %12s %12s %9s\n' "$c" "$base" "${now[$c]}" "$verdict"
  case "$verdict" in *CHANGED) status=1 ;; esac
done
[ "$status" = 0 ] && echo "icount: every count within ${tolerance} % of the baseline" ||
  echo "icount: counts changed by more than ${tolerance} % (scripts/icount.sh --update records them)"
exit "$status"
