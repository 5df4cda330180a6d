#!/bin/sh
# The README's first command on a machine without GoogleTest: configure
# says that the tests are off and why, and the demo is built and runs.
# Usage: demo_without_gtest_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$source" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configure without GoogleTest"; }
grep -q '^-- Tests: off (GoogleTest or zlib not found: Debian packages libgtest-dev' "$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "configure does not say that the tests are off, and why"; }
grep -q '^-- Windows module: o[nf]' "$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "configure does not say whether the Windows module is built"; }
cmake --build "$scratch/build" --target demo --parallel 2 >"$scratch/demo.log" 2>&1 ||
    { cat "$scratch/demo.log"; fail "the demo"; }
for f in README.TXT docs/MANUAL.TXT data/TABLE.CSV data/NOISE.BIN; do
    [ -f "$scratch/build/demo/out/$f" ] || { cat "$scratch/demo.log"; fail "the demo did not extract $f"; }
done
echo "without GoogleTest: configure says the tests are off, and the demo runs"
