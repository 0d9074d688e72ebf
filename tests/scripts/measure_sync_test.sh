#!/usr/bin/env bash
# A short run of the sync instrument on a private PulseAudio: it must start
# its servers, see both picture and sound, and find them together.
#   measure_sync_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
output=$(BUILD_DIR=$2 "$source_dir/scripts/measure-sync.sh" 20 pulseaudio)
echo "$output"
last=$(tail -n 1 <<<"$output")
number='(-?[0-9.]+)'
pattern="^pulseaudio: offset mean $number ms, sd $number ms, drift $number ms/10s, first 2 s $number ms, first picture $number ms after the first sound\$"
if [[ ! $last =~ $pattern ]]; then
    echo "FAIL: the last line is not the summary: $last"
    exit 1
fi
# The instrument takes its own skew off, and the demo, counting what the
# server holds queued, runs 2 to 10 ms behind the sound, under load too.
# Without that count the pictures run 30 ms early: the bound lies between.
# The spread and drift of a 20 s run on a shared machine say more about the
# machine than the demo and are not held to anything.
# The first picture comes with the first sound; music over a black screen
# while the start-up waits for the server showed here as most of a second.
awk -v mean="${BASH_REMATCH[1]}" -v first="${BASH_REMATCH[5]}" 'BEGIN {
    if (mean < -20 || mean > 20) { print "FAIL: offset mean " mean " ms is beyond 20 ms"; exit 1 }
    if (first > 100) { print "FAIL: the first picture came " first " ms after the first sound"; exit 1 }
}'
