#!/usr/bin/env bash
# Installs the build into a temporary prefix (whose name has a space) and checks the installed
# tree as a desktop meets it: the programs and the desktop files are where the XDG folders of that
# prefix have them, the installed entry and metainfo pass the validators, the manual page renders
# without warnings, and the installed command line runs from there.
# Usage: InstalledTreeTest.sh CMAKE BUILD_DIR BINDIR DATADIR MANDIR (the build's install folders)
set -euo pipefail
cmake="$1" build="$2" bindir="$3" datadir="$4" mandir="$5"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/a prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
id=app.quillmore.Quillmore

wanted=("$bindir/quillmore" "$bindir/quillmore-window" "$datadir/applications/$id.desktop"
  "$datadir/metainfo/$id.metainfo.xml" "$mandir/man1/quillmore.1"
  "$datadir/icons/hicolor/scalable/apps/$id.svg")
for size in 16 22 24 32 48 64 128 256 512; do
  wanted+=("$datadir/icons/hicolor/${size}x$size/apps/$id.png")
done
for path in "${wanted[@]}"; do
  [ -s "$prefix/$path" ] || fail "the installed tree lacks $path"
done
for program in quillmore quillmore-window; do
  [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program is not executable"
done

if command -v desktop-file-validate >/dev/null; then
  report="$(desktop-file-validate "$prefix/$datadir/applications/$id.desktop" 2>&1)" ||
    fail "desktop-file-validate: $report"
  grep -E ': (error|warning): ' <<<"$report" && fail "desktop-file-validate complains"
else
  echo "SKIPPED: desktop-file-validate is missing (Debian package desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  report="$(appstreamcli validate --no-net "$prefix/$datadir/metainfo/$id.metainfo.xml" 2>&1)" ||
    fail "appstreamcli validate: $report"
else
  echo "SKIPPED: appstreamcli is missing (Debian package appstream)"
fi
# The entry's icon name is a file of the installed hicolor theme.
icon="$(sed -n 's/^Icon=//p' "$prefix/$datadir/applications/$id.desktop")"
[ -f "$prefix/$datadir/icons/hicolor/scalable/apps/$icon.svg" ] ||
  fail "the entry's icon '$icon' is not in the installed theme"

if command -v groff >/dev/null; then
  warnings="$(groff -man -ww -z -Tutf8 "$prefix/$mandir/man1/quillmore.1" 2>&1)"
  [ -z "$warnings" ] || fail "the manual page has roff warnings: $warnings"
else
  echo "SKIPPED: groff is missing (Debian package groff-base)"
fi

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
quillmore="$prefix/$bindir/quillmore"
"$quillmore" --help | grep -q '^commands:' || fail "the installed 'quillmore --help'"
languages="$("$quillmore" languages)" || fail "the installed 'quillmore languages' failed"
grep -qx $'ja\tJapanese' <<<"$languages" || fail "the installed 'quillmore languages' has no Japanese"
[ "$("$quillmore" detect 'Guten Morgen, wie hast du geschlafen?' | cut -d' ' -f1)" = de ] ||
  fail "the installed 'quillmore detect' does not find German"

exit "$failed"
