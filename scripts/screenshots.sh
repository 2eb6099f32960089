#!/usr/bin/env bash
# Renders the README's screenshots from the real window on Qt's offscreen
# platform: start, speaking, a question pending, a long reply and the three
# away scenes.
# Usage: scripts/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]
#   defaults: build, docs. Set QT_SCALE_FACTOR=2 for HiDPI pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs}
"$root/scripts/deps.sh" test
if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/build.sh" "$build" -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" --target mirufe_screenshots >/dev/null
QT_QPA_PLATFORM=offscreen "$build/mirufe_screenshots" "$root/resources" "$out"
