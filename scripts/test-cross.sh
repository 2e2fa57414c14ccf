#!/bin/bash
# The core and its tests built for arm64 and for big-endian s390x, and the whole program with
# its offscreen widget tests for arm64, with Debian's cross compilers; ctest runs every test
# under qemu-user; the kernel's tests of the arm64 build run twice more, on processors with SVE
# vectors of 128 and of 256 bits. Each run's ctest summary is printed under its own heading; the
# script fails if any build or test does.
#   JOBS          parallel compile and test jobs (the number of processors by default)
#   BUILD_PREFIX  the start of the build folders' names: build-cross by default, which gives
#                 build-cross-arm64 and build-cross-s390x
set -u
cd "$(dirname "$0")/.." || exit 1
jobs=${JOBS:-$(nproc)}
prefix=${BUILD_PREFIX:-build-cross}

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
        '^(CommandLine\.TheProgramAnswersOnTheTerminalWithoutADisplay|CountCommand\..*|ReaderModule\.TheProgramLoadsItFromBesideItselfForADocument)$'
        'starts the arm64 program from the test, which needs qemu registered with binfmt_misc'
    )
fi

escape_regex() {
    sed 's/[][\.*^$+?(){}|/]/\\&/g'
}

# The value of a variable of build folder $1's CMake cache.
cache_value() {
    grep -m1 "^$2:" "$1/CMakeCache.txt" | sed 's/[^=]*=//'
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
# 1 once the last run's build has succeeded.
built=0

# run LABEL BUILD-FOLDER TOOLCHAIN [CMAKE OPTIONS...]
run() {
    local label=$1 build=$2 toolchain=$3 log status result start=$SECONDS
    shift 3
    built=0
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
    built=1
    echo "==== test-cross: $label: tests under $(cache_value "$build" QUORVIX_QEMU)"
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

# qemu's default arm64 processor ("max") has SVE and SVE2 with 512-bit vectors, so the run above
# tests those targets at that length alone. Code right at one length can be wrong at another
# (lanes per vector, the masks of a partial last vector), and Highway has a target of its own
# for SVE2 of exactly 128 bits, chosen only on such a processor: the kernel's tests run again
# at 128 and 256 bits, the document readers' kernels with them. Their programs list their tests
# here, under the same processor, into a ctest folder of their own: the arm64 build's list stays
# the one made for qemu's default. Each program, and the suites of it that run.
kernel_programs=(
    'tests/text/text_tests|KernelOnEveryTargetGroup/KernelOnEveryTarget.*:KernelTargets.*:FindControlOnEveryTargetGroup/*'
    'tests/documents/documents_tests|RewriteBreaksOnEveryTargetGroup/*:WidenEightBitOnEveryTargetGroup/*:RtfTextOnEveryTargetGroup/*'
)

# run_sve LABEL BUILD-FOLDER VECTOR-BYTES TARGET...
# Fails unless each TARGET is among the targets whose tests ran and passed: a change in qemu's
# processor or in Highway's choice would otherwise leave SVE untested with every test passing.
# A test whose filter finds no test to run (its target not chosen on the processor it ran on)
# fails too.
run_sve() {
    local label=$1 build=$2 bytes=$3 start=$SECONDS
    shift 3
    local cpu=max,sve-default-vector-length=$bytes dir=$build/kernel-sve-$((bytes * 8))
    local program filter entry qemu listed="" listing targets tested="" missing=""
    local target log status result
    qemu=$(cache_value "$build" QUORVIX_QEMU)
    echo "==== test-cross: $label: kernel tests under $qemu with QEMU_CPU=$cpu"
    rm -rf "$dir"
    mkdir -p "$dir"
    : >"$dir/CTestTestfile.cmake"
    for entry in "${kernel_programs[@]}"; do
        program=$PWD/$build/${entry%%|*}
        filter=${entry#*|}
        if ! listing=$(QEMU_CPU=$cpu "$qemu" -L / "$program" --gtest_list_tests \
            --gtest_filter="$filter" 2>&1); then
            echo "$listing"
            summaries+=("$label: FAILED: ${entry%%|*} could not list its kernel tests")
            failed=1
            return
        fi
        listed+=$listing$'\n'
        awk -v qemu="$qemu" -v program="$program" -v cpu="$cpu" '
        /^[^ ].*\.$/ { suite = $1; next }
        /^  [^ ]/ && suite != "" {
            name = suite $1
            printf "add_test([=[%s]=] [==[%s]==] -L / [==[%s]==] [==[--gtest_filter=%s]==])\n",
                name, qemu, program, name
            printf "set_tests_properties([=[%s]=] PROPERTIES ENVIRONMENT [==[QEMU_CPU=%s]==]",
                name, cpu
            printf " FAIL_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests]==])\n"
        }' <<<"$listing" >>"$dir/CTestTestfile.cmake"
    done
    log=$dir/ctest.log
    (cd "$dir" && ctest --output-on-failure --no-tests=error --timeout 300 -j "$jobs") 2>&1 |
        tee "$log"
    status=${PIPESTATUS[0]}
    echo "==== test-cross: $label: ctest summary"
    sed -n '/tests passed/,$p' "$log"
    # Highway's names, best first, as the program listed its tests.
    targets=$(sed -n 's|^  [^ ]*/\([A-Za-z0-9_]*\)\( .*\)\{0,1\}$|\1|p' <<<"$listed" |
        awk '!seen[$0]++')
    for target in $targets; do
        if grep -qE "Test +#[0-9]+: KernelOnEveryTarget[^ ]*/$target [. ]*Passed" "$log"; then
            tested="$tested $target"
        fi
    done
    echo "test-cross: $label: targets tested:${tested:- none}"
    for target in "$@"; do
        [[ " $tested " == *" $target "* ]] || missing="$missing $target"
    done
    result="$(grep -m1 'tests passed' "$log" || echo "ctest exited $status");"
    result="$result targets tested:${tested:- none};"
    result="$result run in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
    if [ -n "$missing" ]; then
        echo "test-cross: $label: FAILED: no test passed on$missing, which a processor with" \
            "QEMU_CPU=$cpu must run" >&2
        summaries+=("$label: FAILED: nothing passed on$missing; $result")
        failed=1
    elif [ "$status" -ne 0 ]; then
        summaries+=("$label: FAILED: $result")
        failed=1
    else
        summaries+=("$label: $result")
    fi
}

run "arm64 (core, window and program)" "$prefix-arm64" aarch64-linux-gnu
if [ "$built" = 1 ]; then
    run_sve "arm64, SVE of 128-bit vectors (kernel)" "$prefix-arm64" 16 SVE2_128 SVE2 SVE
    run_sve "arm64, SVE of 256-bit vectors (kernel)" "$prefix-arm64" 32 SVE2 SVE
else
    summaries+=("arm64, SVE of 128 and 256 bits (kernel): not run, as the arm64 build failed")
fi
# Debian's s390x archive lags behind the security updates of the document readers' libraries, so
# that build leaves the readers out.
run "s390x, big-endian (core)" "$prefix-s390x" s390x-linux-gnu -DQUORVIX_BUILD_UI=OFF \
    -DQUORVIX_BUILD_DOCUMENTS=OFF

echo "==== test-cross: summary"
for line in "${summaries[@]}"; do
    echo "test-cross: $line"
done
exit $failed
