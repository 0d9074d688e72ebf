#!/usr/bin/env bash
# Sets everything up, then runs the demo in the generated data folder.
# Arguments are passed on: scripts/run-demo.sh 'startat(5000)'
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >&2
cd build/data
exec ../pliv "$@"
