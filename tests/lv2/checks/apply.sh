#!/usr/bin/env bash
# lv2apply on the counter's audio twin writes the same float samples as `wvhost run` of the same
# patch (fixtures/apply-counter.json: a clock of 8 Hz, counts 1 to 16 and round again): the Clock
# and Reset that wvhost recorded are lv2apply's input, the Count and NextCount it recorded what
# lv2apply must write, counts above 10 (sample values above 1.0) included.
source "$(dirname "$0")/common.sh"
need lv2apply sox
tool=$LV2_TEST_TOOL
rate=48000

timeout 60 "$WVHOST" run "$WV_LV2_FIXTURES/apply-counter.json" --out "$work/wvhost" >/dev/null
# (sox carries the clock's -0.5, 0.5 and the reset's 0 through its integer samples exactly)
sox "$work/wvhost/signals.wav" "$work/in.wav" remix 1 2
timeout 60 lv2apply -i "$work/in.wav" -o "$work/lv2.wav" -c mode 1 "${uri}vh_counter-audio"
"$tool" floats "$work/lv2.wav" >"$work/lv2.f32"
"$tool" floats "$work/wvhost/signals.wav" 2 3 >"$work/wvhost.f32"
frames=$(($(stat -c %s "$work/lv2.f32") / 8))
edges=$(od -An -v -f -w8 "$work/lv2.f32" | uniq | wc -l)
echo "lv2apply: $frames frames, $edges distinct runs of (Count, NextCount)"
if [ "$frames" -ne $((3 * rate)) ] || [ "$edges" -lt 8 ] ||
  ! od -An -v -f -w4 "$work/lv2.f32" | awk '$1 > 1.0 { found = 1 } END { exit !found }'; then
  echo "lv2apply wrote too little to compare"
  exit 1
fi
cmp "$work/lv2.f32" "$work/wvhost.f32"
