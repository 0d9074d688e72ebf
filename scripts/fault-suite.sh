#!/usr/bin/env bash
# The fault suite: runs the demo through the faults that a long run meets,
# each against private X and sound servers that it starts, and prints one
# line a fault, as the fault probe (pliv-fault-probe) judged it, its
# deciding figure in brackets:
#   NAME: survived (FIGURE)
#   NAME: failed (FIGURE)
#   scripts/fault-suite.sh [--quick | --long] [FAULT...]
# With no option it runs every fault but the hour's memory; --quick runs the
# short subset that the tests run; --long samples the demo's memory for an
# hour (LONG_SECONDS). FAULT names pick faults. BUILD_DIR names the build
# (build/ by default), whose data and probe are used; PLIV names another
# demo program to run through the faults. GAP_SECONDS sets the span of the
# gaps count (600, 15 with --quick). It exits with 1 if any fault failed.
# The screen change needs root, for an Xorg of its own.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/private-servers.sh

quick_faults=(sound-restart-pulseaudio stop-continue focus-lost hidden sound-hung x-server-killed)
every_fault=(sound-restart-pulseaudio sound-restart-pipewire sound-late stop-continue focus-lost
    hidden screen-change sound-hung x-server-killed sound-gaps second-client soundtrack-truncated
    soundtrack-overwritten)
mode=all
faults=()
for argument in "$@"; do
    case $argument in
        --quick) mode=quick ;;
        --long) mode=long ;;
        -*) echo "usage: scripts/fault-suite.sh [--quick | --long] [FAULT...]" >&2; exit 2 ;;
        *) faults+=("$argument") ;;
    esac
done
if ((${#faults[@]} == 0)); then
    case $mode in
        quick) faults=("${quick_faults[@]}") ;;
        long) faults=(memory) ;;
        *) faults=("${every_fault[@]}") ;;
    esac
fi
gap_seconds=${GAP_SECONDS:-$([ "$mode" = quick ] && echo 15 || echo 600)}
# The seconds over which the CPU is read, shown and hidden; that the process
# stands still; and that the picture is watched with the focus elsewhere.
# The quick run shortens them, for the tests.
if [ "$mode" = quick ]; then
    cpu_seconds=5 stop_seconds=6 focus_watch_seconds=5
else
    cpu_seconds=10 stop_seconds=10 focus_watch_seconds=8
fi
long_seconds=${LONG_SECONDS:-3600}

build=$(realpath "${BUILD_DIR:-build}")
demo=$(realpath "${PLIV:-$build/pliv}")
probe=$build/tools/pliv-fault-probe
data=$build/data
for program in "$demo" "$probe"; do
    if [ ! -x "$program" ]; then
        echo "fault-suite: $program is missing; build first (scripts/setup.sh)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
title='Pliv - Esc to exit'

# ---- What every fault uses ----

stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill -CONT "$pid" 2>/dev/null
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    pids=()
}

mark() {
    echo "$1 $(date +%s.%N)" >>"$dir/marks"
}

# Starts the demo in the data set (or in demo_data); its pid in demo_pid. It
# is ready when its window is there.
start_demo() {
    (cd "${demo_data:-$data}" && exec "$demo") >"$dir/demo.out" 2>"$dir/demo.err" &
    demo_pid=$!
    pids+=("$demo_pid")
    await xdotool search --name "$title"
}

# Starts the probe watching FAULT for SECONDS; its verdict goes to
# $dir/verdict.
start_probe() {
    local seconds=$1 fault=$2
    shift 2
    "$probe" watch "$fault" --data "$data" --seconds "$seconds" --marks "$dir/marks" "$@" \
        >"$dir/verdict" 2>"$dir/probe.err" &
    probe_pid=$!
    pids+=("$probe_pid")
    await grep -q watching "$dir/verdict"
}

# Prints the probe's verdict on the fault NAME; a probe that gave none
# failed the fault.
print_verdict() {
    local name=$1 line
    line=$(tail -n 1 "$dir/verdict")
    if [[ $line != "$name: "* ]]; then
        line="$name: failed (the probe failed: $(tail -n 1 "$dir/probe.err"))"
    fi
    echo "$line"
    if [[ $line != "$name: survived ("* ]]; then
        failures=$((failures + 1))
    fi
}

# Waits for the watching probe, then prints its verdict.
report() {
    wait "$probe_pid"
    print_verdict "$1"
}

# A fault that could not be put to the demo.
not_judged() {
    echo "$1: failed ($2)"
    failures=$((failures + 1))
}

