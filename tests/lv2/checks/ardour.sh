#!/usr/bin/env bash
# ardour7-lua on its Dummy back end instantiates every audio-port twin of the bundle (the
# sequencers' too), saves the session, loads it back and saves it again with the texts intact
# (checks/ardour_session.lua drives it).
source "$(dirname "$0")/common.sh"
need ardour7-lua lv2ls serdi
here=$(dirname "$0")

# The texts in a session's plug-in states: "processor key value" per text, from each
# processor's latest state.
session_texts() {
  local state processor
  for processor in "$1"/plugins/*/; do
    state=$(ls -d "$processor"state* 2>/dev/null | sort -V | tail -1) || true
    [ -n "$state" ] || continue
    serdi -i turtle -o ntriples "$state/state.ttl" 2>/dev/null |
      sed -n 's|^_:[^ ]* <urn:wvpack:lv2:\([^>]*\)> "\([^"]*\)" \.$|\1 \2|p' |
      sed "s|^|$(basename "$processor") |" || true
  done | sort
}

plugins=$(lv2ls | grep "^${uri}.*-audio\$" | paste -sd' ' -)
if [ -z "$plugins" ]; then
  echo "lv2ls finds no audio twin in the bundle (LV2_PATH=$LV2_PATH)"
  exit 1
fi
session=$work/session
# Ardour keeps its settings in the home folder: a fresh one of its own.
export HOME=$work/home
mkdir -p "$HOME"
WV_SESSION_DIR=$session WV_SESSION_NAME=wv WV_MODE=create WV_PLUGINS=$plugins \
  timeout 120 ardour7-lua "$here/ardour_session.lua" >"$work/ardour-create.log" 2>&1 || {
  grep -v WARNING "$work/ardour-create.log" | tail -20
  exit 1
}
session_texts "$session" >"$work/texts-saved"
WV_SESSION_DIR=$session WV_SESSION_NAME=wv WV_MODE=load \
  timeout 120 ardour7-lua "$here/ardour_session.lua" >"$work/ardour-load.log" 2>&1 || {
  grep -v WARNING "$work/ardour-load.log" | tail -20
  exit 1
}
session_texts "$session" >"$work/texts-loaded"
status=0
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
exit $status
