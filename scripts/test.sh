#!/bin/sh
# The test command: set-up, configure, build and every test, in phases:
#   - set-up (scripts/setup.sh)
#   - the static Windows libraries, beside everything up to the Windows
#     build, at the lowest priority: mostly single-threaded configure scripts
#     and downloads
#   - native build (with WebKit automation allowed, for the window tests)
#   - native tests (C++ formatting, engine, shell, page, scripts and
#     real-window tests), beside clang-tidy over core/ (.clang-tidy names
#     the checks) from the native build's compilation database, at the
#     lowest priority: the tests mostly wait for windows, browsers and servers
#   - the engine's tests again under AddressSanitizer + UBSan
#   - the command layer's and the driver's tests under ThreadSanitizer
#   - every fuzz target for a few seconds (libFuzzer, ASan + UBSan)
#   - the Windows build, cross-compiled, tested under Wine
#     (scripts/test-windows.sh, with the native build's helpers)
# Ends with a table of each phase's start, wall and CPU time, whether the
# tests passed or not. Warnings are errors here; a user's own build does not
# fail on them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
. ./scripts/phase-times.sh
phases_begin

phase "set-up" sh ./scripts/setup.sh

# The phases that run beside others take the lowest priority: they fill the
# time the others leave the cores idle, and hardly slow a test with a time
# bound. This one's output goes to a log, shown if it fails, so as not to
# break into the other phases' output.
windows_libraries() {
  mkdir -p build
  nice -n 19 sh ./scripts/build-windows-deps.sh >build/windows-libraries.log 2>&1 || {
    cat build/windows-libraries.log >&2
    return 1
  }
}
phase_start "Windows libraries" windows_libraries
windows_libraries=$!

native_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLMAR_AUTOMATION=ON \
    -DQUELLMAR_WARNINGS_AS_ERRORS=ON
  cmake --build build -j "$jobs"
}
phase "native build" native_build

phase_start "clang-tidy" nice -n 19 sh ./scripts/check-static-analysis.sh build "$jobs"
tidy=$!
phase "native tests" ctest --test-dir build --output-on-failure --timeout "$test_bound" -j "$jobs"
phase_wait "$tidy"

# Only the engine's tests run here, so only they are built.
asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLMAR_SANITIZE=ON \
    -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF
  cmake --build build-asan -j "$jobs" --target quellmar-text-tests quellmar-platform-tests \
    quellmar-protocol-tests quellmar-release-tests quellmar-install-tests quellmar-commands-tests
  ctest --test-dir build-asan --output-on-failure --timeout "$test_bound" -j "$jobs" -L engine
}
phase "ASan + UBSan build and tests" asan

tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLMAR_SANITIZE=thread \
    -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF
  cmake --build build-tsan -j "$jobs" --target quellmar-commands-tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/bin/quellmar-commands-tests
}
phase "TSan build and tests" tsan

phase "fuzz" env QUELLMAR_FUZZ_JOBS="$jobs" bash ./scripts/fuzz.sh 5

phase_wait "$windows_libraries"
# Run through sh: a lost execute bit must not skip the Windows tests.
QUELLMAR_NATIVE_BUILD="$root/build" QUELLMAR_JOBS="$jobs" sh ./scripts/test-windows.sh
echo "all tests passed"
