#!/usr/bin/env bash
# Measures how far the demo's pictures are from its sound on real sound
# servers. For each server it starts a private X server and a private sound
# server with a null sink, runs the demo there, records the screen and the
# sink's monitor against one clock, and prints the offset (picture time minus
# sound time: positive means the picture is ahead) and its drift. Before the
# demo, on fresh servers, the instrument measures a source of its own whose
# picture follows the server's own account of what is being heard: what it
# finds there is the instrument's skew, taken off the demo's offsets.
#   scripts/measure-sync.sh [SECONDS [SERVER...]]
# SERVER is pulseaudio (the default), pipewire (PipeWire with its pulse
# server, the demo choosing its backend as it does by itself: PipeWire's own),
# pipewire-pulse (the same server, the demo made to use SDL's pulse
# backend), or chromium, firefox or webkit (PulseAudio, with the browser's
# demo from build-web/site in Debian's Chromium, Firefox ESR or WebKitGTK's
# MiniBrowser under openbox, started by a click, full screen; the pass also
# prints which of the output's clocks the page took for what is heard;
# scripts/build-web.sh builds the site). The recording goes through the pulse
# server. BUILD_DIR names the
# build to use (build/ by default); it must have been built. SPAN sets the
# seconds of each line of figures (10 by default); CALIBRATION the seconds of
# the skew's measurement (10 by default). RECORD_PIECE_MS and SOURCE_QUEUE_MS
# set the instrument's recording pieces and its source's queue (see
# pliv-measure-sync): 10 and 20 by default, which hold a PulseAudio sink at
# 10 ms and so keep its steps small; 100 and 150 leave the sink as a listener
# has it, at the demo's latency. OTHER_CLIENT=1 has another client play into
# the sink at 15 ms from a third into the demo's pass, as another program
# would; it changes the sink's latency only where the pieces are longer. The
# skew is then measured before the client and with it (CALIBRATION 20 by
# default), and each is taken off its own part of the demo's pass.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-servers.sh
seconds=${1:-30}
shift || true
servers=("$@")
if ((${#servers[@]} == 0)); then
    servers=(pulseaudio)
fi
build=$(realpath "${BUILD_DIR:-build}")
for program in "$build/pliv" "$build/tools/pliv-measure-sync"; do
    if [ ! -x "$program" ]; then
        echo "measure-sync: $program is missing; build first (scripts/setup.sh)" >&2
        exit 1
    fi
done

# The passes set these for their servers; each pass ends with them as they were.
saved_environment=$(export -p | grep -E '^declare -x (PULSE_SERVER|DBUS_SESSION_BUS_ADDRESS|XDG_RUNTIME_DIR|PIPEWIRE_RUNTIME_DIR|DISPLAY)=' || true)
restore_environment() {
    unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR PIPEWIRE_RUNTIME_DIR DISPLAY
    eval "$saved_environment"
}

work=$(mktemp -d)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# The servers' own lines on failure give way to this script's.
start_x() {
    start_xvfb "$1" 2>/dev/null || { echo "measure-sync: Xvfb did not start" >&2; return 1; }
}

# PipeWire with its pulse server and a session manager, which needs a
# session bus: a private one.
start_pipewire_pulse() {
    start_session_bus "$1" && start_pipewire "$1"
}

window_manager_runs() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

is_browser() {
    case $1 in
        chromium | firefox | webkit) return 0 ;;
    esac
    return 1
}

# One pass on fresh servers: the recorder, and the demo or (when a skew is
# to be measured) the instrument's own source. The figures go to FIGURES.
run_pass() {
    local server=$1 dir=$2 figures=$3
    shift 3
    mkdir -p "$dir"
    start_x "$dir"
    local driver=pulseaudio
    case $server in
        pulseaudio | chromium | firefox | webkit) start_pulseaudio "$dir" 2>/dev/null ;;
        pipewire-pulse) start_pipewire_pulse "$dir" ;;
        pipewire) start_pipewire_pulse "$dir" && driver="" ;;
        *) echo "measure-sync: unknown server $server" >&2; return 1 ;;
    esac
    if ! await pactl info || ! await pactl list short sinks; then
        echo "measure-sync: $server did not start" >&2
        return 1
    fi
    "$build/tools/pliv-measure-sync" --data "$build/data" --source sync.monitor \
        --label "$server" --span "${SPAN:-10}" "$@" >"$figures" 2>"$dir/measure.log" &
    local recorder=$!
    await grep -q recording "$figures" || { cat "$dir/measure.log" >&2; return 1; }
    if [[ " $* " != *" --calibrate "* ]]; then
        if is_browser "$server"; then
            # A page asks a window manager for full screen.
            openbox --sm-disable >"$dir/openbox.log" 2>&1 &
            pids+=($!)
            await window_manager_runs
            node tools/measure_sync/run_in_browser.mjs "$server" build-web/site >"$dir/demo.log" 2>&1 &
        else
            if [ -n "$driver" ]; then
                export SDL_AUDIODRIVER=$driver
            fi
            (cd "$build/data" && exec "$build/pliv") >"$dir/demo.log" 2>&1 &
            unset SDL_AUDIODRIVER
        fi
        pids+=($!)
    fi
    local status=0
    wait "$recorder" || status=$?
    if ((status != 0)); then
        cat "$dir/measure.log" >&2
        [ ! -f "$dir/demo.log" ] || sed "s/^/$server: /" "$dir/demo.log" >&2
    fi
    stop_all
    restore_environment
    return $status
}

