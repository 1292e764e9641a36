#!/usr/bin/env bash
# The LV2 bundle in hosts others wrote, on the release build (build/release/lv2-bundle):
#   turtle   every Turtle file passes sord_validate against lv2-dev's schemas, and serdi parses
#            it with nothing on stderr (serdi exits 0 even on a parse error)
#   ports    lv2info's ports equal wvhost info's pins for every plug-in (tests/lv2/ports.sh)
#   bench    lv2bench runs every plug-in
#   apply    lv2apply on the counter's audio twin, fed a clock made with sox, writes the same
#            float samples as `wvhost run` of the same patch
# Every step is bounded in time and every process it starts is stopped when it ends.
#   scripts/test-lv2.sh            all of them
#   scripts/test-lv2.sh ports ...  only these
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
wvhost=$build/bin/wvhost
bundle_root=$PWD/$build/lv2-bundle
bundle=$bundle_root/wvpack.lv2
if [ ! -f "$bundle/manifest.ttl" ] || [ ! -x "$wvhost" ]; then
  echo "test-lv2: FAILED: $bundle or $wvhost is missing; build the release variant with lv2-dev installed" >&2
  exit 1
fi
export LV2_PATH=$bundle_root
uri=urn:wvpack:lv2:

work=$(mktemp -d)
cleanup() {
  [ -n "${KEEP:-}" ] || rm -rf "$work"; [ -z "${KEEP:-}" ] || echo "kept $work"
}
trap cleanup EXIT

passed=0
failed=0
run_check() {
  local name=$1
  shift
  local start=$SECONDS
  if "$@" >"$work/$name.log" 2>&1; then
    passed=$((passed + 1))
    echo "pass    $name ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    echo "FAIL    $name ($((SECONDS - start)) s)"
    sed 's/^/        /' "$work/$name.log" | tail -40
  fi
}

# --- turtle ----------------------------------------------------------------------------------
check_turtle() {
  local schemas=()
  mapfile -t schemas < <(find /usr/lib/lv2/schemas.lv2 /usr/lib/lv2/{core,atom,patch,state,ui,urid,worker,resize-port,units,parameters,port-groups,port-props,data-access,instance-access,options,buf-size}.lv2 -name '*.ttl' | sort)
  local out
  out=$(timeout 60 sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || {
    echo "$out"
    return 1
  }
  echo "$out" | tail -1
  if ! grep -q '^Found 0 errors' <<<"$out" || grep -qi 'warning' <<<"$out"; then
    echo "$out"
    return 1
  fi
  local f status=0
  for f in "$bundle"/*.ttl; do
    if ! timeout 20 serdi -i turtle -o ntriples "$f" >/dev/null 2>"$work/serdi.err" ||
      [ -s "$work/serdi.err" ]; then
      echo "serdi: $f:"
      cat "$work/serdi.err"
      status=1
    fi
  done
  # The checks catch what they are for: a broken file is reported by both.
  sed 's/ a lv2:Plugin ,/ a lv2:Plugin ,, ;/' "$bundle/vh_counter.ttl" >"$work/broken.ttl"
  timeout 20 serdi -i turtle -o ntriples "$work/broken.ttl" >/dev/null 2>"$work/serdi.err" || true
  if [ ! -s "$work/serdi.err" ]; then
    echo "serdi said nothing about a broken file"
    status=1
  fi
  sed 's/lv2:index 0 ;/lv2:index "zero" ;/' "$bundle/vh_counter.ttl" >"$work/wrong.ttl"
  if timeout 60 sord_validate "${schemas[@]}" "$work/wrong.ttl" 2>&1 | grep -q '^Found 0 errors'; then
    echo "sord_validate found nothing wrong with a port index that is a text"
    status=1
  fi
  return $status
}

# --- bench -----------------------------------------------------------------------------------
check_bench() {
  local p status=0
  while read -r p; do
    local out
    if ! out=$(timeout 60 lv2bench -b 512 -n 48000 "$p" 2>&1) || ! grep -q " $p\$" <<<"$out"; then
      echo "lv2bench did not run $p:"
      echo "$out"
      status=1
    else
      echo "$out" | tail -1
    fi
  done < <(lv2ls | grep "^$uri")
  return $status
}

# --- apply -----------------------------------------------------------------------------------
# A clock (8 Hz square wave of +-0.5, 48 kHz) and a reset input at 0 into the counter's twin in
# "Forward"; the same clock as a timeline of wvhost: the counter's Clock set to each sample value
# at the frame it takes it.
check_apply() {
  local rate=48000
  sox -n -r $rate -e floating-point -b 32 -c 1 "$work/clock.wav" synth 1 square 8 vol 0.5
  sox -n -r $rate -e floating-point -b 32 -c 1 "$work/reset.wav" trim 0 1
  sox -M "$work/clock.wav" "$work/reset.wav" "$work/in.wav"
  timeout 60 lv2apply -i "$work/in.wav" -o "$work/lv2.wav" -c mode 1 "${uri}vh_counter-audio"
  sox "$work/clock.wav" -t f32 - | od -An -v -f -w4 >"$work/clock.txt"
  local first
  first=$(awk 'NR == 1 { print $1 * 10 }' "$work/clock.txt")
  awk -v rate=$rate '
    NR == 1 { previous = $1; next }
    $1 != previous {
      printf "%s{ \"time\": %.9f, \"set\": \"counter.Clock\", \"value\": %s }", (n++ ? ",\n    " : ""), (NR - 1) / rate, $1 * 10
      previous = $1
    }' "$work/clock.txt" >"$work/timeline"
  cat >"$work/counter.json" <<JSON
{
  "description": "The counter of the LV2 apply test: a square-wave clock set sample by sample.",
  "sample_rate": $rate,
  "duration": 1.0,
  "instances": {
    "counter": { "deliverable": "vh_counter",
                 "pins": { "Mode": "Forward", "Reset": 0, "Clock": $first } }
  },
  "record": [ "counter.Count", "counter.NextCount" ],
  "timeline": [
    $(cat "$work/timeline")
  ]
}
JSON
  timeout 60 "$wvhost" run "$work/counter.json" --out "$work/wvhost" >/dev/null
  sox "$work/lv2.wav" -t f32 "$work/lv2.f32"
  sox "$work/wvhost/signals.wav" -t f32 "$work/wvhost.f32"
  local frames
  frames=$(($(stat -c %s "$work/lv2.f32") / 8))
  local edges
  edges=$(od -An -v -f -w8 "$work/lv2.f32" | uniq | wc -l)
  echo "lv2apply: $frames frames, $edges distinct runs of (Count, NextCount)"
  if [ "$frames" -ne $rate ] || [ "$edges" -lt 8 ]; then
    echo "lv2apply wrote too little to compare"
    return 1
  fi
  cmp "$work/lv2.f32" "$work/wvhost.f32"
}

checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=(turtle ports bench apply)
echo "=== lv2: the bundle in LV2 hosts (LV2_PATH=$LV2_PATH)"
for check in "${checks[@]}"; do
  case "$check" in
  turtle) run_check turtle check_turtle ;;
  ports) run_check ports timeout 120 bash tests/lv2/ports.sh "$wvhost" "$bundle" ;;
  bench) run_check bench check_bench ;;
  apply) run_check apply check_apply ;;
  *)
    echo "test-lv2: no check '$check'" >&2
    exit 2
    ;;
  esac
done
echo "lv2: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
