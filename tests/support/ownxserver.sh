#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb, 1920x1080 unless
# TAVLO_TEST_SCREEN names another size), with a
# window-message folder of its own, so that tests on X run side by side: no
# other test's window covers theirs, and window ids, which are only unique on
# one server, never meet in one socket folder.
#   ownxserver.sh PROGRAM [ARGS...]
set -uo pipefail
tmp="$(mktemp -d)"
pids=()
source "$(dirname "$0")/xserverlib.sh"
trap end_all EXIT
trap "exit 1" INT TERM

if ! command -v Xvfb > /dev/null; then
    echo "ownxserver: Xvfb is missing (apt-get install xvfb)" >&2
    exit 1
fi
# TAVLO_TEST_SCREEN: another size of the screen (a 4K one for a scale of 2).
start_server xvfb Xvfb -screen 0 "${TAVLO_TEST_SCREEN:-1920x1080x24}" -nolisten tcp -noreset
mkdir -m 0700 "$tmp/run"
# No session bus unless the caller names one: the bus library would start
# one for the display (dbus-launch) as Qt sets up accessibility, and on a
# loaded machine that start has been seen to keep the program waiting for
# good. A bus address where nothing listens fails at once, as on a machine
# without a session bus.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/run/bus"
fi
# TAVLO_TEST_WM: the run under a window manager, ready before the program
# starts (the root names its check window, which names itself): one of the
# list in windowmanagers beside this script (openbox, openbox-picom, that is
# openbox with the compositing manager picom, icewm and fluxbox with their
# panels, the tiling i3 and awesome, GNOME's mutter and KDE's kwin_x11), each
# with its Debian default settings. The build reads the same list.
wm="${TAVLO_TEST_WM:-}"
if [ -n "$wm" ]; then
    wmcmd=()
    while read -r name command; do
        case "$name" in '' | '#'*) continue ;; esac
        if [ "$name" = "$wm" ]; then
            read -r -a wmcmd <<< "$command"
            break
        fi
    done < "$(dirname "$0")/windowmanagers"
    if [ "${#wmcmd[@]}" -eq 0 ]; then
        echo "ownxserver: unknown window manager $wm (tests/support/windowmanagers)" >&2
        exit 1
    fi
    if ! command -v "${wmcmd[0]}" > /dev/null; then
        echo "ownxserver: ${wmcmd[0]} is missing (scripts/install-deps)" >&2
        exit 1
    fi
    # i3's default settings start its first-run wizard, which takes the
    # keyboard until a user's own settings exist: the user's settings are the
    # default ones.
    if [ "$wm" = i3 ]; then
        mkdir -p "$tmp/.config/i3"
        cp /etc/i3/config "$tmp/.config/i3/config" || exit 1
    fi
    # fluxbox sets its style's wallpaper with fbsetbg, which without a
    # wallpaper setter puts up a message window (xmessage) that takes the
    # focus the window manager hands back when a window of the test closes:
    # the window manager finds a setter that does nothing first.
    mkdir -m 0700 "$tmp/bin"
    printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/fbsetbg"
    chmod +x "$tmp/bin/fbsetbg"
    # mutter and kwin run on a session bus, as on their desktops: one of the
    # window manager's own (the program keeps the one named above), which
    # starts the services they ask for (kwin's global shortcuts) on this
    # display.
    wmenv=()
    if [ "$wm" = mutter ] || [ "$wm" = kwin ]; then
        if ! command -v dbus-daemon > /dev/null; then
            echo "ownxserver: dbus-daemon is missing (scripts/install-deps)" >&2
            exit 1
        fi
        start_bus "$tmp/wmrun" DISPLAY=":$display" HOME="$tmp"
        wmenv=(DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/wmrun/bus" XDG_RUNTIME_DIR="$tmp/wmrun")
    fi
    env DISPLAY=":$display" HOME="$tmp" XDG_CONFIG_HOME="$tmp/.config" PATH="$tmp/bin:$PATH" "${wmenv[@]}" \
        "${wmcmd[@]}" > "$tmp/wm.log" 2>&1 &
    wmpid=$!
    pids=("$wmpid" "${pids[@]}")
    if ! wait_for_wm "${pids[0]}"; then
        echo "ownxserver: $wm did not start" >&2
        cat "$tmp/wm.log" >&2
        exit 1
    fi
    # The compositing manager: the test waits for it to own the display's
    # _NET_WM_CM_S0 before it counts on it.
    if [ "$wm" = openbox-picom ]; then
        if ! command -v picom > /dev/null; then
            echo "ownxserver: picom is missing (scripts/install-deps)" >&2
            exit 1
        fi
        DISPLAY=":$display" HOME="$tmp" picom --backend xrender > "$tmp/picom.log" 2>&1 &
        pids=("$!" "${pids[@]}")
    fi
fi
DISPLAY=":$display" XDG_RUNTIME_DIR="$tmp/run" "$@"
status=$?
# A failed run says whether its window manager was there to the end: one
# that ended on the way leaves its lists of windows as they were, and never
# takes on a window shown after.
if [ "$status" -ne 0 ] && [ -n "$wm" ]; then
    if kill -0 "$wmpid" 2>/dev/null; then
        echo "ownxserver: $wm ran to the end of the run" >&2
    else
        wait "$wmpid"
        echo "ownxserver: $wm ended during the run (exit status $?)" >&2
    fi
    tail -n 40 "$tmp/wm.log" >&2
fi
exit "$status"
