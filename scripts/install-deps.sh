#!/usr/bin/env bash
# Installs the Debian packages of the groups a command asks for, only those that are missing, and
# does nothing when all is there:
#   scripts/install-deps.sh build    what configuring the release variant and building wvhost and
#                                    the modules take (scripts/demo.sh)
#   scripts/install-deps.sh win32    what the Windows DLLs, their tests under Wine and the packages
#                                    take (scripts/dist.sh): the cross compiler, Wine, GoogleTest's
#                                    sources; the zips are written by CMake itself
#   scripts/install-deps.sh test     every variant of scripts/test.sh: build and win32 with the
#                                    32-bit variant, clang for the fuzz targets and sanitizers,
#                                    valgrind, sox, clang-format, the LV2 headers, and the German
#                                    UTF-8 locale that the locale test switches to
#   scripts/install-deps.sh          the same as test
# Wine's 32-bit part needs the i386 architecture, which is added first when it is missing.
set -euo pipefail

build=(
  cmake
  make
  g++
  pkg-config          # finds sndfile, cairo and fontconfig
  googletest          # tests, built from its sources (the release variant configures them)
  nlohmann-json3-dev  # patch files
  libcli11-dev        # the wvhost command line
  libsndfile1-dev     # WAV output
  libpng-dev          # panel pictures
  libcairo2-dev       # the signal plot with text
  libcpp-httplib-dev  # wvhost serve: HTTP and server-sent events
)
win32=(
  cmake
  make
  googletest          # the Windows tests and the export check, built from its sources
  g++-mingw-w64-i686  # the Windows DLLs
  wine                # runs the Windows tests and the export check
  wine32:i386         # 32-bit Windows programs under Wine
)
test=(
  "${build[@]}"
  "${win32[@]}"
  g++-multilib        # the 32-bit variant
  libbenchmark-dev    # benchmarks
  valgrind            # instruction counts (scripts/icount.sh), the memcheck run of the tests
  lv2-dev             # the LV2 bundle (lv2/): headers and schemas
  libx11-dev          # the LV2 bundle's panel UI
  sox                 # the test that sox reads the WAV files without a warning
  locales             # de_DE.UTF-8 for the locale test
  clang               # the fuzz targets
  clang-format        # the formatting check of the test command
  libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes for clang
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(test)
packages=()
locale=no
for group in "${groups[@]}"; do
  case "$group" in
  build) packages+=("${build[@]}") ;;
  win32) packages+=("${win32[@]}") ;;
  test)
    packages+=("${test[@]}")
    locale=yes
    ;;
  *)
    echo "install-deps: no group '$group' (groups: build, win32, test)" >&2
    exit 2
    ;;
  esac
done

source "$(dirname "$0")/as_root.sh"

mapfile -t missing < <(missing_packages "${packages[@]}" | sort -u)

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"; then
    echo "install-deps: could not install ${missing[*]}; the ${groups[*]} commands cannot run without them" >&2
    exit 1
  fi
fi

if [ "$locale" = yes ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating de_DE.UTF-8"
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi
