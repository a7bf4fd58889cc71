#!/usr/bin/env bash
# Installs a build into a scratch prefix and runs the installed interpreter on
# an installed example from other folders, as a user would after
# `make install`.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -u

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
    exit 2
fi
build=$1
src=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-install.XXXXXX") || exit 2
trap 'rm -rf -- "$tmp"' EXIT
prefix="$tmp/prefix"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    fail "cmake --install failed"
    exit 1
fi

doc="$prefix/share/doc/quorvin"
[[ -x "$prefix/bin/quorvin" ]] || fail "bin/quorvin is not installed"
for f in "$prefix/share/man/man1/quorvin.1" "$doc/guide.md" "$doc/reference.md" \
    "$doc/examples/tour.qvs" "$doc/editors/vim/syntax/qvs.vim" \
    "$doc/editors/vscode/syntaxes/quorvin.tmLanguage.json"; do
    [[ -f $f ]] || fail "${f#"$prefix"/} is not installed"
done
for f in "$src"/examples/*.qvs; do
    [[ -f "$doc/examples/$(basename -- "$f")" ]] || fail "examples/$(basename -- "$f") is not installed"
done

expected="$src/tests/scripts/examples/tour.out"
export PATH="$prefix/bin:$PATH"

# From an unrelated folder, by the installed path.
mkdir "$tmp/elsewhere"
(cd "$tmp/elsewhere" && exec quorvin --batch "$doc/examples/tour.qvs" </dev/null >"$tmp/out1")
cmp -s "$expected" "$tmp/out1" || fail "the installed tour run from another folder differs"

# As the examples say: quorvin examples/tour.qvs, from the folder that holds them.
(cd "$doc" && exec quorvin --batch examples/tour.qvs </dev/null >"$tmp/out2")
cmp -s "$expected" "$tmp/out2" || fail "quorvin examples/tour.qvs in the installed folder differs"

# The manual page renders without a warning where groff is installed.
if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww -z "$prefix/share/man/man1/quorvin.1" 2>"$tmp/groff.err"
    if [[ -s "$tmp/groff.err" ]]; then
        cat "$tmp/groff.err"
        fail "the manual page has warnings"
    fi
fi

exit "$failed"
