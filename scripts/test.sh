#!/usr/bin/env bash
# Builds and runs every test in the three variants: release (x86-64, optimised, no assertions),
# debug (assertions, AddressSanitizer, UndefinedBehaviorSanitizer) and linux32 (i386, SSE).
# Installs the Debian packages the build needs when they are missing. Warnings are errors. After the
# release variant, the page of `wvhost serve` is tested in headless chromium (scripts/test-browser.sh).
#   scripts/test.sh                 all three variants
#   scripts/test.sh release debug   only these
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(release debug linux32)
jobs=$(nproc 2>/dev/null || echo 2)

for preset in "${variants[@]}"; do
  echo "=== ${preset}: configure, build, test"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
  # The live bench's page, in a real browser, on the release build.
  if [ "${preset}" = release ]; then
    bash scripts/test-browser.sh
  fi
done
echo "=== all variants passed: ${variants[*]}"
