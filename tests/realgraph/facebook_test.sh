#!/usr/bin/env bash
# The first 850 people of a public crawl of a social network: dense circles of friends
# around a few people with hundreds of friends, the kind of graph where most of the search
# tree holds no maximal clique. The clique lines must be exactly those of the search as it
# first was (their digest below was taken from it), on one worker and on several.
# Usage: facebook_test.sh CLIQUES_BINARY DATA_FILE
set -euo pipefail
cliques=$1 data=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
gzip -dc "$data" >"$scratch/graph.txt"
expected_lines=353569
expected_digest=55ce41480b5135e2b48ccd7c093ceff1f5d38f8921b1366ab891e1df474daa4a
for threads in 1 4; do
  CLIQUES_THREADS=$threads "$cliques" "$scratch/graph.txt" "$scratch/report.txt"
  sed -n '/^Maximum cliques are : $/,/^$/p' "$scratch/report.txt" | sed '1d;$d' >"$scratch/lines.txt"
  lines=$(wc -l <"$scratch/lines.txt")
  digest=$(sha256sum <"$scratch/lines.txt" | cut -d' ' -f1)
  count=$(sed -n 's/^Number of maximum cliques found : //p' "$scratch/report.txt")
  if [ "$lines" != "$expected_lines" ] || [ "$count" != "$expected_lines" ] || [ "$digest" != "$expected_digest" ]; then
    echo "on $threads workers: $lines lines, count $count, digest $digest" >&2
    exit 1
  fi
done
