#!/bin/sh
# The program's command line: --help and --version answer without a display
# (none is given here, and Qt is told to use X11, which it could not reach)
# and without touching the folder she runs in; anything that is no option of
# hers or Qt's is refused with status 2.
# Usage: arguments_test.sh PROGRAM VERSION
set -eu
program=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
cd "$tmp"
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@" >out 2>err; }

for args in "--help" "-h" "--style fusion --help" "--version"; do
  # shellcheck disable=SC2086
  if nodisplay $args; then status=0; else status=$?; fi
  [ "$status" = 0 ] || bad "$args: status $status: $(cat err)"
  [ ! -s err ] || bad "$args: wrote to standard error: $(cat err)"
  case $args in
    --version) [ "$(cat out)" = "mirufe $version" ] || bad "--version says: $(cat out)" ;;
    *) head -n1 out | grep -q '^usage: mirufe' || bad "$args: no usage line: $(head -n1 out)" ;;
  esac
done

# Refused: a word that is no option (before any display is needed), and an
# option that Qt does not take either (after Qt has taken its own).
for args in "notes.txt" "--frobnicate" "-platform offscreen --frobnicate"; do
  # shellcheck disable=SC2086
  if env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$program" $args >out 2>err; then status=0; else status=$?; fi
  [ "$status" = 2 ] || bad "$args: status $status, not 2"
  grep -q "^mirufe: unknown argument '${args##* }'" err || bad "$args: says: $(cat err)"
  [ ! -s out ] || bad "$args: wrote to standard output"
done
if nodisplay notes.txt; then bad "a stray word started her"; fi

rm -f out err
[ -z "$(ls -A)" ] || bad "files were made where she ran: $(ls -A)"
exit $fail
