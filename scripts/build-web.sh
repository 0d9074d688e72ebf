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
    cmake --build "$native" --target pliv-data -j2
fi

# em++ looks for Debian's acorn, which another node on PATH does not have.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j2

site=build-web/site
rm -rf "$site.partial"
mkdir -p "$site.partial"
cp src/platform/web/index.html src/platform/web/pliv.css src/platform/web/*.js \
    build-web/src/platform/web/pliv.mjs \
    build-web/src/platform/web/pliv.wasm node_modules/@cwasm/jpeg-turbo/jpeg-turbo.wasm \
    "$site.partial/"
mkdir -p "$site.partial/data/images"
cp "$native"/data/images/*.jpg "$site.partial/data/images/"
cp "$native"/data/pierna8.3d "$native"/data/motion.ani "$native"/data/quarva.ogg \
    "$site.partial/data/"
rm -rf "$site"
mv "$site.partial" "$site"
echo "site: $site"
# The same demo as one file that plays opened from file://.
node scripts/bundle-web.mjs "$site" build-web/pliv.html
echo "single file: build-web/pliv.html"
