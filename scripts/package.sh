#!/usr/bin/env bash
# Builds the Debian package pliv_VERSION_ARCH.deb with CPack and prints the
# folder that holds it and the package's path.
#   scripts/package.sh [BUILD_DIR [CMAKE_OPTION...]]
# Without BUILD_DIR, or with one not configured yet, it configures
# build-package/ (or BUILD_DIR) as a release build of its own, extra CMake
# options going to it; a BUILD_DIR configured already is packed as it is,
# once it is known to be a release build. Either way only the package's
# targets are built: the programs, the data set, the icons and the
# documents, not the tests or the benchmarks. Needs scripts/setup.sh's
# packages (dpkg-dev for the dependencies).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# == 0)) || [ ! -f "$1/CMakeCache.txt" ]; then
    build_dir=${1:-build-package}
    shift || true
    mkdir -p "$build_dir"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIV_BENCHMARKS=OFF "$@" \
        >"$build_dir/configure.log" 2>&1 || { cat "$build_dir/configure.log" >&2; exit 1; }
else
    build_dir=$1
fi
build_dir=$(realpath "$build_dir")
cache=$build_dir/CMakeCache.txt
if grep -Eq '^PLIV_(SANITIZE|FUZZ):BOOL=(ON|TRUE|1)$' "$cache" ||
    ! grep -Eq '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo|MinSizeRel)$' "$cache"; then
    echo "package.sh: $build_dir is not a release build without sanitizers; give another folder" >&2
    exit 1
fi

cmake --build "$build_dir" -j"$(nproc)" --target pliv pliv-capture pliv-package-files
out=$build_dir/package
rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build_dir" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    exit 1
fi
package=$(find "$out" -maxdepth 1 -name 'pliv_*.deb')
echo "The package is in $out:"
echo "$package"
