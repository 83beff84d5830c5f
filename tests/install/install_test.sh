#!/usr/bin/env bash
# Installs the build into a scratch prefix, runs the programs from there the way the
# manual pages show, and renders every page with every warning turned on: any warning,
# missing file or wrong result fails the test.
# Usage: install_test.sh build_dir bindir mandir   (the GNUInstallDirs paths, relative)
set -euo pipefail
build="$1" bindir="$2" mandir="$3"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in cliques randnet tomatrix; do
  [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program is not installed"
  [ -f "$prefix/$mandir/man1/$program.1" ] || fail "$mandir/man1/$program.1 is not installed"
done

# The programs, found through PATH in the prefix only, chained as in the manual pages.
work="$prefix/work"
mkdir "$work"
cd "$work"
export PATH="$prefix/$bindir:$PATH"
[ "$(command -v cliques)" = "$prefix/$bindir/cliques" ] || fail "cliques is not taken from the prefix"
[ "$(command -v randnet)" = "$prefix/$bindir/randnet" ] || fail "randnet is not taken from the prefix"
randnet /dev/stdout 40 0.5 2>randnet.err | cliques /dev/stdin report.txt 2>cliques.err ||
  fail "the pipeline failed: $(cat randnet.err cliques.err)"
[ ! -s randnet.err ] && [ ! -s cliques.err ] || fail "messages from a successful run: $(cat randnet.err cliques.err)"
grep -qx 'The graph has 40 points\.' report.txt || fail "no point count in the report"
grep -qE '^Number of maximum cliques found : [1-9][0-9]*$' report.txt || fail "no clique count in the report"
printf '3 3  0 1 1  1 0 1  1 1 0\n' >triangle.txt
cliques triangle.txt triangle-report.txt
[ "$(sed -n 7p triangle-report.txt)" = "{1, 2, 3}" ] || fail "the triangle of the cliques page is not found"
[ "$(command -v tomatrix)" = "$prefix/$bindir/tomatrix" ] || fail "tomatrix is not taken from the prefix"
printf '# a SNAP-style edge list\n10\t30\n30\t20\n20\t10\n40\t10\n' >edges.txt
tomatrix --names=names.tsv edges.txt graph.txt 2>tomatrix.err && cliques graph.txt edges-report.txt ||
  fail "tomatrix then cliques failed: $(cat tomatrix.err)"
[ ! -s tomatrix.err ] || fail "messages from a successful tomatrix run: $(cat tomatrix.err)"
[ "$(grep '^{' edges-report.txt | tr -d '{} ' | awk -F'\t' 'NR == FNR { name[$1] = $2; next }
      { n = split($0, p, ","); line = name[p[1]]; for (k = 2; k <= n; ++k) line = line ", " name[p[k]]; print line }' \
      names.tsv - | sort | tr '\n' ';')" = "10, 20, 30;10, 40;" ] || fail "the cliques of the edge list are not read back by name"
printf '3 3  0 1 1  1 0 1  1 1 0\n' | tomatrix --from=matrix - triangle-again.txt
cmp -s triangle-again.txt <(printf '3\n3\n0 1 1\n1 0 1\n1 1 0\n') || fail "the matrix example of the tomatrix page differs"

export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat
declare -A synopsis=([cliques]='cliques input_file output_file'
                     [randnet]='randnet outfile points connection_probability'
                     [tomatrix]='tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT')
declare -A sections=([cliques]=PROGRESS [randnet]=PROGRESS [tomatrix]='OPTIONS FORMATS')
for program in cliques randnet tomatrix; do
  page="$prefix/$mandir/man1/$program.1"
  man --warnings -l "$page" >rendered.txt 2>warnings.txt || fail "man -l $program.1 failed: $(cat warnings.txt)"
  [ ! -s warnings.txt ] || fail "man warns about $program.1: $(cat warnings.txt)"
  groff -ww -man -Tutf8 "$page" >/dev/null 2>warnings.txt || fail "groff failed on $program.1"
  [ ! -s warnings.txt ] || fail "groff warns about $program.1: $(cat warnings.txt)"
  # shellcheck disable=SC2086  # the program's own sections are meant to split into words
  for section in NAME SYNOPSIS DESCRIPTION 'FILE FORMAT' ${sections[$program]} 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" rendered.txt || fail "$program.1 has no $section section"
  done
  [ "$(sed -n '/^SYNOPSIS$/{n;p;q}' rendered.txt | sed 's/^ *//')" = "${synopsis[$program]}" ] ||
    fail "$program.1 shows a wrong synopsis"
done
echo "install test: the three programs and their pages work from $prefix"
