#!/usr/bin/env bash
# Every word of the window has its Spanish: lupdate gathers the sources' words into a copy of
# the catalogue, where a word the catalogue lacks comes in unfinished.
set -euo pipefail
lupdate="$1"
root="$2"
catalogue="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$catalogue" "$work/quillmore_es.ts"
"$lupdate" -silent -no-obsolete -locations none "$root"/ui/*.cpp "$root"/ui/*.h "$root"/app/*.cpp \
  "$root"/app/*.h -ts "$work/quillmore_es.ts"
if grep -q 'type="unfinished"' "$work/quillmore_es.ts"; then
  echo "Words without Spanish (cmake --build build --target update_translations, then translate):"
  grep -B1 'type="unfinished"' "$work/quillmore_es.ts" | grep '<source>'
  exit 1
fi
if ! cmp -s "$catalogue" "$work/quillmore_es.ts"; then
  echo "The catalogue is not the sources' (run the update_translations target):"
  diff "$catalogue" "$work/quillmore_es.ts" | head -40
  exit 1
fi