# Judges the fault NAME, with the probe's options, from what is there now.
judge() {
    "$probe" judge "$@" >"$dir/verdict" 2>"$dir/probe.err"
    print_verdict "$1"
}

# Adds to $dir/endings how the demo ended after the mark WAY, within 5 s,
# and its status (-1 when it did not end).
record_ending() {
    local ending status=-1
    if ending=$("$probe" ending "$@" --pid "$demo_pid" --seconds 5 --marks "$dir/marks" \
        2>>"$dir/probe.err"); then
        wait "$demo_pid" 2>/dev/null
        status=$?
    fi
    echo "$ending $status" >>"$dir/endings"
}

# ---- The faults ----

# The sound server is killed and started again on the same socket, as after
# a crash or an update; the probe's recorder follows it there.
fault_sound_restart() {
    local server=$1
    start_xvfb "$dir" || return 1
    if [ "$server" = pulseaudio ]; then
        start_pulseaudio "$dir" || return 1
    else
        start_session_bus "$dir" && start_pipewire "$dir" || return 1
    fi
    start_demo || return 1
    sleep 4
    start_probe 14 "sound-restart-$server" --source sync.monitor || return 1
    sleep 2
    if [ "$server" = pulseaudio ]; then
        { kill -KILL "$pulse_pid"; wait "$pulse_pid"; } 2>/dev/null
        sleep 1
        start_pulseaudio "$dir" || return 1
    else
        {
            kill -KILL "${pipewire_pids[@]}"
            wait "${pipewire_pids[@]}"
        } 2>/dev/null
        sleep 1
        start_pipewire "$dir" || return 1
    fi
    mark back
    report "sound-restart-$server"
}

# No sound server when the demo starts; one appears 12 s later.
fault_sound_late() {
    start_xvfb "$dir" || return 1
    export PULSE_SERVER="unix:$dir/native" XDG_RUNTIME_DIR=$dir
    start_demo || return 1
    start_probe 20 sound-late --source sync.monitor || return 1
    sleep 12
    start_pulseaudio "$dir" || return 1
    mark back
    report sound-late
}

# The demo plays long enough for its reckoning of what is heard to settle
# (three seconds of the server's answers) and for the probe to take the
# offset before a fault at the `fault` mark.
settle_seconds=13
demo_start_seconds=3

# The process is stopped for 10 s and continued, as by a suspend. The probe's
# recorder reads the sink in small pieces, which shortens the sink's latency
# and so moves what the demo hears; it starts first, so that the demo plays
# to a sink that stays as it is. The probe watches until 6 s after the
# resume.
fault_stop_continue() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_probe "$((demo_start_seconds + settle_seconds + stop_seconds + 6))" stop-continue \
        --source sync.monitor || return 1
    start_demo || return 1
    sleep "$settle_seconds"
    mark stop
    kill -STOP "$demo_pid"
    sleep "$stop_seconds"
    kill -CONT "$demo_pid"
    mark resume
    report stop-continue
}

# Another window takes the keyboard focus; the demo's stays on the screen.
fault_focus_lost() {
    start_xvfb "$dir" || return 1
    export SDL_AUDIODRIVER=dummy
    start_demo || return 1
    sleep 3
    "$probe" focus-away 10 >"$dir/focus" 2>&1 &
    pids+=($!)
    await grep -q 'focus taken' "$dir/focus" || { not_judged focus-lost "the focus could not be taken"; return; }
    start_probe "$focus_watch_seconds" focus-lost || return 1
    report focus-lost
}

# The window is hidden (unmapped, as minimising does) and shown again. The
# probe reads the demo's CPU time from `shown` to `hide` and from `hidden`
# (a second after the window went) to `show`, then watches the picture.
fault_hidden() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    local window
    window=$(xdotool search --name "$title" | head -n 1)
    sleep 3
    start_probe 3 hidden --pid "$demo_pid" || return 1
    mark shown
    sleep "$cpu_seconds"
    mark hide
    xdotool windowunmap "$window"
    sleep 1
    mark hidden
    sleep "$cpu_seconds"
    xdotool windowmap "$window"
    mark show
    report hidden
}

# The screen's resolution changes while the demo is full screen: 1920x1080
# to 1280x720, which the frame must fill in proportion, in the middle.
fault_screen_change() {
    if [ "$(id -u)" -ne 0 ]; then
        not_judged screen-change "not run: an Xorg of the suite's own needs root"
        return
    fi
    start_xorg_dummy "$dir" "$PWD/scripts/fault-xorg.conf" || return 1
    start_demo || return 1
    sleep 3
    xrandr -s 1280x720
    sleep 2
    judge screen-change --screen 1280x720
}

