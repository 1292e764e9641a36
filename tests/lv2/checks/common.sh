# Sourced by every check of the bundle in LV2 hosts others wrote (tests/lv2/CMakeLists.txt runs
# each as a CTest entry). The build hands the paths over in the environment:
#   WV_LV2_BUNDLE        the bundle folder (LV2_PATH is its parent)
#   WVHOST, LV2_TEST_TOOL, WV_DELIVERABLE_LIST (deliverables.txt), WV_LV2_FIXTURES (tests/lv2/fixtures)
#   WV_LV2_STATE         a folder of the build for the checks' files: each check works in
#                        $WV_LV2_STATE/CHECK, emptied when it starts and kept after it, and the
#                        servers the checks share keep theirs in $WV_LV2_STATE/jackd and /xvfb
#   JACK_DEFAULT_SERVER  the name of the JACK server the jackd fixture starts
# A check whose tools are missing is skipped (exit 77) and says which; every process a check
# starts is stopped when it ends, however it ends, and each step is bounded in time.
set -euo pipefail

check=$(basename "$0" .sh)
bundle=$WV_LV2_BUNDLE
uri=urn:wvpack:lv2:
work=$WV_LV2_STATE/$check
rm -rf "$work"
mkdir -p "$work"

# need TOOL...: skips the check unless every tool is on the PATH.
need() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$check: skipped: ${missing[*]} not found (scripts/install-lv2-deps.sh installs them)"
    exit 77
  fi
}

if [ ! -f "$bundle/manifest.ttl" ]; then
  echo "$check: FAILED: $bundle/manifest.ttl is missing; the bundle is built with lv2-dev installed"
  exit 1
fi

started=() # the processes this check started, stopped at its end
stop_started() {
  # Last started first: the clients before what they hang on.
  local i pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
}
trap stop_started EXIT

# --- JACK ------------------------------------------------------------------------------------

# jack_up: fails unless the jackd fixture's server answers.
jack_up() {
  if ! timeout 10 jack_wait -c >/dev/null 2>&1; then
    echo "the JACK server $JACK_DEFAULT_SERVER does not answer (the lv2-jackd-start fixture starts it):"
    cat "$WV_LV2_STATE/jackd/log" 2>/dev/null || true
    return 1
  fi
}

# start_jalv SECONDS NAME ARGS...: a jalv instance in the background for at most SECONDS; console
# commands can be written to $work/NAME.in (jalv quits at the end of its input, which a sleeping
# writer holds open).
start_jalv() {
  local seconds=$1 name=$2
  shift 2
  mkfifo "$work/$name.in"
  sleep "$seconds" >"$work/$name.in" &
  started+=($!)
  timeout "$seconds" jalv -x -n "$name" "$@" <"$work/$name.in" >"$work/jalv-$name.log" 2>&1 &
  started+=($!)
}

# wait_for_ports PORT...: waits up to 10 s for the JACK ports to appear. (One jack_lsp a look:
# every JACK client that comes and goes while others start makes the server wait for it.)
wait_for_ports() {
  local port listed
  for _ in $(seq 50); do
    local missing=0
    listed=$(jack_lsp 2>/dev/null) || true
    for port in "$@"; do
      grep -qx -- "$port" <<<"$listed" || missing=1
    done
    [ $missing -eq 1 ] || return 0
    sleep 0.2
  done
  echo "JACK ports did not appear: $*"
  jack_lsp
  return 1
}
