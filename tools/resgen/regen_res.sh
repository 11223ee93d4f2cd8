#!/usr/bin/env bash
# Redraws every picture under res/ from tools/resgen/resgen.cpp.
# Usage: tools/resgen/regen_res.sh [build-dir]
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$src/build-resgen}"
cmake -S "$src" -B "$build" >/dev/null
cmake --build "$build" --target pelmar_resgen -j2
QT_QPA_PLATFORM=offscreen "$build/tools/pelmar_resgen" "$src/res"
