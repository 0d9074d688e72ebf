#!/usr/bin/env bash
# A short run of the sync instrument on a private PulseAudio: it must start
# its servers, see both picture and sound, and find them together, with
# little spread and no drift.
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
# Bounds wide enough for a machine shared with other builds, narrow enough
# to catch a position a buffer ahead (about +40 ms) or a clock that drifts.
awk -v mean="${BASH_REMATCH[1]}" -v sd="${BASH_REMATCH[2]}" -v drift="${BASH_REMATCH[3]}" 'BEGIN {
    ok = 1
    if (mean < -25 || mean > 25) { print "FAIL: offset mean " mean " ms is beyond 25 ms"; ok = 0 }
    if (sd > 30) { print "FAIL: the offset spreads " sd " ms"; ok = 0 }
    if (drift < -15 || drift > 15) { print "FAIL: the offset drifts " drift " ms/10s"; ok = 0 }
    exit ok ? 0 : 1
}'
