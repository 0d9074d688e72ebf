#!/usr/bin/env bash
# The fault suite: runs the demo through the faults that a long run meets,
# each against private X and sound servers that it starts, and prints one
# line a fault, its deciding figure in brackets:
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

# What the goals ask.
sound_back_seconds=3
in_step_seconds=1
hidden_cpu_share=0.1
shutdown_seconds=1
longest_hold_seconds=0.5
layout_tolerance=2
memory_change_percent=1

quick_faults=(sound-restart-pulseaudio stop-continue focus-lost hidden sound-hung x-server-killed)
every_fault=(sound-restart-pulseaudio sound-restart-pipewire sound-late stop-continue focus-lost
    hidden screen-change sound-hung x-server-killed sound-gaps)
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

now() {
    date +%s.%N
}

mark() {
    echo "$1 $(now)" >>"$dir/marks"
}

# Starts the demo in the data set; its pid in demo_pid. It is ready when its
# window is there.
start_demo() {
    (cd "$data" && exec "$demo") >"$dir/demo.out" 2>"$dir/demo.err" &
    demo_pid=$!
    pids+=("$demo_pid")
    await xdotool search --name "$title"
}

# Starts the probe on the sink's monitor and the screen; its figure goes to
# $dir/figure once it has watched SECONDS.
start_probe() {
    local seconds=$1 figure=$2
    shift 2
    "$probe" watch --data "$data" --seconds "$seconds" --figure "$figure" \
        --marks "$dir/marks" "$@" >"$dir/figure" 2>"$dir/probe.err" &
    probe_pid=$!
    pids+=("$probe_pid")
    await grep -q watching "$dir/figure"
}

