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
#     DLLs into the zip.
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
start=$SECONDS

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
quiet bash scripts/test-lv2.sh turtle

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

cd - >/dev/null
[ -n "${KEEP:-}" ] || rm -rf "${scratch}"
echo "=== scaffold: passed in $((SECONDS - start)) s"
