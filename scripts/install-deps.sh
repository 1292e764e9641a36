#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those that are missing, and
# generates the German UTF-8 locale that the locale test switches to. Does nothing when all is there.
# Wine's 32-bit part needs the i386 architecture, which is added first when it is missing.
set -euo pipefail

packages=(
  cmake
  make
  g++
  pkg-config          # finds sndfile, cairo and fontconfig
  g++-multilib        # the 32-bit variant
  googletest          # tests, built from its sources
  libbenchmark-dev    # benchmarks
  valgrind            # instruction counts (scripts/icount.sh), the memcheck run of the tests
  nlohmann-json3-dev  # patch files
  libcli11-dev        # the wvhost command line
  libsndfile1-dev     # WAV output
  libpng-dev          # panel pictures
  libcairo2-dev       # the signal plot with text
  libcpp-httplib-dev  # wvhost serve: HTTP and server-sent events
  lv2-dev             # the LV2 bundle (lv2/): headers and schemas
  libx11-dev          # the LV2 bundle's panel UI
  sox                 # the test that sox reads the WAV files without a warning
  locales             # de_DE.UTF-8 for the locale test
  g++-mingw-w64-i686  # the Windows DLLs
  wine                # runs the Windows tests
  wine32:i386         # 32-bit Windows programs under Wine
  clang               # the fuzz targets
  clang-format        # the formatting check of the test command
  libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes for clang
)

source "$(dirname "$0")/as_root.sh"

mapfile -t missing < <(missing_packages "${packages[@]}")

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"; then
    echo "install-deps: could not install ${missing[*]}; the tests cannot run without them" >&2
    exit 1
  fi
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating de_DE.UTF-8"
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi
