#!/usr/bin/env bash
# Every Turtle file of the bundle passes sord_validate against lv2-dev's schemas with no error and
# no warning, and serdi parses it with nothing on stderr (serdi exits 0 even on a parse error).
source "$(dirname "$0")/common.sh"
need sord_validate serdi
source "$(dirname "$0")/schemas.sh"

out=$(timeout 60 sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out" | tail -1
if ! grep -q '^Found 0 errors' <<<"$out" || grep -qi 'warning' <<<"$out"; then
  echo "$out"
  exit 1
fi
status=0
for f in "$bundle"/*.ttl; do
  if ! timeout 20 serdi -i turtle -o ntriples "$f" >/dev/null 2>"$work/serdi.err" ||
    [ -s "$work/serdi.err" ]; then
    echo "serdi: $f:"
    cat "$work/serdi.err"
    status=1
  fi
done
echo "serdi: $(ls "$bundle"/*.ttl | wc -l) files parsed"
exit $status
