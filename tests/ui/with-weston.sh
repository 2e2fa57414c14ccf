#!/bin/sh
# Runs a command as a client of a headless Weston of its own, on Qt's Wayland platform, in a
# private runtime folder, and stops Weston afterwards. When Weston cannot start, the command
# still runs, on the offscreen platform, with QUORVIX_NO_WAYLAND saying why, so its tests can
# skip themselves with that reason.
set -eu
dir=$(mktemp -d)
chmod 700 "$dir"
socket=quorvix-test
weston=""
client=""
cleanup() {
    if [ -n "$client" ]; then
        kill "$client" 2>/dev/null || true
    fi
    if [ -n "$weston" ]; then
        kill "$weston" 2>/dev/null || true
        wait "$weston" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
# A timeout's signal ends the script through its exit, so Weston is stopped then too.
trap 'exit 143' TERM INT HUP

reason=""
if ! command -v weston >/dev/null 2>&1; then
    reason="weston is not installed"
else
    XDG_RUNTIME_DIR="$dir" weston --backend=headless-backend.so --socket="$socket" \
        --idle-time=0 --no-config --log="$dir/weston.log" </dev/null >"$dir/weston.out" 2>&1 &
    weston=$!
    # Weston makes its socket once it listens; 10 s at most.
    tries=0
    until [ -S "$dir/$socket" ]; do
        tries=$((tries + 1))
        if ! kill -0 "$weston" 2>/dev/null; then
            reason="weston exited at start: $(cat "$dir/weston.out" "$dir/weston.log" 2>/dev/null |
                tail -n 3 | tr '\n' ' ')"
            weston=""
            break
        fi
        if [ "$tries" -gt 200 ]; then
            reason="weston made no socket in 10 s"
            break
        fi
        sleep 0.05
    done
fi

if [ -n "$reason" ]; then
    QUORVIX_NO_WAYLAND="$reason" QT_QPA_PLATFORM=offscreen "$@"
else
    # The command runs in the background so that a signal to this script still stops Weston.
    # No decorations, so Qt never loads EGL: the window is drawn in shared memory whichever GL
    # driver Mesa would pick (llvmpipe's compiled code leaks where LeakSanitizer sees no module).
    XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
        QT_WAYLAND_DISABLE_WINDOWDECORATION=1 "$@" &
    client=$!
    status=0
    wait "$client" || status=$?
    client=""
    exit "$status"
fi
