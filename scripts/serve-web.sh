#!/usr/bin/env bash
# Serves the browser's site on 127.0.0.1, building it first when it is
# missing or older than its sources, and prints the address.
#   scripts/serve-web.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
site=build-web/site
if [ ! -f "$site/index.html" ] ||
    [ -n "$(find src CMakeLists.txt package-lock.json -newer "$site/index.html" -print -quit)" ]; then
    scripts/build-web.sh
fi
echo "Pliv: http://127.0.0.1:$port/"
echo "A still frame: http://127.0.0.1:$port/?at=1700&tod=08:00:00.000"
exec node scripts/static-server.mjs "$site" "$port"
