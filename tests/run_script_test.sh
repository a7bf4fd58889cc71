#!/usr/bin/env bash
# Runs one golden script test.
#
#   run_script_test.sh INTERPRETER DIR/NAME.qvs
#
# NAME.qvs is copied into a fresh temporary folder together with the contents
# of NAME.files/ (if present) and run there with stdin from /dev/null and the
# arguments of NAME.args (one per line; default: --batch NAME.qvs). Standard
# output must equal NAME.out byte for byte and the exit status must equal
# NAME.code (default 0). When NAME.err exists, standard error must equal it
# byte for byte; otherwise standard error is passed through for the test log.
set -u

if [[ $# -ne 2 ]]; then
    echo "usage: $0 INTERPRETER SCRIPT.qvs" >&2
    exit 2
fi

interp=$(realpath -- "$1")
script=$2
if [[ ! -x $interp ]]; then
    echo "interpreter not found or not executable: $1" >&2
    exit 2
fi
if [[ ! -f $script ]]; then
    echo "script not found: $script" >&2
    exit 2
fi

name=$(basename -- "$script" .qvs)
base="$(dirname -- "$script")/$name"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-test.XXXXXX") || exit 2
trap 'rm -rf -- "$tmp"' EXIT
work="$tmp/run"
mkdir "$work"

cp -- "$script" "$work/$name.qvs"
if [[ -d "$base.files" ]]; then
    cp -R -- "$base.files/." "$work/"
fi

args=(--batch "$name.qvs")
if [[ -f "$base.args" ]]; then
    mapfile -t args <"$base.args"
fi

expected_code=0
if [[ -f "$base.code" ]]; then
    expected_code=$(tr -d '[:space:]' <"$base.code")
fi

# QV_TEST_WRAPPER runs the interpreter under a tool (valgrind), with
# QV_TEST_TIMEOUT seconds instead of 20.
limit=${QV_TEST_TIMEOUT:-20}
read -ra wrapper <<<"${QV_TEST_WRAPPER:-}"
if [[ -f "$base.err" ]]; then
    (cd "$work" && exec timeout -k 5 "$limit" "${wrapper[@]}" "$interp" "${args[@]}" </dev/null \
        >"$tmp/stdout" 2>"$tmp/stderr")
else
    (cd "$work" && exec timeout -k 5 "$limit" "${wrapper[@]}" "$interp" "${args[@]}" </dev/null \
        >"$tmp/stdout")
fi
code=$?

failed=0
if [[ ($code -eq 124 || $code -eq 137) && $code != "$expected_code" ]]; then
    echo "FAIL: timed out after $limit s (status $code)"
    failed=1
elif [[ $code != "$expected_code" ]]; then
    echo "FAIL: exit status $code, expected $expected_code"
    failed=1
fi

if [[ ! -f "$base.out" ]]; then
    echo "FAIL: $base.out is missing; the output was:"
    cat -- "$tmp/stdout"
    failed=1
elif ! cmp -s -- "$base.out" "$tmp/stdout"; then
    echo "FAIL: standard output differs from $name.out"
    diff -u -a --label "expected ($name.out)" --label "actual" -- "$base.out" "$tmp/stdout"
    failed=1
fi

if [[ -f "$base.err" ]] && ! cmp -s -- "$base.err" "$tmp/stderr"; then
    echo "FAIL: standard error differs from $name.err"
    diff -u -a --label "expected ($name.err)" --label "actual" -- "$base.err" "$tmp/stderr"
    failed=1
fi

exit "$failed"
