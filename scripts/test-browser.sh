#!/usr/bin/env bash
# The tests of the `wvhost serve` page in a real browser: Debian's chromium, headless, driven by
# puppeteer-core from tests/browser (installed from its lock file). Needs the release build.
# Fails with a plain message when the browser or the npm packages cannot be installed.
#   scripts/test-browser.sh                 the tests
#   SCREENSHOT=docs/images/serve.png scripts/test-browser.sh   also a picture of the page
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/as_root.sh

missing=()
command -v chromium >/dev/null 2>&1 || [ -n "${CHROMIUM:-}" ] || missing+=(chromium)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-browser: installing ${missing[*]}"
  if ! { as_root apt-get update -qq &&
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"; }; then
    echo "test-browser: FAILED: cannot install ${missing[*]}; the browser tests did not run" >&2
    exit 1
  fi
fi

cd tests/browser
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "test-browser: installing the npm packages of tests/browser"
  if ! npm ci --no-audit --no-fund --loglevel=error; then
    echo "test-browser: FAILED: npm could not install tests/browser's packages; the browser tests did not run" >&2
    exit 1
  fi
fi
cd ../..

wvhost=build/release/bin/wvhost
if [ ! -x "${wvhost}" ]; then
  echo "test-browser: FAILED: ${wvhost} is missing; build the release variant first" >&2
  exit 1
fi
echo "=== browser: wvhost serve in headless chromium"
WVHOST="${wvhost}" node --test --test-concurrency=1 tests/browser/serve.test.mjs
