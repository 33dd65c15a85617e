# Sourced by the scripts that run a test on X servers of its own.
# Needs: tmp (a private folder), pids (an array the caller's cleanup ends,
# or end_all).
#   start_server NAME COMMAND [ARGS...]
# starts an X server that writes the free display number it took into a file,
# and sets display to that number; exits 1 when the server does not start.
display=""
start_server() {
    local name="$1"
    shift
    local fd
    exec {fd}>"$tmp/$name.display"
    "$@" -displayfd "$fd" > "$tmp/$name.log" 2>&1 &
    pids=("$!" "${pids[@]}")
    exec {fd}>&-
    for _ in $(seq 1 400); do
        if grep -q '[0-9]' "$tmp/$name.display" 2>/dev/null || ! kill -0 "${pids[0]}" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    display="$(tr -dc '0-9' < "$tmp/$name.display")"
    if [ -z "$display" ]; then
        echo "$name did not start" >&2
        cat "$tmp/$name.log" >&2
        exit 1
    fi
}
# wait_for_wm PID: true once a window manager runs on $display (the root
# names its check window, which names itself); false when PID ends first,
# or after 15 seconds.
wait_for_wm() {
    local check
    for _ in $(seq 1 300); do
        check="$(DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*' || true)"
        if [ -n "$check" ] && DISPLAY=":$display" xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$check"; then
            return 0
        fi
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# end_all: ends the processes in pids, last started first, and removes tmp;
# for the EXIT trap (of a script with set -e too).
end_all() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
        # A window manager busy at the end (fluxbox) may outlive the signal.
        for _ in $(seq 1 50); do
            kill -0 "$p" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$tmp"
}

# start_bus DIR [VAR=value...]: a session bus listening at DIR/bus (DIR a
# new private folder), with that environment, ready on return.
start_bus() {
    local dir="$1"
    shift
    mkdir -m 0700 "$dir"
    env "$@" XDG_RUNTIME_DIR="$dir" dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" \
        > "$dir.buslog" 2>&1 &
    pids=("$!" "${pids[@]}")
    for _ in $(seq 1 100); do
        [ -S "$dir/bus" ] && break
        sleep 0.05
    done
}
