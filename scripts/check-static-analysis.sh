#!/bin/sh
# Runs clang-tidy, with the checks chosen in .clang-tidy at the root, over
# every source of core/ that the build folder BUILD compiles, and fails on any
# finding. Needs BUILD/compile_commands.json (every configure writes it). The
# native build and the Windows cross build (build-win) alike: clang reads
# each file as the build's own compiler does, for its target and with its
# C++ library.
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
# not to compile). Answers the build's compiler.
database="$build/static-analysis"
mkdir -p "$database"
compiler=$(python3 - "$build/compile_commands.json" "$root/core/" "$database/compile_commands.json" <<'PY'
import json, shlex, sys

def output(entry):
    words = shlex.split(entry["command"])
    return words[words.index("-o") + 1] if "-o" in words else ""

entries = json.load(open(sys.argv[1]))
ours = [e for e in entries if e["file"].startswith(sys.argv[2]) and output(e).startswith("core/")]
json.dump(ours, open(sys.argv[3], "w"), indent=1)
print(shlex.split(ours[0]["command"])[0])
PY
)
# The build's compiler names its target and its C++ library's folders: clang
# left to itself would take another library for mingw-w64 (the win32 thread
# model's, without std::thread), so those folders replace its own. A
# -Werror of the build is meant for g++: clang's own warnings, even in a
# system header (libstdc++ 12's stable_sort calls the deprecated
# get_temporary_buffer), stay warnings, and the checks' findings fail the
# run all the same.
target=$("$compiler" -dumpmachine)
set -- -extra-arg-before="--target=$target" -extra-arg=-nostdinc++ -extra-arg=-Wno-error
for folder in $("$compiler" -x c++ -E -v /dev/null 2>&1 >/dev/null |
  sed -n '/^#include <...> search starts here:/,/^End of search list./s/^ \(.*\/c++.*\)/\1/p'); do
  set -- "$@" -extra-arg="-isystem$folder"
done
# clang-tidy 19: g++ 12's library needs a compiler as recent for
# std::expected.
run-clang-tidy-19 -clang-tidy-binary clang-tidy-19 -p "$database" -j "$jobs" -quiet "$@" \
  -warnings-as-errors='*' "^$root/core/" >"$build/static-analysis.log" 2>&1 || {
  grep -E "(warning|error):" "$build/static-analysis.log" | sort -u >&2
  echo "check-static-analysis: findings above (whole output: $build/static-analysis.log)" >&2
  exit 1
}
# The children's CPU time is the second line of `times`, which must run in
# this shell, not in a subshell of its own.
times >"$build/static-analysis.times"
echo "check-static-analysis: clean in $(($(date +%s) - started)) s (CPU time, user and system:" \
  "$(tail -n 1 "$build/static-analysis.times"))"
