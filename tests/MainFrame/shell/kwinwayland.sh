#!/usr/bin/env bash
# Runs a test program in a Wayland session of its own: KDE's compositor
# (kwin_wayland on a virtual framebuffer, two 1600x900 outputs side by side)
# on a session bus of its own, with the X server it starts for X11 programs
# (Xwayland); the program runs as the session, an X11 client of that server,
# with the session's Wayland display named in its environment.
#   kwinwayland.sh PROGRAM [ARGS...]
set -uo pipefail
tmp="$(mktemp -d)"
pids=()
source "$(dirname "$0")/../../support/xserverlib.sh"
trap end_all EXIT
trap "exit 1" INT TERM

for tool in kwin_wayland Xwayland dbus-daemon; do
    if ! command -v "$tool" > /dev/null; then
        echo "kwinwayland: $tool is missing (scripts/install-deps)" >&2
        exit 1
    fi
done
kwin="$(command -v kwin_wayland)"
# Debian gives kwin_wayland a file capability (to raise its priority), which
# a container without it may not run: a copy carries none.
if ! "$kwin" --version > /dev/null 2>&1; then
    cp "$kwin" "$tmp/kwin_wayland" && kwin="$tmp/kwin_wayland"
fi
run="$tmp/run"
mkdir -m 0700 "$tmp/progrun"
start_bus "$run"
# The session: the test itself on X11, the programs it starts on what they
# choose; a window-message folder of their own, and no session bus (as in
# ownxserver.sh: the compositor's is its own). Its end ends kwin.
{
    echo '#!/usr/bin/env bash'
    printf 'cd %q\n' "$PWD"
    printf 'XDG_RUNTIME_DIR=%q DBUS_SESSION_BUS_ADDRESS=%q XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=xcb' \
        "$tmp/progrun" "unix:path=$tmp/progrun/bus"
    printf ' TAVLO_EXPECT_SCREENS=2'
    printf ' %q' "$@"
    printf ' > %q 2>&1\n' "$tmp/session.out"
    printf 'echo $? > %q\n' "$tmp/rc"
} > "$tmp/session"
chmod +x "$tmp/session"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp" XDG_RUNTIME_DIR="$run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" \
    "$kwin" --virtual --xwayland --output-count 2 --width 1600 --height 900 --no-lockscreen \
    --socket wayland-tavlo --exit-with-session "$tmp/session" > "$tmp/kwin.log" 2>&1 &
pids=("$!" "${pids[@]}")
wait "${pids[0]}"
cat "$tmp/session.out" 2>/dev/null
if [ ! -s "$tmp/rc" ]; then
    echo "kwinwayland: the session did not run" >&2
    cat "$tmp/kwin.log" >&2
    exit 1
fi
exit "$(cat "$tmp/rc")"
