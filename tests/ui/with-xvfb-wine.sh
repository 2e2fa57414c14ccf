#!/bin/sh
# Runs a Windows program under Wine on a private Xvfb display, where Wine draws its windows and
# trades the clipboard with X11:
#   with-xvfb-wine.sh TOOLCHAIN_PREFIX WINE_PREFIX PROGRAM [ARGUMENTS...]
# With QUORVIX_X11_CLIPBOARD set, xclip owns the X11 clipboard with that text (UTF-8) first, as
# another program of the desktop would. Wine's server and its desktop are ended afterwards: the
# next run has a display of its own, which they would not know.
set -eu
if [ "${QUORVIX_XVFB_WINE_INNER:-}" = 1 ]; then
    toolchain=$1
    prefix=$2
    shift 2
    if [ -n "${QUORVIX_X11_CLIPBOARD:-}" ]; then
        printf '%s' "$QUORVIX_X11_CLIPBOARD" | xclip -selection clipboard -t UTF8_STRING -i
    fi
    status=0
    "$(dirname "$0")/../../scripts/windows/wine-run.sh" "$toolchain" "$prefix" "$@" || status=$?
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status
fi
QUORVIX_XVFB_WINE_INNER=1 exec "$(dirname "$0")/with-xvfb.sh" "$0" "$@"
