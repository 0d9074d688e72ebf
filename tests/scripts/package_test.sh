#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package.sh from the
# build, it must pass lintian without errors and hold exactly the programs,
# the data set, the icons, the menu entry, the metadata and the documents;
# unpacked into a private root, its programs must run from there: the
# capture renders the build's frame from the unpacked data set, and the menu
# entry starts the demo full screen from an empty folder under an Xvfb of
# this test's own.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$(realpath "$2")
work=$(mktemp -d)
xvfb=0
cleanup() {
    # A demo that the menu entry started is no child of this script: found by
    # its unpacked program.
    for process in /proc/[0-9]*; do
        if [ "$(readlink "$process/exe" 2>/dev/null)" = "$work/root/usr/games/pliv" ]; then
            kill "${process#/proc/}" 2>/dev/null || true
        fi
    done
    if ((xvfb)); then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

package=$("$source_dir/scripts/package.sh" "$build_dir" | tail -n 1)
[ -f "$package" ] || fail "scripts/package.sh made no package"
echo "package: $package ($(stat -c %s "$package") bytes)"
dpkg-deb -I "$package"

# What it holds, and nothing else.
expected=$work/expected
{
    echo ./usr/games/pliv
    echo ./usr/bin/pliv-capture
    for name in f{1..7} {1..10} {1..10}a; do echo "./usr/share/pliv/images/$name.jpg"; done
    printf './usr/share/pliv/%s\n' pierna8.3d motion.ani quarva.ogg
    for size in 16 24 32 48 64 128 256; do
        echo "./usr/share/icons/hicolor/${size}x${size}/apps/pliv.png"
    done
    echo ./usr/share/applications/pliv.desktop
    echo ./usr/share/metainfo/org.pliv.pliv.metainfo.xml
    echo ./usr/share/man/man6/pliv.6.gz
    echo ./usr/share/man/man1/pliv-capture.1.gz
    printf './usr/share/doc/pliv/%s\n' README.md copyright changelog.gz
} | sort >"$expected"
dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/held"
diff -u "$expected" "$work/held" || fail "the package holds other files than these"

root=$work/root
dpkg-deb -x "$package" "$root"
diff -r "$build_dir/data/images" "$root/usr/share/pliv/images" || fail "the pictures differ"
for name in pierna8.3d motion.ani quarva.ogg; do
    cmp "$build_dir/data/$name" "$root/usr/share/pliv/$name" || fail "$name differs"
done
for program in games/pliv bin/pliv-capture; do
    file "$root/usr/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
[ "$(dpkg-deb -f "$package" Section)" = games ] || fail "the section is not games"
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libsdl2-2.0-0 libjpeg62-turbo libavcodec; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# The checks a distribution runs; lintian's warnings are printed, its errors fail.
lintian --fail-on error --tag-display-limit 0 "$package" || fail "lintian found errors"
desktop-file-validate "$root/usr/share/applications/pliv.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pliv.pliv.metainfo.xml" ||
    fail "AppStream metadata"
for page in man6/pliv.6.gz man1/pliv-capture.1.gz; do
    warnings=$(zcat "$root/usr/share/man/$page" |
        LC_ALL=C.UTF-8 MANROFFSEQ='' groff -man -ww -z 2>&1) || fail "$page does not render"
    [ -z "$warnings" ] || fail "$page: $warnings"
done

version=$("$root/usr/games/pliv" --version)
[ "$version" = "pliv $(dpkg-deb -f "$package" Version)" ] || fail "pliv --version says $version"

# The unpacked capture, from an empty folder, reads the unpacked data set.
mkdir "$work/empty" "$work/expected-frame" "$work/frame"
"$build_dir/tools/pliv-capture" --data "$build_dir/data" --start 9000 \
    --output "$work/expected-frame" >/dev/null
(cd "$work/empty" && "$root/usr/bin/pliv-capture" --start 9000 --output "$work/frame") >/dev/null
cmp "$work/expected-frame/000000.png" "$work/frame/000000.png" ||
    fail "the unpacked capture renders another frame"

# The menu entry, as a desktop launches it, from an empty folder.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
(cd "$work/empty" &&
    PATH=$root/usr/games:$PATH SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw \
        dex "$root/usr/share/applications/pliv.desktop") >"$work/dex.log" 2>&1 ||
    fail "dex could not start the menu entry: $(cat "$work/dex.log")"
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Pliv - Esc to exit$' | head -n 1) ||
    fail "no demo window: $(cat "$work/dex.log")"
demo=$(xdotool getwindowpid "$window")
[ "$(readlink "/proc/$demo/exe")" = "$root/usr/games/pliv" ] || fail "the window is not the unpacked pliv's"
# It reads its data where it found it: in the unpacked data set.
[ "$(readlink "/proc/$demo/cwd")" = "$root/usr/share/pliv" ] || fail "the demo reads another data set"
# Lit: more than half of the screen away from black, once the frames come.
lit=0
for _ in $(seq 50); do
    ffmpeg -v error -f x11grab -video_size 640x480 -i "$DISPLAY" -frames:v 1 -pix_fmt gray \
        -f rawvideo -y "$work/screen.gray"
    lit=$(LC_ALL=C tr -d '\000-\004' <"$work/screen.gray" | wc -c)
    ((lit > 640 * 480 / 2)) && break
    sleep 0.1
done
((lit > 640 * 480 / 2)) || fail "the screen shows no demo: $lit pixels lit"
xdotool key Escape
for _ in $(seq 50); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
done
! kill -0 "$demo" 2>/dev/null || fail "Esc did not end the demo"
echo "package test passed: $lit of $((640 * 480)) pixels lit"
