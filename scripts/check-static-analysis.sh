#!/bin/sh
# Runs clang-tidy, with the checks chosen in .clang-tidy at the root, over
# every source of core/ that the build folder BUILD compiles, and fails on any
# finding. Needs BUILD/compile_commands.json (every configure writes it).
#   scripts/check-static-analysis.sh BUILD [JOBS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
[ -f "$build/compile_commands.json" ] || {
  echo "check-static-analysis: $build has no compile_commands.json: configure it first" >&2
  exit 2
}
started=$(date +%s)
# The program's own compilations of core/ only: not generated files (the
# embedded page), and not the tests' builds of a core/ source (one is meant
# not to compile).
database="$build/static-analysis"
mkdir -p "$database"
python3 - "$build/compile_commands.json" "$root/core/" "$database/compile_commands.json" <<'PY'
import json, shlex, sys

def output(entry):
    words = shlex.split(entry["command"])
    return words[words.index("-o") + 1] if "-o" in words else ""

entries = json.load(open(sys.argv[1]))
ours = [e for e in entries if e["file"].startswith(sys.argv[2]) and output(e).startswith("core/")]
json.dump(ours, open(sys.argv[3], "w"), indent=1)
PY
# clang-tidy 19: g++ 12's library needs a compiler as recent for
# std::expected.
run-clang-tidy-19 -clang-tidy-binary clang-tidy-19 -p "$database" -j "$jobs" -quiet \
  -warnings-as-errors='*' "^$root/core/" >"$build/static-analysis.log" 2>&1 || {
  grep -E "(warning|error):" "$build/static-analysis.log" | sort -u >&2
  echo "check-static-analysis: findings above (whole output: $build/static-analysis.log)" >&2
  exit 1
}
echo "check-static-analysis: clean in $(($(date +%s) - started)) s"
