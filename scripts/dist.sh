#!/usr/bin/env bash
# Makes the package for musicians: dist/vh-step-pack-<version>-win32.zip with the eight Windows
# DLLs (built by the win32 preset, stripped, their exports and imports checked) and README.txt,
# the musicians' text from docs/musicians-readme.txt. The version is the CMake project's.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/win32
prefix=$PWD/$build/wineprefix
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc 2>/dev/null || echo 2)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "dist: no project version in $build/CMakeCache.txt" >&2; exit 1; }

stage=$PWD/$build/dist/vh-step-pack-$version-win32
rm -rf "$stage"
mkdir -p "$stage"
cp "$build"/plugins/*.dll "$stage"/
i686-w64-mingw32-strip --strip-unneeded "$stage"/*.dll

# The stripped copies must still export exactly the two entry points and import only system DLLs.
WV_DELIVERABLE_DIR="Z:$stage" cmake/wine-run.sh "$prefix" "$build/bin/deliverable_tests.exe" \
  --gtest_filter='PeExports.TheProductFolder*:PeExports.Products*' --gtest_brief=1

# Windows Notepad wants CR LF line ends.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' docs/musicians-readme.txt >"$stage/README.txt"

mkdir -p dist
zip=$PWD/dist/vh-step-pack-$version-win32.zip
rm -f "$zip"
(cd "$stage/.." && cmake -E tar cf "$zip" --format=zip "$(basename "$stage")")
echo "dist: wrote ${zip#"$PWD"/}"
cmake -E tar tf "$zip"
