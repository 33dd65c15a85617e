# Sourced by the scripts that run a test on X servers of its own.
# Needs: tmp (a private folder), pids (an array the caller's cleanup ends).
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