# The sound server hangs (SIGSTOP); then the run is ended, by Esc and by
# SIGTERM. The slower of the two decides; when the window went is told
# beside it.
fault_sound_hung() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    local way
    for way in Esc SIGTERM; do
        start_demo || return 1
        sleep 4
        kill -STOP "$pulse_pid"
        sleep 1
        mark "$way"
        if [ "$way" = Esc ]; then
            xdotool key Escape
        else
            kill -TERM "$demo_pid"
        fi
        record_ending "$way" --title "$title"
        kill -CONT "$pulse_pid"
        # A demo that did not end in time has 5 s more with the server back.
        mark continued
        "$probe" ending continued --pid "$demo_pid" --seconds 5 --marks "$dir/marks" \
            >/dev/null 2>&1 && wait "$demo_pid" 2>/dev/null
    done
    judge sound-hung --endings "$dir/endings"
}

# The X server is killed under the running demo.
fault_x_server_killed() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    sleep 3
    mark killed
    { kill -KILL "$x_pid"; wait "$x_pid"; } 2>/dev/null
    record_ending killed
    judge x-server-killed --endings "$dir/endings" --stderr "$dir/demo.err"
}

# Normal load: a busy core of the two, while the sink is recorded and the
# breaks in the sound are counted.
fault_sound_gaps() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    sleep 3
    stress-ng --cpu 1 --timeout "$((gap_seconds + 5))" >"$dir/stress.log" 2>&1 &
    pids+=($!)
    start_probe "$gap_seconds" sound-gaps --source sync.monitor || return 1
    report sound-gaps
}

# The seconds the probe watches after the `fault` mark.
after_fault_seconds=10

# A second client plays into the same sink at a latency of its own, as a
# browser tab or a notification would: a quiet tone asking for 15 ms, which
# moves the latency of the sink under the demo's stream. The probe starts
# first, as for stop-continue.
fault_second_client() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$((after_fault_seconds + 5))" \
        -af volume=-30dB -ac 2 "$dir/tone.wav" || return 1
    start_probe "$((demo_start_seconds + settle_seconds + after_fault_seconds))" second-client \
        --source sync.monitor || return 1
    start_demo || return 1
    sleep "$settle_seconds"
    mark fault
    paplay --latency-msec=15 "$dir/tone.wav" >"$dir/other.log" 2>&1 &
    pids+=($!)
    report second-client
}

# The fault NAME: the soundtrack is changed in place by COMMAND (given its
# path) while the demo plays it, in a copy of the data folder that the demo
# runs in.
change_soundtrack() {
    local name=$1
    shift
    cp -r "$data" "$dir/data"
    local soundtrack
    soundtrack=$(find "$dir/data" -maxdepth 1 -name '*.ogg')
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_probe "$((demo_start_seconds + settle_seconds + after_fault_seconds))" "$name" \
        --source sync.monitor || return 1
    demo_data=$dir/data start_demo || return 1
    sleep "$settle_seconds"
    mark fault
    "$@" "$soundtrack"
    report "$name"
}

# Random bytes over the whole file, its size kept.
overwrite_in_place() {
    dd if=/dev/urandom of="$1" bs="$(stat -c %s "$1")" count=1 conv=notrunc status=none
}

fault_soundtrack_truncated() {
    change_soundtrack soundtrack-truncated truncate -s 0
}

fault_soundtrack_overwritten() {
    change_soundtrack soundtrack-overwritten overwrite_in_place
}

# The demo's memory over a long run, sampled every minute by the probe.
fault_memory() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    sleep 60
    start_probe "$long_seconds" memory --pid "$demo_pid" --log "${MEMORY_LOG:-/dev/null}" || return 1
    report memory
}

failures=0
for fault in "${faults[@]}"; do
    dir="$work/$fault"
    mkdir -p "$dir"
    function_name="fault_${fault//-/_}"
    case $fault in
        sound-restart-pulseaudio) function_name=fault_sound_restart; set -- pulseaudio ;;
        sound-restart-pipewire) function_name=fault_sound_restart; set -- pipewire ;;
        *) set -- ;;
    esac
    if ! declare -F "$function_name" >/dev/null; then
        echo "fault-suite: no fault $fault" >&2
        exit 2
    fi
    # Each fault in a shell of its own, whose servers and variables end with it.
    (
        pids=()
        trap stop_all EXIT
        "$function_name" "$@" || { echo "$fault: failed (its servers or the demo did not start)"; exit 1; }
        exit $((failures > 0))
    )
    if (($? != 0)); then
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
