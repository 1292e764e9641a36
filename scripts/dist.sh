#!/usr/bin/env bash
# Makes the package for musicians: dist/vh-step-pack-<version>-win32.zip with the Windows DLLs of
# the deliverables (the build's list, build/win32/deliverables.txt; built by the win32 preset,
# stripped, their exports and imports checked) and README.txt, the musicians' text from
# docs/musicians-readme.txt. The version is the CMake project's.
# Beside it, the package for module developers: dist/vh-step-pack-<version>-sdk.zip with the SDK as
# `cmake --install --component sdk` puts it into a prefix (sdk/), a module project to start from
# (template/vh_example/, made by scripts/new-module.sh --editor --standalone) and docs/sdk.md as
# SDK.txt.
# Builds only what the package needs (the DLLs and the export check), quietly; the Wine server the
# check starts, with Wine's system processes, is stopped when the script ends.
#   JOBS=N scripts/dist.sh     build with at most N jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh win32

build=build/win32
prefix=$PWD/$build/wineprefix
trap 'bash cmake/wine-stop.sh "$prefix" || true' EXIT

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
log=build/dist-build.log
mkdir -p build
failed() {
  tail -n 40 "${log}" >&2
  echo "dist: $1; the whole log is ${log}" >&2
  exit 1
}
# The deliverables are the build's one list, written when CMake configures.
cmake --preset win32 >"${log}" 2>&1 || failed "configuring the win32 build failed"
mapfile -t deliverables <"$build/deliverables.txt"
[ ${#deliverables[@]} -gt 0 ] || failed "$build/deliverables.txt lists no deliverable"
echo "Building the ${#deliverables[@]} Windows DLLs (win32, ${jobs} jobs; log in ${log}) ..."
cmake --build --preset win32 -j "${jobs}" --target "${deliverables[@]}" deliverable_tests \
  >>"${log}" 2>&1 || failed "the build failed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "dist: no project version in $build/CMakeCache.txt" >&2; exit 1; }

stage=$PWD/$build/dist/vh-step-pack-$version-win32
rm -rf "$stage"
mkdir -p "$stage"
for deliverable in "${deliverables[@]}"; do
  cp "$build/plugins/$deliverable.dll" "$stage"/
done
i686-w64-mingw32-strip --strip-unneeded "$stage"/*.dll

# The stripped copies must still export exactly the two entry points and import only system DLLs.
if ! WV_DELIVERABLE_DIR="Z:$stage" cmake/wine-run.sh "$prefix" "$build/bin/deliverable_tests.exe" \
  --gtest_filter='PeExports.TheProductFolder*:PeExports.Products*' --gtest_brief=1 \
  >"$build/dist-check.log" 2>&1; then
  cat "$build/dist-check.log" >&2
  echo "dist: the stripped DLLs failed the export check" >&2
  exit 1
fi
echo "Checked: each DLL exports getModuleProperties and makeModule only and imports system DLLs only"

# Windows Notepad wants CR LF line ends.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' docs/musicians-readme.txt >"$stage/README.txt"

mkdir -p dist
zip=$PWD/dist/vh-step-pack-$version-win32.zip
rm -f "$zip"
(cd "$stage/.." && cmake -E tar cf "$zip" --format=zip "$(basename "$stage")")
echo "dist: wrote ${zip#"$PWD"/}"
cmake -E tar tf "$zip" | sed 's|^|  |'

# The developer package: what is installed needs no build, only the configured tree.
dev=$PWD/$build/dist/vh-step-pack-$version-sdk
rm -rf "$dev"
mkdir -p "$dev"
cmake --install "$build" --prefix "$dev/sdk" --component sdk >>"${log}" 2>&1 ||
  failed "installing the SDK failed"
bash scripts/new-module.sh vh_example --editor --standalone "$dev/template/vh_example" \
  >>"${log}" 2>&1 || failed "making the template failed"
sed -e 's/$/\r/' docs/sdk.md >"$dev/SDK.txt"
dev_zip=$PWD/dist/vh-step-pack-$version-sdk.zip
rm -f "$dev_zip"
(cd "$dev/.." && cmake -E tar cf "$dev_zip" --format=zip "$(basename "$dev")")
echo "dist: wrote ${dev_zip#"$PWD"/} (the SDK, template/vh_example and SDK.txt)"
