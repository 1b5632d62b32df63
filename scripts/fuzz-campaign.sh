#!/bin/sh
# The long fuzzing campaign: scripts/fuzz.sh with every target run for a
# number of executions (default 10 million), each stopped after at most
# SECONDS (default 4 hours) all the same; QUELLMAR_FUZZ_JOBS targets side by
# side (default 1). The whole report is kept in build-fuzz/campaign.log.
# Takes hours; run it in the background:
#   nohup scripts/fuzz-campaign.sh [executions-per-target [seconds]] &
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build-fuzz
"$root/scripts/fuzz.sh" --runs "${1:-10000000}" "${2:-14400}" 2>&1 | tee build-fuzz/campaign.log
