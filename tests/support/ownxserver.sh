#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb, 1920x1080), with a
# window-message folder of its own, so that tests on X run side by side: no
# other test's window covers theirs, and window ids, which are only unique on
# one server, never meet in one socket folder.
#   ownxserver.sh PROGRAM [ARGS...]
set -uo pipefail
tmp="$(mktemp -d)"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null
        # A window manager busy at the end (fluxbox) may outlive the signal.
        for _ in $(seq 1 50); do
            kill -0 "$p" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM
source "$(dirname "$0")/xserverlib.sh"

if ! command -v Xvfb > /dev/null; then
    echo "ownxserver: Xvfb is missing (apt-get install xvfb)" >&2
    exit 1
fi
# TAVLO_TEST_SCREEN (WIDTHxHEIGHTxDEPTH): a screen of another size, e.g. a 4K
# screen for a run at a scale of 2.
start_server xvfb Xvfb -screen 0 "${TAVLO_TEST_SCREEN:-1920x1080x24}" -nolisten tcp -noreset
mkdir -m 0700 "$tmp/run"
# TAVLO_TEST_WM=openbox or fluxbox: the run under that window manager, ready
# before the program starts (the root names its check window, which names
# itself).
wm="${TAVLO_TEST_WM:-}"
if [ "$wm" = openbox ] || [ "$wm" = fluxbox ]; then
    if ! command -v "$wm" > /dev/null; then
        echo "ownxserver: $wm is missing (scripts/install-deps)" >&2
        exit 1
    fi
    wmargs=()
    [ "$wm" = openbox ] && wmargs=(--sm-disable)
    DISPLAY=":$display" HOME="$tmp" "$wm" "${wmargs[@]}" > "$tmp/openbox.log" 2>&1 &
    pids=("$!" "${pids[@]}")
    ready=""
    for _ in $(seq 1 300); do
        check="$(DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*')"
        if [ -n "$check" ] && DISPLAY=":$display" xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$check"; then
            ready=1
            break
        fi
        kill -0 "${pids[0]}" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$ready" ]; then
        echo "ownxserver: $wm did not start" >&2
        cat "$tmp/openbox.log" >&2
        exit 1
    fi
fi
DISPLAY=":$display" XDG_RUNTIME_DIR="$tmp/run" "$@"
