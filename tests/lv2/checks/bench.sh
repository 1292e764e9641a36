#!/usr/bin/env bash
# lv2bench runs every plug-in of the bundle (512-frame blocks, 48000 frames).
source "$(dirname "$0")/common.sh"
need lv2ls lv2bench
status=0
count=0
while read -r p; do
  count=$((count + 1))
  if ! out=$(timeout 60 lv2bench -b 512 -n 48000 "$p" 2>&1) || ! grep -q " $p\$" <<<"$out"; then
    echo "lv2bench did not run $p:"
    echo "$out"
    status=1
  else
    echo "$out" | tail -1
  fi
done < <(lv2ls | grep "^$uri")
if [ $count -eq 0 ]; then
  echo "lv2ls finds no plug-in of the bundle (LV2_PATH=$LV2_PATH)"
  status=1
fi
exit $status
