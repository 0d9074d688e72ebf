#!/usr/bin/env bash
# Builds the browser's site into build-web/site/: the demo's WebAssembly
# module (emscripten's toolchain, CMake's web branch), libjpeg-turbo's module
# from npm, the page, and the data set from the native build; and
# build-web/pliv.html, all of it in one file.
#   scripts/build-web.sh [NATIVE_BUILD_DIR]
# NATIVE_BUILD_DIR (build/ by default) holds the generated data set; when it
# has none, the generator is configured and run there first.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}

for tool in em++ emcmake node npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "build-web.sh: $tool is missing; scripts/setup.sh installs it" >&2
        exit 1
    fi
done

# The npm packages as the lock file pins them, installed again only when it
# changes.
if ! cmp -s package-lock.json node_modules/.pliv-package-lock.json; then
    npm ci --no-audit --no-fund
    cp package-lock.json node_modules/.pliv-package-lock.json
fi

if [ ! -f "$native/data/quarva.ogg" ]; then
    cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# The data set, and the generator that makes the icons from it, as the
# Debian package's are made.
cmake --build "$native" --target pliv-data -j2

# em++ looks for Debian's acorn, which another node on PATH does not have.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
    -DPLIV_NATIVE_BUILD_DIR="$(realpath "$native")" >/dev/null
# The module, then the site and the single file (the pliv-site target).
cmake --build build-web -j2
echo "site: build-web/site"
echo "single file: build-web/pliv.html"
