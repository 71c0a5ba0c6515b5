#!/usr/bin/env bash
# Configures the normal build folder (build/, or the one given) the one way
# that scripts/run.sh, scripts/test.sh, scripts/package.sh and
# scripts/wine-suite.sh all use. Its settings go into every compile command,
# so a second way of configuring it would make each switch between those
# commands compile the whole tree again; with one way, each of them compiles
# only what changed since the last.
#
#   scripts/configure-build.sh [BUILD_DIR]      (default: build)
#
# Every compiler warning is an error, in the tool's build as in the tests':
# the sources build without a warning on Debian 12's compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B "${1:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
