#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says, naming each file;
# `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
report=$(mktemp)
trap 'rm -f "${report}"' EXIT
if ! clang-format --dry-run -Werror "${files[@]}" 2>"${report}"; then
  grep -o '^[^:]*\.\(cpp\|h\)' "${report}" | sort -u | sed 's/^/  not formatted: /' >&2
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "=== format: ${#files[@]} files as .clang-format says"
