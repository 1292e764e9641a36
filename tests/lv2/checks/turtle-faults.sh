#!/usr/bin/env bash
# The Turtle checks catch what they are for, each on a small file of its own in tests/lv2/fixtures:
# serdi reports a file that is not Turtle and sord_validate a port index that is a text, and
# neither reports the same file with its fault mended.
source "$(dirname "$0")/common.sh"
need sord_validate serdi
source "$(dirname "$0")/schemas.sh"
fixtures=$WV_LV2_FIXTURES
status=0

# serdi's verdict on a file: "reported" when it writes to stderr, "clean" when it does not.
serdi_says() {
  timeout 20 serdi -i turtle -o ntriples "$1" >/dev/null 2>"$work/serdi.err" || true
  [ -s "$work/serdi.err" ] && echo reported || echo clean
}
# sord_validate's verdict: "reported" unless it finds 0 errors.
sord_says() {
  timeout 60 sord_validate "${schemas[@]}" "$1" 2>&1 | grep -q '^Found 0 errors' && echo clean ||
    echo reported
}
# expect TOOL FILE VERDICT
expect() {
  local verdict
  verdict=$("$1" "$2")
  echo "$1 $(basename "$2"): $verdict"
  if [ "$verdict" != "$3" ]; then
    echo "  expected: $3"
    status=1
  fi
}

expect serdi_says "$fixtures/turtle-syntax-error.ttl" reported
sed 's/ a lv2:Plugin ,, ;/ a lv2:Plugin ;/' "$fixtures/turtle-syntax-error.ttl" >"$work/syntax-mended.ttl"
expect serdi_says "$work/syntax-mended.ttl" clean
expect sord_says "$fixtures/turtle-index-text.ttl" reported
sed 's/lv2:index "zero" ;/lv2:index 0 ;/' "$fixtures/turtle-index-text.ttl" >"$work/index-mended.ttl"
expect sord_says "$work/index-mended.ttl" clean
exit $status
