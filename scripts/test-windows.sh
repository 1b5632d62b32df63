#!/bin/sh
# The Windows build and its tests: builds the static Windows libraries when
# they are not cached yet, runs clang-tidy over the program's sources as the
# cross build compiles them, cross-compiles the project with mingw-w64 into
# build-win (the installer, build-win/bin/quellmar-installer.exe, included:
# its page is built by npm on this host) and runs its tests under Wine, in a
# Wine prefix inside build-win. The wizard's screens as the installer served
# them to Chromium through the page relay are left in
# build-win/page-relay/screenshots.
#   QUELLMAR_WIN_DEPS  dependency cache (default /var/cache/quellmar-win-deps)
#   QUELLMAR_WIN_BUILD build folder (default build-win)
#   QUELLMAR_JOBS      parallel jobs (default: number of cores)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${QUELLMAR_WIN_DEPS:-/var/cache/quellmar-win-deps}
build=${QUELLMAR_WIN_BUILD:-$root/build-win}
jobs=${QUELLMAR_JOBS:-$(nproc)}
started=$(date +%s)

QUELLMAR_WIN_DEPS="$deps" QUELLMAR_JOBS="$jobs" "$root/scripts/build-windows-deps.sh"

# Native helpers: the loopback release server of the pipeline test, and the
# asset embedder that packs the page into the installer during the build.
native="$build/native"
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLMAR_WARNINGS_AS_ERRORS=ON \
  -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF >/dev/null
cmake --build "$native" -j "$jobs" --target quellmar-test-release-server quellmar-embed-assets

# The prefix is made once, before anything runs in it: test discovery runs
# test programs in parallel, and two first starts would race to create it.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the Wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1
  wineserver -w
fi

# One wineserver for the whole run: otherwise each test program would start
# its own and pay Wine's start-up (seconds) every time. One that already
# runs for this prefix serves as well.
wineserver -p 2>/dev/null || true
# Wine's own services (winedevice and friends) start with the first program
# and outlive it; started here, with no streams, they never hold a test's
# output pipe open and keep ctest waiting.
"$wine" wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUELLMAR_WIN_DEPS="$deps" \
  -DQUELLMAR_WARNINGS_AS_ERRORS=ON \
  -DQUELLMAR_WINEPREFIX="$WINEPREFIX" \
  -DQUELLMAR_NATIVE_RELEASE_SERVER="$native/bin/quellmar-test-release-server" \
  -DQUELLMAR_NATIVE_EMBED_ASSETS="$native/tools/bin/quellmar-embed-assets" \
  -DQUELLMAR_BUILD_SHELL=ON -DQUELLMAR_BUILD_PAGE=ON
# clang-tidy over the program's sources as this build compiles them: its
# compile database is written by the configure step.
sh "$root/scripts/check-static-analysis.sh" "$build" "$jobs"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "test-windows: done in $(($(date +%s) - started)) s"
