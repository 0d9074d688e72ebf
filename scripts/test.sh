#!/usr/bin/env bash
# Sets everything up and runs every test: first a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, then the sound side under ThreadSanitizer,
# the fuzz targets briefly, the browser build's tests in node and the
# browsers, then the normal build, whose summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build -DPLIV_WERROR=ON
scripts/setup.sh build-sanitize -DPLIV_WERROR=ON -DPLIV_SANITIZE=ON -DPLIV_BENCHMARKS=OFF
# SDL and the X libraries keep allocations until the process ends.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j2
# The sound side's threads under ThreadSanitizer, on the data set of build/.
scripts/setup.sh build-tsan -DPLIV_WERROR=ON -DPLIV_THREAD_SANITIZE=ON \
    -DPLIV_TEST_DATA_DIR="$PWD/build/data"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/thread_sanitizer_suppressions.txt" \
    ctest --test-dir build-tsan --output-on-failure -j2
# A short run of the fuzz targets, so that a regression on hostile data shows.
scripts/fuzz.sh 20
# The site, its frames against the native build's and the page in Chromium.
scripts/build-web.sh build
node --no-experimental-fetch --test tests/web/
ctest --test-dir build --output-on-failure -j2