measure() {
    local server=$1 dir="$work/$1"
    local pieces=(--record-piece-ms "${RECORD_PIECE_MS:-10}")
    local calibration=${CALIBRATION:-10} other=() calibration_other=()
    if [ "${OTHER_CLIENT:-0}" = 1 ]; then
        # The skew is measured before the other client and with it.
        calibration=${CALIBRATION:-20}
        other=(--other-client-at "$((seconds / 3))")
        calibration_other=(--other-client-at "$((calibration / 2))")
    fi
    run_pass "$server" "$dir/calibration" "$dir/skew" --seconds "$calibration" \
        "${pieces[@]}" "${calibration_other[@]}" --calibrate \
        --source-queue-ms "${SOURCE_QUEUE_MS:-20}" || return 1
    local number='(-?[0-9.]+)' skew other_skew=()
    if ((${#other[@]} > 0)); then
        local pattern="skew before the other client $number ms, with it $number ms"
        if [[ ! $(grep 'skew before' "$dir/skew") =~ $pattern ]]; then
            echo "measure-sync: the instrument's skews on $server were not measured" >&2
            return 1
        fi
        skew=${BASH_REMATCH[1]}
        other_skew=(--other-skew "${BASH_REMATCH[2]}")
        echo "$server: the instrument's own skew, on a source in step with the server: $skew ms, with the other client ${BASH_REMATCH[2]} ms"
    else
        local pattern="offset mean $number ms"
        if [[ ! $(tail -n 1 "$dir/skew") =~ $pattern ]]; then
            echo "measure-sync: the instrument's skew on $server was not measured" >&2
            return 1
        fi
        skew=${BASH_REMATCH[1]}
        echo "$server: the instrument's own skew, on a source in step with the server: $skew ms"
    fi
    run_pass "$server" "$dir/demo" "$dir/figures" --seconds "$seconds" "${pieces[@]}" \
        "${other[@]}" --skew "$skew" "${other_skew[@]}" || return 1
    grep -v ': recording$' "$dir/figures" || true
    if is_browser "$server"; then
        sed -n "s/^heard position/$server: heard position/p" "$dir/demo/demo.log"
    fi
}

summary=()
failed=0
for server in "${servers[@]}"; do
    if measure "$server"; then
        summary+=("$(tail -n 1 "$work/$server/figures")")
    else
        failed=1
    fi
done
for line in "${summary[@]}"; do
    echo "$line"
done
exit $failed
