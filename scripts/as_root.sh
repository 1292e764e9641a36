# Sourced by the scripts that install packages: runs a command as root, directly or through sudo,
# and names the script and the command that needed root when neither is possible.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "$(basename "$0" .sh): need root to run: $*" >&2
    return 1
  fi
}

# Prints, one a line, those of the named Debian packages that are not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
