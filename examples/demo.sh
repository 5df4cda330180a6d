#!/bin/sh
# Packs the sample files into a self-extractor and runs it: list, test, and
# extract every entry into a fresh folder.
# Usage: demo.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work="$build/demo"
rm -rf "$work"
mkdir -p "$work/out"
cd "$here/sample"
"$build/obzpack" -q -m 1 -t '*.TXT' -c 'DOZADAV sample package' "$work/setup" README.TXT docs data
cd "$work"
echo "== ./setup -l"
./setup -l
echo "== ./setup -t"
./setup -t
echo "== ./setup -y out/"
./setup -y out/
echo "== extracted files"
find out -type f | sort
