#!/bin/sh
# Runs a Windows test program under Wine with an X display of its own
# (Xvfb), so that the program under test can show its window and its
# message boxes (which the test reads and answers):
#   with_display.sh WINEPREFIX WINE PROGRAM [ARGUMENTS...]
# With QUELLMAR_OWN_WINEPREFIX=1 in the environment it runs in a new Wine
# prefix of its own instead, removed afterwards: a Wine prefix is one
# session, so a test that holds the installer's single-instance mutex for
# long can then run beside the others.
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
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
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

if [ "${QUELLMAR_OWN_WINEPREFIX:-}" = 1 ]; then
  own_prefix="$work/wineprefix"
  prefix=$own_prefix
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
fi
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" "$@"
