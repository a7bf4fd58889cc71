#!/usr/bin/env bash
# Runs the libFuzzer target and sums up what it did.
#
#   run.sh FUZZER WORKDIR SECONDS JOBS
#
# The corpus grows in WORKDIR/corpus across runs; the seeds are the golden
# test scripts and the examples; findings go to WORKDIR/findings/. With more
# than one job the fuzzer runs in fork mode on that many processes. Exits
# with the fuzzer's status: non-zero when it found a crash, a leak, undefined
# behaviour, a timeout or an out-of-memory input.
set -uo pipefail

if [[ $# -ne 4 ]]; then
    echo "usage: $0 FUZZER WORKDIR SECONDS JOBS" >&2
    exit 2
fi
fuzzer=$(realpath -- "$1")
work=$(realpath -m -- "$2")
seconds=$3
jobs=$4
root=$(cd "$(dirname "$0")/../.." && pwd)

mkdir -p "$work/corpus" "$work/findings"
rm -rf "$work/seeds" "$work/scratch"
mkdir -p "$work/seeds" "$work/scratch"
# Seeds: every script up to 16 KiB (longer ones only slow the mutations down).
for f in "$root"/tests/scripts/*/*.qvs "$root"/examples/*.qvs; do
    [[ -f $f && $(stat -c %s "$f") -le 16384 ]] || continue
    area=$(basename "$(dirname "$f")")
    cp "$f" "$work/seeds/${area}_$(basename "$f")"
done

args=("$work/corpus" "$work/seeds"
      -dict="$root/tests/fuzz/quorvin.dict"
      -max_len=16384 -timeout=30 -rss_limit_mb=2048
      -max_total_time="$seconds" -print_final_stats=1
      -artifact_prefix="$work/findings/")
if [[ $jobs -gt 1 ]]; then
    args+=(-fork="$jobs")
fi

log="$work/last-run.log"
echo "fuzz: $seconds s on $jobs job(s); corpus $work/corpus, findings $work/findings/"
QV_FUZZ_DIR="$work/scratch" "$fuzzer" "${args[@]}" >"$log" 2>&1
status=$?

if [[ $jobs -gt 1 ]]; then
    # The parent's progress lines: "#RUNS: cov: C ft: F corp: N exec/s ..."
    last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
    executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
else
    last=$(grep -E '^#[0-9]+[[:space:]].*cov:' "$log" | tail -1)
    executions=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
fi
coverage=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
features=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
corpus=$(find "$work/corpus" -type f | wc -l)
findings=$(find "$work/findings" -type f | wc -l)

echo "fuzz: executions ${executions:-?}, coverage ${coverage:-?} edges (${features:-?} features)," \
     "corpus $corpus inputs, findings $findings"
if [[ $status -ne 0 ]]; then
    echo "fuzz: the fuzzer stopped with status $status; the end of its log ($log):"
    tail -40 "$log"
fi
rm -rf "$work/scratch"
exit "$status"
