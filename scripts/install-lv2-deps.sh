#!/usr/bin/env bash
# Installs the Debian packages that the LV2 bundle's tests need, only those missing (the build's
# own, also in scripts/install-deps.sh, are checked again): the LV2 headers and schemas, Xlib for
# the panel UI, the Turtle tools, lilv's command-line
# hosts, jalv with a JACK server (its dummy back end needs no sound card), jack_capture, Ardour's
# headless Lua tool, and Xvfb with xdotool for the panel's window.
set -euo pipefail

packages=(
  lv2-dev        # headers and schemas (sord_validate checks against them)
  libx11-dev     # the panel UI
  sordi          # sord_validate
  serdi          # Turtle parsing
  lilv-utils     # lv2ls, lv2info, lv2bench, lv2apply
  jalv           # jalv and jalv.gtk3
  jackd2         # jackd -d dummy
  jack-capture   # records JACK ports as float WAV
  ardour         # ardour7-lua on its Dummy back end
  xvfb           # a display for jalv.gtk3
  xdotool        # clicks on the panel
  sox            # the clock fed to lv2apply, WAV to raw floats
)

source "$(dirname "$0")/as_root.sh"

mapfile -t missing < <(missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-lv2-deps: installing ${missing[*]}"
  as_root apt-get update -qq
  # jackd2 asks whether to run with real-time priority; the tests need no answer.
  if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"; then
    echo "install-lv2-deps: could not install ${missing[*]}; the LV2 tests cannot run without them" >&2
    exit 1
  fi
fi
