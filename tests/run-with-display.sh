#!/usr/bin/env bash
# Runs a command on a private Xvfb display. With no window manager running,
# nobody has created the window-manager atoms that JUCE's X11 peers look up
# (and then use even when absent), so they are created here first.
set -euo pipefail

display=""
for number in $(seq 90 190); do
    if [ ! -e "/tmp/.X${number}-lock" ] && [ ! -e "/tmp/.X11-unix/X${number}" ]; then
        display=":${number}"
        break
    fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    DISPLAY="$display" xprop -root >/dev/null 2>&1 && break
    sleep 0.1
done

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

DISPLAY="$display" "$@"
