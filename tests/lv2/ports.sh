#!/usr/bin/env bash
# lv2info's ports (and the Turtle's ranges and parameters) equal `wvhost info`'s pins for every
# plug-in of the bundle, by the one table in tests/lv2/ports.awk. Every plug-in lv2ls finds must
# have a row below and every row must be found.
#   tests/lv2/ports.sh WVHOST BUNDLE_FOLDER      (LV2_PATH set to the bundle's parent)
set -euo pipefail
wvhost=$1
bundle=$2
here=$(dirname "$0")

# plug-in id           twin  units (name=deliverable, in the plug-in's order)          fed inside
table="
vh_counter             0     vh_counter=vh_counter                                      -
vh_clock               0     vh_clock=vh_clock                                          -
vh_gatemaker           0     vh_gatemaker=vh_gatemaker                                  -
vh_multislider         0     vh_multislider=vh_multislider                              -
vh_multislider_int     0     vh_multislider_int=vh_multislider_int                      -
vh_gaterow             0     vh_gaterow=vh_gaterow                                      -
vh_arraytoseq          0     vh_arraytoseq=vh_arraytoseq                                -
vh_pitchocttoarray     0     vh_pitchocttoarray=vh_pitchocttoarray                      -
vh_counter-audio       1     vh_counter=vh_counter                                      -
vh_clock-audio         1     vh_clock=vh_clock                                          -
vh_gatemaker-audio     1     vh_gatemaker=vh_gatemaker                                  -
vh_multislider-audio   1     vh_multislider=vh_multislider                              -
vh_arraytoseq-audio    1     vh_arraytoseq=vh_arraytoseq                                -
gaterow-sequencer      0     gates=vh_gaterow,seq=vh_arraytoseq                         seq.Array
note-sequencer         0     notes=vh_multislider_int,pitch=vh_pitchocttoarray,seq=vh_arraytoseq pitch.Pitch,seq.Array
gaterow-sequencer-audio 1    gates=vh_gaterow,seq=vh_arraytoseq                         seq.Array
note-sequencer-audio   1     notes=vh_multislider_int,pitch=vh_pitchocttoarray,seq=vh_arraytoseq pitch.Pitch,seq.Array
"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
ids=()
while read -r id twin units fed; do
  [ -n "$id" ] || continue
  ids+=("$id")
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
  } | awk -v mode=expect -f "$here/ports.awk" >"$tmp/expected"
  {
    lv2info "urn:wvpack:lv2:$id"
    echo ntriples
    serdi -i turtle -o ntriples "$bundle/$id.ttl"
  } | awk -v mode=lv2info -f "$here/ports.awk" >"$tmp/actual"
  for f in expected actual; do
    { grep '^port' "$tmp/$f" || true; grep '^param' "$tmp/$f" | sort || true; } >"$tmp/$f.sorted"
  done
  if ! diff -u "$tmp/expected.sorted" "$tmp/actual.sorted" >"$tmp/diff"; then
    echo "ports: $id: lv2info and wvhost info disagree (- wvhost info by the table, + lv2info):"
    cat "$tmp/diff"
    status=1
  elif [ ! -s "$tmp/expected.sorted" ]; then
    echo "ports: $id: nothing to compare"
    status=1
  else
    echo "ports: $id: $(grep -c '^port' "$tmp/actual.sorted") ports, $(grep -c '^param' "$tmp/actual.sorted" || true) parameters agree"
  fi
done <<<"$table"
found=$(lv2ls | grep '^urn:wvpack:lv2:' | sed 's/^urn:wvpack:lv2://' | sort)
listed=$(printf '%s\n' "${ids[@]}" | sort)
if [ "$found" != "$listed" ]; then
  echo "ports: the plug-ins lv2ls finds are not those of the table:"
  diff <(echo "$listed") <(echo "$found") || true
  status=1
fi
exit $status
