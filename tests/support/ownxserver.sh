#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb, 1920x1080), with a
# window-message folder of its own, so that tests on X run side by side: no
# other test's window covers theirs, and window ids, which are only unique on
# one server, never meet in one socket folder.
#   ownxserver.sh PROGRAM [ARGS...]
set -uo pipefail
tmp="$(mktemp -d)"
xpid=""
cleanup() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM

if ! command -v Xvfb > /dev/null; then
    echo "ownxserver: Xvfb is missing (apt-get install xvfb)" >&2
    exit 1
fi
exec {fd}>"$tmp/display"
Xvfb -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd "$fd" > "$tmp/xvfb.log" 2>&1 &
xpid=$!
exec {fd}>&-
for _ in $(seq 1 400); do
    if grep -q '[0-9]' "$tmp/display" 2>/dev/null || ! kill -0 "$xpid" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
display="$(tr -dc '0-9' < "$tmp/display")"
if [ -z "$display" ]; then
    echo "ownxserver: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
mkdir -m 0700 "$tmp/run"
DISPLAY=":$display" XDG_RUNTIME_DIR="$tmp/run" "$@"
