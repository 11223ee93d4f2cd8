#!/usr/bin/env bash
# Builds for Windows with mingw-w64 and runs the tests under Wine: a private
# Wine prefix under the build folder, a private Xvfb for the GDI and Direct3D
# tests, both removed afterwards. Extra arguments go to ctest.
#
#   scripts/test-win.sh            the Windows layer alone (platform seams,
#                                  their logic and the Windows backends; no Qt)
#   scripts/test-win.sh --client   the whole client (pelmar.exe,
#                                  pelmar-evidence.exe) from the main tree
#                                  with the libraries of
#                                  scripts/build-win-deps.sh, the layer's
#                                  tests and the client end to end; needs the
#                                  Linux build (the driver and the stand-in)
set -euo pipefail
cd "$(dirname "$0")/.."
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

client=0
if [ "${1:-}" = "--client" ]; then client=1; shift; fi

if [ $client = 1 ]; then
  BUILD_DIR="${WIN_BUILD_DIR:-build-win-client}"
  deps="$(scripts/build-win-deps.sh --print)"
  if [ ! -f "$deps/.complete" ]; then
    echo "test-win: the Windows libraries are not built; run scripts/build-win-deps.sh (about an hour)"
    exit 1
  fi
  linux_build="$PWD/${BUILD_DIR_LINUX:-build}"
  cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DPELMAR_WIN_DEPS="$deps" -DPELMAR_LINUX_BUILD_DIR="$linux_build" -DPELMAR_BUILD_TESTS=ON >/dev/null
  t0=$SECONDS
  cmake --build "$BUILD_DIR" -j2
  echo "test-win: Windows build took $((SECONDS - t0)) s"
  # The end-to-end driver and the stand-in are Linux programs.
  cmake --build "$linux_build" -j2 --target test_e2e_flows pelmar-standin
else
  BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
  cmake -S cmake/win -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" >/dev/null
  cmake --build "$BUILD_DIR" -j2
fi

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
if ! "$WINE" wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "test-win: the Wine prefix did not start"; tail -20 "$work/wineboot.log"; exit 1
fi
# A crashing test must end, not wait on Wine's crash dialog.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
