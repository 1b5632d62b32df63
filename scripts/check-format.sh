#!/bin/sh
# Fails when a tracked C++ file differs from what clang-format makes of it
# (.clang-format at the root). `scripts/check-format.sh --fix` rewrites them.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.hpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs clang-format -i
  exit 0
fi
echo "$files" | xargs clang-format --dry-run -Werror
