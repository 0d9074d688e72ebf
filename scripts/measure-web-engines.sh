#!/usr/bin/env bash
# Measures the page playing in Chromium, Firefox ESR and WebKitGTK, each on a
# private desktop: frames drawn a second and the browser's CPU, with the
# frame shown through WebGL and through the 2D canvas, and the times from
# the click to the first frame and the first sound. One JSON line each.
#   scripts/measure-web-engines.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-web/site/index.html ] || scripts/build-web.sh
node --no-experimental-fetch tests/web/measure_engines.mjs build-web/site "${1:-10}"
