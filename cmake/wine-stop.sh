#!/usr/bin/env bash
# Stops the wineserver of a Wine prefix and every Wine process of that prefix (the system
# processes wine-run.sh starts: services, winedevice.exe, explorer.exe):
#   wine-stop.sh <prefix>
# A system process that was still starting when the server was told to stop would start a server
# of its own and stay; so the stop is repeated until no process of the prefix is left, for up to
# about ten seconds. Only processes whose environment names this prefix are waited for.
set -uo pipefail
prefix=$1
[ -d "$prefix" ] && command -v wineserver >/dev/null 2>&1 || exit 0

# Wine processes (a Windows program or Wine's own) whose environment holds WINEPREFIX=<prefix>;
# the environment is readable only for processes of our own.
left() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    # A process may end while it is looked at.
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" || continue
    { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qiE 'wine|\.exe' || continue
    echo "$pid"
  done
}

for _ in $(seq 1 20); do
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  sleep 0.5
  [ -n "$(left)" ] || exit 0
done
echo "wine-stop: Wine processes of $prefix still run: $(left | tr '\n' ' ')" >&2
exit 1
