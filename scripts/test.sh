#!/bin/sh
# The test command: set-up, configure, build and every test.
#   1. native build (with WebKit automation allowed, for the window tests):
#      C++ formatting, engine, shell, page and real-window tests; then
#      clang-tidy over core/ (.clang-tidy names the checks)
#   2. the engine's tests again under AddressSanitizer + UBSan
#   3. the command layer's and the driver's tests under ThreadSanitizer
#   4. every fuzz target for a few seconds (libFuzzer, ASan + UBSan)
#   5. the Windows build, cross-compiled, tested under Wine
# Warnings are errors here; a user's own build does not fail on them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

sh ./scripts/setup.sh

echo "== native build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLMAR_AUTOMATION=ON \
  -DQUELLMAR_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== static analysis of core/"
sh ./scripts/check-static-analysis.sh build "$jobs"

echo "== sanitizer build of the engine tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLMAR_SANITIZE=ON \
  -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L engine

echo "== ThreadSanitizer build of the command layer and driver tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLMAR_SANITIZE=thread \
  -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF
cmake --build build-tsan -j "$jobs" --target quellmar-commands-tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ./build-tsan/bin/quellmar-commands-tests

echo "== fuzz targets, a few seconds each"
bash ./scripts/fuzz.sh 5

# Run through sh: a lost execute bit must not skip the Windows tests.
echo "== Windows build under Wine"
sh ./scripts/test-windows.sh
echo "all tests passed"
