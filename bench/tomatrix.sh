#!/usr/bin/env bash
# Times tomatrix converting an edge list of 32767 points and a million edges against randnet
# writing a file of 32767 points of the same density, and prints the ratio (the target: at
# most 2). Then times tomatrix --from=matrix rewriting a randnet file of p = 0.5. Checks every file:
# sizes, the number of joined entries, and that the rewritten file is randnet's byte for byte.
# Usage: bench/tomatrix.sh [work_dir] [runs]
#   work_dir  where the files go (default build/bench-tomatrix; it needs about 4.3 GB free);
#             the seeded edge list is kept there and reused
#   runs      timed runs per figure, the median is reported (default 5)
# Not part of the test suite.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
work="${1:-build/bench-tomatrix}"
runs="${2:-5}"
points=32767
edges=1000000
expected_size=$((2 * (${#points} + 1) + 2 * points * points))

scripts/setup build
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target tomatrix randnet >/dev/null
tomatrix="$PWD/build/release/converter/tomatrix"
randnet="$PWD/build/release/generator/randnet"
mkdir -p "$work"
list="$work/edges-$points-$edges.txt"
converted="$work/converted.txt"
generated="$work/generated.txt"
rewritten="$work/rewritten.txt"
trap 'rm -f "$converted" "$generated" "$rewritten"' EXIT

# The edge list, as SNAP files are: comment lines, then "id<TAB>id", sparse ids (1000 + 7i).
# A cycle through every point first, so all of them occur, then distinct random pairs.
if [ ! -s "$list" ]; then
  awk -v n="$points" -v m="$edges" 'BEGIN {
    srand(1)
    print "# Undirected graph: " n " nodes, " m " edges, seeded"
    print "# FromNodeId\tToNodeId"
    for (i = 0; i < n; ++i) {
      j = (i + 1) % n
      seen[i < j ? i "," j : j "," i]
      print 1000 + 7 * i "\t" 1000 + 7 * j
    }
    for (count = n; count < m;) {
      a = int(rand() * n); b = int(rand() * n)
      key = a < b ? a "," b : b "," a
      if (a == b || key in seen) continue
      seen[key]
      print 1000 + 7 * a "\t" 1000 + 7 * b
      ++count
    }
  }' >"$list.part"
  mv "$list.part" "$list"
fi

# Wall-clock seconds of one run of "$@", after every output but `keep` is gone and the dirty
# pages are on disk, so every run starts from the same state: a write runs slower while
# another 2 GB file is still in the page cache, which would favour whichever ran first.
seconds() {
  local keep="$1" start end file
  shift
  for file in "$converted" "$generated" "$rewritten"; do [ "$file" = "$keep" ] || rm -f "$file"; done
  sync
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

# The joined entries of a matrix file; each edge stands twice.
joined() { tail -n +3 "$1" | tr -cd 1 | wc -c; }

check_size() {
  local size
  size=$(stat -c %s "$1")
  [ "$size" -eq "$expected_size" ] || { echo "bench: $1 has $size bytes, expected $expected_size" >&2; exit 1; }
}

p=$(awk -v m="$edges" -v n="$points" 'BEGIN { printf "%.6f", 2 * m / (n * (n - 1)) }')
printf 'edge list %s: %d points, %d edges, %d bytes\n' "$list" "$points" "$edges" "$(stat -c %s "$list")"
printf 'matrix files of %d bytes, median of %d runs; randnet at p = %s, the density of the edge list\n' \
  "$expected_size" "$runs" "$p"
printf 'ratio: of the medians (the target, <= 2); best_ratio: of the fastest runs, less exposed to other load\n'

convert=() generate=()
for ((k = 0; k < runs; ++k)); do
  generate+=("$(seconds none "$randnet" "$generated" "$points" "$p")")
  ((k < runs - 1)) || check_size "$generated"
  convert+=("$(seconds none "$tomatrix" "$list" "$converted")")
done
check_size "$converted"
[ "$(joined "$converted")" -eq $((2 * edges)) ] ||
  { echo "bench: $converted has $(joined "$converted") joined entries, expected $((2 * edges))" >&2; exit 1; }

g=$(median "${generate[@]}")
c=$(median "${convert[@]}")
ratio=$(awk -v c="$c" -v g="$g" 'BEGIN { print c / g }')
best_ratio=$(awk -v c="$(best "${convert[@]}")" -v g="$(best "${generate[@]}")" 'BEGIN { print c / g }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 2) ? "met" : "missed" }')
printf '%-26s %10s %10s %8s %11s  %s\n' case tomatrix_s randnet_s ratio best_ratio target
printf '%-26s %10s %10s %8.2f %11.2f  %s\n' "edge list to matrix" "$c" "$g" "$ratio" "$best_ratio" "$verdict"
printf '      tomatrix runs: %s\n      randnet runs:  %s\n' "${convert[*]}" "${generate[*]}"

# A randnet file rewritten from the matrix format: the same bytes again.
"$randnet" "$generated" "$points" 0.5
rewrite=()
for ((k = 0; k < runs; ++k)); do rewrite+=("$(seconds "$generated" "$tomatrix" --from=matrix "$generated" "$rewritten")"); done
cmp -s "$generated" "$rewritten" || { echo "bench: the rewritten matrix file differs from randnet's" >&2; exit 1; }
printf '%-26s %10s\n' "matrix file rewritten" "$(median "${rewrite[@]}")"
printf '      tomatrix --from=matrix runs, randnet file at p = 0.5: %s\n' "${rewrite[*]}"
