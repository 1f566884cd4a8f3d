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
# Every library an ELF file of the package names as NEEDED belongs to a package it depends on.
unpacked="$scratch/root with space"
dpkg-deb -x "$deb" "$unpacked"
owner_of() {
  local found
  for path in "$(realpath "$1")" "$1"; do
    found="$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1)" || true
    [ -z "$found" ] || { echo "$found"; return; }
  done
}
elf_files=0
while IFS= read -r -d '' file; do
  head -c4 "$file" | grep -q 'ELF' || continue
  elf_files=$((elf_files + 1))
  name="${file#"$unpacked"}"
  resolved="$(ldd "$file")"
  grep 'not found' <<<"$resolved" && fail "$name has libraries that are not found"
  for library in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
    path="$(awk -v lib="$library" '$1 == lib && $2 == "=>" { print $3 }' <<<"$resolved")"
    [ -n "$path" ] || path="$(awk -v lib="$library" '$1 ~ "/" lib "$" { print $1 }' <<<"$resolved")"
    owner="$([ -n "$path" ] && owner_of "$path")" || owner=""
    if [ -z "$owner" ]; then
      fail "$name needs $library, which no package here holds"
    elif ! grep -qx "$owner" <<<"$depends"; then
      fail "$name needs $library of $owner; Depends lacks it"
    fi
  done
done < <(find "$unpacked" -type f -print0)
[ "$elf_files" -ge 3 ] || fail "the package has $elf_files programs and modules, not 3"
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
# A pack added and used from there opens the module beside the programs.
"$quillmore" packs add "$fixtures/copy" en de >/dev/null || fail "'quillmore packs add' from the package"
translated="$(LD_DEBUG=files "$quillmore" text --engine free --from en --to de Hello 2>"$scratch/loader")" ||
  fail "'quillmore text --engine free' with the added pack failed: $(grep -v '^ *[0-9]*:' "$scratch/loader")"
[ -n "$translated" ] || fail "'quillmore text --engine free' with the added pack printed nothing"
opened="$(sed -n 's/.*file=\(.*quillmore_models\.so\) .*dynamically loaded.*/\1/p' "$scratch/loader" |
  head -1)"
beside="$(realpath "$unpacked/usr/$libdir/quillmore/quillmore_models.so")"
if [ -z "$opened" ] || [ "$(realpath "$opened")" != "$beside" ]; then
  fail "the packaged 'quillmore' opened the model module at '$opened', not $beside"
fi

exit "$failed"
