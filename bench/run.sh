#!/usr/bin/env bash
# Runs every bench/*.qvs in batch mode, 3 times each, and prints the best
# wall-clock time of the whole process per script; then, when numpy is
# there, their peers bench/peers/*.py the same way.
#
#   bench/run.sh [INTERPRETER]     (default: build/quorvin)
set -euo pipefail

runs=3
bench_dir=$(cd "$(dirname "$0")" && pwd)
interp=${1:-build/quorvin}
if [[ ! -x $interp ]]; then
    echo "bench: interpreter not found: $interp (run make first)" >&2
    exit 2
fi
interp=$(realpath -- "$interp")

shopt -s nullglob
scripts=("$bench_dir"/*.qvs)
if [[ ${#scripts[@]} -eq 0 ]]; then
    echo "bench: no benchmark scripts in bench/"
    exit 0
fi

timefile=$(mktemp)
trap 'rm -f -- "$timefile"' EXIT

# Prints the wall time of one run in seconds; returns the script's status.
time_one() {
    local script=$1 status=0
    if [[ -x /usr/bin/time ]]; then
        (cd "$(dirname -- "$script")" && /usr/bin/time -f %e -o "$timefile" \
            "${run_cmd[@]}" "$(basename -- "$script")" </dev/null >/dev/null) || status=$?
        # GNU time puts a line about a non-zero status before the time.
        tail -n 1 -- "$timefile"
    else
        # The report goes to the group's stderr (the file); the script's own
        # stderr goes through fd 3 to ours.
        local TIMEFORMAT=%R
        { time (cd "$(dirname -- "$script")" && "${run_cmd[@]}" "$(basename -- "$script")" \
            </dev/null >/dev/null 2>&3 3>&-); } 3>&2 2>"$timefile" || status=$?
        tail -n 1 -- "$timefile"
    fi
    return "$status"
}

failures=0
run_cmd=("$interp" --batch)
run_all() {
printf '%-32s %10s\n' "script" "best (s)"
for script in "$@"; do
    best=""
    failed=""
    for ((i = 0; i < runs; i++)); do
        if ! t=$(time_one "$script"); then
            failed=" (failed)"
        fi
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    [[ -n $failed ]] && failures=$((failures + 1))
    printf '%-32s %10s%s\n' "$(basename -- "$script" .qvs)" "$best" "$failed"
done
}
run_all "${scripts[@]}"

peers=("$bench_dir"/peers/*.py)
if [[ ${#peers[@]} -gt 0 ]] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
    run_cmd=(/usr/bin/python3)
    echo
    run_all "${peers[@]}"
fi

[[ $failures -eq 0 ]]
