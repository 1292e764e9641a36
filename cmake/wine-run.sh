#!/usr/bin/env bash
# Runs a Windows program under Wine in the build folder's own Wine prefix:
#   wine-run.sh <prefix> <program.exe> [arguments...]
# The first call makes the prefix (no Mono or Gecko installers, no messages) and starts a
# persistent wineserver with Wine's system processes, so that later programs skip Wine's start-up.
# scripts/test.sh and scripts/dist.sh stop it, with those processes, when they end:
# cmake/wine-stop.sh <prefix>
#
# The system processes are started here with their output going nowhere: started by a program
# under test they would inherit its output pipe, and whoever reads that pipe (CTest, the test
# discovery) would wait for them to end.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
for tool in wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wine-run: $tool is not installed (scripts/install-deps.sh installs Wine)" >&2
    exit 127
  fi
done
mkdir -p "$prefix"
(
  # One caller sets up; programs started at the same moment wait for it.
  flock 9
  # Answers 0 only when no server was running for this prefix.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    # The programs open no windows: without a display driver Wine does not spend seconds looking
    # for an X display at the first drawing call.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
      </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"
exec wine "$@"
