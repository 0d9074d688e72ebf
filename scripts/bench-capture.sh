#!/usr/bin/env bash
# Measures pliv-capture side by side, alternating the contenders in one run so
# that the shared machine's noise falls on both alike:
#   PNG frames against another build's pliv-capture (today's main, say),
#   FFV1 .mkv against the Y4M pipe into ffmpeg that it replaces.
#   scripts/bench-capture.sh BASELINE_CAPTURE [FRAMES [ROUNDS]]
# Prints each round's frames per second and the ratios of wall-clock time and
# of processor time (user and system, children included), then the median,
# lowest and highest of each ratio.
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=${1:?usage: scripts/bench-capture.sh BASELINE_CAPTURE [FRAMES [ROUNDS]]}
frames=${2:-300}
rounds=${3:-3}
capture=build/tools/pliv-capture
data=build/data
threads=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "WALL CPU": the seconds that a command takes, and the processor seconds
# that it and its children use.
measure() {
    local TIMEFORMAT='%R %U %S'
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1, $2 + $3 }'
}

png_new() { rm -rf "$work/new"; "$capture" --data "$data" --frames "$frames" --output "$work/new"; }
png_old() { rm -rf "$work/old"; "$baseline" --data "$data" --frames "$frames" --output "$work/old"; }
mkv_new() { "$capture" --data "$data" --frames "$frames" --no-sound --output "$work/new.mkv"; }
mkv_pipe() {
    "$capture" --data "$data" --frames "$frames" --output - |
        ffmpeg -v error -y -threads "$threads" -i - -pix_fmt bgr0 -c:v ffv1 -threads "$threads" \
            "$work/pipe.mkv"
}

# Prints each round and the summary of the ratios second / first.
compare() {
    local label=$1 first=$2 second=$3 rows=()
    for ((round = 1; round <= rounds; ++round)); do
        local a b
        a=$(measure "$first")
        b=$(measure "$second")
        rows+=("$a $b")
        echo "$a $b" | awk -v label="$label" -v round="$round" -v f="$frames" \
            -v first="$first" -v second="$second" '{
                printf "%s round %d: %s %.1f fps, %s %.1f fps; wall ratio %.2f, cpu ratio %.2f\n",
                       label, round, first, f / $1, second, f / $3, $3 / $1, $4 / $2 }'
    done
    printf '%s\n' "${rows[@]}" | awk -v label="$label" '
        function summary(name, values, n,   i, j, t) {
            for (i = 1; i <= n; ++i)
                for (j = i + 1; j <= n; ++j)
                    if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
            printf "%s: %s ratio median %.2f, lowest %.2f, highest %.2f\n",
                   label, name, values[int((n + 1) / 2)], values[1], values[n]
        }
        { wall[NR] = $3 / $1; cpu[NR] = $4 / $2 }
        END { summary("wall", wall, NR); summary("cpu", cpu, NR) }'
}

compare "PNG (old time / new time)" png_new png_old
compare "FFV1 (pipe time / mkv time)" mkv_new mkv_pipe
