#!/usr/bin/env bash
# The launcher's own window on a bare X server: its title, size, missing frame, minimum size, icon and
# colour; a drag on the top bar moves it while a press on a window button does not; and the close
# button ends the process with status 0. Run through run_in_display.sh, which provides the display and
# the screen's framebuffer file (VARNO_TEST_FRAMEBUFFER). Without a window manager GDK moves the
# window itself, so the move is exact; maximising needs a window manager and is not checked here.
set -euo pipefail

launcher=$1
source "$(dirname "$0")/window_helpers.sh"
start_launcher

read -r x y width height < <(geometry)
[ "$width x $height" = "1160 x 720" ] && ok "inner size 1160 x 720" || bad "inner size $width x $height, not 1160 x 720"

# flags 0x2 (decorations given) with decorations 0: no title bar and no border from the window manager.
motif=$(xprop -id "$wid" _MOTIF_WM_HINTS)
[[ "$motif" == *"= 0x2, 0x0,"* ]] && ok "no native frame" || bad "frame hints: $motif"

hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
[[ "$hints" == *"program specified minimum size: 940 by 600"* ]] && ok "minimum size 940 x 600 announced" \
    || bad "size hints: $hints"

xprop -id "$wid" _NET_WM_ICON | head -n 1 | grep -q 'Icon (128 x 128)' && ok "flame icon set" || bad "no window icon"

# The page's base colour and the window's own are the same, so a point near the bottom right corner,
# clear of the sign-in panel and of the view's glows, shows it whether or not the page has painted
# there yet; only the window's first paint is waited for.
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }
eventually pixel_is $((x + 1120)) $((y + 680)) 0A0614 && ok "background #0A0614" \
    || bad "background #$(pixel $((x + 1120)) $((y + 680))), not #0A0614"

xdotool windowsize "$wid" 500 300
eventually geometry_is "$x $y 940 600" && ok "cannot be resized below 940 x 600" \
    || bad "after resizing to 500 x 300 the window is $(geometry)"
xdotool windowsize "$wid" 1160 720
eventually geometry_is "$x $y 1160 720" || fatal "the window did not return to 1160 x 720: $(geometry)"

drag "$empty_topbar_x" "$topbar_y" 80 50
eventually geometry_is "$((x + 80)) $((y + 50)) 1160 720" && ok "dragging the top bar moves the window" \
    || bad "after dragging the top bar by 80,50 the window is at $(geometry), started at $x $y"
read -r x y width height < <(geometry)

drag $((width - minimise_from_right)) "$topbar_y" 80 50
sleep 1
[ "$(geometry)" = "$x $y 1160 720" ] && ok "a press on a window button does not move the window" \
    || bad "after dragging from the minimise button the window is at $(geometry), was at $x $y"

[ "$failures" -eq 0 ] || fatal "$failures check(s) failed"

click_button "$close_from_right"
expect_exit_success "the close button"
