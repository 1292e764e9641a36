#!/usr/bin/env bash
# The LV2 bundle in hosts others wrote, on the release build (build/release/lv2-bundle):
#   turtle   every Turtle file passes sord_validate against lv2-dev's schemas, and serdi parses
#            it with nothing on stderr (serdi exits 0 even on a parse error)
#   ports    lv2info's ports equal wvhost info's pins for every plug-in (tests/lv2/ports.sh)
#   bench    lv2bench runs every plug-in
#   apply    lv2apply on the counter's audio twin, fed a clock made with sox, writes the same
#            float samples as `wvhost run` of the same patch
#   jack     a chain of jalv instances on a JACK server with its dummy back end (tempo -> clock ->
#            counter -> gate-row sequencer), recorded with jack_capture, plays the sequence of
#            values of `wvhost run` of the same patch, with its period (JACK runs in real time, so
#            the recording starts anywhere: sequences and periods are compared, not frames)
#   ui       under Xvfb, jalv.gtk3 shows the gate-row sequencer's panel; a click with xdotool
#            changes the cell on the screen, the plug-in's "Array" text and its output
#   ardour   ardour7-lua on its Dummy back end instantiates every audio-port twin (the sequencers'
#            too), saves the session, loads it back and saves it again with the texts intact
# Every step is bounded in time and every process it starts is stopped when it ends.
#   scripts/test-lv2.sh            all of them
#   scripts/test-lv2.sh ports ...  only these
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
wvhost=$build/bin/wvhost
tool=$build/bin/lv2_test_tool
bundle_root=$PWD/$build/lv2-bundle
bundle=$bundle_root/wvpack.lv2
if [ ! -f "$bundle/manifest.ttl" ] || [ ! -x "$wvhost" ] || [ ! -x "$tool" ]; then
  echo "test-lv2: FAILED: $bundle or $wvhost is missing; build the release variant with lv2-dev installed" >&2
  exit 1
fi
export LV2_PATH=$bundle_root
uri=urn:wvpack:lv2:

