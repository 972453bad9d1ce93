#!/usr/bin/env bash
# The launcher's own window on a bare X server: its title, size, missing frame, minimum size, icon and
# colour; a drag on the top bar moves it while a press on a window button does not; and the close
# button ends the process with status 0. Run through run_in_display.sh, which provides the display and
# the screen's framebuffer file (VARNO_TEST_FRAMEBUFFER). Without a window manager GDK moves the
# window itself, so the move is exact; maximising needs a window manager and is not checked here.
#
# Points inside the window are chosen to hit the same element on the placeholder page and on the full
# page: the top bar runs along the top, and its three buttons sit at its right end.
set -euo pipefail

launcher=$1
failures=0
ok() { echo "ok:   $*"; }
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }
fatal() { echo "FAIL: $*"; exit 1; }

"$launcher" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^VARNO$' | head -n 1) || true
[ -n "$wid" ] || fatal "no window titled VARNO appeared"
ok "a window titled VARNO opened"

# x y width height of the window on the screen.
geometry() {
    xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}

# Waits until the window's geometry is "$1" and says so; gives up after a while.
geometry_becomes() {
    local wanted=$1
    for _ in $(seq 1 50); do
        [ "$(geometry)" = "$wanted" ] && return 0
        sleep 0.1
    done
    return 1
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

read -r x y width height < <(geometry)
[ "$width x $height" = "1160 x 720" ] && ok "inner size 1160 x 720" || bad "inner size $width x $height, not 1160 x 720"

# flags 0x2 (decorations given) with decorations 0: no title bar and no border from the window manager.
motif=$(xprop -id "$wid" _MOTIF_WM_HINTS)
[[ "$motif" == *"= 0x2, 0x0,"* ]] && ok "no native frame" || bad "frame hints: $motif"

hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
[[ "$hints" == *"program specified minimum size: 940 by 600"* ]] && ok "minimum size 940 x 600 announced" \
    || bad "size hints: $hints"

xprop -id "$wid" _NET_WM_ICON | head -n 1 | grep -q 'Icon (128 x 128)' && ok "flame icon set" || bad "no window icon"

# The page's base colour and the window's own are the same, so the middle of the window shows it
# whether or not the page has painted there yet.
colour=$(pixel $((x + 580)) $((y + 420)))
[ "$colour" = "0A0614" ] && ok "background #0A0614" || bad "background #$colour, not #0A0614"

xdotool windowsize "$wid" 500 300
geometry_becomes "$x $y 940 600" && ok "cannot be resized below 940 x 600" \
    || bad "after resizing to 500 x 300 the window is $(geometry)"
xdotool windowsize "$wid" 1160 720
geometry_becomes "$x $y 1160 720" || fatal "the window did not return to 1160 x 720: $(geometry)"

# press at (px, py) in the window, move by (dx, dy) with the button held, release.
drag() {
    local px=$1 py=$2 dx=$3 dy=$4
    xdotool mousemove --sync --window "$wid" "$px" "$py" mousedown 1
    # The first motion arms the page's drag region; the move itself starts once the shell has
    # answered it, so give it a moment before the rest of the way.
    xdotool mousemove_relative --sync 4 3
    sleep 1
    xdotool mousemove_relative --sync $((dx - 4 - 1)) $((dy - 3 - 1))
    sleep 0.3
    xdotool mousemove_relative --sync 1 1 mouseup 1
}

drag 300 19 80 50
geometry_becomes "$((x + 80)) $((y + 50)) 1160 720" && ok "dragging the top bar moves the window" \
    || bad "after dragging the top bar by 80,50 the window is at $(geometry), started at $x $y"
read -r x y width height < <(geometry)

drag 1055 19 80 50
sleep 1
[ "$(geometry)" = "$x $y 1160 720" ] && ok "a press on a window button does not move the window" \
    || bad "after dragging from the minimise button the window is at $(geometry), was at $x $y"

[ "$failures" -eq 0 ] || fatal "$failures check(s) failed"

xdotool mousemove --sync --window "$wid" 1131 19 click 1
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fatal "the close button did not end the launcher"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fatal "the launcher ended with status $status after the close button"
trap - EXIT
ok "the close button ends the launcher with status 0"
