#!/usr/bin/env bash
# Draws docs/images/performance.png, ns per frame against call size for every module and floor,
# one panel per input set, from the CSV that `wv_bench --wv_csv=FILE` (or wv_module_bench) writes.
# Needs gnuplot (Debian: gnuplot-nox).
#
#   scripts/perf-plot.sh out/bench.csv [docs/images/performance.png]
set -euo pipefail
csv=${1:?usage: scripts/perf-plot.sh BENCH.csv [OUT.png]}
png=${2:-docs/images/performance.png}
command -v gnuplot >/dev/null || { echo "perf-plot: gnuplot is not installed (apt-get install gnuplot-nox)" >&2; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# One file per set and series: call size and ns per frame. Columns:
# kind,set,name,calls,ns_per_frame,ratio,floor
awk -F, -v dir="$data" 'NR > 1 && ($1 == "module" || $1 == "floor") {
  name = ($1 == "floor" ? "floor (" $3 ")" : $3)
  file = dir "/" $2 "_" $1 "_" $3 ".dat"
  if (!($2 in set_seen)) { set_seen[$2] = 1; sets[++s] = $2 }
  if (!(file in seen)) { seen[file] = 1; order[$2, ++n[$2]] = file; title[file] = name }
  print $4, $5 >> file
} END {
  for (i = 1; i <= s; i++) {
    print sets[i] > (dir "/sets")
    for (j = 1; j <= n[sets[i]]; j++) print order[sets[i], j] "\t" title[order[sets[i], j]] > (dir "/series_" sets[i])
  }
}' "$csv"

colours=('#1f77b4' '#ff7f0e' '#2ca02c' '#d62728' '#9467bd' '#8c564b' '#e377c2' '#17becf' '#7f7f7f' '#bcbd22')
panels=""
count=0
while read -r set; do
  plot=""
  i=0
  while IFS=$'\t' read -r file title; do
    dash=1
    case "$title" in floor*) dash=2 ;; esac
    plot+="${plot:+, }'$file' using 1:2 with linespoints linewidth 2 pointtype 7 dashtype $dash linecolor rgb '${colours[$((i % ${#colours[@]}))]}' title '$title'"
    i=$((i + 1))
  done <"$data/series_$set"
  panels+="set title 'input set \"$set\"'"$'\n'"plot $plot"$'\n'
  count=$((count + 1))
done <"$data/sets"

gnuplot <<GNUPLOT
set terminal pngcairo size $((520 * count + 160)),560 font "Sans,10"
set output "$png"
set multiplot layout 1,$count title "ns per sample frame against call size (medians of interleaved repetitions)"
set xlabel "frames per process call"
set ylabel "ns per frame"
set logscale xy
set xrange [0.8:1400]
set xtics ("1" 1, "16" 16, "64" 64, "1024" 1024)
set grid
set key top right font ",8"
$panels
unset multiplot
GNUPLOT
echo "perf-plot: wrote $png"