# The probe's figure once it is done: its value in `value`, its phrase in
# `phrase`.
read_figure() {
    wait "$probe_pid"
    local line
    line=$(tail -n 1 "$dir/figure")
    if [[ $line != *$'\t'* ]]; then
        value=-1
        phrase="the probe failed: $(tail -n 1 "$dir/probe.err")"
        return
    fi
    value=${line%%$'\t'*}
    phrase=${line#*$'\t'}
}

# Prints the fault's line: survived when CONDITION (an awk expression of v)
# holds for VALUE.
judge() {
    local name=$1 value=$2 condition=$3 figure=$4
    if awk -v v="$value" "BEGIN { exit !($condition) }"; then
        echo "$name: survived ($figure)"
    else
        echo "$name: failed ($figure)"
        failures=$((failures + 1))
    fi
}

# CPU ticks the process has used, user and system.
read_cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Waits up to SECONDS for a process to end; its status in `status` (-1 if it
# did not end).
await_exit() {
    local pid=$1 seconds=$2 tries=0
    status=-1
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ]; then
            break
        fi
        tries=$((tries + 1))
        if ((tries > seconds * 100)); then
            return
        fi
        sleep 0.01
    done
    wait "$pid" 2>/dev/null
    status=$?
}

# Seconds from STARTED until the demo's window is gone; -1 when it is still
# there after some 5 s.
read_window_gone() {
    local started=$1 tries=0
    while xdotool search --name "$title" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if ((tries > 500)); then
            echo -1
            return
        fi
        sleep 0.01
    done
    awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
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
    start_probe 14 sound-back --source sync.monitor || return 1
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
    read_figure
    judge "sound-restart-$server" "$value" "v >= 0 && v <= $sound_back_seconds" "$phrase"
}

# No sound server when the demo starts; one appears 12 s later.
fault_sound_late() {
    start_xvfb "$dir" || return 1
    export PULSE_SERVER="unix:$dir/native" XDG_RUNTIME_DIR=$dir
    start_demo || return 1
    start_probe 20 sound-back --source sync.monitor || return 1
    sleep 12
    start_pulseaudio "$dir" || return 1
    mark back
    read_figure
    judge sound-late "$value" "v >= 0 && v <= $sound_back_seconds" "$phrase"
}

# The process is stopped for 10 s and continued, as by a suspend. The probe's
# recorder reads the sink in small pieces, which shortens the sink's latency
# and so moves what the demo hears; it starts first, so that the demo plays
# to a sink that stays as it is. The demo plays long enough for its
# reckoning of what is heard to settle (three seconds of the server's
# answers) and for the probe to take the offset before the stop; the probe
# watches until 6 s after the resume.
fault_stop_continue() {
    local settle_seconds=13 demo_start_seconds=3
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_probe "$((demo_start_seconds + settle_seconds + stop_seconds + 6))" resume \
        --source sync.monitor || return 1
    start_demo || return 1
    sleep "$settle_seconds"
    mark stop
    kill -STOP "$demo_pid"
    sleep "$stop_seconds"
    kill -CONT "$demo_pid"
    mark resume
    read_figure
    judge stop-continue "$value" "v >= 0 && v <= $in_step_seconds" "$phrase"
}

# Another window takes the keyboard focus; the demo's stays on the screen.
fault_focus_lost() {
    start_xvfb "$dir" || return 1
    export SDL_AUDIODRIVER=dummy
    start_demo || return 1
    sleep 3
    "$probe" focus-away 10 >"$dir/focus" 2>&1 &
    pids+=($!)
    await grep -q 'focus taken' "$dir/focus" || { judge focus-lost -1 0 "the focus could not be taken"; return; }
    start_probe "$focus_watch_seconds" moving || return 1
    read_figure
    judge focus-lost "$value" "v >= 0 && v <= $longest_hold_seconds" "with the focus elsewhere, $phrase"
}

# The window is hidden (unmapped, as minimising does) and shown again.
fault_hidden() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    local window
    window=$(xdotool search --name "$title" | head -n 1)
    sleep 3
    local before after
    before=$(read_cpu_ticks "$demo_pid")
    sleep "$cpu_seconds"
    after=$(read_cpu_ticks "$demo_pid")
    local shown=$((after - before))
    xdotool windowunmap "$window"
    sleep 1
    before=$(read_cpu_ticks "$demo_pid")
    sleep "$cpu_seconds"
    after=$(read_cpu_ticks "$demo_pid")
    local hidden=$((after - before))
    xdotool windowmap "$window"
    start_probe 3 moving || return 1
    read_figure
    local ratio figure
    ratio=$(awk -v h="$hidden" -v s="$shown" 'BEGIN { printf "%.3f", (s > 0 ? h / s : 1) }')
    figure=$(awk -v h="$hidden" -v s="$shown" -v r="$ratio" -v t="$cpu_seconds" \
        'BEGIN { printf "CPU %.1f %% hidden, %.1f %% shown: %s of it", h / t, s / t, r }')
    figure="$figure; shown again, $phrase"
    judge hidden "$ratio" "v <= $hidden_cpu_share && $value >= 0 && $value <= $longest_hold_seconds" \
        "$figure"
}

