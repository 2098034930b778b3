#!/usr/bin/env bash
# Builds the three distribution disks of the demo product with mkdist.
#   build-disks.sh OUTDIR MKDIST INSTALL
# OUTDIR/disk1..disk3 are made anew; disk 1 gets INSTALL.DAT with the files'
# CRCs filled in and a link to the INSTALL program, as a product maker ships it.
set -euo pipefail
out=$1 mkdist=$2 install=$3
here=$(cd "$(dirname "$0")" && pwd)
src=$here/files
rm -rf "$out/disk1" "$out/disk2" "$out/disk3" "$out/gen"
mkdir -p "$out/disk1" "$out/disk2" "$out/disk3" "$out/gen"
gen=$out/gen

# Files made here rather than kept in the repository: two board settings and
# the cover-page font, large enough that it has to be split over two disks.
printf 'BOARD=SINGLE\r\nCHANNELS=1\r\n' > "$gen/SINGLE.CFG"
printf 'BOARD=QUAD\r\nCHANNELS=4\r\n' > "$gen/QUAD.CFG"
awk 'BEGIN { s = 7; for (i = 0; i < 1500; i++) { line = "";
       for (j = 0; j < 40; j++) { s = (s * 1103515245 + 12345) % 2147483648;
         line = line sprintf("%c", 33 + int(s / 65536) % 90) }
       printf "GLYPH %04d %s\r\n", i, line } }' > "$gen/COVER.FNT"

"$mkdist" diskid "$out/disk1" "FaxLine Demo" "1.0" "FaxLine Demo Disk 1"
"$mkdist" diskid "$out/disk2" "FaxLine Demo" "1.0" "FaxLine Demo Disk 2"
"$mkdist" diskid "$out/disk3" "FaxLine Demo" "1.0" "FaxLine Demo Disk 3"

# Disk 1: a plain file, a library with stored and compressed members, a library
# of help pages, and a single compressed file.
cp "$src/README.TXT" "$out/disk1/README.TXT"
"$mkdist" lib "$out/disk1/PROGRAMS.RED" -s "$src/FAXSEND.EXE" -c "$src/FAXRECV.EXE" "$src/FAXDRV.SYS"
"$mkdist" lib "$out/disk1/HELP.RED" -9 "$src"/*.HLP
"$mkdist" compress "$out/disk1/MANUAL.CMP" "$src/MANUAL.TXT"

# Disk 2 and 3: the board settings, and the font split from disk 2 to disk 3.
cp "$gen/SINGLE.CFG" "$gen/QUAD.CFG" "$out/disk2/"
"$mkdist" split --capacity 40K "$gen/COVER.FNT" FONTS.RED "$out/disk2" "$out/disk3"

# The script, with the CRCs of the plain files.
crc() { "$mkdist" crc "$1" | awk '{ print $1; exit }'; }
sed -e "s/{{CRC README.TXT}}/$(crc "$src/README.TXT")/" \
    -e "s/{{CRC SINGLE.CFG}}/$(crc "$gen/SINGLE.CFG")/" \
    -e "s/{{CRC QUAD.CFG}}/$(crc "$gen/QUAD.CFG")/" \
    "$here/INSTALL.DAT.in" | sed 's/$/\r/' > "$out/disk1/INSTALL.DAT"
ln -s "$(realpath "$install")" "$out/disk1/INSTALL"
