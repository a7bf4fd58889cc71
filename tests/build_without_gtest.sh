#!/usr/bin/env bash
# A fresh machine without GoogleTest can still build and run the interpreter:
# the project configures with GoogleTest out of sight, offers the quorvin
# target, and `make run` builds that target alone (after bootstrapping only
# what the interpreter needs).
#
#   build_without_gtest.sh SOURCE_DIR
set -u

src=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-nogtest.XXXXXX") || exit 2
trap 'rm -rf -- "$tmp"' EXIT

if ! cmake -S "$src" -B "$tmp" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/configure.log" 2>&1; then
    echo "FAIL: configuring without GoogleTest failed:"
    cat "$tmp/configure.log"
    exit 1
fi
targets=$(cmake --build "$tmp" --target help)
if ! grep -qx '\.\.\. quorvin' <<<"$targets"; then
    echo "FAIL: no quorvin target without GoogleTest:"
    echo "$targets"
    exit 1
fi
if grep -q unit_tests <<<"$targets"; then
    echo "FAIL: a unit test target without GoogleTest"
    exit 1
fi

# What make run would do, printed rather than done.
plan=$(make -s -n -C "$src" run BUILD_DIR="$tmp" 2>&1)
if ! grep -q 'scripts/bootstrap --interpreter' <<<"$plan" ||
    ! grep -q -- "--target quorvin" <<<"$plan" ||
    grep -E -- "cmake --build [^ ]+ -j" <<<"$plan"; then
    echo "FAIL: make run does more than bootstrap and build the interpreter:"
    echo "$plan"
    exit 1
fi
exit 0
