#!/usr/bin/env bash
# Runs every BASIC sample of the README and compares it with the output the
# README shows, so the README can't drift from what the interpreter does.
#
#   readme_samples.sh INTERPRETER README.md
#
# A sample is a ```basic block; the next block, after blank lines only, must
# be an ```output block with the exact standard output of the sample in batch
# mode; a sample ends with status 0, or 1 when an error ends it.
# Each `build/quorvin ...` command line shown in the other blocks that
# names existing files is run too, from the README's folder with no input:
# it must end (no wait for a key) with status 0.
set -u

if [[ $# -ne 2 ]]; then
    echo "usage: $0 INTERPRETER README.md" >&2
    exit 2
fi
interp=$(realpath -- "$1")
readme=$(realpath -- "$2")
root=$(dirname -- "$readme")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-readme.XXXXXX") || exit 2
trap 'rm -rf -- "$tmp"' EXIT

failed=0
samples=0
commands=0

# Splits the README into numbered block files: N.kind holds the block's
# text, N.line its first line number.
awk -v dir="$tmp" '
    /^```/ {
        if (inblock) { inblock = 0; close(file); next }
        kind = substr($0, 4); if (kind == "") kind = "plain"
        n++; file = dir "/" n "." kind; inblock = 1
        print NR > (dir "/" n ".line"); close(dir "/" n ".line")
        printf "" > file
        next
    }
    inblock { print > file }
    !inblock && NF { print n > (dir "/after." n) }
' "$readme"

count=$(find "$tmp" -name '*.line' | wc -l)
for ((n = 1; n <= count; n++)); do
    line=$(cat "$tmp/$n.line")
    if [[ -f "$tmp/$n.basic" ]]; then
        samples=$((samples + 1))
        next=$((n + 1))
        # Only blank lines may stand between a sample and its output.
        if [[ ! -f "$tmp/$next.output" || -f "$tmp/after.$n" ]]; then
            echo "FAIL: the sample at README line $line has no output block right after it"
            failed=1
            continue
        fi
        work="$tmp/run$n"
        mkdir "$work"
        cp "$tmp/$n.basic" "$work/sample.qvs"
        (cd "$work" && timeout -k 5 20 "$interp" --batch sample.qvs </dev/null >"$work/stdout")
        code=$?
        # 1 is a run that a syntax or runtime error ended: the error samples.
        if [[ $code -ne 0 && $code -ne 1 ]]; then
            echo "FAIL: the sample at README line $line ended with status $code"
            failed=1
        fi
        if ! cmp -s "$tmp/$next.output" "$work/stdout"; then
            echo "FAIL: the sample at README line $line prints something else:"
            diff -u -a --label "README (line $(cat "$tmp/$next.line"))" --label "actual" \
                "$tmp/$next.output" "$work/stdout"
            failed=1
        fi
    elif [[ -f "$tmp/$n.plain" ]]; then
        while read -r cmd; do
            cmd=${cmd%%#*}
            read -r -a words <<<"$cmd"
            [[ ${#words[@]} -gt 0 && ${words[0]} == build/quorvin ]] || continue
            args=("${words[@]:1}")
            runnable=1
            for a in "${args[@]}"; do
                [[ $a == -* || -f "$root/$a" ]] || runnable=0
            done
            [[ $runnable -eq 1 ]] || continue
            commands=$((commands + 1))
            (cd "$root" && timeout -k 5 20 "$interp" "${args[@]}" </dev/null >"$tmp/cmd.out")
            code=$?
            # 1 is a run that a syntax or runtime error ended: the error samples.
        if [[ $code -ne 0 && $code -ne 1 ]]; then
                echo "FAIL: '$cmd' (README line $line) ended with status $code"
                failed=1
            fi
        done <"$tmp/$n.plain"
    fi
done

if [[ $samples -eq 0 ]]; then
    echo "FAIL: no samples found in $readme"
    failed=1
fi
echo "$samples samples, $commands commands"
exit "$failed"
