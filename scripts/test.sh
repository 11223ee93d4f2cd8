#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Extra arguments go to ctest (for example: -R capture); without them the
# Windows build is tested under Wine too (scripts/test-win.sh): the whole
# client when the Windows libraries of scripts/build-win-deps.sh are built,
# else the Windows layer alone.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DPELMAR_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j2
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 "$@" || status=$?
if [ $# -eq 0 ]; then
  win_deps="$(./scripts/build-win-deps.sh --print)"
  if [ -f "$win_deps/.complete" ]; then
    BUILD_DIR_LINUX="$BUILD_DIR" ./scripts/test-win.sh --client || status=$?
  else
    echo "test: Windows client skipped (its Qt, FFmpeg and x264 are not built; build them once with scripts/build-win-deps.sh, about an hour)"
    ./scripts/test-win.sh || status=$?
  fi
fi
exit $status
