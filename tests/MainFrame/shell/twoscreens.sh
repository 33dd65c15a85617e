#!/usr/bin/env bash
# Runs a test program on an X server with two screens side by side that make
# one desktop, 1600x900 and a taller 1920x1080 right of it: Xephyr with
# Xinerama and without RandR (so that Qt sees two screens, at 0,0 and at the
# first one's width), nested in an Xvfb of its own so that its windows cover
# no other test's, with a window-message folder of its own; with
# TAVLO_TEST_WM=openbox under openbox, ready before the program starts.
#   twoscreens.sh PROGRAM [ARGS...]
set -euo pipefail
tmp="$(mktemp -d)"
pids=()
source "$(dirname "$0")/../../support/xserverlib.sh"
trap end_all EXIT
trap "exit 1" INT TERM

start_server xvfb Xvfb -screen 0 3600x1100x24 -nolisten tcp -noreset
DISPLAY=":$display" start_server xephyr Xephyr -nolisten tcp -noreset -extension RANDR +xinerama \
    -screen 1600x900 -screen 1920x1080
# Window ids are only unique on one server: a socket folder of its own.
mkdir -m 0700 "$tmp/run"
if [ "${TAVLO_TEST_WM:-}" = openbox ]; then
    DISPLAY=":$display" HOME="$tmp" openbox --sm-disable > "$tmp/wm.log" 2>&1 &
    pids=("$!" "${pids[@]}")
    if ! wait_for_wm "${pids[0]}"; then
        echo "twoscreens: openbox did not start" >&2
        cat "$tmp/wm.log" >&2
        exit 1
    fi
elif [ -n "${TAVLO_TEST_WM:-}" ]; then
    echo "twoscreens: no run under $TAVLO_TEST_WM" >&2
    exit 1
fi
DISPLAY=":$display" XDG_RUNTIME_DIR="$tmp/run" TAVLO_EXPECT_SCREENS=2 "$@"
