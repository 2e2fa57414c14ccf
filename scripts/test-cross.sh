#!/bin/bash
# The core and its tests built for arm64 and for big-endian s390x, and the whole program with
# its offscreen widget tests for arm64, with Debian's cross compilers; ctest runs every test
# under qemu-user. Each architecture's ctest summary is printed under its own heading; the
# script fails if any build or test does.
#   JOBS   parallel compile and test jobs (the number of processors by default)
set -u
cd "$(dirname "$0")/.." || exit 1
jobs=${JOBS:-$(nproc)}

if ! missing=$(scripts/install-cross-deps.sh --check); then
    echo "test-cross: FAILED: cannot build for the other architectures; missing packages:" \
        "${missing//$'\n'/ }" >&2
    echo "test-cross: install them with scripts/install-cross-deps.sh as root" \
        "(make test-deps runs it)." >&2
    exit 1
fi

# Tests that cannot run under emulation or would take minutes there, with the reason each
# is left out; their native and sanitizer runs still run them.
exclusions=(
    '^FileRun\.ACountBeyondThirtyTwoBitsIsExactAndTheProgressFollowsIt$'
    'counts a 5 GiB sparse file: seconds natively, many minutes under qemu'
    '^Soak\.'
    'runs the window 10,000 times: many minutes under qemu'
)
# Started from inside the emulated test, the arm64 program runs only where the kernel hands
# foreign executables to qemu itself.
if ! grep -qx enabled /proc/sys/fs/binfmt_misc/status 2>/dev/null ||
    ! grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; then
    exclusions+=(
        '^CommandLine\.TheProgramAnswersOnTheTerminalWithoutADisplay$'
        'starts the arm64 program from the test, which needs qemu registered with binfmt_misc'
    )
fi

escape_regex() {
    sed 's/[][\.*^$+?(){}|/]/\\&/g'
}

# Prints the exclusions that apply to the tests of build folder $1, sets `regex` to them and
# `left_out` to the number of tests they leave out.
# Beside the fixed ones: tests whose program was not built here (a program run by a wrapper
# of its own, such as a private Xvfb or Weston, is left out of a cross build, since the wrapper
# would start it without qemu).
choose_exclusions() {
    local build=$1 i listed name
    regex=""
    left_out=0
    listed=$(cd "$build" && ctest -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p')
    for ((i = 0; i < ${#exclusions[@]}; i += 2)); do
        if grep -qE -- "${exclusions[i]}" <<<"$listed"; then
            echo "test-cross: skipped ${exclusions[i]}: ${exclusions[i + 1]}"
            regex="$regex|${exclusions[i]}"
            left_out=$((left_out + $(grep -cE -- "${exclusions[i]}" <<<"$listed")))
        fi
    done
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        echo "test-cross: skipped $name: its program is not built in a cross build" \
            "(it runs under a display-server wrapper, not qemu)"
        regex="$regex|^$(escape_regex <<<"$name")\$"
        left_out=$((left_out + 1))
    done < <(cd "$build" && ctest -N -V 2>/dev/null | awk -v build="$(pwd -P)/" '
        /Test command:/ {
            missing = 0
            for (i = 3; i <= NF; i++) {
                word = $i
                gsub(/"/, "", word)
                if (index(word, build) == 1 && system("test -e \"" word "\"") != 0)
                    missing = 1
            }
        }
        /^ *Test *#[0-9]+: / {
            sub(/^ *Test *#[0-9]+: /, "")
            if (missing || /_NOT_BUILT$/)
                print
            missing = 0
        }')
    regex=${regex#|}
}

summaries=()
failed=0

# run LABEL BUILD-FOLDER TOOLCHAIN [CMAKE OPTIONS...]
run() {
    local label=$1 build=$2 toolchain=$3 log status result start=$SECONDS
    shift 3
    echo "==== test-cross: $label: build ($build)"
    echo "test-cross: skipped the benchmark: not built, as timings under an emulator say nothing"
    # The tests' locales are compiled at configure time, in a byte order the target reads:
    # made afresh each time, so none is left from a build that made them otherwise.
    rm -rf "$build/locales"
    mkdir -p "$build"
    if ! cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain.cmake" \
        -DQUORVIX_BUILD_BENCH=OFF "$@" >"$build/configure.log" 2>&1; then
        cat "$build/configure.log"
        summaries+=("$label: FAILED to configure")
        failed=1
        return
    fi
    if ! cmake --build "$build" -j "$jobs"; then
        summaries+=("$label: FAILED to build")
        failed=1
        return
    fi
    echo "==== test-cross: $label: tests under $(grep -m1 '^QUORVIX_QEMU:' "$build/CMakeCache.txt" |
        sed 's/.*=//')"
    choose_exclusions "$build"
    log=$build/ctest.log
    (cd "$build" && ctest --output-on-failure --no-tests=error --timeout 300 -j "$jobs" \
        ${regex:+-E "$regex"}) 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    echo "==== test-cross: $label: ctest summary"
    sed -n '/tests passed/,$p' "$log"
    result="$(grep -m1 'tests passed' "$log" || echo "ctest exited $status");"
    result="$result $left_out left out under emulation (reasons above);"
    result="$result built and run in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
    if [ "$status" -ne 0 ]; then
        summaries+=("$label: FAILED: $result")
        failed=1
    else
        summaries+=("$label: $result")
    fi
}

run "arm64 (core, window and program)" build-cross-arm64 aarch64-linux-gnu
run "s390x, big-endian (core)" build-cross-s390x s390x-linux-gnu -DQUORVIX_BUILD_UI=OFF

echo "==== test-cross: summary"
for line in "${summaries[@]}"; do
    echo "test-cross: $line"
done
exit $failed
