#!/usr/bin/env bash
# Times ComposeFrame in Chromium beside the native build, in one run: the
# native benchmark's DemoFrame (median of repetitions) at the processor's
# level, SSE2 and portable, then the site's module at SIMD128 and portable.
#   scripts/bench-web.sh [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-600}
[ -x build/bench/pliv-bench ] || cmake --build build --target pliv-bench -j2
[ -f build-web/site/index.html ] || scripts/build-web.sh
echo "native (ms a frame, median of 5 repetitions):"
build/bench/pliv-bench --benchmark_filter='^DemoFrame(/sse2|/portable)?$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | awk '/_median/ { printf "  %s %.3f\n", $1, ($2 + 0) / ($3 == "us" ? 1000 : ($3 == "ns" ? 1e6 : 1)) }'
echo "chromium (ms a frame, median of batches of 10):"
node tests/web/bench_web.mjs build-web/site "$frames"
