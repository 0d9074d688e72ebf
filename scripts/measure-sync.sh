#!/usr/bin/env bash
# Measures how far the demo's pictures are from its sound on real sound
# servers. For each server it starts a private X server and a private sound
# server with a null sink, runs the demo there, records the screen and the
# sink's monitor against one clock, and prints the offset (picture time minus
# sound time: positive means the picture is ahead), its drift, the offset in
# the first 2 s after the first sound and how long after the first sound the
# first picture came.
# Right before, on the same servers, the instrument measures a source of its
# own whose picture follows the server's own account of what is being heard,
# while the demo plays underneath, muted and covered, so that the sink runs
# at the latency the demo's stream sets: what it finds there is the
# instrument's skew, taken off the demo's offsets (a monitor leads what is
# heard by about the sink's latency, so the skew follows it).
#   scripts/measure-sync.sh [SECONDS [SERVER...]]
# SERVER is pulseaudio (the default), pipewire (PipeWire with its pulse
# server, the demo choosing its backend as it does by itself: PipeWire's own),
# pipewire-pulse (the same server, the demo made to use SDL's pulse
# backend) or chromium (PulseAudio, with the browser's demo from
# build-web/site shown in Debian's Chromium, full screen, and started by a
# click; scripts/build-web.sh builds it). The recording goes through the
# pulse server. OTHER_CLIENT=1 adds a second client, a quiet tone at a
# latency of 15 ms, a third into the run, as a browser tab or a notification
# would; the skew is then measured with it as well, and taken off from its
# start. BUILD_DIR names the build to use (build/ by default); it must have
# been built. SPAN sets the seconds of each line of figures (10 by default);
# CALIBRATION the seconds of each measurement of the skew (20 by default).
# RECORD_PIECE_MS and SOURCE_QUEUE_MS set the instrument's recording pieces
# and its source's queue (see pliv-measure-sync): shorter ones than the
# defaults, 60 and 150, shorten the sink's latency under the demo (55 ms on
# PulseAudio).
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

# The servers of one measurement; the sound server's name as the demo's
# backend choice needs it in `driver`.
start_servers() {
    local server=$1 dir=$2
    mkdir -p "$dir"
    start_x "$dir"
    driver=pulseaudio
    case $server in
        pulseaudio | chromium) start_pulseaudio "$dir" 2>/dev/null ;;
        pipewire-pulse) start_pipewire_pulse "$dir" ;;
        pipewire) start_pipewire_pulse "$dir" && driver="" ;;
        *) echo "measure-sync: unknown server $server" >&2; return 1 ;;
    esac
    if ! await pactl info || ! await pactl list short sinks; then
        echo "measure-sync: $server did not start" >&2
        return 1
    fi
}

# Starts the demo, the browser's for chromium; its pid in demo_pid.
start_demo() {
    local server=$1 log=$2
    if [ "$server" = chromium ]; then
        node tools/measure_sync/run_in_chromium.mjs build-web/site >"$log" 2>&1 &
    else
        if [ -n "$driver" ]; then
            export SDL_AUDIODRIVER=$driver
        fi
        (cd "$build/data" && exec "$build/pliv") >"$log" 2>&1 &
        unset SDL_AUDIODRIVER
    fi
    demo_pid=$!
    pids+=("$demo_pid")
}

# The latency the sink `sync` is configured at, as the server tells it
# (PipeWire's pulse server tells none).
read_sink_latency() {
    local pattern='configured ([0-9]+) usec'
    if [[ $(pactl list sinks) =~ $pattern ]] && ((BASH_REMATCH[1] > 0)); then
        local us=${BASH_REMATCH[1]}
        printf '%d.%d ms\n' "$((us / 1000))" "$((us % 1000 / 100))"
    else
        echo "untold"
    fi
}

# Starts the instrument with OPTIONS, its figures going to FIGURES; it is
# ready when it records.
start_instrument() {
    local server=$1 dir=$2 figures=$3
    shift 3
    "$build/tools/pliv-measure-sync" --data "$build/data" --source sync.monitor \
        --label "$server" --span "${SPAN:-10}" --record-piece-ms "${RECORD_PIECE_MS:-60}" \
        "$@" >"$figures" 2>"$dir/measure.log" &
    instrument=$!
    pids+=("$instrument")
    await grep -q recording "$figures" || { cat "$dir/measure.log" >&2; return 1; }
}

# Waits for the instrument; its failure is told.
finish_instrument() {
    local dir=$1 status=0
    wait "$instrument" || status=$?
    if ((status != 0)); then
        cat "$dir/measure.log" >&2
    fi
    return $status
}

# One measurement of the instrument's skew, on the instrument's own source,
# with OPTIONS; the sink's latency while it ran in `latency`, the skew in
# `skew`.
calibrate() {
    local server=$1 dir=$2 figures=$3
    shift 3
    start_instrument "$server" "$dir" "$figures" --seconds "${CALIBRATION:-20}" --calibrate \
        --source-queue-ms "${SOURCE_QUEUE_MS:-150}" "$@" || return 1
    sleep 2
    latency=$(read_sink_latency)
    finish_instrument "$dir" || return 1
    local pattern='offset mean (-?[0-9.]+) ms'
    if [[ ! $(tail -n 1 "$figures") =~ $pattern ]]; then
        echo "measure-sync: the instrument's skew on $server was not measured" >&2
        return 1
    fi
    skew=${BASH_REMATCH[1]}
}

# One server's measurement: the skew beside the demo, then the demo from its
# start. The figures go to $work/SERVER/figures.
measure() {
    local server=$1 dir="$work/$1"
    start_servers "$server" "$dir" || return 1
    start_demo "$server" "$dir/calibration-demo.log"
    await pactl list short sink-inputs || { echo "measure-sync: the demo played nothing" >&2; return 1; }
    local input
    for input in $(pactl list short sink-inputs | cut -f 1); do
        pactl set-sink-input-mute "$input" 1
    done
    local latency skew other=() other_skew=()
    calibrate "$server" "$dir" "$dir/skew" || return 1
    echo "$server: sink latency under the demo $latency; the instrument's own skew there, on a source in step with the server: $skew ms"
    local demo_skew=$skew
    if [ "${OTHER_CLIENT:-0}" = 1 ]; then
        calibrate "$server" "$dir" "$dir/other-skew" --other-client-at 0 || return 1
        echo "$server: sink latency with the other client $latency; the skew there: $skew ms"
        other=(--other-client-at "$((seconds / 3))")
        other_skew=(--other-skew "$skew")
    fi
    kill "$demo_pid"
    wait "$demo_pid" 2>/dev/null || true

    start_instrument "$server" "$dir" "$dir/figures" --seconds "$seconds" --skew "$demo_skew" \
        "${other[@]}" "${other_skew[@]}" || return 1
    start_demo "$server" "$dir/demo.log"
    sleep 5
    local latencies
    latencies="$(read_sink_latency) with the demo"
    if ((${#other[@]})) && ((seconds / 3 + 3 < seconds)); then
        sleep "$((seconds / 3 - 2))"
        latencies+=", $(read_sink_latency) with the other client"
    fi
    echo "$server: sink latency in the run $latencies"
    finish_instrument "$dir" || return 1
    grep -v ': recording$' "$dir/figures" || true
}

summary=()
failed=0
for server in "${servers[@]}"; do
    if measure "$server"; then
        summary+=("$(tail -n 1 "$work/$server/figures")")
    else
        failed=1
    fi
    stop_all
    restore_environment
done
for line in "${summary[@]}"; do
    echo "$line"
done
exit $failed
