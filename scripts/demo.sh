#!/usr/bin/env bash
# Builds what the demo runs (wvhost and the deliverables, release variant) and renders the
# demo patch with it. Writes the recorded signals, their plot, the editor panels and an audible
# voice to out/demo/.
#   JOBS=N scripts/demo.sh     build with at most N jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
log=build/demo-build.log
mkdir -p build
echo "Building wvhost and the modules (release, ${jobs} jobs; log in ${log}) ..."
if ! { cmake --preset release && cmake --build --preset release --target wvhost -j "${jobs}"; } \
  >"${log}" 2>&1; then
  tail -n 40 "${log}" >&2
  echo "demo: the build failed; the whole log is ${log}" >&2
  exit 1
fi
out=out/demo
build/release/bin/wvhost run patches/demo.json --out "${out}"
echo
echo "Wrote:"
ls -1 "${out}" | sed "s|^|  ${out}/|"
