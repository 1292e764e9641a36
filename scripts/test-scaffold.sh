#!/usr/bin/env bash
# The scaffold as a new module developer uses it (variant "scaffold" of scripts/test.sh): in a
# scratch copy of the tree (the git-tracked files with their working changes, and new files not
# ignored; no build/), scripts/new-module.sh makes one module without an editor and one with
# --editor, and nothing else is edited. Then:
#   - the scaffold refuses a bad name and a name in use, with exit status 2;
#   - what it wrote is formatted as .clang-format says;
#   - a release build of only what is needed (wvhost with the deliverables, the LV2 bundle, the
#     module tests; no benchmarks) configures and builds;
#   - `wvhost list` names both, `info` gives their sections, `validate --strict` passes, their
#     example patches render and scripts/module-pictures.sh makes their pictures;
#   - lv2ls lists both with their -audio twins, lv2info reads each, the bundle's Turtle validates;
#   - their own tests, their cases of the contract suites of tests/modules and the documentation
#     test (ctest -L docs) pass, and the documentation test fails once a section is taken out of
#     docs/modules.md;
#   - scripts/dist.sh (the win32 cross build under MinGW, the export check under Wine) packs both
#     DLLs into the zip;
#   - the SDK, installed from the release build into a scratch prefix (component sdk, nothing
#     else), has the runtime's version in its CMake package and its pkg-config file; a module made
#     with --standalone outside the tree changes nothing in it, and, configured against the prefix,
#     builds for Linux, passes its own test, `wvhost validate --strict` and renders its example;
#     built with pkg-config alone it passes its test too; built with the installed toolchain file
#     it is a DLL that passes the export check and its test under Wine;
#   - the developer package of scripts/dist.sh holds the SDK, whose template, unpacked, builds
#     against it as a DLL that passes the export check.
# The copy is build/scaffold/tree, removed when all passed (KEEP=1 keeps it).
#   JOBS=N scripts/test-scaffold.sh   build with at most N jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-lv2-deps.sh

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
scratch=$PWD/build/scaffold
tree=$scratch/tree
log=$scratch/build.log
plain=vh_scaffolded
panel=vh_scaffolded_panel
outside=vh_outside
start=$SECONDS
# The Wine prefix of the copy's win32 build, which scripts/dist.sh makes and the export check of
# the standalone module uses again; stopped when the script ends.
wine_prefix=${tree}/build/win32/wineprefix
stop_wine() {
  [ ! -d "${tree}" ] || bash "${tree}/cmake/wine-stop.sh" "${wine_prefix}" || true
}
trap stop_wine EXIT

fail() {
  echo "test-scaffold: FAILED: $*; the copy is kept in ${tree}" >&2
  exit 1
}
step() {
  echo "--- scaffold: $* ($((SECONDS - start)) s)"
}
# Runs a command quietly into the log; on failure shows the log's end.
quiet() {
  if ! "$@" >>"${log}" 2>&1; then
    tail -n 40 "${log}" >&2
    fail "$*"
  fi
}

step "copying the tree to ${tree}"
rm -rf "${scratch}"
mkdir -p "${tree}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files as they are now (those deleted in the working tree left out) and new ones.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [ ! -e "${file}" ] || printf '%s\0' "${file}"
    done | tar --null -T - -cf - | tar -xf - -C "${tree}"
else
  tar --exclude=./build --exclude=./out --exclude=./dist -cf - . | tar -xf - -C "${tree}"
fi
cd "${tree}"
: >"${log}"

step "making ${plain} and ${panel} --editor"
bash scripts/new-module.sh "${plain}" >>"${log}"
bash scripts/new-module.sh "${panel}" --editor >>"${log}"
for refused in "${plain}" "vh_Bad" "vh_two__underscores" "other_name"; do
  status=0
  bash scripts/new-module.sh "${refused}" >/dev/null 2>"${scratch}/refused.txt" || status=$?
  [ "${status}" = 2 ] || fail "new-module.sh ${refused} exited with ${status}, not 2"
  grep -q "${refused}" "${scratch}/refused.txt" || fail "new-module.sh ${refused} did not say why"
done
made=()
for name in "${plain}" "${panel}"; do
  while IFS= read -r -d '' file; do
    made+=("${file}")
  done < <(find "modules/${name}" "tests/modules/${name}_test.cpp" -name '*.cpp' -print0 -o \
    -name '*.h' -print0)
