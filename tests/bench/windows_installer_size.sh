#!/bin/sh
# The stripped size of the Windows installer, quellmar-installer.exe, with
# the embedded page, against its budget of 3.5 MiB. A measurement, not a
# test: it prints the size and exits 1 only when the budget is exceeded.
#
#   tests/bench/windows_installer_size.sh          # builds the installer as published
#   tests/bench/windows_installer_size.sh EXE      # measures EXE as it is
#
# Without EXE it builds the program as scripts/build-windows-release.sh does
# for a release (MinSizeRel, stripped), in $QUELLMAR_WIN_SIZE_BUILD (default
# build-win-size).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
budget=$((3584 * 1024))  # 3.5 MiB

if [ $# -ge 1 ]; then
  exe=$1
else
  build=${QUELLMAR_WIN_SIZE_BUILD:-$root/build-win-size}
  QUELLMAR_WIN_RELEASE_BUILD="$build" sh "$root/scripts/build-windows-release.sh" >/dev/null
  exe="$build/out/quellmar-installer.exe"
fi

stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
mib=$(awk "BEGIN { printf \"%.2f\", $size / 1048576 }")
if [ "$size" -le "$budget" ]; then verdict="within"; else verdict="OVER"; fi
echo "quellmar-installer.exe stripped: $size bytes ($mib MiB); budget 3.5 MiB ($budget bytes): $verdict"
[ "$size" -le "$budget" ]
