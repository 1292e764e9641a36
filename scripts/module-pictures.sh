#!/usr/bin/env bash
# Renders every example patch of docs/examples/ with wvhost and copies its pictures (the plot and
# the editor panels) into docs/images/modules/ as <example>-<file>.png, the pictures that
# docs/modules.md shows. The test "DocExamples" renders the same patches and fails when a committed
# picture no longer matches; run this after a change to the examples, the modules or the pictures.
#   scripts/module-pictures.sh            uses build/release/bin/wvhost (WVHOST=... for another)
set -euo pipefail
cd "$(dirname "$0")/.."

wvhost=${WVHOST:-build/release/bin/wvhost}
if [ ! -x "${wvhost}" ]; then
  echo "module-pictures: ${wvhost} is missing; build it first (cmake --build --preset release)" >&2
  exit 1
fi
images=docs/images/modules
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT

mkdir -p "${images}"
rm -f "${images}"/*.png
for patch in docs/examples/*.json; do
  name=$(basename "${patch}" .json)
  "${wvhost}" run "${patch}" --out "${scratch}/${name}" --no-progress >/dev/null
  for picture in "${scratch}/${name}"/*.png; do
    cp "${picture}" "${images}/${name}-$(basename "${picture}")"
  done
done
ls -1 "${images}"
