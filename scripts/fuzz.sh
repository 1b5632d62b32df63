#!/bin/bash
# Builds the fuzz targets (clang 16, libFuzzer, AddressSanitizer + UBSan) in
# build-fuzz and runs every one of them:
#   1. each committed input of tests/fuzz/corpus/<target>/ once, whole (the
#      regression inputs of crashes found before);
#   2. fuzzing from the other committed inputs, with inputs of at most
#      QUELLMAR_FUZZ_MAX_LEN bytes (default 4096), for the given time or
#      number of executions.
# Prints the executions per target and ends non-zero if any input crashed,
# leaked or tripped a sanitizer. New inputs go to build-fuzz/corpus/<target>,
# crashing ones to build-fuzz/artifacts/<target>/, the logs to
# build-fuzz/logs/.
#
#   scripts/fuzz.sh [seconds-per-target]          (default 5)
#   scripts/fuzz.sh --runs EXECUTIONS [SECONDS]   at most SECONDS each too
# QUELLMAR_FUZZ_JOBS targets run side by side (default 1); QUELLMAR_FUZZ_TARGETS
# names some targets to run instead of all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = "--runs" ]; then
  limits=("-runs=${2:?--runs needs a number of executions}")
  if [ -n "${3:-}" ]; then limits+=("-max_total_time=$3"); fi
else
  limits=("-max_total_time=${1:-5}")
fi
max_len=${QUELLMAR_FUZZ_MAX_LEN:-4096}
jobs=${QUELLMAR_FUZZ_JOBS:-1}
build=build-fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELLMAR_FUZZ=ON -DQUELLMAR_SANITIZE=address -DQUELLMAR_TESTS=OFF \
    -DQUELLMAR_WARNINGS_AS_ERRORS=ON -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target quellmar_fuzz

if [ -x /usr/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer
fi
# The JSON targets allocate for every value; a smaller quarantine and shorter
# allocation stacks about double their speed and still catch a use after
# free of the same input.
export ASAN_OPTIONS="quarantine_size_mb=16:malloc_context_size=5:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

logs="$build/logs"
mkdir -p "$logs"

# Runs one target; its summary line goes to $logs/<target>.summary and the
# status says whether it found a fault.
run_target() {
  local target=$1
  local program="$build/bin/quellmar-fuzz-$target"
  local seeds="tests/fuzz/corpus/$target"
  local corpus="$build/corpus/$target"
  local artifacts="$build/artifacts/$target/"
  local replay=ok result=ok status=0
  mkdir -p "$corpus" "$artifacts"

  # Given as files, libFuzzer runs each input once and whole, beyond max_len.
  # It stops at the first crash, so the rest are run again after it.
  local inputs=("$seeds"/*) crashed=""
  : >"$logs/$target.replay.log"
  while [ "${#inputs[@]}" -gt 0 ]; do
    if "$program" -artifact_prefix="$artifacts" "${inputs[@]}" >"$logs/replay.$target" 2>&1; then
      inputs=()
    else
      local input
      input=$(sed -n 's/^Running: //p' "$logs/replay.$target" | tail -n 1)
      crashed="$crashed ${input##*/}"
      while [ "${#inputs[@]}" -gt 0 ] && [ "${inputs[0]}" != "$input" ]; do inputs=("${inputs[@]:1}"); done
      inputs=("${inputs[@]:1}")
    fi
    cat "$logs/replay.$target" >>"$logs/$target.replay.log"
  done
  rm -f "$logs/replay.$target"
  if [ -n "$crashed" ]; then
    replay="CRASH on$crashed"
    status=1
  fi
  # The regression inputs stay out of the fuzzing corpus: cut to max_len they
  # are thousands of nested values, and mutating those costs every later
  # input its speed.
  find "$seeds" -maxdepth 1 -type f ! -name 'regression-*' -exec cp -n -t "$corpus" {} +
  if ! "$program" -max_len="$max_len" "${limits[@]}" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" >"$logs/$target.fuzz.log" 2>&1; then
    result="CRASH: $(grep -m 1 -E 'ERROR: |runtime error|deadly signal' "$logs/$target.fuzz.log" || true)"
    result="$result; input $(sed -n 's/.*Test unit written to //p' "$logs/$target.fuzz.log" | tail -n 1)"
    status=1
  fi
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.fuzz.log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$target.fuzz.log" | tail -n 1)
  printf '%-20s %12s executions %7s/s  replay: %s  fuzzing: %s\n' \
    "$target" "${runs:-?}" "${rate:-?}" "$replay" "$result" | tee "$logs/$target.summary"
  return "$status"
}

mapfile -t targets <"$build/fuzz-targets.txt"
if [ -n "${QUELLMAR_FUZZ_TARGETS:-}" ]; then read -ra targets <<<"$QUELLMAR_FUZZ_TARGETS"; fi
echo "== fuzzing ${#targets[@]} targets (${limits[*]}, inputs up to $max_len bytes, $jobs at a time)"
running=0
for target in "${targets[@]}"; do
  rm -f "$logs/$target.summary"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait || true

echo "== fuzzing summary (logs in $logs)"
failed=""
for target in "${targets[@]}"; do
  cat "$logs/$target.summary"
  if ! grep -q 'replay: ok  fuzzing: ok$' "$logs/$target.summary"; then failed="$failed $target"; fi
done
if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed"
  exit 1
fi
echo "fuzzing: no crash, leak or sanitizer report"
