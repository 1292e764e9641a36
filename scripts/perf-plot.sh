#!/usr/bin/env bash
# Draws docs/images/performance.png, ns per frame against call size for every module and floor,
# from the CSV that `wv_bench --wv_csv=FILE` writes. Needs gnuplot (Debian: gnuplot-nox).
#
#   scripts/perf-plot.sh out/bench.csv [docs/images/performance.png]
set -euo pipefail
csv=${1:?usage: scripts/perf-plot.sh BENCH.csv [OUT.png]}
png=${2:-docs/images/performance.png}
command -v gnuplot >/dev/null || { echo "perf-plot: gnuplot is not installed (apt-get install gnuplot-nox)" >&2; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# One file per series: call size and ns per frame.
awk -F, -v dir="$data" 'NR > 1 && ($1 == "module" || $1 == "floor") {
  name = ($1 == "floor" ? "floor (" $2 ")" : $2)
  file = dir "/" $1 "_" $2 ".dat"
  if (!(file in seen)) { seen[file] = 1; order[++n] = file; title[file] = name }
  print $3, $4 >> file
} END {
  for (i = 1; i <= n; i++) print order[i] "\t" title[order[i]] > (dir "/series")
}' "$csv"

plot=""
colours=('#1f77b4' '#ff7f0e' '#2ca02c' '#d62728' '#9467bd' '#8c564b' '#e377c2' '#17becf' '#7f7f7f')
i=0
while IFS=$'\t' read -r file title; do
  dash=1
  case "$title" in floor*) dash=2 ;; esac
  plot+="${plot:+, }'$file' using 1:2 with linespoints linewidth 2 pointtype 7 dashtype $dash linecolor rgb '${colours[$((i % ${#colours[@]}))]}' title '$title'"
  i=$((i + 1))
done <"$data/series"

gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "Sans,11"
set output "$png"
set title "ns per sample frame against call size (medians of interleaved repetitions)"
set xlabel "frames per process call"
set ylabel "ns per frame"
set logscale xy
set xrange [0.8:1400]
set xtics ("1" 1, "16" 16, "64" 64, "1024" 1024)
set grid
set key outside right
plot $plot
GNUPLOT
echo "perf-plot: wrote $png"
