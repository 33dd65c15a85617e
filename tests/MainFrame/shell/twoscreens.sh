#!/usr/bin/env bash
# Runs a test program on a nested X server (Xephyr inside $DISPLAY) with two
# screens side by side that make one desktop: Xinerama without RandR, so that
# Qt sees two screens at 0,0 and at the first one's width.
#   twoscreens.sh PROGRAM [ARGS...]
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    echo "twoscreens: needs an X server to nest in (DISPLAY)" >&2
    exit 1
fi
tmp="$(mktemp -d)"
xpid=""
cleanup() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
# The server picks a free display number and writes it to the file.
exec {fd}>"$tmp/display"
Xephyr -displayfd "$fd" -nolisten tcp -noreset -extension RANDR +xinerama \
    -screen 1600x900 -screen 1600x900 > "$tmp/xephyr.log" 2>&1 &
xpid=$!
exec {fd}>&-
for _ in $(seq 1 200); do
    if grep -q '[0-9]' "$tmp/display" 2>/dev/null || ! kill -0 "$xpid" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
num="$(tr -dc '0-9' < "$tmp/display")"
if [ -z "$num" ]; then
    echo "twoscreens: the nested X server did not start" >&2
    cat "$tmp/xephyr.log" >&2
    exit 1
fi
DISPLAY=":$num" TAVLO_EXPECT_SCREENS=2 "$@"
