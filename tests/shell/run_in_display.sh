#!/usr/bin/env bash
# Runs one window test on an X display of its own (a fresh Xvfb through xvfb-run), so the test needs
# no desktop and cannot disturb one. The server keeps its screen in an XWD file whose path the test
# finds in VARNO_TEST_FRAMEBUFFER, for checks of what is on screen.
set -euo pipefail
framebuffer_dir=$(mktemp -d)
trap 'rm -rf "$framebuffer_dir"' EXIT
export VARNO_TEST_FRAMEBUFFER=$framebuffer_dir/Xvfb_screen0
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp -fbdir $framebuffer_dir" "$@"
