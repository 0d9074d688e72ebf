# Private X and sound servers for the scripts that run the demo on them:
# each starts in a folder of the caller's, adds its process ids to the
# caller's `pids` array and exports what a client needs to reach it.
# Sourced, not run.

# Waits up to five seconds for a command to succeed.
await() {
    local tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if ((tries > 50)); then
            return 1
        fi
        sleep 0.1
    done
}

# Xvfb with one screen of SIZE (640x480x24 by default); its pid in x_pid.
start_xvfb() {
    local dir=$1 size=${2:-640x480x24}
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    x_pid=$!
    pids+=("$x_pid")
    await test -s "$dir/display" || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(cat "$dir/display")"
}

# Xorg on its dummy driver, whose modes xrandr can switch between (Xvfb has
# only the one it starts with), with the configuration CONFIG; it starts at
# the first mode there. It needs root, for a configuration of our own.
start_xorg_dummy() {
    local dir=$1 config=$2
    mkdir -p "$dir/xorg.conf.d"
    Xorg -displayfd 3 -config "$config" -configdir "$dir/xorg.conf.d" -noreset -nolisten tcp \
        -novtswitch -sharevts -logfile "$dir/xorg.log" 3>"$dir/display" >"$dir/xorg.out" 2>&1 &
    x_pid=$!
    pids+=("$x_pid")
    await test -s "$dir/display" || { echo "Xorg did not start" >&2; return 1; }
    export DISPLAY=":$(cat "$dir/display")"
}

# A PulseAudio daemon of our own, with only a socket and a null sink named
# `sync`: it needs no session bus, and it runs as root too (it only warns).
# Started again in the same folder, it serves the same socket. Its pid in
# pulse_pid.
start_pulseaudio() {
    local dir=$1
    HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        -L "module-null-sink sink_name=sync rate=44100" >>"$dir/server.log" 2>&1 &
    pulse_pid=$!
    pids+=("$pulse_pid")
    export PULSE_SERVER="unix:$dir/native"
    await pactl list short sinks || { echo "PulseAudio did not start" >&2; return 1; }
}

# A private session bus, which PipeWire's session manager needs.
start_session_bus() {
    local dir=$1
    dbus-daemon --session --nofork --print-address=3 3>"$dir/bus" >"$dir/bus.log" 2>&1 &
    pids+=($!)
    await test -s "$dir/bus" || return 1
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus")
    export DBUS_SESSION_BUS_ADDRESS
}

# PipeWire, its session manager and its pulse server on a runtime folder of
# our own, with a null sink `sync` made the default; their pids in
# pipewire_pids. The session bus must be running.
start_pipewire() {
    local dir=$1
    export XDG_RUNTIME_DIR=$dir PIPEWIRE_RUNTIME_DIR=$dir
    pipewire_pids=()
    pipewire >>"$dir/pipewire.log" 2>&1 &
    pipewire_pids+=($!)
    await test -S "$dir/pipewire-0" || return 1
    wireplumber >>"$dir/wireplumber.log" 2>&1 &
    pipewire_pids+=($!)
    pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
    pipewire_pids+=($!)
    pids+=("${pipewire_pids[@]}")
    export PULSE_SERVER="unix:$dir/pulse/native"
    await pactl info || return 1
    pactl load-module module-null-sink sink_name=sync rate=44100 >/dev/null
    pactl set-default-sink sync
}
