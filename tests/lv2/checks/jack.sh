#!/usr/bin/env bash
# A chain of jalv instances on the jackd fixture's server (tempo -> clock -> counter -> gate-row
# sequencer), recorded with jack_capture, plays the sequence of values of `wvhost run` of the same
# patch (fixtures/jack-chain.json), with its period. JACK runs in real time, so the recording
# starts anywhere: sequences and periods are compared, not frames.
source "$(dirname "$0")/common.sh"
need jackd jalv jack_wait jack_lsp jack_connect jack_capture
tool=$LV2_TEST_TOOL
jack_up

# Steps of a recording: "count out frames" per run of equal (count, out) pairs.
steps_of() {
  paste -d' ' <("$tool" floats "$1" | od -An -v -f -w8 | awk '{ print $1, $2 }') /dev/null |
    awk '{ key = $1 " " $2; if (key != last && n) { print last, n; n = 0 } last = key; n++ }
         END { if (n) print last, n }'
}

t0=$SECONDS
# The clock's Tempo from array-to-sequence playing "12," (fixtures/jack-tempo.state).
start_jalv 60 tempo -l "$WV_LV2_FIXTURES/jack-tempo.state" "${uri}vh_arraytoseq"
start_jalv 60 clock -c division=7 "${uri}vh_clock"
start_jalv 60 counter -c mode=1 "${uri}vh_counter"
start_jalv 60 seq "${uri}gaterow-sequencer"
echo "started at $((SECONDS - t0)) s"
# The four activate before any other client comes and goes: one that closes meanwhile (the
# jack_lsp of wait_for_ports) can stall the synchronous server for good.
sleep 2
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

timeout 60 "$WVHOST" run "$WV_LV2_FIXTURES/jack-chain.json" --out "$work/chain" >/dev/null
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
