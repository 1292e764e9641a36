#!/usr/bin/env bash
# Renders the example patches of docs/examples/ with wvhost and copies their pictures (the plot
# and the editor panels) into docs/images/modules/ as <example>-<file>.png, the pictures that
# docs/modules.md shows. The test "DocExamples" renders the same patches and fails when a committed
# picture no longer matches; run this after a change to the examples, the modules or the pictures.
#   scripts/module-pictures.sh            every example; uses build/release/bin/wvhost (WVHOST=...
#                                         for another)
#   scripts/module-pictures.sh vh_NAME... only these examples, the other pictures left as they are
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
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  rm -f "${images}"/*.png # pictures of examples that no longer exist go too
  for patch in docs/examples/*.json; do
    names+=("$(basename "${patch}" .json)")
  done
fi
for name in "${names[@]}"; do
  patch=docs/examples/${name}.json
  if [ ! -f "${patch}" ]; then
    echo "module-pictures: no example ${patch}" >&2
    exit 1
  fi
  # "vh_multislider-*" must not take the pictures of "vh_multislider_int".
  rm -f "${images}/${name}"-*.png
  "${wvhost}" run "${patch}" --out "${scratch}/${name}" --no-progress >/dev/null
  for picture in "${scratch}/${name}"/*.png; do
    cp "${picture}" "${images}/${name}-$(basename "${picture}")"
    echo "${images}/${name}-$(basename "${picture}")"
  done
done
