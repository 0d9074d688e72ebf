#!/usr/bin/env bash
# A short run of the sync instrument on a private PulseAudio: it must start
# its servers, see both picture and sound, and find them together.
#   measure_sync_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
output=$(BUILD_DIR=$2 "$source_dir/scripts/measure-sync.sh" 20 pulseaudio)
echo "$output"
last=$(tail -n 1 <<<"$output")
pattern='^pulseaudio: offset mean (-?[0-9.]+) ms, sd ([0-9.]+) ms, drift (-?[0-9.]+) ms/10s$'
if [[ ! $last =~ $pattern ]]; then
    echo "FAIL: the last line is not the summary: $last"
    exit 1
fi
# On a machine shared with other builds the demo, the servers and the
# recorder all wait for the processor, and the spread and drift of a 20 s run
# say more about that than about the demo; the bound only catches a picture
# that is off by a whole part of the music.
awk -v mean="${BASH_REMATCH[1]}" 'BEGIN {
    if (mean < -100 || mean > 100) { print "FAIL: offset mean " mean " ms is beyond 100 ms"; exit 1 }
}'
