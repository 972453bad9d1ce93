# Shared by the window test scripts: the launcher process, its window's geometry, pointer drags and
# screen pixels. Expects $launcher; defines ok/bad/fatal, which count failures in $failures.

failures=0
ok() { echo "ok:   $*"; }
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }
fatal() { echo "FAIL: $*"; exit 1; }

# Starts the launcher and waits for its window; sets $pid and $wid.
start_launcher() {
    "$launcher" &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^VARNO$' | head -n 1) || true
    [ -n "$wid" ] || fatal "no window titled VARNO appeared"
    ok "a window titled VARNO opened"
}

# Waits for the launcher to end after a close and checks that it ended with status 0.
expect_exit_success() {
    local how=$1
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fatal "$how did not end the launcher"
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fatal "the launcher ended with status $status after $how"
    trap - EXIT
    ok "$how ends the launcher with status 0"
}

# x y width height of the window on the screen.
geometry() {
    xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}

# Polls until `$@` succeeds; gives up after about twenty seconds, which only a failing check waits
# out (a loaded machine can take seconds to paint or to start a move).
eventually() {
    for _ in $(seq 1 200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

geometry_is() { [ "$(geometry)" = "$1" ]; }

# Press at (px, py) in the window, move by (dx, dy) with the button held, release.
drag() {
    local px=$1 py=$2 dx=$3 dy=$4
    xdotool mousemove --sync --window "$wid" "$px" "$py" mousedown 1
    # The first motion arms the page's drag region; the move itself starts once the shell has
    # handled that, so give it a moment before the rest of the way.
    xdotool mousemove_relative --sync 4 3
    sleep 2
    xdotool mousemove_relative --sync $((dx - 4 - 1)) $((dy - 3 - 1))
    sleep 0.3
    xdotool mousemove_relative --sync 1 1 mouseup 1
}

# Points in the window that hit the same element on the placeholder page and on the full page: the
# top bar runs along the top, and its three buttons sit at its right end.
topbar_y=19
empty_topbar_x=300
minimise_from_right=105
maximise_from_right=67
close_from_right=29

# Clicks the window button that sits `from_right` pixels left of the window's right edge.
click_button() {
    local from_right=$1 width
    read -r _ _ width _ < <(geometry)
    xdotool mousemove --sync --window "$wid" $((width - from_right)) "$topbar_y" click 1
}

# The colour of one screen pixel as RRGGBB, read from Xvfb's XWD framebuffer file.
pixel() {
    python3 - "$VARNO_TEST_FRAMEBUFFER" "$1" "$2" <<'PY'
import struct, sys
path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, 'rb') as f:
    data = f.read()
fields = struct.unpack('>25I', data[:100])
header_size, byte_order, bits_per_pixel, bytes_per_line, ncolors = (
    fields[0], fields[7], fields[11], fields[12], fields[19])
assert bits_per_pixel == 32, bits_per_pixel
offset = header_size + ncolors * 12 + y * bytes_per_line + x * 4
value = struct.unpack('<I' if byte_order == 0 else '>I', data[offset:offset + 4])[0]
print('%06X' % (value & 0xFFFFFF))
PY
}
