#!/usr/bin/env bash
# On the xvfb fixture's display, jalv.gtk3 (on the jackd fixture's server) shows the gate-row
# sequencer's panel; a click with xdotool changes the cell on the screen, the plug-in's "Array"
# text and its output.
source "$(dirname "$0")/common.sh"
need jackd Xvfb jalv.gtk3 jack_wait jack_lsp jack_capture xdotool stdbuf
tool=$LV2_TEST_TOOL
jack_up
screen=$WV_LV2_STATE/xvfb/fb/Xvfb_screen0
if [ ! -s "$WV_LV2_STATE/xvfb/display" ] || [ ! -f "$screen" ]; then
  echo "no X display (the lv2-xvfb-start fixture starts it)"
  exit 1
fi
export DISPLAY=:$(head -1 "$WV_LV2_STATE/xvfb/display")

mkfifo "$work/gtk.in"
sleep 60 >"$work/gtk.in" &
started+=($!)
# -d: jalv prints what the plug-in tells the UI (line-buffered, so that it is there while jalv
# runs).
timeout 60 stdbuf -oL jalv.gtk3 -d -x -n seq "${uri}gaterow-sequencer" <"$work/gtk.in" \
  >"$work/jalv-gtk.log" 2>&1 &
started+=($!)
window=$(timeout 20 xdotool search --sync --name '^wvpack-panel$' | head -1) || true
if [ -z "$window" ]; then
  echo "no panel window appeared"
  cat "$work/jalv-gtk.log"
  exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "panel window $window at $X,$Y, $WIDTH x $HEIGHT"
wait_for_ports seq:seq_out
# Cell 0, which the index input (nothing connected: 0) selects.
cx=$((X + WIDTH / 32))
cy=$((Y + HEIGHT / 2))
# The panel is up once the cell shows the panel's grey (an off cell shows what lies beneath).
for _ in $(seq 100); do
  before=$("$tool" pixel "$screen" $cx $cy)
  [ "$before" != 808080 ] || break
  sleep 0.1
done
timeout 30 jack_capture -d 8 -f wav -p seq:seq_out "$work/ui.wav" >"$work/jack_capture.log" 2>&1 &
capture=$!
started+=($capture)
sleep 1.5
xdotool mousemove --sync $cx $cy click 1
# The click travels to the plug-in's worker and back to the panel: waited for, not timed.
after=$before
for _ in $(seq 50); do
  sleep 0.1
  after=$("$tool" pixel "$screen" $cx $cy)
  [ "$after" = "$before" ] || break
done
wait $capture || true
stop_started
echo "cell 0 on the screen: $before before the click, $after after"
status=0
if [ "$before" = "$after" ]; then
  echo "the click did not change the cell on the screen"
  status=1
fi
# The text the plug-in reports: all cells off, then cell 0 on.
texts=$(grep -A1 'gaterow-sequencer#gates_array>' "$work/jalv-gtk.log" |
  sed -n 's/.*patch:value "\(.*\)" .*/\1/p' | uniq) || true
echo "gates Array: $(echo $texts)"
if ! grep -qx '0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,' <<<"$texts" ||
  ! grep -qx '1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,' <<<"$texts"; then
  echo "the plug-in's Array text did not go from all off to cell 0 on"
  status=1
fi
# The output: 0 while cell 0 is off, then 1.0.
runs=$("$tool" runs "$work/ui.wav" 0 | awk '{ print $1 }' | paste -sd' ' -)
echo "seq Out: $runs"
if [ "$runs" != "0 1" ]; then
  echo "the output did not go from 0 to 1.0 at the click"
  status=1
fi
exit $status
