#!/bin/sh
# Installs the Debian packages that building, testing and packaging need and
# that the machine lacks; with --ci also those of the benchmarks and the fuzz
# targets. Run as root, or as a user who may use sudo.
#   build:      cmake, g++, make
#   tests:      libgtest-dev, zlib1g-dev; man-db (the manual pages are
#               rendered), dpkg-dev (cpack's Debian package lists its
#               libraries with dpkg-shlibdeps), openssl and osslsigncode
#               (a signed SETUP.EXE)
#   Windows:    g++-mingw-w64-x86-64 (the Windows module), wine and wine64
#               (its suite)
#   --ci:       libbenchmark-dev, libdeflate-dev, clang, libclang-rt-14-dev
set -eu
packages="cmake g++ make libgtest-dev zlib1g-dev man-db dpkg-dev openssl osslsigncode
g++-mingw-w64-x86-64 wine wine64"
if [ "${1:-}" = --ci ]; then
    packages="$packages libbenchmark-dev libdeflate-dev clang libclang-rt-14-dev"
fi
missing=
for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -z "$missing" ]; then
    echo "install-deps: every package is installed"
    exit 0
fi
echo "install-deps: installing$missing"
as_root=
[ "$(id -u)" -eq 0 ] || as_root=sudo
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086  # one word per package
$as_root apt-get install -y -qq $missing
