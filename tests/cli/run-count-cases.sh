#!/bin/bash
# Runs the cases of count-cases.txt with one system's program, the names in that system's form,
# and says for each case whether it printed what the case says; fails if any did not.
#   run-count-cases.sh CASES TEST_DATA linux|windows PROGRAM [ARGUMENTS...]
# For windows, PROGRAM is the command that runs the Windows program under Wine, which names
# this machine's files on its drive Z:.
set -u

if [ $# -lt 4 ]; then
    echo "usage: $0 CASES TEST_DATA linux|windows PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
cases=$1
test_data=$2
system=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir="$work/files"
if [ "$system" = windows ]; then
    system_dir="Z:${dir//\//\\}"
else
    system_dir=$dir
fi
# The same regional settings on both: a point before decimals.
export LC_ALL=C.UTF-8

failures=0
count=0
what=
arguments=()
input=
expected_out=
expected_err=

# What was printed as the cases write it: {dir} for the folder and "/" in paths.
normalized() {
    D=$system_dir perl -pe 's/\Q$ENV{D}\E/{dir}/g' "$1" |
        if [ "$system" = windows ]; then tr '\\' '/'; else cat; fi
}

while IFS= read -r line || [ -n "$line" ]; do
    case $line in
    '#'* | '') ;;
    'file '* | 'copy '*)
        entry=${line#* }
        name=${entry%%|*}
        what_from=${entry#*|}
        mkdir -p "$(dirname "$dir/$name")"
        if [ "${line%% *}" = file ]; then
            printf '%b' "$what_from" >"$dir/$name"
        else
            cp "$test_data/$what_from" "$dir/$name"
        fi
        ;;
    'case '*)
        what=${line#case }
        arguments=()
        input=
        expected_out=
        expected_err=
        ;;
    'args '*)
        IFS='|' read -ra arguments <<<"${line#args }"
        for i in "${!arguments[@]}"; do
            argument=${arguments[$i]}
            if [[ $argument == *'{dir}'* ]]; then
                argument=${argument//\{dir\}/$dir}
                if [ "$system" = windows ]; then
                    argument="Z:${argument//\//\\}"
                fi
            fi
            arguments[$i]=$argument
        done
        ;;
    'input '*) input=${line#input } ;;
    'out '*) expected_out+="${line#out }\n" ;;
    'err '*) expected_err+="${line#err }\n" ;;
    'exit '*)
        count=$((count + 1))
        printf '%b' "$expected_out" >"$work/expected.out"
        echo "${line}" >>"$work/expected.out"
        printf '%b' "$expected_err" >"$work/expected.err"
        printf '%b' "$input" | (cd "$work" && "$@" "${arguments[@]}") >"$work/got" 2>"$work/got.err"
        echo "exit $?" >>"$work/got"
        normalized "$work/got" >"$work/got.out"
        normalized "$work/got.err" >"$work/got.err2"
        if diff -u --label expected --label printed "$work/expected.out" "$work/got.out" \
            >"$work/diff" &&
            diff -u --label expected --label printed "$work/expected.err" "$work/got.err2" \
                >>"$work/diff"; then
            echo "ok: $what"
        else
            echo "FAIL: $what"
            sed 's/^/    /' "$work/diff"
            failures=$((failures + 1))
        fi
        ;;
    *)
        echo "$cases: cannot read: $line" >&2
        exit 2
        ;;
    esac
done <"$cases"

if [ $count -eq 0 ]; then
    echo "$cases holds no case" >&2
    exit 2
fi
if [ $failures -gt 0 ]; then
    echo "$failures of $count cases failed"
    exit 1
fi
echo "all $count cases passed"
