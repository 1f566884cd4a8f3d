#!/usr/bin/env bash
# Builds the Debian package of this build with scripts/package and checks it as dpkg and a user
# meet it: the files a desktop needs are inside and nothing of the build is; Depends names, by
# their Debian package names, every library the programs and the model module link and what the
# programs open by name (Tesseract models, fonts, Apertium); unpacked into a throwaway root, the
# command line runs from there and opens the model module that came with it.
# Usage: PackageTest.sh SOURCE_DIR BUILD_DIR LIBDIR MODEL_FIXTURES (LIBDIR: the build's library
# folder under the prefix)
set -euo pipefail
source="$1" build="$2" libdir="$3" fixtures="$4"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$source/scripts/package" --use-build "$build" --dist "$scratch/dist" >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; exit 1; }
debs=("$scratch"/dist/quillmore_*.deb)
if [ "${#debs[@]}" != 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: no single .deb in dist: ${debs[*]}" >&2
  exit 1
fi
deb="${debs[0]}"
echo "built $(basename "$deb")"

# The file list: every path is under /usr; the programs, the module, the desktop files are there;
# no headers, static libraries or test programs came along.
contents="$(dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')"
id=app.quillmore.Quillmore
wanted=(/usr/bin/quillmore /usr/bin/quillmore-window
  "/usr/$libdir/quillmore/quillmore_models.so"
  "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
  /usr/share/man/man1/quillmore.1 "/usr/share/icons/hicolor/scalable/apps/$id.svg")
for size in 16 22 24 32 48 64 128 256 512; do
  wanted+=("/usr/share/icons/hicolor/${size}x$size/apps/$id.png")
done
for path in "${wanted[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -v '^/usr/' <<<"$contents" | grep -vx '/' && fail "the package installs outside /usr"
grep -E '/include/|\.a$|_tests?$|_bench$|quillmore_desktop_files|quillmore_module_check' \
  <<<"$contents" && fail "the package carries build or test files"

# Depends: names only (no versions, alternatives split).
depends="$(dpkg-deb --field "$deb" Depends | tr ',|' '\n' | sed 's/(.*)//; s/ //g' | grep . |
  sort -u)"
grep -- '-dev$' <<<"$depends" && fail "the package depends on development packages"
# Every dependency is a Debian package, installed here by scripts/setup.
for package in $depends; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    fail "Depends names $package, which is not an installed Debian package here"
done
# Every library an ELF file of the package links belongs to a package it depends on (or to the
# C library's package, which every program has).
unpacked="$scratch/root with space"
dpkg-deb -x "$deb" "$unpacked"
while IFS= read -r -d '' file; do
  head -c4 "$file" | grep -q 'ELF' || continue
  while read -r library; do
    [ -n "$library" ] || continue
    owner="$(dpkg-query -S "$(realpath "$library")" 2>/dev/null | head -1 | cut -d: -f1)" ||
      owner=""
    [ -n "$owner" ] || owner="$(dpkg-query -S "$library" 2>/dev/null | head -1 | cut -d: -f1)" ||
      owner=""
    [ -n "$owner" ] || { fail "${file#"$unpacked"} links $library, which no package holds"; continue; }
    grep -qx "$owner" <<<"$depends" || fail "${file#"$unpacked"} links $library of $owner; Depends lacks it"
  done < <(ldd "$file" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u)
  ldd "$file" | grep 'not found' && fail "${file#"$unpacked"} has libraries that are not found"
done < <(find "$unpacked" -type f -print0)
# What is opened or run by name: the Tesseract models and fonts that scripts/setup installs for
# the program, Apertium, the Qt platform plugins and the voices.
for package in $(grep -oE '\b(tesseract-ocr-[a-z0-9-]+|fonts-[a-z0-9-]+)\b' "$source/scripts/setup" |
  sort -u) apertium qt6-qpa-plugins espeak-ng-data ca-certificates; do
  grep -qx "$package" <<<"$depends" || fail "Depends lacks $package"
done
for library in libqt6widgets6 libtesseract5 libpoppler-glib8 libvips42; do
  grep -qx "$library" <<<"$depends" || fail "Depends lacks $library"
done

# Unpacked into a root whose name has a space: the command line runs from there and the model
# module it opens is the one beside it, not the build's.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
quillmore="$unpacked/usr/bin/quillmore"
"$quillmore" --help | grep -q '^commands:' || fail "'quillmore --help' from the package"
languages="$("$quillmore" languages)" || fail "'quillmore languages' from the package failed"
[ "$(wc -l <<<"$languages")" = 44 ] || fail "'quillmore languages' lists $(wc -l <<<"$languages") languages"
grep -qx $'ja\tJapanese' <<<"$languages" || fail "'quillmore languages' has no Japanese"
opened="$(LD_DEBUG=files "$quillmore" packs add "$fixtures/copy" en de 2>&1 >/dev/null |
  sed -n 's/.*file=\(.*quillmore_models\.so\) .*/\1/p' | head -1)" || true
[ "$opened" = "$unpacked/usr/$libdir/quillmore/quillmore_models.so" ] ||
  fail "'quillmore packs add' opened the module at '$opened'"
[ -n "$(find "$XDG_DATA_HOME/quillmore/packs" -name model.safetensors 2>/dev/null)" ] ||
  fail "'quillmore packs add' from the package did not install the pack"

exit "$failed"
