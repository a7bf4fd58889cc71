#!/usr/bin/env bash
# Runs every golden script test under valgrind memcheck.
#
#   run_valgrind_suite.sh INTERPRETER [JOBS]
#
# A case fails on its usual grounds, or when memcheck finds an error or a
# definitely lost block (valgrind then exits with status 99). Prints one line
# per failing case and a total; exits non-zero when any case failed.
set -uo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 INTERPRETER [JOBS]" >&2
    exit 2
fi
interp=$(realpath -- "$1")
jobs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
logs=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-valgrind.XXXXXX")
trap 'rm -rf -- "$logs"' EXIT

export QV_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full \
--errors-for-leak-kinds=definite --show-leak-kinds=definite \
--suppressions=$here/valgrind.supp"
export QV_TEST_TIMEOUT=${QV_TEST_TIMEOUT:-900}

run_one() {
    local script=$1 logs=$2 interp=$3 here=$4
    local name
    name=$(basename "$(dirname "$script")")_$(basename "$script" .qvs)
    if ! bash "$here/run_script_test.sh" "$interp" "$script" >"$logs/$name.log" 2>&1; then
        echo "FAIL: $name" >"$logs/$name.fail"
    fi
}
export -f run_one

# Cases that can't run under valgrind for reasons of their own, not of memory:
# binary_read_only opens the running interpreter (/proc/self/exe) to find it
# can't be written, but under valgrind the running program is valgrind's.
skip='/files/binary_read_only\.qvs$'

find "$here/scripts" -mindepth 2 -maxdepth 2 -name '*.qvs' | grep -Ev "$skip" | sort |
    xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$logs" "$interp" "$here"

total=$(find "$here/scripts" -mindepth 2 -maxdepth 2 -name '*.qvs' | grep -Evc "$skip")
failed=$(find "$logs" -name '*.fail' | wc -l)
for f in "$logs"/*.fail; do
    [[ -e $f ]] || continue
    cat "$f"
    sed 's/^/    /' "${f%.fail}.log" | head -40
done
echo "valgrind: $((total - failed)) of $total golden cases clean"
[[ $failed -eq 0 ]]
