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

# PDF pages are drawn by a helper program installed beside the PDF module; a translation from the
# installed tree uses it, and without it says which part is missing.
helper="$(find "$prefix" -name quillmore-pdf-page -path '*/quillmore/*' | head -1)"
module="$(find "$prefix" -name quillmore_pdf.so | head -1)"
if [ -z "$helper" ] || [ ! -x "$helper" ]; then
  fail "the PDF page helper is not installed"
elif [ "$(dirname "$helper")" != "$(dirname "$module")" ]; then
  fail "the PDF page helper is not installed beside the PDF module"
fi
if command -v apertium >/dev/null && [ -n "$helper" ]; then
  # A one-page PDF of one line of Helvetica text, its cross-reference table counted.
  writePdf() {
    local text="The weather is good today and the house is big."
    local resources="/Resources << /Font << /F1 5 0 R >> >>"
    objects=("<< /Type /Catalog /Pages 2 0 R >>"
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R $resources >>"
      "<< /Length $((${#text} + 31)) >>"$'\n'"stream"$'\n'"BT /F1 18 Tf 72 700 Td ($text) Tj ET"$'\n'"endstream"
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    body="%PDF-1.4"$'\n'
    offsets=()
    for i in "${!objects[@]}"; do
      offsets+=("${#body}")
      body+="$((i + 1)) 0 obj"$'\n'"${objects[$i]}"$'\n'"endobj"$'\n'
    done
    xref="${#body}"
    body+="xref"$'\n'"0 $((${#objects[@]} + 1))"$'\n'"0000000000 65535 f "$'\n'
    for o in "${offsets[@]}"; do body+="$(printf '%010d 00000 n ' "$o")"$'\n'; done
    body+="trailer"$'\n'"<< /Size $((${#objects[@]} + 1)) /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
    printf '%s' "$body" > "$1"
  }
  writePdf "$scratch/in.pdf"
  "$quillmore" translate --from en --to es -o "$scratch/out.pdf" "$scratch/in.pdf" >/dev/null 2>&1 ||
    fail "the installed 'quillmore translate' of a PDF failed"
  [ "$(head -c 5 "$scratch/out.pdf" 2>/dev/null)" = "%PDF-" ] ||
    fail "the installed 'quillmore translate' wrote no PDF"
  mv "$helper" "$scratch/helper"
  refusal="$("$quillmore" translate --from en --to es -o "$scratch/out2.pdf" "$scratch/in.pdf" 2>&1)" &&
    fail "a PDF translated without the page helper"
  grep -qF "a part of Quillmore (quillmore-pdf-page) is missing" <<<"$refusal" ||
    fail "without the page helper: $refusal"
  mv "$scratch/helper" "$helper"
else
  echo "SKIPPED: apertium is missing (Debian package apertium-eng-spa)"
fi

exit "$failed"
