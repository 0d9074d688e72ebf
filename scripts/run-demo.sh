#!/usr/bin/env bash
# Sets everything up, then runs the demo in the generated data folder.
# Arguments are passed on: scripts/run-demo.sh 'startat(5000)'
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
echo "Setting up (log in build/setup.log)..." >&2
if ! scripts/setup.sh build >build/setup.log 2>&1; then
    tail -n 30 build/setup.log >&2
    exit 1
fi
cd build/data
exec ../pliv "$@"
