#!/usr/bin/env bash
# The servers the checks share, as CTest fixtures: started before the first check that needs one
# and stopped after the last.
#   servers.sh start|stop jackd   a JACK server on its dummy back end (no sound card), named
#                                 $JACK_DEFAULT_SERVER, synchronous (-S: every client processes each
#                                 cycle after the clients that feed it, as wvhost does), waiting up
#                                 to 5 s for a client (-t: on a busy machine a client that closes
#                                 takes longer than the default, and the server then stalls)
#   servers.sh start|stop xvfb    an X display in memory, its screen dumped to a file that the
#                                 checks read pixels from; its number in $WV_LV2_STATE/xvfb/display
# Each server keeps its process id, its log and its files in $WV_LV2_STATE/NAME. A server lives at
# most 15 minutes, should its stop never come; one left by a run that was cut short is stopped
# before a new one starts. Where the server's program is missing, starting it is skipped (exit 77)
# and so are the checks that need it.
set -euo pipefail
action=$1
server=$2
dir=$WV_LV2_STATE/$server
lifetime=900

# The command line that tells this server's process from any other that took its number later.
marker() {
  case "$server" in
  jackd) echo "$JACK_DEFAULT_SERVER" ;;
  xvfb) echo "$dir/fb" ;;
  esac
}

stop() {
  local pid state
  pid=$(cat "$dir/pid" 2>/dev/null) || return 0
  rm -f "$dir/pid"
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$(marker)" || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    # (gone, or a zombie that whoever adopted it has not reaped yet)
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || true
    [ -n "$state" ] && [ "$state" != Z ] || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "servers: $server: skipped: $1 not found (scripts/install-lv2-deps.sh installs it)"
    exit 77
  fi
}

case "$action:$server" in
start:jackd)
  need jackd
  need jack_wait
  stop
  mkdir -p "$dir"
  # (in a session of its own, its output in its log: CTest waits for nothing of it)
  setsid timeout $lifetime jackd -S --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy \
    -r 48000 -p 256 </dev/null >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  if ! timeout 10 jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "servers: jackd did not start:"
    cat "$dir/log"
    stop
    exit 1
  fi
  echo "servers: jackd $JACK_DEFAULT_SERVER runs (process $(cat "$dir/pid"))"
  ;;
start:xvfb)
  need Xvfb
  stop
  rm -rf "$dir"
  mkdir -p "$dir/fb"
  # -displayfd: Xvfb takes a free display and writes its number to the file.
  setsid timeout $lifetime Xvfb -displayfd 9 -screen 0 640x480x24 -fbdir "$dir/fb" -nolisten tcp \
    9>"$dir/display" </dev/null >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    [ ! -s "$dir/display" ] || break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "servers: Xvfb did not start:"
    cat "$dir/log"
    stop
    exit 1
  fi
  echo "servers: Xvfb runs on display :$(head -1 "$dir/display") (process $(cat "$dir/pid"))"
  ;;
stop:jackd | stop:xvfb)
  stop
  echo "servers: $server stopped"
  ;;
*)
  echo "usage: servers.sh start|stop jackd|xvfb" >&2
  exit 2
  ;;
esac
