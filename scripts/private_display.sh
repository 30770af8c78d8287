# Sourced by scripts/test.sh and scripts/bench.sh: start_private_display starts an Xvfb of its own
# when there is no display, exports DISPLAY and sets xvfb_pid (empty when a display was there).
# -noreset: a server that resets when its last client leaves drops a client connecting at that
# moment, and parallel tests come and go all the time (a test died of SIGPIPE on its X connection).
xvfb_pid=""
start_private_display() {
    [ -z "${DISPLAY:-}" ] || return 0
    local displayfd display_number
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -noreset > /dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$displayfd" display_number
    export DISPLAY=":$display_number"
}
stop_private_display() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
