#!/usr/bin/env bash
# Builds the release variant and renders the demo patch with the development host.
# Writes the recorded signals, their plot, the editor panels and an audible voice to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"
out=out/demo
build/release/bin/wvhost run patches/demo.json --out "${out}"
echo
echo "Wrote:"
ls -1 "${out}" | sed "s|^|  ${out}/|"
