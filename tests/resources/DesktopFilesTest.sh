#!/usr/bin/env bash
# Checks the built desktop entry, metainfo and icons as a desktop and a software centre read
# them: the validators accept them, every extension the program opens is offered by the entry's
# MimeType line (by the system's MIME database, not the one that wrote the line), the icons have
# their sizes, and every screenshot the metainfo names is in the tree.
# Usage: DesktopFilesTest.sh SOURCE_DIR RESOURCES_BUILD_DIR QUILLMORE
set -euo pipefail
source="$1" built="$2" quillmore="$3"
id=app.quillmore.Quillmore
entry="$built/desktop/$id.desktop"
metainfo="$built/$id.metainfo.xml"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

if command -v desktop-file-validate >/dev/null; then
  # Clean: errors, warnings and hints alike (two main categories put the program in two menus).
  report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate has something to say: $report"
else
  echo "SKIPPED: desktop-file-validate is missing (Debian package desktop-file-utils)"
fi

if command -v appstreamcli >/dev/null; then
  report="$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)" ||
    fail "appstreamcli validate: $report"
  # The one pedantic note allowed: the id has capitals, as the desktop entry's file name has.
  grep -E '^[EWIP]: ' <<<"$report" | grep -v 'cid-contains-uppercase-letter' &&
    fail "appstreamcli validate --pedantic has more to say"
else
  echo "SKIPPED: appstreamcli is missing (Debian package appstream)"
fi

grep -qx 'Exec=quillmore %F' "$entry" || fail "the entry does not run 'quillmore %F'"
grep -qx 'Categories=Utility;TextTools;' "$entry" || fail "the entry's categories"
grep -q '^Keywords=.' "$entry" || fail "the entry has no keywords"
# The hot keys' actions, for launchers and for desktops without a shortcuts portal.
grep -qx 'Actions=translate-area;live;subtitles;' "$entry" || fail "the entry's actions"
for action in translate-area live subtitles; do
  sed -n "/^\[Desktop Action $action\]/,/^\[/p" "$entry" |
    grep -qx "Exec=quillmore-window --$action" || fail "the action $action does not run --$action"
done

# Every extension `quillmore translate --help` lists, and the comic books, must have a type on
# the MimeType line: the glob tables of shared-mime-info say which.
globs=/usr/share/mime/globs2
if [ -r "$globs" ]; then
  mime_line="$(sed -n 's/^MimeType=//p' "$entry")"
  extensions="$("$quillmore" translate --help | sed -n 's/^ *\(documents\|pictures\): *//p' |
    tr ',' '\n' | tr -d ' ') .cbz .zip"
  [ "$(wc -w <<<"$extensions")" -ge 10 ] || fail "too few extensions read from --help: $extensions"
  for ext in $extensions; do
    types="$(awk -F: -v glob="*$ext" 'tolower($3) == glob { print $2 }' "$globs")"
    [ -n "$types" ] || { fail "the MIME database has no type for $ext"; continue; }
    offered=0
    for type in $types; do
      [[ ";$mime_line" == *";$type;"* ]] && offered=1
    done
    [ "$offered" = 1 ] || fail "$ext ($types) is not on the MimeType line"
  done
else
  echo "SKIPPED: $globs is missing (Debian package shared-mime-info)"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$built/desktop/icons/hicolor/${size}x$size/apps/$id.png"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$width $height" = "$size $size" ] || fail "$png is ${width}x$height"
done
# The SVG is written by the program's own writer: it must be XML an icon loader takes, square,
# with the lids and the iris filled, and within SVG Tiny (Qt's icon loader draws a clipPath as a
# black shape).
svg="$built/desktop/icons/hicolor/scalable/apps/$id.svg"
problem="$(python3 - "$svg" 2>&1 <<'EOF'
import sys
import xml.etree.ElementTree as ET

svg = "{http://www.w3.org/2000/svg}"
try:
    root = ET.parse(sys.argv[1]).getroot()
except ET.ParseError as error:
    sys.exit(f"is not XML: {error}")
if root.tag != svg + "svg" or root.get("viewBox") != "0 0 256 256":
    sys.exit(f"is not a square SVG document: {root.tag} {root.get('viewBox')}")
paths = list(root.iter(svg + "path"))
fills = {p.get("fill") for p in paths if p.get("fill") not in (None, "none")}
if len(fills) < 3:
    sys.exit(f"fills {len(fills)} colours, not the two lids and the iris")
if any(e.tag == svg + "clipPath" or e.get("clip-path") for e in root.iter()):
    sys.exit("has a clipPath, which SVG Tiny lacks")
for path in paths:
    if not (path.get("d") or "").startswith("M"):
        sys.exit("has a path without data")
EOF
)" || fail "the SVG icon $problem"

for shot in $(grep -o '/screenshots/[a-z-]*\.png' "$metainfo"); do
  [ -f "$source$shot" ] || fail "the metainfo shows $shot, which is not in the tree"
done

exit "$failed"
