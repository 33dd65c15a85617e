#!/usr/bin/env bash
# Runs a test program in a Wayland session of its own: GNOME's compositor
# (mutter, headless, one 1920x1080 monitor) on a session bus of its own,
# with the X server it starts for X11 programs (Xwayland); the program is an
# X11 client of that server, and the session's Wayland display is named in
# its environment.
#   mutterwayland.sh PROGRAM [ARGS...]
set -uo pipefail
tmp="$(mktemp -d)"
pids=()
source "$(dirname "$0")/../../support/xserverlib.sh"
trap end_all EXIT
trap "exit 1" INT TERM

for tool in mutter Xwayland dbus-daemon xdpyinfo; do
    if ! command -v "$tool" > /dev/null; then
        echo "mutterwayland: $tool is missing (scripts/install-deps)" >&2
        exit 1
    fi
done
run="$tmp/run"
start_bus "$run"
wayland="wayland-tavlo"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp" XDG_RUNTIME_DIR="$run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" \
    mutter --wayland --headless --virtual-monitor 1920x1080 --wayland-display="$wayland" > "$tmp/mutter.log" 2>&1 &
pids=("$!" "${pids[@]}")
# mutter names the X server's display it took in its log.
display=""
for _ in $(seq 1 400); do
    display="$(sed -n 's/.*Using public X11 display :\([0-9]*\).*/\1/p' "$tmp/mutter.log" | head -1)"
    [ -n "$display" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.05
done
auth="$(ls "$run"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)"
ready=""
if [ -n "$display" ]; then
    for _ in $(seq 1 400); do
        if DISPLAY=":$display" XAUTHORITY="$auth" xdpyinfo > /dev/null 2>&1; then
            ready=1
            break
        fi
        sleep 0.05
    done
fi
if [ -z "$ready" ]; then
    echo "mutterwayland: mutter's X server did not start" >&2
    cat "$tmp/mutter.log" >&2
    exit 1
fi
# The test itself on X11, the programs it starts on what they choose; a
# window-message folder of their own, and no session bus (as in
# ownxserver.sh: the compositor's is its own).
mkdir -m 0700 "$tmp/progrun"
DISPLAY=":$display" XAUTHORITY="$auth" WAYLAND_DISPLAY="$wayland" XDG_RUNTIME_DIR="$tmp/progrun" \
    XDG_SESSION_TYPE=wayland DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/progrun/bus" QT_QPA_PLATFORM=xcb "$@"
