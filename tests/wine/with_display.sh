#!/bin/sh
# Runs a Windows test program under Wine with an X display of its own
# (Xvfb), so that the program under test can show its window and its
# message boxes (which the test reads and answers):
#   with_display.sh WINEPREFIX WINE PROGRAM [ARGUMENTS...]
# The prefix is made when missing. It must serve only programs run this
# way: Wine's desktop process draws through the display of the program that
# started it, and one started without a display leaves every window of the
# prefix's session uncreatable while it lasts.
# QUELLMAR_SCREEN gives another screen's size and depth than 1920x1080x24;
# the program then runs in a Wine prefix of its own, as below, since Wine's
# desktop process outlives a program and keeps the screen it first saw.
# With QUELLMAR_OWN_WINEPREFIX=1 in the environment it runs in a new Wine
# prefix of its own instead, removed afterwards: a test that waits long can
# then run beside the others, which share the one prefix a test at a time.
set -eu
prefix=$1 wine=$2
shift 2

work=$(mktemp -d)
xvfb_pid=""
own_prefix=""
cleanup() {
  [ -n "$own_prefix" ] && WINEPREFIX="$own_prefix" wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 "${QUELLMAR_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "with_display: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

if [ "${QUELLMAR_OWN_WINEPREFIX:-}" = 1 ] || [ -n "${QUELLMAR_SCREEN:-}" ]; then
  own_prefix="$work/wineprefix"
  prefix=$own_prefix
fi
# Made once, by one of the programs that may start together. What Wine
# said is kept: a prefix that could not be made is reported with it, since
# the test itself then never ran.
mkdir -p "$(dirname "$prefix")"
boot_log="$work/wineboot.log"
make_prefix() {
  flock "$prefix.lock" sh -c '[ -f "$1/system.reg" ] ||
    WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$2" wineboot --init \
      </dev/null' sh "$prefix" "$wine" >>"$boot_log" 2>&1
}
# A new prefix of its own that Wine failed to finish (seen once with many
# tests starting at once) is made again, once.
made=0
make_prefix || made=$?
if [ "$made" -ne 0 ] && [ -n "$own_prefix" ]; then
  WINEPREFIX="$own_prefix" wineserver -k 2>/dev/null || true
  rm -rf "$own_prefix"
  made=0
  make_prefix || made=$?
fi
if [ "$made" -ne 0 ]; then
  echo "with_display: no Wine prefix could be made in $prefix (status $made):" >&2
  cat "$boot_log" >&2
  exit 1
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own services start with the first program of a session and outlive
# it: started here, without streams, they never hold the test's output open.
if ! "$wine" wineboot </dev/null >>"$boot_log" 2>&1; then
  echo "with_display: Wine's services did not start in $prefix:" >&2
  cat "$boot_log" >&2
  exit 1
fi
"$wine" "$@"
