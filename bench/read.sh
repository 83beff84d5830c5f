#!/usr/bin/env bash
# Times how fast `cliques` reads its input against `cat FILE > /dev/null`, both with the file
# in the page cache, on randnet files of 16000 and 32767 points at p = 0 and p = 0.5, on all
# processors and on one (CLIQUES_THREADS=1), and prints one table row per file and worker
# count: the median time, the median of cat, their ratio and its target (1.5 on all
# processors, 2 on one), and the peak resident memory against its budget of 3·N²/8 bytes +
# 64 MiB. A missed target is marked, not fatal: the figures are for people to read.
#
# What is timed: at p = 0 the whole `cliques FILE OUT` process (its search is immediate) and,
# in every case, the reader alone in bench_read (the same reading call as `cliques`, timed
# inside the process; its peak memory is the reader's), since at p = 0.5 the search takes
# long. For a dense file timed as a whole process, the complete graph less one edge
# (bench_graph) is timed too; its search is short but no part of reading, so that row has
# no target.
#
# Usage: bench/read.sh [--reps K] [--quick] [--data DIR]
#   --reps K    runs per figure, median taken (default 5)
#   --quick     files of 3000 points only: a smoke test in seconds
#   --data DIR  where the files are written, one at a time and removed after (default
#               build/read-data; a 32767-point file takes 2.1 GB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

reps=5
sizes=(16000 32767)
data=build/read-data
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --quick) sizes=(3000); reps=3; shift ;;
    --data) data=$2; shift 2 ;;
    *) echo "usage: bench/read.sh [--reps K] [--quick] [--data DIR]" >&2; exit 2 ;;
  esac
done

scripts/setup bench
jobs=$(nproc)
((jobs <= 6)) || jobs=6
mkdir -p build "$data"
if ! { cmake --preset release -DCLIQUES_BENCH=ON -DCLIQUES_TESTS=OFF &&
       cmake --build --preset release -j "$jobs"; } >build/read-bench-build.log 2>&1; then
  cat build/read-bench-build.log >&2
  echo "bench/read.sh: build failed" >&2
  exit 1
fi
bin=build/release
out=$(mktemp)
trap 'rm -f "$out" "$data"/read-bench-*.txt' EXIT

calc() { awk "BEGIN { printf $1 }"; }
field() { sed -n "s/.*\\<$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
# measure [env ...] -- COMMAND...: the bench_measure line of the command, run under env
measure() {
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  env "${envs[@]}" "$bin/bench/bench_measure" --reps "$reps" --stdout /dev/null -- "$@"
}

rows=()
missed=()
# row NAME N WORKERS WHAT SECONDS CAT_SECONDS RSS_KIB [unjudged]: a table row; the time is held
# to its target unless the fourth argument says the run also searched ("process+search")
row() {
  local target ratio budget rss ok=ok
  target=$([ "$3" = 1 ] && echo 2 || echo 1.5)
  ratio=$(calc "\"%.2f\", $5 / $6")
  budget=$(calc "\"%.0f\", 3 * $2 * $2 / 8 / 1048576 + 64")
  rss=$(calc "\"%.0f\", $7 / 1024")
  if [ "$4" = process+search ]; then
    target=-
  else
    awk "BEGIN { exit !($ratio <= $target) }" || { ok=SLOW; missed+=("$1 on $3 worker(s): $ratio times cat"); }
    target="<=$target"
  fi
  awk "BEGIN { exit !($rss <= $budget) }" || { ok="$ok,MEM"; missed+=("$1 on $3 worker(s): $rss MiB"); }
  rows+=("$1|$3|$4|$(calc "\"%.3f\", $5")|$(calc "\"%.3f\", $6")|$ratio|$target|$rss|$budget|$ok")
}

# time_file NAME N FILE WHOLE: cat, then ours on all workers and on one; WHOLE is empty, or
# what to call the timing of the whole process
time_file() {
  local name=$1 n=$2 file=$3 whole=$4 cat_line cat_s threads line
  cat "$file" >/dev/null
  cat_line=$(measure -- cat "$file")
  cat_s=$(field median "$cat_line")
  for threads in all 1; do
    local envs=(-u CLIQUES_THREADS)
    [ "$threads" = 1 ] && envs=(CLIQUES_THREADS=1)
    if [ -n "$whole" ]; then
      line=$(measure "${envs[@]}" -- "$bin/analyser/cliques" "$file" "$out")
      [ "$(field status "$line")" = ok ] || { echo "bench/read.sh: cliques failed on $name: $line" >&2; exit 1; }
      row "$name" "$n" "$threads" "$whole" "$(field median "$line")" "$cat_s" "$(field maxrss_kib "$line")"
    fi
    # The reader alone: its own median from inside, its peak memory from outside.
    local reads
    reads=$(env "${envs[@]}" "$bin/bench/bench_read" "$file" --reps "$reps")
    [ "$(field points "$reads")" = "$n" ] || { echo "bench/read.sh: the reader refused $name: $reads" >&2; exit 1; }
    line=$(env "${envs[@]}" "$bin/bench/bench_measure" --stdout /dev/null -- "$bin/bench/bench_read" "$file")
    row "$name" "$n" "$threads" reader "$(field median "$reads")" "$cat_s" "$(field maxrss_kib "$line")"
  done
}

for n in "${sizes[@]}"; do
  for p in 0 0.5; do
    file=$data/read-bench-$n-$p.txt
    "$bin/generator/randnet" "$file" "$n" "$p"
    time_file "randnet $n p=$p" "$n" "$file" "$([ "$p" = 0 ] && echo process)"
    rm -f "$file"
  done
  file=$data/read-bench-$n-complete.txt
  "$bin/bench/bench_graph" complete-minus-edge "$file" "$n" --seed 1 >/dev/null
  time_file "complete-minus-edge $n" "$n" "$file" process+search
  rm -f "$file"
done

echo "Reading the matrix: medians of $reps runs, file in the page cache; 'all' is every processor the"
echo "process may use ($(nproc) here), 1 is CLIQUES_THREADS=1. process: the whole cliques run; reader:"
echo "the reading call alone (bench_read); process+search: the whole run, its search included."
echo "RSS: peak resident memory (mapped pages included), against 3·N²/8 bytes + 64 MiB."
format='%-26s %-7s %-14s %8s %8s %6s %7s %8s %7s %s\n'
# shellcheck disable=SC2059  # the format is ours
printf "$format" file workers timed "ours (s)" "cat (s)" ratio target "RSS MiB" budget ""
for r in "${rows[@]}"; do
  IFS='|' read -ra cols <<<"$r"
  # shellcheck disable=SC2059
  printf "$format" "${cols[@]}"
done
if ((${#missed[@]})); then
  printf 'missed: %s\n' "${missed[@]}"
fi
