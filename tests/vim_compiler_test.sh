#!/usr/bin/env bash
# The Vim compiler file: `:compiler quorvin` and `:make` on the guide's
# --check example give one quickfix entry per message, at its line.
#
#   vim_compiler_test.sh INTERPRETER SOURCE_DIR
set -u
interp=$(realpath -- "$1")
src=$(realpath -- "$2")
if ! command -v vim >/dev/null; then
    echo "vim is not installed: skipped"
    exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-vim.XXXXXX") || exit 2
trap 'rm -rf -- "$tmp"' EXIT
mkdir "$tmp/bin"
ln -s "$interp" "$tmp/bin/quorvin"
cp -- "$src/docs/examples/check.qvs" "$tmp/"
cd "$tmp" || exit 2
PATH="$tmp/bin:$PATH" timeout 20 vim -u NONE -i NONE -N -es \
    -c "set rtp^=$src/editors/vim" -c 'compiler quorvin' -c 'silent make' \
    -c 'redir! > quickfix.txt' -c 'silent clist' -c 'redir END' -c 'qa!' check.qvs </dev/null >/dev/null 2>&1
expected=' 1 check.qvs:10 error: Undefined label in GOSUB: report
 2 check.qvs:6 warning: NEXT i closes FOR j
 3 check.qvs:7 warning: NEXT j closes FOR i
 4 check.qvs:8 warning: Undefined SUB: prnt
 5 check.qvs:9 warning: Variable read but never assigned: totl'
actual=$(sed '/^$/d' quickfix.txt 2>/dev/null)
if [[ $actual != "$expected" ]]; then
    echo "FAIL: the quickfix list differs"
    diff <(echo "$expected") <(echo "$actual")
    exit 1
fi
