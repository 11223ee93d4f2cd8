#!/usr/bin/env bash
# Builds the Windows layer (platform seams, their logic and the Windows
# backends) with mingw-w64 and runs its tests under Wine: a private Wine
# prefix under the build folder, a private Xvfb for the GDI and Direct3D
# tests, both removed afterwards. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

cmake -S cmake/win -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$BUILD_DIR" -j2

mkdir -p "$BUILD_DIR"
work="$(mktemp -d "$PWD/$BUILD_DIR/wine-run.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
. scripts/xvfb.sh
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  stop_private_xvfb
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

if ! start_private_xvfb "$work" 1280x800x24 -auth /dev/null; then
  echo "test-win: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY="$xvfb_display"

# Start the prefix and its services once; otherwise the first test's Wine
# keeps them attached to ctest's output and ctest never ends.
"$WINE" wineboot -i >"$work/wineboot.log" 2>&1
# A crashing test must end, not wait on Wine's crash dialog.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
