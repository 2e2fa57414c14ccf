#!/bin/bash
# Runs a Windows program under Wine: the emulator of cmake/x86_64-w64-mingw32.cmake, through
# which ctest runs the tests and gtest_discover_tests lists them.
#   wine-run.sh TOOLCHAIN_PREFIX WINE_PREFIX [PROGRAM [ARGUMENTS...]]
# Without a program it only makes the Wine prefix, which takes about 10 s: the toolchain file
# has it made when the build is configured, as gtest_discover_tests gives a program 5 s. The
# toolchain's DLLs (Qt, Poppler, the MinGW runtime) are found
# through WINEPATH. Console programs need no display; a window needs DISPLAY (Xvfb) or Qt's
# offscreen platform given on the command line, as Wine drops QT_* variables.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 TOOLCHAIN_PREFIX WINE_PREFIX [PROGRAM [ARGUMENTS...]]" >&2
    exit 2
fi
toolchain=$1
export WINEPREFIX=$2
shift 2

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || {
    echo "$0: $wine is missing: run scripts/install-windows-deps.sh" >&2
    exit 2
}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: they would be offered for download while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

wineserver=/usr/lib/wine/wineserver
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -e "$WINEPREFIX/.made" ]; then
        rm -rf "$WINEPREFIX"
        DISPLAY='' "$wine" wineboot --init >/dev/null 2>&1 9>&-
        "$wineserver" -w 9>&-
        touch "$WINEPREFIX/.made"
    fi
    # Programs started together on a Wine server that is not up yet each start its services
    # and wait on each other for half a minute; one started alone first takes half a second.
    # So the server is started here, kept for 30 s after its last program, and warmed. What
    # lives on (the server, Wine's services) must not hold the lock.
    if "$wineserver" -p30 2>/dev/null 9>&-; then
        "$wine" cmd /c exit >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX.lock"
[ $# -gt 0 ] || exit 0

# Windows paths: Wine's Z: drive is the root of this machine.
export WINEPATH="Z:${toolchain//\//\\}\\bin"
exec "$wine" "$@"