done
clang-format --dry-run -Werror "${made[@]}" || fail "the scaffold's C++ is not formatted"

step "configuring and building wvhost, the LV2 bundle and the module tests (release, ${jobs} jobs)"
quiet cmake --preset release -DWV_BUILD_BENCH=OFF
quiet cmake --build --preset release -j "${jobs}" \
  --target wvhost wv_lv2_bundle lv2_test_tool module_tests

step "wvhost list, info, validate --strict, the examples and their pictures"
wvhost=build/release/bin/wvhost
list=$("${wvhost}" list)
for name in "${plain}" "${panel}"; do
  grep -Eq "^  ${name} +\"${name}\" " <<<"${list}" || fail "wvhost list does not name ${name}"
  "${wvhost}" info "${name}" | grep -q "reference    docs/modules.md#${name}-" ||
    fail "wvhost info ${name} gives no section of docs/modules.md"
  quiet "${wvhost}" run "docs/examples/${name}.json" --out "${scratch}/run-${name}" --no-progress
done
grep -Eq "^  ${panel} .* editor with a panel$" <<<"${list}" || fail "${panel} has no panel"
quiet "${wvhost}" validate --strict "${plain}" "${panel}"
quiet bash scripts/module-pictures.sh "${plain}" "${panel}"
for picture in "${plain}-signals" "${panel}-signals" "${panel}-panel-scaffolded_panel"; do
  [ -f "docs/images/modules/${picture}.png" ] || fail "module-pictures.sh made no ${picture}.png"
done

step "lv2ls, lv2info and the Turtle of the bundle"
export LV2_PATH=${tree}/build/release/lv2-bundle
plugins=$(lv2ls)
for name in "${plain}" "${panel}"; do
  for uri in "urn:wvpack:lv2:${name}" "urn:wvpack:lv2:${name}-audio"; do
    grep -qx "${uri}" <<<"${plugins}" || fail "lv2ls does not list ${uri}"
    lv2info "${uri}" | grep -q "Symbol: *out$" || fail "lv2info ${uri} shows no port out"
  done
done
quiet bash scripts/test-lv2.sh turtle ports

step "the modules' tests and the documentation test"
# Each module's own cases (VhScaffolded..., VhScaffoldedPanel...) and its cases of the contract
# suites of tests/modules (.../vh_scaffolded, .../vh_scaffolded_2); none found is a failure.
quiet ctest --preset release --no-tests=error -j "${jobs}" \
  -R "VhScaffolded(Frames)?[.]|/${plain}(_[0-9]+)?( |\$)"
quiet ctest --preset release --no-tests=error -j "${jobs}" \
  -R "VhScaffoldedPanel|/${panel}(_[0-9]+)?( |\$)"
quiet ctest --preset release --no-tests=error -L docs
cp docs/modules.md "${scratch}/modules.md"
awk -v heading="## ${plain}: " 'index($0, heading) == 1 { skip = 1; next }
  /^## / { skip = 0 } !skip' "${scratch}/modules.md" >docs/modules.md
if ctest --preset release -R "^deliverable_docs\\.${plain}\$" >>"${log}" 2>&1; then
  fail "the documentation test passed without the section of ${plain}"
fi
cp "${scratch}/modules.md" docs/modules.md

step "scripts/dist.sh: the win32 DLLs and the package"
quiet env JOBS="${jobs}" bash scripts/dist.sh
zip=$(ls dist/vh-step-pack-*-win32.zip)
contents=$(cmake -E tar tf "${zip}")
for name in "${plain}" "${panel}"; do
  grep -q "/${name}\\.dll$" <<<"${contents}" || fail "${zip} holds no ${name}.dll"
done

step "the SDK installed into a scratch prefix"
sdk=${scratch}/sdk
quiet cmake --install build/release --prefix "${sdk}" --component sdk
[ ! -e "${sdk}/bin" ] || fail "installing the SDK installed programs too: ${sdk}/bin"
version=$(sed -n 's/^inline constexpr std::int32_t WV_SDK_VERSION = \([0-9]*\);$/\1/p' \
  wv_sdk2/wv_boundary.h)
grep -q "set(PACKAGE_VERSION \"${version}\")" "${sdk}/lib/cmake/wv_sdk2/wv_sdk2ConfigVersion.cmake" ||
  fail "the CMake package's version is not the runtime's ${version}"
pc_version=$(PKG_CONFIG_PATH=${sdk}/share/pkgconfig pkg-config --modversion wv_sdk2)
[ "${pc_version}" = "${version}" ] || fail "wv_sdk2.pc has version ${pc_version}, not ${version}"