# The screen's resolution changes while the demo is full screen: 1920x1080
# to 1280x720, on which the frame fits at 160,0 960x720 between black bars.
fault_screen_change() {
    if [ "$(id -u)" -ne 0 ]; then
        judge screen-change -1 0 "not run: an Xorg of the suite's own needs root"
        return
    fi
    start_xorg_dummy "$dir" "$PWD/scripts/fault-xorg.conf" || return 1
    start_demo || return 1
    sleep 3
    xrandr -s 1280x720
    sleep 2
    local layout
    layout=$("$probe" layout)
    local x y w h sw sh
    read -r x y w h sw sh <<<"$layout"
    local wrong
    wrong=$(awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v t="$layout_tolerance" 'function a(v) { return v < 0 ? -v : v }
        BEGIN { print ((a(x - 160) > t || a(y) > t || a(w - 960) > t || a(h - 720) > t) ? 1 : 0) }')
    judge screen-change "$wrong" "v == 0 && $sw == 1280" "picture at $x,$y ${w}x$h on ${sw}x$sh"
}

# The sound server hangs (SIGSTOP); then the run is ended, by Esc and by
# SIGTERM. The figure is the slower of the two; when the window went is
# told beside it.
fault_sound_hung() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    local way took worst=0 figure=""
    for way in Esc SIGTERM; do
        start_demo || return 1
        sleep 4
        kill -STOP "$pulse_pid"
        sleep 1
        local started
        started=$(now)
        if [ "$way" = Esc ]; then
            xdotool key Escape
        else
            kill -TERM "$demo_pid"
        fi
        local gone
        gone=$(read_window_gone "$started")
        figure+="${figure:+, }$way: window gone in $gone s, "
        await_exit "$demo_pid" 5
        if ((status == -1)); then
            took=-1
            figure+="still running after 5 s"
            kill -CONT "$pulse_pid"
            await_exit "$demo_pid" 5
        else
            took=$(awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
            figure+="ended in $took s with status $status"
        fi
        kill -CONT "$pulse_pid"
        worst=$(awk -v w="$worst" -v t="$took" 'BEGIN { print ((t < 0 || w < 0) ? -1 : (t > w ? t : w)) }')
    done
    judge sound-hung "$worst" "v >= 0 && v <= $shutdown_seconds" "$figure"
}

# The X server is killed under the running demo.
fault_x_server_killed() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    sleep 3
    local started
    started=$(now)
    { kill -KILL "$x_pid"; wait "$x_pid"; } 2>/dev/null
    await_exit "$demo_pid" 5
    local took lines first
    took=$(awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
    lines=$(wc -l <"$dir/demo.err")
    first=$(head -n 1 "$dir/demo.err")
    local own=0
    if ((lines == 1)) && [[ $first == pliv:* ]]; then
        own=1
    fi
    judge x-server-killed "$own" "v == 1 && $status == 1" \
        "status $status in $took s, $lines line(s) on stderr: ${first:-nothing}"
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
    start_probe "$gap_seconds" gaps --source sync.monitor || return 1
    read_figure
    judge sound-gaps "$value" "v == 0" "under a load of one core, $phrase"
}

# The demo's memory over a long run: RSS sampled every minute.
fault_memory() {
    start_xvfb "$dir" || return 1
    start_pulseaudio "$dir" || return 1
    start_demo || return 1
    sleep 60
    local samples=() elapsed=0 threads_start fds_start
    threads_start=$(awk '/^Threads:/ { print $2 }' "/proc/$demo_pid/status")
    fds_start=$(ls "/proc/$demo_pid/fd" | wc -l)
    while ((elapsed <= long_seconds)); do
        samples+=("$(awk '/^VmRSS:/ { print $2 }' "/proc/$demo_pid/status")")
        echo "$elapsed ${samples[-1]}" >>"$dir/rss"
        sleep 60
        elapsed=$((elapsed + 60))
    done
    local threads_end fds_end
    threads_end=$(awk '/^Threads:/ { print $2 }' "/proc/$demo_pid/status")
    fds_end=$(ls "/proc/$demo_pid/fd" | wc -l)
    local figure change
    figure=$(printf '%s\n' "${samples[@]}" | awk -v n="${#samples[@]}" '
        NR == 1 { first = $1; low = $1; high = $1 }
        { last = $1; if ($1 < low) low = $1; if ($1 > high) high = $1 }
        END { printf "%.2f\tRSS %d kB at the start, %d kB at the end, %d to %d kB over %d samples, %+.2f %%",
              (high - low) * 100 / first, first, last, low, high, n, (last - first) * 100 / first }')
    change=${figure%%$'\t'*}
    judge memory "$change" "v <= $memory_change_percent" \
        "${figure#*$'\t'}; threads $threads_start to $threads_end, files $fds_start to $fds_end"
    cp "$dir/rss" "${MEMORY_LOG:-/dev/null}" 2>/dev/null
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
