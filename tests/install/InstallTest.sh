#!/usr/bin/env bash
# Installs the build to temporary prefixes and checks that an installed program finds the model
# module there: once with this build's own install folders, once with a Debian-like library
# folder (lib/x86_64-linux-gnu) from a second, small configuration of the same sources.
# Usage: InstallTest.sh CMAKE SOURCE_DIR BUILD_DIR MODULE_CHECK
set -euo pipefail
cmake="$1" source="$2" build="$3" check="$4"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Runs the module check from PREFIX/bin and fails unless it opened PREFIX/LIBDIR/quillmore's module.
expect_module() {
  local prefix="$1" libdir="$2" bindir="$3"
  install -m 755 "$check" "$prefix/$bindir/quillmore_module_check"
  local opened
  opened="$("$prefix/$bindir/quillmore_module_check")"
  local wanted
  wanted="$(realpath "$prefix/$libdir/quillmore/quillmore_models.so")"
  if [[ "$(realpath "$opened")" != "$wanted" ]]; then
    echo "opened '$opened', wanted '$wanted'" >&2
    exit 1
  fi
  echo "found $wanted"
}

# Runs the installed command line (PREFIX/BINDIR/quillmore ARGS...) and fails unless it opened the
# module NAME from PREFIX/LIBDIR/quillmore, as the dynamic loader records it.
expect_opened() {
  local prefix="$1" libdir="$2" bindir="$3" name="$4"
  shift 4
  local record="$scratch/loader-$name"
  LD_DEBUG=files LD_DEBUG_OUTPUT="$record" "$prefix/$bindir/quillmore" "$@" \
    </dev/null >/dev/null 2>&1 || true
  local opened
  opened="$(sed -n "s/.*file=\([^ ]*\/$name\) .*/\1/p" "$record".* | head -n 1)"
  local wanted
  wanted="$(realpath "$prefix/$libdir/quillmore/$name")"
  if [[ -z "$opened" || "$(realpath "$opened")" != "$wanted" ]]; then
    echo "quillmore $* opened '$opened', wanted '$wanted'" >&2
    exit 1
  fi
  echo "found $wanted"
}

# This build's own layout, installed in full; the installed command line must run too.
prefix="$scratch/plain"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
bindir="$(sed -n 's/^CMAKE_INSTALL_BINDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
languages="$("$prefix/$bindir/quillmore" languages)"
grep -q '^ja'$'\t''Japanese$' <<<"$languages"
# The heavy commands and the network come from the installed modules.
for module in quillmore_commands.so quillmore_keyring.so quillmore_ocr.so quillmore_pdf.so \
  quillmore_overlay.so quillmore_pictures.so quillmore_sound.so quillmore_transfers.so \
  quillmore_voice.so; do
  [[ -f "$prefix/$libdir/quillmore/$module" ]] || { echo "$module is not installed" >&2; exit 1; }
done
expect_opened "$prefix" "$libdir" "$bindir" quillmore_commands.so ocr "$scratch/none.png"
# A closed loopback port: the transfer module opens, the request fails at once.
ANTHROPIC_API_KEY=sk-test ANTHROPIC_BASE_URL=http://127.0.0.1:9 \
  expect_opened "$prefix" "$libdir" "$bindir" quillmore_transfers.so text --engine ai --to es hello
expect_module "$prefix" "$libdir" "$bindir"

# A Debian-like layout: programs in bin, libraries in lib/x86_64-linux-gnu. Only the module and
# the check are built in it.
layout="$build/install-layout-debian"
"$cmake" -S "$source" -B "$layout" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu -DQUILLMORE_BUILD_TESTS=ON \
  -DQUILLMORE_BUILD_BENCH=OFF >/dev/null
"$cmake" --build "$layout" --target quillmore_models quillmore_module_check >/dev/null
prefix="$scratch/debian"
"$cmake" --install "$layout" --prefix "$prefix" --component models >/dev/null
mkdir -p "$prefix/bin"
check="$layout/tests/quillmore_module_check"
expect_module "$prefix" lib/x86_64-linux-gnu bin
