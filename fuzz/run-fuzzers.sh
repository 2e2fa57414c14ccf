#!/bin/sh
# Builds the libFuzzer targets in a build folder of their own and runs each for a while, one at
# a time, on a fresh copy of its seed corpus; the committed corpus is only ever read.
#   FUZZ_BUILD    build folder (default build-fuzz, relative to the repository root)
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  targets to run (default all)
#   FUZZ_JOBS     parallel compile jobs (default 2)
# Exits non-zero, naming the targets, when any finds a crash or a failed property.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_TARGETS=${FUZZ_TARGETS:-fuzz_price fuzz_block_size fuzz_float_format fuzz_clipboard fuzz_kernel fuzz_pdf fuzz_rtf fuzz_office_zip fuzz_office_xml fuzz_xml_scanner fuzz_word_binary fuzz_word_xml fuzz_excel97 fuzz_powerpoint97 fuzz_archive fuzz_compound_olecf}
FUZZ_JOBS=${FUZZ_JOBS:-2}

cmake -S . -B "$FUZZ_BUILD" \
    -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVIX_BUILD_UI=OFF \
    -DQUORVIX_BUILD_TESTS=OFF \
    -DQUORVIX_BUILD_BENCH=OFF \
    -DQUORVIX_BUILD_FUZZ=ON
cmake --build "$FUZZ_BUILD" --parallel "$FUZZ_JOBS"

build=$(cd "$FUZZ_BUILD" && pwd)
work="$build/fuzz-runs"
failed=""
for target in $FUZZ_TARGETS; do
    corpus="$work/$target/corpus"
    artifacts="$work/$target/artifacts"
    log="$work/$target/fuzz.log"
    rm -rf "$work/$target"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -R "fuzz/corpus/$target/." "$corpus/"
    fi

    echo "== $target: $FUZZ_SECONDS s (log $log)"
    # Crash inputs go to the build folder, never to the working directory.
    if "$build/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
        grep -E '^#[0-9]+.*(DONE|pulse|REDUCE|NEW)' "$log" | tail -n 1 || true
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    else
        status=$?
        echo "!! $target failed (exit $status); the end of its log:"
        tail -n 40 "$log"
        ls -l "$artifacts"
        failed="$failed $target"
    fi
done

if [ -n "$failed" ]; then
    echo "Fuzzing found failures in:$failed" >&2
    exit 1
fi
echo "No fuzz target found anything."
