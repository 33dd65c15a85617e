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
start_server xvfb Xvfb -screen 0 1920x1080x24 -nolisten tcp -noreset
mkdir -m 0700 "$tmp/run"
DISPLAY=":$display" XDG_RUNTIME_DIR="$tmp/run" "$@"
