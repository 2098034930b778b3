#!/bin/sh
# The install pass against cp -r: 2,000 small and 20 large stored files, once as plain
# files and once as members of a stored library, installed headless from a disk set
# made by mkdist; the same tree copied with cp -r. Prints the times and the ratios.
# Usage: bench/install_pass.sh [BUILD_DIR]   (default build)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
INSTALL=${INSTALL_PROGRAM:-$build/INSTALL}
MKDIST=$build/mkdist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/plain" "$work/lib" "$work/c1" "$work/c2" "$work/cp"
i=0
while [ $i -lt 2000 ]; do
    printf 'small file %d of the benchmark product\r\n' $i > "$work/src/S$i.TXT"
    i=$((i + 1))
done
i=0
while [ $i -lt 20 ]; do
    head -c 2000000 /dev/urandom > "$work/src/L$i.BIN"
    i=$((i + 1))
done
cp "$work"/src/* "$work/plain/"
(cd "$work/src" && "$MKDIST" lib "$work/lib/ALL.RED" -s ./*) > /dev/null
for d in plain lib; do
    "$MKDIST" diskid "$work/$d" Bench 1.0 DISK1
    ln -s "$INSTALL" "$work/$d/INSTALL"
done

head='@DEFINEPROJECT\r\n @NAME = "Bench"\r\n @VERSION = "1.0"\r\n @OUTDRIVE = C\r\n @SUBDIR = "\\\\APP"\r\n@TERSE\r\n@ENDPROJECT\r\n'
{
    printf "$head"
    printf '@DEFINEDISK\r\n @LABEL = "DISK1"\r\n'
    for f in "$work"/src/*; do printf ' @FILE %s\r\n' "$(basename "$f")"; done
    printf '@ENDDISK\r\n'
} > "$work/plain/INSTALL.DAT"
{
    printf "$head"
    printf '@DEFINEDISK\r\n @LABEL = "DISK1"\r\n @BEGINLIB ALL\r\n  @FILE *.*\r\n @ENDLIB\r\n@ENDDISK\r\n'
} > "$work/lib/INSTALL.DAT"

now() { date +%s.%N; }
run_install() {   # disk dir, target dir
    (cd "$1" && INSTALL_CONSOLE=headless INSTALL_KEYS= \
        INSTALL_DRIVES="A=$1,floppy;C=$2,hard" ./INSTALL > /dev/null 2>&1)
}

t0=$(now); run_install "$work/plain" "$work/c1"; t1=$(now)
run_install "$work/lib" "$work/c2"; t2=$(now)
cp -r "$work/src" "$work/cp/"; t3=$(now)

cmp -s "$work/src/L7.BIN" "$work/c1/APP/L7.BIN" || { echo "plain install incomplete" >&2; exit 1; }
cmp -s "$work/src/L7.BIN" "$work/c2/APP/L7.BIN" || { echo "library install incomplete" >&2; exit 1; }
awk -v p="$(echo "$t1 - $t0" | bc)" -v l="$(echo "$t2 - $t1" | bc)" -v c="$(echo "$t3 - $t2" | bc)" 'BEGIN {
    printf "plain files: %.3f s   library: %.3f s   cp -r: %.3f s\n", p, l, c
    printf "ratio plain/cp: %.2f   library/cp: %.2f\n", p / c, l / c
}'
