#!/usr/bin/env bash
# Installation from disk images against the same from directories, in one run: the
# demo product from three 1.44M floppy images (mkdist image) into a 32 MB FAT16
# hard-disk image, and from the three disk directories into a host directory; then the
# benchmark tree of scripts/bench (plain files, two disks) into a 128 MB FAT16 image
# and into a directory. Rounds taken in turn, medians compared. Prints Markdown table
# rows (and the table head with --head), for scripts/bench or by hand:
#   bench/images.sh [--rounds N] [--head] [BUILD_DIR]      (default build-bench)
# The hand-over to faxconf at the end of the demo goes to a stand-in that ends at once,
# so both sides time the installation alone.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
rounds=10 head=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --head) head=1; shift ;;
    *) break ;;
  esac
done
build=$(realpath -m "${1:-${BENCH_BUILD:-$root/build-bench}}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
  cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target install_program mkdist demo_disks >/dev/null
INSTALL=$build/INSTALL MKDIST=$build/mkdist disks=$build/demo

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-images.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/prog" "$work/start"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/faxconf"; chmod +x "$work/bin/faxconf"
ln -s "$INSTALL" "$work/prog/INSTALL"
printf 'PATH C:\\OS2;C:\\OS2\\SYSTEM\r\nSET DPATH=C:\\OS2\r\n' > "$work/start/AUTOEXEC.OS2"
printf 'FILES=20\r\nBUFFERS=10\r\n' > "$work/start/CONFIG.OS2"
for n in 1 2 3; do
  "$MKDIST" image "$disks/disk$n" "$work/disk$n.img" 2>/dev/null
  mkdir -p "$work/dirs/disk$n"
  find "$disks/disk$n" -maxdepth 1 -type f -exec cp -p {} "$work/dirs/disk$n/" \;
done
mkfs.fat -C -F 16 "$work/hd.template" 32768 >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/hd.template" "$work/start/AUTOEXEC.OS2" "$work/start/CONFIG.OS2" ::

keys='Up Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter'
run() {   # drive map
  (cd "$work/prog" && INSTALL_CONSOLE=headless INSTALL_KEYS=$keys INSTALL_DRIVES=$1 INSTALL_TRANSCRIPT=$work/transcript \
     COMSPEC='C:\OS2\CMD.EXE' PATH="$work/bin:$PATH" ./INSTALL >/dev/null 2>"$work/err" </dev/null)
}
elapsed_us=0
timed() { local s=${EPOCHREALTIME/./}; "$@" || { echo "images bench: a run failed:" >&2; tail -n 5 "$work/transcript" "$work/err" >&2; exit 1; }
          local e=${EPOCHREALTIME/./}; elapsed_us=$((e - s)); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
img_map="A=$work/disk1.img|$work/disk2.img|$work/disk3.img,floppy;C=$work/hd.img,hard"
dir_map="A=$work/dirs/disk1|$work/dirs/disk2|$work/dirs/disk3,floppy;C=$work/c,hard"
t_img=() t_dir=()
for ((r = 0; r < rounds; r++)); do
  cp "$work/hd.template" "$work/hd.img"
  timed run "$img_map"; t_img+=("$elapsed_us")
  rm -rf "$work/c"; cp -r "$work/start" "$work/c"
  timed run "$dir_map"; t_dir+=("$elapsed_us")
done
# Both sides must have installed the same product, and the image must check clean.
fsck.fat -n "$work/hd.img" >/dev/null || { echo "images bench: the image does not check clean" >&2; exit 1; }
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/hd.img" ::FAXDEMO/FONTS/COVER.FNT "$work/cover" 
cmp -s "$work/cover" "$work/c/FAXDEMO/FONTS/COVER.FNT" || { echo "images bench: the two installs differ" >&2; exit 1; }
i=$(printf '%s ' "${t_img[@]}" | median) d=$(printf '%s ' "${t_dir[@]}" | median)
row() {   # what, image us, directory us
  local ratio verdict
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "met" : "missed" }')
  printf '| %s | %.1f | %.1f | %s %s |\n' "$1" "$(awk -v u="$2" 'BEGIN { print u / 1000 }')" \
    "$(awk -v u="$3" 'BEGIN { print u / 1000 }')" "$ratio" "$verdict"
}

# Many files: the benchmark tree (plain files on two disk directories) into a 128 MB
# FAT16 hard-disk image, against into a directory.
corpus=$build/bench/bench_corpus
big=
if cmake --build "$build" --target bench_corpus >/dev/null 2>&1 && [ -x "$corpus" ]; then
  b=$work/big
  mkdir -p "$b/src" "$b/d1" "$b/d2"
  "$corpus" tree "$b/src"
  cp -p "$b"/src/S* "$b"/src/L0* "$b/d1/"; cp -p "$b"/src/L1* "$b/d2/"
  "$MKDIST" diskid "$b/d1" "Bench Product" 1.0 "Bench Disk 1"
  "$MKDIST" diskid "$b/d2" "Bench Product" 1.0 "Bench Disk 2"
  files() { (cd "$b/src" && for f in "$1"*; do printf '        @FILE %s\n' "$f"; done); }
  { printf '%s\n' '@DEFINEPROJECT' '    @NAME     = "Bench Product"' '    @VERSION  = "1.0"' \
      '    @OUTDRIVE = C' '    @SUBDIR   = "\\APP"' '    @TERSE' '@ENDPROJECT' '' '@DEFINEDISK' '    @LABEL = "Bench Disk 1"'
    files S; files L0; printf '%s\n' '@ENDDISK' '' '@DEFINEDISK' '    @LABEL = "Bench Disk 2"'; files L1
    printf '%s\n' '@ENDDISK'; } | sed 's/$/\r/' > "$b/d1/INSTALL.DAT"
  ln -s "$INSTALL" "$b/d1/INSTALL"
  mkfs.fat -C -F 16 "$b/hd.template" 131072 >/dev/null
  nfiles=$(ls "$b/src" | wc -l) mb=$(du -sm "$b/src" | cut -f1)
  runbig() { (cd "$b/d1" && INSTALL_CONSOLE=headless INSTALL_KEYS= INSTALL_DRIVES=$1 ./INSTALL >/dev/null 2>&1 </dev/null); }
  b_img=() b_dir=()
  for ((r = 0; r < rounds; r++)); do
    cp "$b/hd.template" "$b/hd.img"
    timed runbig "A=$b/d1|$b/d2,floppy;C=$b/hd.img,hard"; b_img+=("$elapsed_us")
    rm -rf "$b/c"; mkdir "$b/c"
    timed runbig "A=$b/d1|$b/d2,floppy;C=$b/c,hard"; b_dir+=("$elapsed_us")
  done
  fsck.fat -n "$b/hd.img" >/dev/null || { echo "images bench: the big image does not check clean" >&2; exit 1; }
  [ "$(MTOOLS_SKIP_CHECK=1 mdir -b -i "$b/hd.img" ::APP | wc -l)" -eq "$nfiles" ] ||
    { echo "images bench: the big image lacks files" >&2; exit 1; }
  big=$(row "$nfiles files ($mb MB) from two disk directories into a 128 MB FAT16 image, against into a directory" \
    "$(printf '%s ' "${b_img[@]}" | median)" "$(printf '%s ' "${b_dir[@]}" | median)")
fi

if [ -n "$head" ]; then
  echo "| installation ($rounds rounds, medians) | image ms | directory ms | ratio (goal <= 1.2) |"
  echo "|---|---:|---:|---:|"
fi
row "the demo from three 1.44M floppy images into a 32 MB FAT16 image, against from directories into a directory" "$i" "$d"
[ -n "$big" ] && echo "$big"
exit 0
