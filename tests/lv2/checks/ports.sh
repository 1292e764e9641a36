#!/usr/bin/env bash
# lv2info's ports (and the Turtle's ranges and parameters) equal `wvhost info`'s pins for every
# plug-in of the bundle, by the one table in checks/ports.awk. The plug-ins the bundle must hold
# are worked out from the one list of deliverables (deliverables.txt): a plug-in for each, an
# audio-port twin for each with sample pins, and the two sequencers. Every plug-in lv2ls finds
# must be one of those and every one of those must be found.
source "$(dirname "$0")/common.sh"
need lv2ls lv2info serdi
here=$(dirname "$0")
wvhost=$WVHOST

# The sequencers join given modules on purpose: "id units fed", the units as name=deliverable
# in the plug-in's order, fed the inputs a link inside the plug-in feeds (or "-").
sequencers="
gaterow-sequencer gates=vh_gaterow,seq=vh_arraytoseq seq.Array
note-sequencer notes=vh_multislider_int,pitch=vh_pitchocttoarray,seq=vh_arraytoseq pitch.Pitch,seq.Array
"

has_sample_pins() {
  "$wvhost" info "$1" | grep -q ' DT_FSAMPLE '
}
# The plug-ins expected: "id twin units fed", one line each.
table=""
add_plugin() {
  local id=$1 units=$2 fed=$3 entry samples=0
  table+="$id 0 $units $fed"$'\n'
  for entry in ${units//,/ }; do
    if has_sample_pins "${entry#*=}"; then
      samples=1
    fi
  done
  [ $samples -eq 0 ] || table+="$id-audio 1 $units $fed"$'\n'
}
count=0
while read -r name; do
  [ -n "$name" ] || continue
  add_plugin "$name" "$name=$name" -
  count=$((count + 1))
done <"$WV_DELIVERABLE_LIST"
if [ $count -eq 0 ]; then
  echo "ports: $WV_DELIVERABLE_LIST lists no deliverable"
  exit 1
fi
while read -r id units fed; do
  [ -z "$id" ] || add_plugin "$id" "$units" "$fed"
done <<<"$sequencers"

found=$(lv2ls | grep "^$uri" | sed "s/^$uri//" | sort)
status=0
ids=()
while read -r id twin units fed; do
  [ -n "$id" ] || continue
  ids+=("$id")
  if ! grep -qx -- "$id" <<<"$found"; then
    echo "ports: $id: lv2ls does not find ${uri}$id in the bundle"
    status=1
    continue
  fi
  {
    IFS=, read -ra list <<<"$units"
    prefix=0
    [ ${#list[@]} -eq 1 ] || prefix=1
    for entry in "${list[@]}"; do
      unit=${entry%%=*}
      pins=-
      if [ "$fed" != - ]; then
        pins=$(tr ',' '\n' <<<"$fed" | sed -n "s/^$unit\.//p" | paste -sd, -)
        [ -n "$pins" ] || pins=-
      fi
      echo "unit $unit $prefix $twin $pins"
      "$wvhost" info "${entry#*=}"
    done
  } | awk -v mode=expect -f "$here/ports.awk" >"$work/expected"
  {
    lv2info "$uri$id"
    echo ntriples
    serdi -i turtle -o ntriples "$bundle/$id.ttl"
  } | awk -v mode=lv2info -f "$here/ports.awk" >"$work/actual"
  for f in expected actual; do
    { grep '^port' "$work/$f" || true; grep '^param' "$work/$f" | sort || true; } >"$work/$f.sorted"
  done
  if ! diff -u "$work/expected.sorted" "$work/actual.sorted" >"$work/diff"; then
    echo "ports: $id: lv2info and wvhost info disagree (- wvhost info by the table, + lv2info):"
    cat "$work/diff"
    status=1
  elif [ ! -s "$work/expected.sorted" ]; then
    echo "ports: $id: nothing to compare"
    status=1
  else
    echo "ports: $id: $(grep -c '^port' "$work/actual.sorted") ports, $(grep -c '^param' "$work/actual.sorted" || true) parameters agree"
  fi
done <<<"$table"
listed=$(printf '%s\n' "${ids[@]}" | sort)
if [ "$found" != "$listed" ]; then
  echo "ports: the plug-ins lv2ls finds are not those of the list (< listed, > found):"
  diff <(echo "$listed") <(echo "$found") || true
  status=1
fi
exit $status
