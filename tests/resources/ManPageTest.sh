#!/usr/bin/env bash
# Holds the manual page to the program's own help: every command `quillmore --help` lists has a
# section and no section names a command it lacks; every option a command's --help shows is in
# that command's section, and every option a section names is one the command takes; the global
# options, the exit statuses and the environment variables the help mentions are there too.
# Usage: ManPageTest.sh MANPAGE QUILLMORE
set -euo pipefail
manpage="$1" quillmore="$2"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The page as plain text with its requests kept: roff's \- is a dash, font changes go.
man="$(sed 's/\\-/-/g; s/\\f[BIRP]//g; s/\\(em/-/g' "$manpage")"
# The lines of the sections whose heading is ".SS quillmore COMMAND ..." (or ".SH NAME").
section() {
  awk -v want="$1" '
    /^\.S[HS] / { heading = $0; sub(/^\.S[HS] "?/, "", heading); keep = (heading == want ||
      index(heading, want " ") == 1); next }
    keep' <<<"$man"
}
# The options named in standard input, each once: --long and -x forms.
options_in() {
  { grep -oE -- '(^|[^a-z-])(--[a-z][a-z-]*|-[a-zA-Z])\b' || true; } | grep -oE -- '-+[a-zA-Z-]+' |
    sort -u || true
}

help="$("$quillmore" --help)"
commands="$(awk '/^commands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }' <<<"$help")"
[ "$(wc -w <<<"$commands")" -ge 5 ] || fail "too few commands read from --help: $commands"
documented="$(sed -nE 's/^\.SS "?quillmore ([a-z]+).*/\1/p' <<<"$man" | sort -u)"
for command in $commands; do
  grep -qx "$command" <<<"$documented" || fail "'$command' has no section in the manual"
done
for command in $documented; do
  grep -qx "$command" <<<"$commands" || fail "the manual has '$command', which --help does not list"
done

for command in $commands; do
  help_options="$("$quillmore" "$command" --help | options_in)"
  man_options="$(section "quillmore $command" | options_in)"
  for option in $help_options; do
    grep -qx -- "$option" <<<"$man_options" ||
      fail "'quillmore $command --help' shows $option; its section does not"
  done
  for option in $man_options; do
    case "$option" in
      -o) option=--output ;;
      -h | --help) continue ;;
    esac
    # Taken with a value (a valid language code is a valid value for every option), or alone.
    if ! "$quillmore" "$command" "$option=en" --help </dev/null >/dev/null 2>&1 &&
      ! "$quillmore" "$command" "$option" --help </dev/null >/dev/null 2>&1; then
      fail "the manual gives 'quillmore $command' the option $option, which it refuses"
    fi
  done
done

global_man="$(section OPTIONS | options_in)"
for option in $(awk '/^commands:/ { exit } 1' <<<"$help" | options_in; sed -n '/^commands:/,$p' <<<"$help" |
  grep -E '^  -' | options_in); do
  grep -qx -- "$option" <<<"$global_man" || fail "--help shows $option; OPTIONS does not"
done
for option in $global_man; do
  "$quillmore" "$option" >/dev/null || fail "OPTIONS has $option, which 'quillmore $option' refuses"
done

# The statuses the program gives: 0 for help, 2 for a usage error, 1 for a failure.
status_section="$(section "EXIT STATUS")"
for status in 0 1 2; do
  grep -qx "\.B $status" <<<"$status_section" || fail "EXIT STATUS does not list $status"
done
"$quillmore" --no-such-option 2>/dev/null && fail "an unknown option succeeded"
[ "$("$quillmore" --no-such-option >/dev/null 2>&1; echo $?)" = 2 ] || fail "a usage error is not 2"

# The title line names the version the program reports.
version="$("$quillmore" --version | awk '{ print $NF }')"
grep -q "^\.TH QUILLMORE 1 .*\"Quillmore $version\"" <<<"$man" ||
  fail "the manual's title line does not name version $version"

environment="$(section ENVIRONMENT)"
mentioned="$(for command in "" $commands; do "$quillmore" $command --help; done |
  grep -oE '\$?\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b|\$[A-Z]+' | tr -d '$' | sort -u)"
for variable in $mentioned; do
  grep -qx "\.B $variable" <<<"$environment" || fail "--help mentions $variable; ENVIRONMENT does not"
done

exit "$failed"
