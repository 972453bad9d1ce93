#!/usr/bin/env bash
# The launcher's window under a window manager (jwm): a double-click on the top bar maximises and a
# second one restores; the page's maximise button does the same through the toggle_maximize command;
# the manager keeps the window at 940 x 600 or more; a drag on the top bar moves it; the minimise button
# iconifies it; and a close from the system (the manager's close key) ends the process with status 0.
set -euo pipefail

launcher=$1
here=$(dirname "$0")
source "$here/window_helpers.sh"

jwm -f "$here/jwmrc" &
wm=$!
eventually xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fatal "the window manager did not start"
trap 'kill "$pid" "$wm" 2>/dev/null || true' EXIT
start_launcher
trap 'kill "$pid" "$wm" 2>/dev/null || true' EXIT

state() { xprop -id "$wid" _NET_WM_STATE; }
maximised() { [[ "$(state)" == *_NET_WM_STATE_MAXIMIZED_HORZ* && "$(state)" == *_NET_WM_STATE_MAXIMIZED_VERT* ]]; }
restored() { ! maximised && [ "$(geometry | cut -d' ' -f3-)" = "1160 720" ]; }
iconic() { xprop -id "$wid" WM_STATE | grep -q 'window state: Iconic'; }
# Clicks closer together than the double-click time count on as a third and fourth click, so each
# double-click waits for that time to pass first.
double_click_topbar() {
    sleep 1
    xdotool mousemove --sync --window "$wid" "$empty_topbar_x" "$topbar_y" click --repeat 2 --delay 80 1
}

eventually restored || fatal "the window did not start at 1160 x 720, restored: $(geometry) $(state)"

double_click_topbar
eventually maximised && ok "a double-click on the top bar maximises" || bad "not maximised: $(state)"
double_click_topbar
eventually restored && ok "a second double-click restores" || bad "not restored: $(geometry) $(state)"

sleep 1
click_button "$maximise_from_right"
eventually maximised && ok "the maximise button maximises" || bad "not maximised: $(state)"
sleep 1
click_button "$maximise_from_right"
eventually restored && ok "the maximise button again restores" || bad "not restored: $(geometry) $(state)"

xdotool windowsize "$wid" 500 300
sleep 1
read -r _ _ width height < <(geometry)
[ "$width" -ge 940 ] && [ "$height" -ge 600 ] && ok "the window manager keeps it at 940 x 600 or more" \
    || bad "resized to $width x $height"
xdotool windowsize "$wid" 1160 720
eventually restored || fatal "the window did not return to 1160 x 720: $(geometry)"

read -r x y _ _ < <(geometry)
drag "$empty_topbar_x" "$topbar_y" 80 50
eventually geometry_is "$((x + 80)) $((y + 50)) 1160 720" && ok "dragging the top bar moves the window" \
    || bad "after dragging the top bar by 80,50 the window is at $(geometry), started at $x $y"

click_button "$minimise_from_right"
eventually iconic && ok "the minimise button iconifies" || bad "not iconic: $(xprop -id "$wid" WM_STATE)"

[ "$failures" -eq 0 ] || fatal "$failures check(s) failed"

xdotool windowactivate --sync "$wid"
eventually bash -c "! xprop -id $wid WM_STATE | grep -q Iconic" || fatal "the window could not be brought back"
xdotool key --clearmodifiers alt+F4
expect_exit_success "a close from the window manager"

kill "$wm" 2>/dev/null || true
