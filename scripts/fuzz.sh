#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for
# SECONDS (default 60), seeded with the generated data set. Exits non-zero when
# any target finds a fault; the input that shows it is left in
# build-fuzz/findings/TARGET/, and the run's log in build-fuzz/logs/. What the
# targets learn stays in build-fuzz/corpus/ for the next run.
#   scripts/fuzz.sh [SECONDS [TARGET...]]    TARGET: picture, figure, soundtrack
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(picture figure soundtrack)
fi
# Absolute: the figure's target works in a folder of its own.
fuzz_dir=$PWD/build-fuzz

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The data set seeds the targets; the normal build generates it.
if [ ! -e build/data/.complete ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
    cmake --build build --target pliv-data -j"$(nproc)"
fi
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPLIV_FUZZ=ON -DPLIV_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/pliv-fuzz-}"

# Seeds: every picture, the figure's two files end to end, the soundtrack.
rm -rf "$fuzz_dir/seeds"
mkdir -p "$fuzz_dir"/seeds/{picture,figure,soundtrack}
cp build/data/images/*.jpg "$fuzz_dir/seeds/picture/"
cat build/data/pierna8.3d build/data/motion.ani >"$fuzz_dir/seeds/figure/walk"
cp build/data/quarva.ogg "$fuzz_dir/seeds/soundtrack/"
# The figure's input may carry four bytes more: the frame to render. The
# soundtrack is cut to its first 64 KiB (some 3 s, every header included), so
# that each run is quick.
declare -A max_length=(
    [picture]=0
    [figure]=$(($(stat -c %s "$fuzz_dir/seeds/figure/walk") + 4))
    [soundtrack]=65536
)

# Leaks count as findings; anything undefined stops the run with a trace.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/leak_suppressions.txt
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
    findings=$fuzz_dir/findings/$target
    rm -rf "$findings"  # what is there now comes from this run
    mkdir -p "$fuzz_dir/corpus/$target" "$findings" "$fuzz_dir/logs"
    options=(-max_total_time="$seconds" -timeout=120 -close_fd_mask=2
             -artifact_prefix="$findings/" -print_final_stats=1)
    if ((max_length[$target])); then
        options+=(-max_len="${max_length[$target]}")
    fi
    log=$fuzz_dir/logs/$target.log
    if "$fuzz_dir/fuzz/pliv-fuzz-$target" "${options[@]}" "$fuzz_dir/corpus/$target" \
        "$fuzz_dir/seeds/$target" >"$log" 2>&1; then
        echo "fuzz $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
    else
        echo "fuzz $target: FOUND A FAULT; reproducer in $findings/, log in $log" >&2
        grep -m1 -A12 'ERROR\|==[0-9]*==' "$log" >&2 || tail -n 20 "$log" >&2
        failed+=("$target")
    fi
done
if ((${#failed[@]})); then
    exit 1
fi
