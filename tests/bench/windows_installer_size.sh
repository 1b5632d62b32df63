#!/bin/sh
# The stripped size of the Windows installer, quellmar-installer.exe, with
# the embedded page, against its budget of 3.5 MiB. A measurement, not a
# test: it prints the size and exits 1 only when the budget is exceeded.
#
#   tests/bench/windows_installer_size.sh          # builds a MinSizeRel installer
#   tests/bench/windows_installer_size.sh EXE      # measures EXE as it is
#
# Without EXE it cross-compiles the installer alone, optimised for size (MinSizeRel), into
# $QUELLMAR_WIN_SIZE_BUILD (default build-win-size), with the dependency
# cache of scripts/build-windows-deps.sh and the SDK of scripts/setup.sh
# already in place, and a native asset embedder built beside it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
budget=$((3584 * 1024))  # 3.5 MiB
jobs=${QUELLMAR_JOBS:-2}

if [ $# -ge 1 ]; then
  exe=$1
else
  build=${QUELLMAR_WIN_SIZE_BUILD:-$root/build-win-size}
  native="$build/native"
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DQUELLMAR_TESTS=OFF \
    -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF >/dev/null
  cmake --build "$native" -j "$jobs" --target quellmar-embed-assets >/dev/null
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DQUELLMAR_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUELLMAR_NO_EMULATOR=ON \
    -DQUELLMAR_NATIVE_EMBED_ASSETS="$native/tools/bin/quellmar-embed-assets" \
    -DQUELLMAR_BUILD_SHELL=ON -DQUELLMAR_BUILD_PAGE=ON >/dev/null
  cmake --build "$build" -j "$jobs" --target quellmar-installer >/dev/null
  exe="$build/bin/quellmar-installer.exe"
fi

stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
mib=$(awk "BEGIN { printf \"%.2f\", $size / 1048576 }")
if [ "$size" -le "$budget" ]; then verdict="within"; else verdict="OVER"; fi
echo "quellmar-installer.exe stripped: $size bytes ($mib MiB); budget 3.5 MiB ($budget bytes): $verdict"
[ "$size" -le "$budget" ]
