#!/bin/sh
# What a user installs, used as a user does.
# Usage: install_test.sh MODE BUILD_DIR [windows]
#   MODE install: cmake --install BUILD_DIR into a scratch prefix;
#   MODE deb:     cpack -G DEB makes the Debian package, dpkg -x unpacks it
#                 into a scratch root.
# Then, with nothing but the installed files: the manual pages render
# without warnings and hold their sections, the licence is there, obzpack
# packs a tree into a self-extractor that gives the tree back, and (with
# "windows") obzpack --target windows finds the installed Windows module;
# where wine is set up (WINEPREFIX), the SETUP.EXE it made tests under wine.
set -eu
mode=$1
build=$(cd "$2" && pwd)
windows=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$mode" in
install)
    cmake --install "$build" --prefix "$scratch/root/usr" >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log"; fail "cmake --install"; }
    ;;
deb)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
    deb=$(ls "$scratch"/package/*.deb)
    dpkg-deb --info "$deb" | grep -q '^ Package: dozadav$' || fail "the package is not named dozadav"
    dpkg -x "$deb" "$scratch/root"
    ;;
*) fail "unknown mode $mode" ;;
esac
usr=$scratch/root/usr
for f in bin/dozadav bin/obzpack share/man/man1/dozadav.1 share/man/man1/obzpack.1 \
         share/doc/dozadav/LICENSE share/doc/dozadav/README.md share/doc/dozadav/format.md; do
    [ -f "$usr/$f" ] || fail "$f is not installed"
done
grep -q '^MIT License$' "$usr/share/doc/dozadav/LICENSE" || fail "the licence is not the MIT licence"

# The manual pages: no warning from man's formatter, and the sections that
# users look for.
if command -v man >/dev/null 2>&1; then
    for page in dozadav obzpack; do
        file=$usr/share/man/man1/$page.1
        warnings=$(MANWIDTH=80 man -l --warnings "$file" 2>&1 >/dev/null) || fail "man -l $page.1 failed"
        [ -z "$warnings" ] || fail "man -l $page.1 warns: $warnings"
        text=$(MANWIDTH=80 man -l "$file" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
            printf '%s\n' "$text" | grep -q "^$section\$" || fail "$page.1 has no section $section"
        done
    done
    MANWIDTH=80 man -l "$usr/share/man/man1/dozadav.1" 2>/dev/null | grep -q '^HOST ADAPTATIONS$' ||
        fail "dozadav.1 has no section HOST ADAPTATIONS"
    MANWIDTH=80 man -l "$usr/share/man/man1/obzpack.1" 2>/dev/null | tr -s ' \n' '  ' | grep -q 'is not encryption' ||
        fail "obzpack.1 does not say that garbling is not encryption"
else
    echo "note: man is not installed; the pages were not rendered"
fi

# Pack and extract with the installed programs only.
mkdir -p "$scratch/in/app/bin" "$scratch/in/app/share/doc" "$scratch/out"
printf 'tool\n' >"$scratch/in/app/bin/tool"
printf 'the manual\n' >"$scratch/in/app/share/doc/README"
ln -s ../share/doc/README "$scratch/in/app/bin/README"
"$usr/bin/obzpack" -q -C "$scratch/in" "$scratch/app.run" app || fail "installed obzpack"
cmp -s -n "$(stat -c %s "$usr/bin/dozadav")" "$usr/bin/dozadav" "$scratch/app.run" ||
    fail "the self-extractor does not start with the installed module"
(cd "$scratch/out" && "$scratch/app.run" -y >"$scratch/x.log") || { cat "$scratch/x.log"; fail "extraction"; }
diff -r "$scratch/in/app" "$scratch/out/app" || fail "the extracted tree differs"
[ "$(readlink "$scratch/out/app/bin/README")" = ../share/doc/README ] || fail "the link was not made"

if [ "$windows" = windows ]; then
    [ -f "$usr/share/dozadav/dozadav.exe" ] || fail "the Windows module is not installed"
    (cd "$scratch" && "$usr/bin/obzpack" -q --target windows -t '*.TXT' SETUP in/app) ||
        fail "installed obzpack --target windows"
    cmp -s -n "$(stat -c %s "$usr/share/dozadav/dozadav.exe")" "$usr/share/dozadav/dozadav.exe" \
        "$scratch/SETUP.EXE" || fail "SETUP.EXE does not start with the installed Windows module"
    if [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null 2>&1; then
        (cd "$scratch" && wine SETUP.EXE -t >"$scratch/t.log" 2>&1) || { cat "$scratch/t.log"; fail "SETUP.EXE -t"; }
        grep -q 'APP\\SHARE\\DOC\\README' "$scratch/t.log" || { cat "$scratch/t.log"; fail "SETUP.EXE -t"; }
        echo "SETUP.EXE made by the installed obzpack tests under wine"
    fi
fi
echo "installed with $mode: the programs, ${windows:+the Windows module, }the manual pages and the licence work"
