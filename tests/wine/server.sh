#!/bin/sh
# Starts (start) or stops (stop) the wine server that the whole wine suite
# shares, so that each run of a Windows program costs a fraction of a second
# instead of a new server's start-up. The prefix (WINEPREFIX, in the build
# tree) is made on the first start. The server and wine's device services
# outlive this script: they get no descriptor of the test runner's, so the
# runner does not wait for them.
case "$1" in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -k </dev/null >/dev/null 2>&1  # one left over from an interrupted run
    wineserver -p </dev/null >/dev/null 2>&1 || exit 1
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1
    exit 0
    ;;
esac
