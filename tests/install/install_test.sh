#!/usr/bin/env bash
# Installs the build into a scratch prefix, runs both programs from there the way the
# manual pages show, and renders both pages with every warning turned on: any warning,
# missing file or wrong result fails the test.
# Usage: install_test.sh build_dir bindir mandir   (the GNUInstallDirs paths, relative)
set -euo pipefail
build="$1" bindir="$2" mandir="$3"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in cliques randnet; do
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

export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat
declare -A synopsis=([cliques]='cliques input_file output_file'
                     [randnet]='randnet outfile points connection_probability')
for program in cliques randnet; do
  page="$prefix/$mandir/man1/$program.1"
  man --warnings -l "$page" >rendered.txt 2>warnings.txt || fail "man -l $program.1 failed: $(cat warnings.txt)"
  [ ! -s warnings.txt ] || fail "man warns about $program.1: $(cat warnings.txt)"
  groff -ww -man -Tutf8 "$page" >/dev/null 2>warnings.txt || fail "groff failed on $program.1"
  [ ! -s warnings.txt ] || fail "groff warns about $program.1: $(cat warnings.txt)"
  for section in NAME SYNOPSIS DESCRIPTION 'FILE FORMAT' PROGRESS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" rendered.txt || fail "$program.1 has no $section section"
  done
  [ "$(sed -n '/^SYNOPSIS$/{n;p;q}' rendered.txt | sed 's/^ *//')" = "${synopsis[$program]}" ] ||
    fail "$program.1 shows a wrong synopsis"
done
echo "install test: both programs and both pages work from $prefix"
