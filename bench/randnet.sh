#!/usr/bin/env bash
# Times randnet writing the largest graph (32767 points) against cp copying
# that same file on the same file system, at p = 0, 0.5 and 1, and checks
# each file's size and count of joined entries.
# Usage: bench/randnet.sh [work_dir] [runs]
#   work_dir  where the ~2.1 GB files go (default build/bench-randnet; it needs
#             about 4.3 GB free)
#   runs      timed runs per figure, the median is reported (default 5)
# Not part of the test suite.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
work="${1:-build/bench-randnet}"
runs="${2:-5}"
points=32767
expected_size=$((2 * (${#points} + 1) + 2 * points * points))

cmake --preset release >/dev/null
cmake --build --preset release -j 8 --target randnet >/dev/null
randnet="$PWD/build/release/generator/randnet"
mkdir -p "$work"
out="$work/matrix.txt"
copy="$work/copy.txt"
trap 'rm -f "$out" "$copy"' EXIT

# Wall-clock seconds of one run of "$@", after the previous files are gone and
# their dirty pages are on disk, so every run starts from the same state.
seconds() {
  rm -f "$copy"
  sync
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

best() { printf '%s\n' "$@" | sort -g | head -n 1; }

printf 'points %d, file %d bytes, median of %d runs, in %s\n' "$points" "$expected_size" "$runs" "$work"
printf 'ratio: of the medians (the target, <= 1.5); best_ratio: of the fastest runs, less exposed to other load\n'
printf '%-5s %12s %12s %8s %11s %12s  %s\n' p randnet_s cp_s ratio best_ratio joined target
for p in 0 0.5 1; do
  gen=() dup=()
  for ((k = 0; k < runs; ++k)); do
    rm -f "$out"
    gen+=("$(seconds "$randnet" "$out" "$points" "$p")")
    dup+=("$(seconds cp "$out" "$copy")")
  done
  size=$(stat -c %s "$out")
  [ "$size" -eq "$expected_size" ] || { echo "bench: $out has $size bytes, expected $expected_size" >&2; exit 1; }
  joined=$(tail -n +3 "$out" | tr -cd 1 | wc -c)
  pairs=$((points * (points - 1)))
  case "$p" in
    0) [ "$joined" -eq 0 ] ;;
    1) [ "$joined" -eq "$pairs" ] ;;
    *) awk -v j="$joined" -v n="$pairs" -v p="$p" 'BEGIN { exit !(j / n > p - 0.001 && j / n < p + 0.001) }' ;;
  esac || { echo "bench: $joined joined entries at p = $p out of $pairs" >&2; exit 1; }
  g=$(median "${gen[@]}")
  c=$(median "${dup[@]}")
  ratio=$(awk -v g="$g" -v c="$c" 'BEGIN { print g / c }')
  best_ratio=$(awk -v g="$(best "${gen[@]}")" -v c="$(best "${dup[@]}")" 'BEGIN { print g / c }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5) ? "met" : "missed" }')
  printf '%-5s %12s %12s %8.2f %11.2f %12d  %s\n' "$p" "$g" "$c" "$ratio" "$best_ratio" "$joined" "$verdict"
  printf '      randnet runs: %s\n      cp runs:      %s\n' "${gen[*]}" "${dup[*]}"
done
