#!/usr/bin/env bash
# Measures pliv-capture side by side, alternating the contenders in one run so
# that the shared machine's noise falls on both alike:
#   PNG frames against another build's pliv-capture (today's main, say),
#   FFV1 .mkv against the Y4M pipe into ffmpeg that it replaces.
#   scripts/bench-capture.sh BASELINE_CAPTURE [FRAMES [ROUNDS]]
# Prints each round's frames per second and the ratios, then the median,
# lowest and highest ratio.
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

# Nanoseconds that a command takes.
elapsed() {
    local begun
    begun=$(date +%s%N)
    "$@" >/dev/null
    echo $(($(date +%s%N) - begun))
}

png_new() { rm -rf "$work/new"; "$capture" --data "$data" --frames "$frames" --output "$work/new"; }
png_old() { rm -rf "$work/old"; "$baseline" --data "$data" --frames "$frames" --output "$work/old"; }
mkv_new() { "$capture" --data "$data" --frames "$frames" --no-sound --output "$work/new.mkv"; }
mkv_pipe() {
    "$capture" --data "$data" --frames "$frames" --output - |
        ffmpeg -v error -y -threads "$threads" -i - -pix_fmt bgr0 -c:v ffv1 -threads "$threads" \
            "$work/pipe.mkv"
}

# Prints each round and the summary of `ratio` = second / first time.
compare() {
    local label=$1 first=$2 second=$3 ratios=()
    for ((round = 1; round <= rounds; ++round)); do
        local a b
        a=$(elapsed "$first")
        b=$(elapsed "$second")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')")
        awk -v label="$label" -v round="$round" -v f="$frames" -v a="$a" -v b="$b" \
            -v first="$first" -v second="$second" 'BEGIN {
                printf "%s round %d: %s %.1f fps, %s %.1f fps, ratio %.2f\n",
                       label, round, first, f * 1e9 / a, second, f * 1e9 / b, b / a }'
    done
    printf '%s\n' "${ratios[@]}" | sort -g | awk -v label="$label" '
        { r[NR] = $1 }
        END { printf "%s: ratio median %.2f, lowest %.2f, highest %.2f\n",
              label, r[int((NR + 1) / 2)], r[1], r[NR] }'
}

compare "PNG (old time / new time)" png_new png_old
compare "FFV1 (pipe time / mkv time)" mkv_new mkv_pipe
