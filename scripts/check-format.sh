#!/usr/bin/env bash
# Fails when a C++ source or header differs from what clang-format makes of it
# with the project's .clang-format; prints the places.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above need clang-format -i" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as clang-format lays them out"
