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
# The instrument takes its own skew off, and the demo, counting what the
# server holds queued, runs 2 to 10 ms behind the sound, under load too.
# Without that count the pictures run 30 ms early: the bound lies between.
# The spread and drift of a 20 s run on a shared machine say more about the
# machine than the demo and are not held to anything.
awk -v mean="${BASH_REMATCH[1]}" 'BEGIN {
    if (mean < -20 || mean > 20) { print "FAIL: offset mean " mean " ms is beyond 20 ms"; exit 1 }
}'
