#!/usr/bin/env bash
# Makes the README's pictures of the client, docs/screens/*.png, from the
# current code: builds the client, the stand-in service and the end-to-end
# driver, then runs the website flow and the QR flow of the end-to-end test on
# a private Xvfb. On its way the driver keeps a picture of each main window
# (the window's own picture, without the border that a desktop without a
# compositor shows black).
#
#   scripts/screenshots.sh            (BUILD_DIR=<dir> to use another build folder)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
cd "$repo"

./scripts/setup.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DPELMAR_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target test_e2e_flows
build="$(cd "$build" && pwd -P)"

out="$repo/docs/screens"
mkdir -p "$out"
fresh="$(mktemp -d /tmp/pelmar-screens.XXXXXX)"
trap 'rm -rf "$fresh"' EXIT
for flow in websiteFlow qrOtherFlow; do
  echo "screenshots.sh: $flow"
  PELMAR_E2E_DOC_SCREENS="$fresh" "$repo/tests/support/run_test.sh" xvfb "$build/tests/test_e2e_flows" "$flow" \
    >"$fresh/$flow.log" 2>&1 || { tail -n 40 "$fresh/$flow.log"; echo "screenshots.sh: the $flow flow failed"; exit 1; }
done
# The recording window with a broken upload and a failed local copy: made
# by the recording windows' picture test, which drives those states.
cmake --build "$build" -j2 --target test_rec_screens
"$repo/tests/support/run_test.sh" xvfb "$build/tests/test_rec_screens" >"$fresh/rec_screens.log" 2>&1 \
  || { tail -n 40 "$fresh/rec_screens.log"; echo "screenshots.sh: the recording window pictures failed"; exit 1; }
cp "$build/tests/windows_rec_screens/netinfo_expanded_broken.png" "$fresh/recording-broken.png"
cp "$build/tests/windows_rec_screens/netinfo_collapsed_broken.png" "$fresh/recording-small-broken.png"
# Only when everything went through: no half-new set of pictures.
cp "$fresh"/*.png "$out"/
ls -l "$out"
