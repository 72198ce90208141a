#!/usr/bin/env bash
# Runs a command on a private Xvfb display. With no window manager running,
# nobody has created the window-manager atoms that JUCE's X11 peers look up
# (and then use even when absent), so they are created here first.
set -euo pipefail

workdir="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

show_xvfb_output() {
    echo "$1; Xvfb printed:" >&2
    sed 's/^/    /' "$workdir/xvfb.log" >&2
}

# Xvfb takes the first free display number itself and writes it on the pipe
# once it accepts connections, so concurrent runs never pick the same one.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!

number=""
read -r -t 60 number <"$workdir/display" || true
if [ -z "$number" ]; then
    show_xvfb_output "run-with-display.sh: Xvfb did not start (is the xvfb package installed? ./setup.sh installs it)"
    exit 1
fi
display=":${number}"

for atom in WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS _NET_WM_PING _NET_WM_STATE _NET_WM_STATE_FULLSCREEN \
            _NET_WM_STATE_HIDDEN _NET_FRAME_EXTENTS _NET_WORKAREA _NET_ACTIVE_WINDOW _MOTIF_WM_HINTS _WIN_HINTS \
            KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE \
            _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE _NET_WM_WINDOW_TYPE \
            _NET_WM_WINDOW_TYPE_COMBO _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_DND _NET_WM_ICON _NET_WM_PID \
            _NET_WM_NAME UTF8_STRING XdndAware XdndEnter XdndLeave XdndPosition XdndStatus XdndDrop XdndFinished \
            XdndSelection XdndTypeList XdndActionList XdndActionDescription XdndActionCopy XdndActionPrivate \
            XdndActionMove text/uri-list text/plain CLIPBOARD TARGETS WM_STATE WM_CHANGE_STATE JUCE_SEL; do
    DISPLAY="$display" xprop -root -f "$atom" 8s -set "$atom" 1
    DISPLAY="$display" xprop -root -remove "$atom"
done

status=0
DISPLAY="$display" "$@" || status=$?

if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    show_xvfb_output "run-with-display.sh: Xvfb on $display stopped while the command ran"
    [ "$status" -ne 0 ] || status=1
fi

exit "$status"