step "${outside} --editor --standalone, outside the tree, built for Linux against the prefix"
project=${scratch}/${outside}
snapshot=$(cat docs/modules.md README.md docs/lv2.md docs/musicians-readme.txt | cksum)
quiet bash scripts/new-module.sh "${outside}" --editor --standalone "${project}"
[ ! -e "modules/${outside}" ] && [ ! -e "tests/modules/${outside}_test.cpp" ] &&
  [ "$(cat docs/modules.md README.md docs/lv2.md docs/musicians-readme.txt | cksum)" = "${snapshot}" ] ||
  fail "new-module.sh --standalone changed the tree"
status=0
bash scripts/new-module.sh vh_other --standalone "${project}" >/dev/null 2>&1 || status=$?
[ "${status}" = 2 ] || fail "new-module.sh --standalone into a folder in use exited with ${status}"
quiet cmake -S "${project}" -B "${project}/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="${sdk}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
quiet cmake --build "${project}/build" -j "${jobs}"
quiet ctest --test-dir "${project}/build" --no-tests=error --output-on-failure
quiet "${wvhost}" validate --strict --plugins "${project}/build/plugins" "${outside}"
quiet "${wvhost}" run "${project}/examples/${outside}.json" --plugins "${project}/build/plugins" \
  --out "${scratch}/run-${outside}" --no-progress
[ -f "${scratch}/run-${outside}/panel-outside.png" ] || fail "${outside}'s example drew no panel"

step "${outside} built with pkg-config alone"
pc() { PKG_CONFIG_PATH=${sdk}/share/pkgconfig pkg-config "$@" wv_sdk2; }
mkdir -p "${scratch}/pc"
# shellcheck disable=SC2046 # the flags and source lists are words
quiet g++ -O2 -shared -fPIC $(pc --cflags) -I"${project}" -o "${scratch}/pc/${outside}.so" \
  "${project}/Module.cpp" "${project}/GuiModule.cpp" $(pc --variable=sources) \
  $(pc --variable=gui_sources) $(pc --variable=entry_source) \
  -Wl,--version-script="$(pc --variable=version_script)" -Wl,--no-undefined \
  -L"${project}/build/plugins" -lwvgdi $(pc --libs) -Wl,-rpath,"${project}/build/plugins"
quiet "${project}/build/${outside}_test" "${scratch}/pc/${outside}.so"

step "${outside} as a 32-bit Windows DLL with the installed toolchain file"
quiet cmake -S "${project}" -B "${project}/build-win32" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="${sdk}/lib/cmake/wv_sdk2/toolchain-mingw32.cmake" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
quiet cmake --build "${project}/build-win32" -j "${jobs}"
quiet env WV_DELIVERABLE_DIR="Z:${project}/build-win32/plugins" \
  bash cmake/wine-run.sh "${wine_prefix}" build/win32/bin/deliverable_tests.exe \
  --gtest_filter='PeExports.Products*' --gtest_brief=1
quiet bash cmake/wine-run.sh "${wine_prefix}" "${project}/build-win32/${outside}_test.exe" \
  "Z:${project}/build-win32/plugins/${outside}.dll"

step "the developer package: its template built against its SDK"
unpacked=${scratch}/developer
mkdir -p "${unpacked}"
developer_zip=$(ls "${tree}"/dist/vh-step-pack-*-sdk.zip)
quiet cmake -E chdir "${unpacked}" cmake -E tar xf "${developer_zip}"
developer=$(ls -d "${unpacked}"/vh-step-pack-*-sdk)
[ -f "${developer}/SDK.txt" ] || fail "the developer package has no SDK.txt"
quiet cmake -S "${developer}/template/vh_example" -B "${scratch}/developer-build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="${developer}/sdk/lib/cmake/wv_sdk2/toolchain-mingw32.cmake"
quiet cmake --build "${scratch}/developer-build" -j "${jobs}"
quiet env WV_DELIVERABLE_DIR="Z:${scratch}/developer-build/plugins" \
  bash cmake/wine-run.sh "${wine_prefix}" build/win32/bin/deliverable_tests.exe \
  --gtest_filter='PeExports.Products*' --gtest_brief=1

stop_wine
cd - >/dev/null
[ -n "${KEEP:-}" ] || rm -rf "${scratch}"
echo "=== scaffold: passed in $((SECONDS - start)) s"
