#!/usr/bin/env bash
# Runs cliques on a graph whose report grows past 4 GiB and checks the whole report: the
# number of clique lines, their total size to the byte, the count line and the finish line.
# The graph is 2k points joined to all but their partner, so it has 2^k maximal cliques of k
# points each; k = 26 gives 67,108,864 lines and a report of about 6.8 GB.
# Usage: bench/large_report.sh [work_dir] [k]
#   work_dir  where the input and the report go (default build/bench-large-report; it needs
#             about 7 GB free at k = 26)
#   k         number of point pairs, 1 to 30 (default 26)
# Not part of the test suite.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
work="${1:-build/bench-large-report}"
k="${2:-26}"
points=$((2 * k))

cmake --preset release >/dev/null
cmake --build --preset release -j 8 --target cliques >/dev/null
cliques="$PWD/build/release/analyser/cliques"
mkdir -p "$work"
input="$work/pairs.txt"
report="$work/report.txt"
trap 'rm -f "$input" "$report"' EXIT

awk -v n="$points" 'BEGIN {
  print n; print n
  for (i = 0; i < n; ++i) {
    line = ""
    for (j = 0; j < n; ++j) line = line (j ? " " : "") ((i == j || int(i / 2) == int(j / 2)) ? 0 : 1)
    print line
  }
}' >"$input"

start=$(date +%s.%N)
"$cliques" "$input" "$report"
end=$(date +%s.%N)

# Each line is "{", k numbers with ", " between them, "}" and a line feed; every point is
# in half of the lines.
digits=0
for ((p = 1; p <= points; ++p)); do digits=$((digits + ${#p})); done
cliques_expected=$((1 << k))
line_bytes_expected=$((cliques_expected * (2 * k + 1) + (cliques_expected / 2) * digits))

size=$(stat -c %s "$report")
lines=$(grep -c '^{' "$report" || true)
other_bytes=$(grep -v '^{' "$report" | wc -c)
count_line=$(grep '^Number of maximum cliques found : ' "$report")
last_line=$(tail -n 1 "$report")

awk -v size="$size" -v lines="$lines" -v start="$start" -v end="$end" 'BEGIN {
  printf "report: %.0f bytes (%.2f GiB), %.0f clique lines, written in %.1f s\n", size, size / 2^30, lines, end - start
}'
status=0
check() {
  if [ "$2" = "$3" ]; then echo "ok    $1: $2"; else echo "FAIL  $1: $2, expected $3"; status=1; fi
}
check "clique lines" "$lines" "$cliques_expected"
check "bytes of the clique lines" "$((size - other_bytes))" "$line_bytes_expected"
check "count line" "$count_line" "Number of maximum cliques found : $cliques_expected"
check "last line" "${last_line%% at *}" "Analysis finished"
if ((k >= 26)); then check "past 4 GiB" "$((size > (1 << 32)))" 1; fi
exit "$status"
