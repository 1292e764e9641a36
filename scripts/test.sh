#!/usr/bin/env bash
# Builds and runs every test in the four variants: release (x86-64, optimised, no assertions),
# debug (assertions, AddressSanitizer with LeakSanitizer, UndefinedBehaviorSanitizer), linux32
# (i386, SSE) and win32 (the 32-bit Windows DLLs, cross-built with MinGW-w64, their tests run under
# Wine); then a bounded smoke run of every fuzz target (clang) and the integration tests under
# valgrind's memcheck, and the LV2 bundle in hosts others wrote (variant lv2: the release build's
# CTest entries labelled "lv2", by scripts/test-lv2.sh after it installs their tools), and a module
# made by the scaffold in a scratch copy of the tree, built, validated, in the LV2 bundle and the
# package, and one made outside the tree, built for Linux and Windows against the installed SDK
# (variant scaffold: scripts/test-scaffold.sh). The other variants leave the lv2 label out: its
# checks need tools only the lv2 variant installs, and two of them play in real time and run
# alone, which holds up the parallel run (some 20 s). After the release variant, the page of
# `wvhost serve` is tested in headless chromium (scripts/test-browser.sh). Installs the Debian
# packages the build needs when they are missing. Warnings are errors.
#   scripts/test.sh                 everything
#   scripts/test.sh release debug   only these (variants, "fuzz", "valgrind", "lv2", "scaffold")
#   JOBS=N scripts/test.sh          build and run tests with at most N jobs (default: the number of
#                                   processors); the fuzz, valgrind, lv2 and scaffold runs take
#                                   it too
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

variants=("$@")
# Formatting first: it takes a second and needs no build.
[ ${#variants[@]} -gt 0 ] || bash scripts/check-format.sh
[ ${#variants[@]} -gt 0 ] || variants=(release debug linux32 win32 fuzz valgrind lv2 scaffold)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export JOBS=${jobs}

# The Windows variant cannot be tested without its cross compiler and Wine: say so and fail.
need_windows_tools() {
  local tool missing=()
  for tool in i686-w64-mingw32-g++-posix wine wineserver; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "test.sh: the win32 variant needs ${missing[*]}, which could not be installed" \
      "(scripts/install-deps.sh installs g++-mingw-w64-i686, wine and wine32:i386)" >&2
    exit 1
  fi
}

# The win32 tests share one persistent wineserver (started by cmake/wine-run.sh); it is stopped
# when the script ends, however it ends.
wine_prefix=$PWD/build/win32/wineprefix
stop_wineserver() {
  bash cmake/wine-stop.sh "$wine_prefix" || true
}
trap stop_wineserver EXIT

for preset in "${variants[@]}"; do
  case "${preset}" in
  fuzz) bash scripts/fuzz.sh smoke ;;
  valgrind) bash scripts/valgrind.sh ;;
  scaffold)
    echo "=== scaffold: new modules made by scripts/new-module.sh, in the tree and against the SDK"
    need_windows_tools
    bash scripts/test-scaffold.sh
    ;;
  lv2)
    # The bundle is part of the release build once lv2-dev is there.
    echo "=== lv2: configure, build (release), test in LV2 hosts"
    bash scripts/install-lv2-deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset release -j "${jobs}"
    bash scripts/test-lv2.sh
    ;;
  *)
    echo "=== ${preset}: configure, build, test"
    [ "$preset" != win32 ] || need_windows_tools
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}" -LE lv2
    # The live bench's page, in a real browser, on the release build.
    [ "$preset" != release ] || bash scripts/test-browser.sh
    ;;
  esac
done
echo "=== all variants passed: ${variants[*]}"
