#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Extra arguments go to ctest (for example: -R capture); without them the
# Windows layer is built and tested under Wine too (scripts/test-win.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DPELMAR_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j2
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 "$@" || status=$?
if [ $# -eq 0 ]; then ./scripts/test-win.sh || status=$?; fi
exit $status
