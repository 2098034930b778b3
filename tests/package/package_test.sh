#!/usr/bin/env bash
# package_test.sh BUILD_DIR
# `cmake --install` must put the three programs and their manual pages under a prefix;
# `cpack -G DEB` must make a package that, unpacked with dpkg-deb into a scratch root,
# holds everything needed to build the demo's disks and install the demo headless
# from them, faxconf included. Nothing of the build tree is used after packing.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# ---- cmake --install under a prefix ----
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for f in bin/INSTALL bin/mkdist bin/faxconf; do
  [ -x "$work/prefix/$f" ] || fail "cmake --install: no program $f"
done
for p in INSTALL mkdist faxconf; do
  page=$work/prefix/share/man/man1/$p.1.gz
  [ -f "$page" ] || fail "cmake --install: no manual page $p(1)"
  gzip -dc "$page" | head -1 | grep -q "^\.TH ${p^^} 1 " || fail "$p.1.gz is not the page of $p"
  # Where groff is at hand, the page must format without a warning.
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$p(1) does not format cleanly: $warnings"
  fi
done

# ---- the package ----
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no .deb"
dpkg-deb -f "$deb" Package | grep -qx installer || fail "the package is not called installer"
dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || fail "the package does not depend on ncurses"
root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for f in bin/INSTALL bin/mkdist bin/faxconf share/man/man1/INSTALL.1.gz share/man/man1/mkdist.1.gz \
         share/man/man1/faxconf.1.gz share/doc/installer/script-language.md; do
  [ -e "$usr/$f" ] || fail "the package lacks /usr/$f"
done
"$usr/bin/INSTALL" -v | grep -q 3.20.20 || fail "the packaged INSTALL does not give its version"
# The usage names the README that came with the programs.
for top in "$work/prefix" "$usr"; do
  readme=$("$top/bin/INSTALL" --help | sed -n 's/^More in //p')
  [ "$readme" = "$top/share/doc/installer/README.md" ] && [ -f "$readme" ] ||
    fail "INSTALL --help under $top names the README '$readme'"
done

# ---- the demo, from the package alone ----
demo=$usr/share/doc/installer/examples/demo
bash "$demo/build-disks.sh" "$work/demo" "$usr/bin/mkdist" "$usr/bin/INSTALL" >"$work/disks.log" 2>&1 ||
  { cat "$work/disks.log" >&2; fail "the packaged mkdist did not build the demo disks"; }
target=$work/c
mkdir -p "$target"
printf 'PATH C:\\OS2\r\n' > "$target/AUTOEXEC.OS2"
printf 'FILES=20\r\n' > "$target/CONFIG.OS2"
d=$work/demo
status=0
( cd "$d/disk1" &&
  env -i HOME="$work" PATH="$usr/bin:/usr/bin:/bin" INSTALL_CONSOLE=headless \
      INSTALL_KEYS='Enter Enter Enter Enter Enter Enter Enter Enter Enter' \
      INSTALL_TRANSCRIPT="$work/transcript.txt" \
      INSTALL_DRIVES="A=$d/disk1|$d/disk2|$d/disk3,floppy;C=$target,hard,size=20M" \
      COMSPEC='C:\OS2\CMD.EXE' FAXCONF_PORTS="sim:$demo/boards.sim" \
      ./INSTALL ) >"$work/run.out" 2>&1 </dev/null || status=$?
# The run hands over to faxconf, whose status is the number of channels it found.
[ "$status" -eq 5 ] || { cat "$work/transcript.txt" "$work/run.out" >&2; fail "the demo ended with $status, not 5"; }
cmp -s "$target/FAXDEMO/DOC/MANUAL.TXT" "$demo/files/MANUAL.TXT" || fail "the manual was not installed"
cmp -s "$target/FAXDEMO/FONTS/COVER.FNT" "$d/gen/COVER.FNT" || fail "the split font was not joined"
grep -q 'C:\\FAXDEMO\\BIN' "$target/AUTOEXEC.OS2" || fail "AUTOEXEC.OS2 was not edited"
[ -f "$target/FAXDEMO/ORVX.\$DC" ] || fail "faxconf from the package wrote no ORVX.\$DC"
echo "package test: $(basename "$deb") installs and runs the demo"
