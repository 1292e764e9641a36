#!/usr/bin/env bash
# Builds and runs every test in the three variants: release (x86-64, optimised, no assertions),
# debug (assertions, AddressSanitizer with LeakSanitizer, UndefinedBehaviorSanitizer) and linux32
# (i386, SSE); then a bounded smoke run of every fuzz target (clang) and the integration tests
# under valgrind's memcheck. Installs the Debian packages the build needs when they are missing.
# Warnings are errors.
#   scripts/test.sh                 everything
#   scripts/test.sh release debug   only these (variants, "fuzz", "valgrind")
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(release debug linux32 fuzz valgrind)
jobs=$(nproc 2>/dev/null || echo 2)

for preset in "${variants[@]}"; do
  case "${preset}" in
  fuzz) bash scripts/fuzz.sh smoke ;;
  valgrind) bash scripts/valgrind.sh ;;
  *)
    echo "=== ${preset}: configure, build, test"
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}"
    ;;
  esac
done
echo "=== all variants passed: ${variants[*]}"