work=$(mktemp -d)
started=() # the processes this script started, stopped at its end
stop_started() {
  # Last started first: the clients before the server they hang on.
  local i pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
}
cleanup() {
  stop_started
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
# A clock (8 Hz square wave of +-0.5, 48 kHz, 3 s: counts 1 to 16 and round again) and a reset
# input at 0 into the counter's twin in
# "Forward"; the same clock as a timeline of wvhost: the counter's Clock set to each sample value
# at the frame it takes it.
check_apply() {
  local rate=48000
  sox -n -r $rate -e floating-point -b 32 -c 1 "$work/clock.wav" synth 3 square 8 vol 0.5
  sox -n -r $rate -e floating-point -b 32 -c 1 "$work/reset.wav" trim 0 3
  sox -M "$work/clock.wav" "$work/reset.wav" "$work/in.wav"
  timeout 60 lv2apply -i "$work/in.wav" -o "$work/lv2.wav" -c mode 1 "${uri}vh_counter-audio"
  # (sox's own conversions clip at 1.0; the tool reads the float samples as they are)
  "$tool" floats "$work/clock.wav" | od -An -v -f -w4 >"$work/clock.txt"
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
  "duration": 3.0,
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
  "$tool" floats "$work/lv2.wav" >"$work/lv2.f32"
  "$tool" floats "$work/wvhost/signals.wav" >"$work/wvhost.f32"
  local frames
  frames=$(($(stat -c %s "$work/lv2.f32") / 8))
  local edges
  edges=$(od -An -v -f -w8 "$work/lv2.f32" | uniq | wc -l)
  echo "lv2apply: $frames frames, $edges distinct runs of (Count, NextCount)"
  # Counts above 10 (sample values above 1.0) are compared too.
  if [ "$frames" -ne $((3 * rate)) ] || [ "$edges" -lt 8 ] ||
    ! od -An -v -f -w4 "$work/lv2.f32" | awk '$1 > 1.0 { found = 1 } END { exit !found }'; then
    echo "lv2apply wrote too little to compare"
    return 1
  fi
  cmp "$work/lv2.f32" "$work/wvhost.f32"
}

# --- jack ------------------------------------------------------------------------------------
# A jalv instance in the background for at most $1 seconds; console commands can be written to
# $work/NAME.in (jalv quits at the end of its input, which a sleeping writer holds open).
start_jalv() {
  local seconds=$1 name=$2
  shift 2
  mkfifo "$work/$name.in"
  sleep "$seconds" >"$work/$name.in" &
  started+=($!)
  timeout "$seconds" jalv -x -n "$name" "$@" <"$work/$name.in" >"$work/jalv-$name.log" 2>&1 &
  started+=($!)
}
wait_for_ports() {
  local port
  for _ in $(seq 100); do
    local missing=0
    for port in "$@"; do
      jack_lsp | grep -qx "$port" || missing=1
    done
    [ $missing -eq 1 ] || return 0
    sleep 0.1
  done
  echo "JACK ports did not appear: $*"
  jack_lsp
  return 1
}
# A constant for the clock's Tempo: array-to-sequence playing the one-item array "12," (120
# beats a minute), from a state that jalv loads.
write_tempo_state() {
  mkdir -p "$work/tempo-state"
  cat >"$work/tempo-state/manifest.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <${uri}vh_arraytoseq> ; rdfs:seeAlso <state.ttl> .
TTL
  cat >"$work/tempo-state/state.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <${uri}vh_arraytoseq> ;
  state:state [ <${uri}vh_arraytoseq#array> "12," ] .
TTL
}
# Steps of a recording: "count out frames" per run of equal (count, out) pairs.
steps_of() {
  paste -d' ' <("$tool" floats "$1" | od -An -v -f -w8 | awk '{ print $1, $2 }') /dev/null |
    awk '{ key = $1 " " $2; if (key != last && n) { print last, n; n = 0 } last = key; n++ }
         END { if (n) print last, n }'
}
check_jack() {
  local t0=$SECONDS
  local server=wvpack-lv2-$$
  export JACK_DEFAULT_SERVER=$server
  timeout 120 jackd -S --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  started+=($!)
  # (-S: every client processes each cycle after the clients that feed it, as wvhost does)
  timeout 10 jack_wait -w -t 10 >/dev/null 2>&1
  write_tempo_state
  start_jalv 60 tempo -l "$work/tempo-state" "${uri}vh_arraytoseq"
  start_jalv 60 clock -c division=7 "${uri}vh_clock"
  start_jalv 60 counter -c mode=1 "${uri}vh_counter"
  start_jalv 60 seq "${uri}gaterow-sequencer"
  echo "started at $((SECONDS - t0)) s"
  wait_for_ports tempo:out clock:tempo clock:clock counter:clock counter:count seq:seq_index seq:seq_out
  echo "ports at $((SECONDS - t0)) s"
  jack_connect tempo:out clock:tempo
  jack_connect clock:clock counter:clock
  jack_connect counter:count seq:seq_index
  # The gate row draws at a change of "Randomise" to 1 (the plug-in runs by now), as wvhost's
  # "randomise" action makes one; the drawing reaches the sequence before the recording starts.
  sleep 0.5
  echo "gates_randomise = 1" >"$work/seq.in"
  sleep 1.5
  timeout 40 jack_capture -d 6 -f wav -p counter:count -p seq:seq_out "$work/jack.wav" \
    >"$work/jack_capture.log" 2>&1
  echo "captured at $((SECONDS - t0)) s"
  stop_started
  echo "stopped at $((SECONDS - t0)) s"
  # The same patch in wvhost: 120 beats a minute in sixteenths, a counter from 1 to 16, a gate row
  # drawn at random from its own first seed.
  cat >"$work/chain.json" <<JSON
{
  "description": "The chain of the LV2 jack test.",
  "sample_rate": 48000,
  "duration": 8.0,
  "instances": {
    "clock":   { "deliverable": "vh_clock", "pins": { "Tempo": 120, "Division": "1/16" } },
    "counter": { "deliverable": "vh_counter", "pins": { "Mode": "Forward" } },
    "gates":   { "deliverable": "vh_gaterow" },
    "seq":     { "deliverable": "vh_arraytoseq" }
  },
  "connections": [ "clock.Clock -> counter.Clock", "counter.Count -> seq.Index",
                   "gates.Array -> seq.Array" ],
  "record": [ "counter.Count", "seq.Out" ],
  "timeline": [ { "time": 0.0, "randomise": "gates" } ]
}
JSON
  timeout 60 "$wvhost" run "$work/chain.json" --out "$work/chain" >/dev/null
  steps_of "$work/chain/signals.wav" >"$work/wvhost.steps"
  steps_of "$work/jack.wav" >"$work/jack.steps"
  echo "wvhost: $(wc -l <"$work/wvhost.steps") steps, jack: $(wc -l <"$work/jack.steps") steps"
  # wvhost's steps after its first period (the first step starts at frame 0) give the period
  # and the step length; every whole step JACK played (the first and the last are cut by the
  # recording) must have that length and follow that cycle.
  awk -v steps="$work/wvhost.steps" '
    BEGIN {
      while ((getline line < steps) > 0) { split(line, f, " "); n++; c[n] = f[1]; o[n] = f[2]; len[n] = f[3] }
      for (i = 2; i < n; i++) { key = c[i] " " o[i]; if (!(key in pos)) { pos[key] = i; order[++period] = key } ; step = len[i] }
      if (period != 16) { print "wvhost: a period of " period " steps, not 16"; exit 1 }
    }
    { rows[++m] = $0 }
    END {
      if (period != 16) exit 1
      if (m < 20) { print "jack: only " m " steps recorded"; exit 1 }
      values = ""
      for (i = 2; i < m; i++) {
        split(rows[i], f, " "); key = f[1] " " f[2]
        if (f[3] != step) { print "jack: step " i " (" key ") lasts " f[3] " frames, not " step; bad = 1 }
        if (!(key in pos)) { print "jack: step " i " plays " key ", which wvhost never plays"; bad = 1; continue }
        if (i > 2 && key != order[(pos_index % 16) + 1]) { print "jack: step " i " plays " key " after " last; bad = 1 }
        for (k = 1; k <= 16; k++) if (order[k] == key) pos_index = k
        last = key; values = values " " f[2]
      }
      print "jack: " (m - 2) " whole steps of " step " frames in the cycle of wvhost;" values
      exit bad
    }' "$work/jack.steps"
}

# --- ui --------------------------------------------------------------------------------------
check_ui() {
  local server=wvpack-lv2-ui-$$
  export JACK_DEFAULT_SERVER=$server
  mkdir -p "$work/fb"
  timeout 90 Xvfb -displayfd 9 -screen 0 640x480x24 -fbdir "$work/fb" -nolisten tcp \
    9>"$work/display" >"$work/xvfb.log" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=:$(head -1 "$work/display")
  timeout 90 jackd -S --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd-ui.log" 2>&1 &
  started+=($!)
  timeout 10 jack_wait -w -t 10 >/dev/null 2>&1
  mkfifo "$work/gtk.in"
  sleep 60 >"$work/gtk.in" &
  started+=($!)
  # -d: jalv prints what the plug-in tells the UI (line-buffered, so that it is there while jalv
  # runs).
  timeout 60 stdbuf -oL jalv.gtk3 -d -x -n seq "${uri}gaterow-sequencer" <"$work/gtk.in" \
    >"$work/jalv-gtk.log" 2>&1 &
  started+=($!)
  local window
  window=$(timeout 20 xdotool search --sync --name '^wvpack-panel$' | head -1)
  [ -n "$window" ] || {
    echo "no panel window appeared"
    cat "$work/jalv-gtk.log"
    return 1
  }
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "panel window $window at $X,$Y, $WIDTH x $HEIGHT"
  wait_for_ports seq:seq_out
  # Cell 0, which the index input (nothing connected: 0) selects.
  local cx=$((X + WIDTH / 32)) cy=$((Y + HEIGHT / 2))
  # The panel is up once the cell shows the panel's grey (an off cell shows what lies beneath).
  local before after
  for _ in $(seq 100); do
    before=$("$tool" pixel "$work/fb/Xvfb_screen0" $cx $cy)
    [ "$before" != 808080 ] || break
    sleep 0.1
  done
  timeout 30 jack_capture -d 8 -f wav -p seq:seq_out "$work/ui.wav" >"$work/jack_capture-ui.log" 2>&1 &
  local capture=$!
  started+=($capture)
  sleep 1.5
  xdotool mousemove --sync $cx $cy click 1
  # The click travels to the plug-in's worker and back to the panel: waited for, not timed.
  after=$before
  for _ in $(seq 50); do
    sleep 0.1
    after=$("$tool" pixel "$work/fb/Xvfb_screen0" $cx $cy)
    [ "$after" = "$before" ] || break
  done
  wait $capture || true
  stop_started
  echo "cell 0 on the screen: $before before the click, $after after"
  local status=0
  if [ "$before" = "$after" ]; then
    echo "the click did not change the cell on the screen"
    status=1
  fi
  # The text the plug-in reports: all cells off, then cell 0 on.
  local texts
  texts=$(grep -A1 'gaterow-sequencer#gates_array>' "$work/jalv-gtk.log" | sed -n 's/.*patch:value "\(.*\)" .*/\1/p' | uniq)
  echo "gates Array: $(echo $texts)"
  if ! grep -qx '0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,' <<<"$texts" ||
    ! grep -qx '1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,' <<<"$texts"; then
    echo "the plug-in's Array text did not go from all off to cell 0 on"
    status=1
  fi
  # The output: 0 while cell 0 is off, then 1.0.
  local runs
  runs=$("$tool" runs "$work/ui.wav" 0 | awk '{ print $1 }' | paste -sd' ' -)
  echo "seq Out: $runs"
  if [ "$runs" != "0 1" ]; then
    echo "the output did not go from 0 to 1.0 at the click"
    status=1
  fi
  return $status
}

# --- ardour ----------------------------------------------------------------------------------
# The texts in a session's plug-in states: "processor key value" per text, from each
# processor's latest state.
session_texts() {
  local state
  for processor in "$1"/plugins/*/; do
    state=$(ls -d "$processor"state* 2>/dev/null | sort -V | tail -1)
    [ -n "$state" ] || continue
    serdi -i turtle -o ntriples "$state/state.ttl" 2>/dev/null |
      sed -n 's|^_:[^ ]* <urn:wvpack:lv2:\([^>]*\)> "\([^"]*\)" \.$|\1 \2|p' |
      sed "s|^|$(basename "$processor") |"
  done | sort
}
check_ardour() {
  local plugins
  plugins=$(lv2ls | grep "^${uri}.*-audio\$" | paste -sd' ' -)
  local session=$work/session
  # Ardour keeps its settings in the home folder: a fresh one of its own.
  export HOME=$work/home
  mkdir -p "$HOME"
  WV_SESSION_DIR=$session WV_SESSION_NAME=wv WV_MODE=create WV_PLUGINS=$plugins \
    timeout 120 ardour7-lua tests/lv2/ardour_session.lua >"$work/ardour-create.log" 2>&1 || {
    grep -v WARNING "$work/ardour-create.log" | tail -20
    return 1
  }
  session_texts "$session" >"$work/texts-saved"
  WV_SESSION_DIR=$session WV_SESSION_NAME=wv WV_MODE=load \
    timeout 120 ardour7-lua tests/lv2/ardour_session.lua >"$work/ardour-load.log" 2>&1 || {
    grep -v WARNING "$work/ardour-load.log" | tail -20
    return 1
  }
  session_texts "$session" >"$work/texts-loaded"
  local status=0 p
  for p in $plugins; do
    if ! grep -q "unique-id=\"$p\"" "$session/wv.ardour"; then
      echo "the loaded and saved session lacks $p"
      status=1
    fi
  done
  echo "$(wc -w <<<"$plugins") plug-ins; texts saved:"
  sed 's/^/  /' "$work/texts-saved"
  # The sequencers' editors drew their texts inside the plug-ins.
  if ! grep -q 'gates_array [01,]*1[01,]*$' "$work/texts-saved" ||
    ! grep -q 'pitch_out [0-9.,]*[1-9][0-9.,]*$' "$work/texts-saved"; then
    echo "the sequencers hold no drawn texts"
    status=1
  fi
  if ! diff -u "$work/texts-saved" "$work/texts-loaded"; then
    echo "the texts changed from the saved session to the loaded one"
    status=1
  fi
  return $status
}

checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=(turtle ports bench apply jack ui ardour)
echo "=== lv2: the bundle in LV2 hosts (LV2_PATH=$LV2_PATH)"
for check in "${checks[@]}"; do
  case "$check" in
  turtle) run_check turtle check_turtle ;;
  ports) run_check ports timeout 120 bash tests/lv2/ports.sh "$wvhost" "$bundle" ;;
  bench) run_check bench check_bench ;;
  apply) run_check apply check_apply ;;
  jack) run_check jack check_jack ;;
  ui) run_check ui check_ui ;;
  ardour) run_check ardour check_ardour ;;
  *)
    echo "test-lv2: no check '$check'" >&2
    exit 2
    ;;
  esac
done
echo "lv2: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
