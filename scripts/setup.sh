#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, then configures and builds
# into build/ and generates the data set into build/data.
#   scripts/setup.sh [BUILD_DIR [CMAKE_OPTION...]]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libjpeg62-turbo-dev libpng-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libmpfr-dev
    libasound2-dev libpulse-dev pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon
    libpixman-1-dev libx11-dev libgl1-mesa-dri libglx-mesa0 xvfb xauth xdotool
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils stress-ng
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libdeflate-dev
    ffmpeg
    clang libclang-rt-14-dev
    dpkg-dev lintian desktop-file-utils appstream groff-base file dex
    emscripten chromium firefox-esr webkit2gtk-driver openbox
    gstreamer1.0-pulseaudio gstreamer1.0-plugins-good
)
# The browser build's node and npm: Debian's, unless the PATH has them already.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages; as root run:" >&2
        echo "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    if ! apt-get update || ! DEBIAN_FRONTEND=noninteractive apt-get install -y \
        --no-install-recommends "${missing[@]}"; then
        echo "apt-get failed; is the network (or a package mirror) reachable?" >&2
        exit 1
    fi
fi

build_dir=${1:-build}
shift || true
# Packages need root, the build does not: under sudo the build belongs to the
# user who ran sudo, so that a later run without sudo can still write it.
as_builder=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    as_builder=(sudo -u "$SUDO_USER" --preserve-env=PATH)
    # Also what an earlier run as root left there (run-demo.sh's log, say).
    mkdir -p "$build_dir"
    chown -R "$SUDO_USER:" "$build_dir"
fi
"${as_builder[@]}" cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
"${as_builder[@]}" cmake --build "$build_dir" -j"$(nproc)"
