#!/bin/sh
# The Windows build and its tests: builds the static Windows libraries when
# they are not cached yet, cross-compiles the project with mingw-w64 into
# build-win (the installer, build-win/bin/quellmar-installer.exe, included:
# its page is built by npm on this host) and runs its tests under Wine, in a
# Wine prefix inside build-win. The wizard's screens as the installer served
# them to Chromium through the page relay are left in
# build-win/page-relay/screenshots. Prints the time of each phase.
#   QUELLMAR_WIN_DEPS     dependency cache (default /var/cache/quellmar-win-deps)
#   QUELLMAR_WIN_BUILD    build folder (default build-win)
#   QUELLMAR_NATIVE_BUILD a native build folder to take the native helpers
#                         from (default: build-win/native, made here)
#   QUELLMAR_JOBS         parallel jobs (default: number of cores)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${QUELLMAR_WIN_DEPS:-/var/cache/quellmar-win-deps}
build=${QUELLMAR_WIN_BUILD:-$root/build-win}
native=${QUELLMAR_NATIVE_BUILD:-$build/native}
jobs=${QUELLMAR_JOBS:-$(nproc)}
. "$root/scripts/phase-times.sh"
phases_begin

phase "Windows libraries" env QUELLMAR_WIN_DEPS="$deps" QUELLMAR_JOBS="$jobs" \
  sh "$root/scripts/build-windows-deps.sh"

# Native helpers: the loopback release server of the pipeline test, and the
# asset embedder that packs the page into the installer during the build.
# A native build folder of the caller's has them already.
native_helpers() {
  if [ -z "${QUELLMAR_NATIVE_BUILD:-}" ]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF >/dev/null
  fi
  cmake --build "$native" -j "$jobs" --target quellmar-test-release-server quellmar-embed-assets
}

# Wine's prefix and server come first: the build runs the test programs
# under Wine to list their tests.
wine_prefix() {
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=wine
  # The prefix is made once, before anything runs in it: test discovery runs
  # test programs in parallel, and two first starts would race to create it.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "test-windows: creating the Wine prefix"
    "$wine" wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
  # One wineserver for the whole run: otherwise each test program would
  # start its own and pay Wine's start-up (seconds) every time. One that
  # already runs for this prefix serves as well.
  wineserver -p 2>/dev/null || true
  # Wine's own services (winedevice and friends) start with the first program
  # and outlive it; started here, with no streams, they never hold a test's
  # output pipe open and keep ctest waiting.
  "$wine" wineboot </dev/null >/dev/null 2>&1
}

# The test build's start-up bound is short, since the tests of a start that
# never completes wait it out, but long enough for a start that the test
# runtime delays by 6 s on a loaded machine.
windows_build() {
  wine_prefix
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUELLMAR_WIN_DEPS="$deps" \
    -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_START_BOUND_SECONDS=15 \
    -DQUELLMAR_WINEPREFIX="$WINEPREFIX" \
    -DQUELLMAR_NATIVE_RELEASE_SERVER="$native/bin/quellmar-test-release-server" \
    -DQUELLMAR_NATIVE_EMBED_ASSETS="$native/tools/bin/quellmar-embed-assets" \
    -DQUELLMAR_BUILD_SHELL=ON -DQUELLMAR_BUILD_PAGE=ON
  cmake --build "$build" -j "$jobs"
}

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$build"
trap 'status=$?; wineserver -k 2>/dev/null || true; phases_end $status' EXIT
phase "Windows native helpers" native_helpers
phase "Windows build" windows_build
# clang-tidy over the program's sources as this build compiles them, beside
# the tests at the lowest priority: they mostly wait for Wine and servers.
phase_start "clang-tidy (Windows)" nice -n 19 sh "$root/scripts/check-static-analysis.sh" \
  "$build" "$jobs"
tidy=$!
# One slot more than the cores: the reproducible-build check holds one for
# most of the run, at the lowest priority.
phase "Windows tests" ctest --test-dir "$build" --output-on-failure --timeout "$test_bound" \
  -j "$((jobs + 1))"
phase_wait "$tidy"
